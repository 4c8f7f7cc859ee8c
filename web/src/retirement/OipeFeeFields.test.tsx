import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { I18nProvider } from '../i18n/index.ts';
import { OipeFeeFields } from './OipeFeeFields.tsx';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

function Editor({ initialFee = '', initialIncluded = false }: { initialFee?: string; initialIncluded?: boolean }) {
  const [fee, setFee] = useState(initialFee);
  const [included, setIncluded] = useState(initialIncluded);
  return (
    <I18nProvider initialLanguage="en">
      <OipeFeeFields fee={fee} includedInReturn={included} onFeeChange={setFee} onIncludedInReturnChange={setIncluded} helpHref="/help/oipe-fees" />
    </I18nProvider>
  );
}

const warning = 'OIPE fee is not configured. The projection omits this cost until a rate is entered. Enter 0 only for an actual fee waiver.';

describe('OipeFeeFields', () => {
  it('warns while the fee is empty and not included, and stops once either changes', () => {
    render(<Editor />);
    const input = screen.getByLabelText('Annual provider fee incl. VAT (%)');
    expect(input).toHaveProperty('step', '0.0001');
    expect(input.getAttribute('max')).toBe('100');
    expect(screen.getByRole('status').textContent).toBe(warning);
    expect(screen.getByRole('link', { name: 'How OIPE fees work' }).getAttribute('href')).toBe('/help/oipe-fees');

    fireEvent.change(input, { target: { value: '0' } });
    expect(screen.queryByRole('status')).toBeNull();
    fireEvent.change(input, { target: { value: '' } });
    expect(screen.getByRole('status')).toBeTruthy();

    fireEvent.click(screen.getByLabelText('My assumed return already includes this provider fee'));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('shows a validation message tied to the input', () => {
    render(
      <I18nProvider initialLanguage="pl">
        <OipeFeeFields fee="101" includedInReturn={false} onFeeChange={() => {}} onIncludedInReturnChange={() => {}} helpHref="/h" error="Za dużo" />
      </I18nProvider>,
    );
    const input = screen.getByLabelText('Roczna opłata dostawcy z VAT (%)');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    const alert = screen.getByRole('alert');
    expect(input.getAttribute('aria-describedby')).toContain(alert.id);
    expect(screen.queryByRole('status')).toBeNull();
  });
});
