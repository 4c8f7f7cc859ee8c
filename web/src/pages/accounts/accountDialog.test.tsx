import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { AccountDialog } from './AccountDialog';
import type { Account } from './model';

const calls: unknown[][] = [];
let settings: { data: unknown; error: unknown } = { data: null, error: new Error('offline') };
vi.mock('../../api/useApiResource', () => ({
  useApiResource: () => ({ ...settings, loading: false, reload: () => {}, setData: () => {} }),
}));
vi.mock('./shared', async (original) => ({
  ...(await original<object>()),
  workspaceCall: (...args: unknown[]) => {
    calls.push(args);
    return Promise.resolve({ id: 'a1' });
  },
}));

afterEach(() => {
  cleanup();
  calls.length = 0;
});

const IKZE: Account = {
  id: 'a1', name: 'Pension', kind: 'INVESTMENT', investmentAccountType: 'IKZE', portfolioId: 'p1', ownerPersonId: 'anna', ownerName: 'Anna',
  supportedCurrencies: ['PLN'], usedCurrencies: [],
};

const open = (onSaved = () => {}) =>
  render(
    <I18nProvider initialLanguage="en">
      <AccountDialog
        account={IKZE}
        portfolioId={null}
        portfolios={[{ id: 'p1', name: 'Main' }]}
        people={[{ id: 'anna', name: 'Anna' }, { id: 'piotr', name: 'Piotr' }]}
        baseCurrency="PLN"
        workspaceId="w1"
        token="t"
        onClose={() => {}}
        onSaved={onSaved}
      />
    </I18nProvider>,
  );

describe('IKZE variant in the account dialog', () => {
  it('an IKZE account whose variant settings failed to load is not saved', async () => {
    settings = { data: null, error: new Error('offline') };
    open();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    // Once beside the variant field, once as the dialog's error line.
    expect(await screen.findAllByText('Could not load contributions or limit settings. Refresh and try again.')).toHaveLength(2);
    expect(calls).toEqual([]);
  });

  it('shows the chosen owner’s stored default and saves it as that person’s default after the account', async () => {
    settings = {
      data: { settings: [{ year: null, ownerKey: 'piotr', accountType: 'IKZE', variant: 'BUSINESS', limit: null, taxRate: 12 }] },
      error: null,
    };
    const saved = vi.fn();
    open(saved);
    const variant = () => (screen.getByRole('combobox', { name: 'This person’s default IKZE variant' }) as HTMLSelectElement).value;
    expect(variant()).toBe('DEFAULT');
    fireEvent.change(screen.getByRole('combobox', { name: 'Owner' }), { target: { value: 'piotr' } });
    expect(variant()).toBe('BUSINESS');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await vi.waitFor(() => expect(saved).toHaveBeenCalled());
    expect(calls.map((c) => `${c[1]} ${c[2]}`)).toEqual(['PATCH /accounts/a1', 'PUT /retirement-contributions/settings']);
    expect(calls[1][3]).toEqual({ year: null, ownerKey: 'piotr', accountType: 'IKZE', variant: 'BUSINESS', limit: null, taxRate: 12 });
  });
});
