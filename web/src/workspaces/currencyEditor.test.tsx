import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { I18nProvider } from '../i18n/I18nProvider';
import { addSupportedCurrency, SupportedCurrencyEditor } from './SupportedCurrencyEditor';

afterEach(cleanup);

function Harness({ initial, used }: { initial: string[]; used: string[] }) {
  const [value, setValue] = useState(initial);
  return (
    <I18nProvider>
      <SupportedCurrencyEditor label="Currencies" value={value} onChange={setValue} usedCurrencies={used} currencies={['CHF', 'EUR', 'PLN', 'USD']} />
      <output data-testid="value">{value.join(',')}</output>
    </I18nProvider>
  );
}

const removeButton = (code: string) => screen.getByRole('button', { name: `Remove ${code}` }) as HTMLButtonElement;

describe('supported-currency editor', () => {
  it('keeps currencies used by transactions and names them; others can be removed down to one', () => {
    render(<Harness initial={['PLN', 'USD', 'EUR']} used={['USD']} />);
    expect(removeButton('USD').disabled).toBe(true);
    expect(removeButton('USD').title).toBe('This currency is used by transactions and cannot be removed.');
    expect(screen.getByText('Used by transactions: USD.')).toBeTruthy();
    fireEvent.click(removeButton('PLN'));
    fireEvent.click(removeButton('USD'));
    expect(screen.getByTestId('value').textContent).toBe('USD,EUR');
    fireEvent.click(removeButton('EUR'));
    expect(screen.getByTestId('value').textContent).toBe('USD');
  });

  it('the last currency stays, and an added one is appended once in upper case', () => {
    render(<Harness initial={['PLN']} used={[]} />);
    expect(removeButton('PLN').disabled).toBe(true);
    expect(screen.queryByText(/Used by transactions/)).toBeNull();
    expect(addSupportedCurrency(['PLN'], 'eur')).toEqual(['PLN', 'EUR']);
    expect(addSupportedCurrency(['PLN', 'EUR'], 'EUR')).toEqual(['PLN', 'EUR']);
    expect(addSupportedCurrency(['PLN'], 'euro')).toEqual(['PLN']);
  });
});
