import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { AnswerView } from './AnswerView';

afterEach(cleanup);

describe('answer view', () => {
  it('puts markup written in an answer on the page as text, next to headings, lists and tables', () => {
    const { container } = render(
      <AnswerView text={'## Costs\n<img src=x onerror=alert(1)> costs $5 or $10\n- <b>one</b>\n| A | B |\n|---|---|\n| <script>x</script> | 2 |'} />,
    );
    expect(container.querySelector('img, b, script')).toBeNull();
    expect(container.querySelector('h3')?.textContent).toBe('Costs');
    expect(container.querySelector('p')?.textContent).toBe('<img src=x onerror=alert(1)> costs $5 or $10');
    expect(container.querySelector('li')?.textContent).toBe('<b>one</b>');
    expect([...container.querySelectorAll('td')].map((cell) => cell.textContent)).toEqual(['<script>x</script>', '2']);
  });
});
