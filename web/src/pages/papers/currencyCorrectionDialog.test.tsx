import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CorrectionPreview } from '../../holdings/currencyCorrection';
import { I18nProvider } from '../../i18n/I18nProvider';
import { CurrencyCorrectionDialog } from './CurrencyCorrectionDialog';

// Each call waits in this queue until the test answers it.
const calls: Array<{ args: unknown[]; resolve: (value: unknown) => void; reject: (error: Error) => void }> = [];
vi.mock('../accounts/shared', async (original) => ({
  ...(await original<object>()),
  workspaceCall: (...args: unknown[]) => new Promise((resolve, reject) => calls.push({ args, resolve, reject })),
}));

afterEach(() => {
  cleanup();
  calls.length = 0;
});

const trade = (id: string, currency: string) => ({ id, occurredAt: '2026-02-03T10:00:00Z', type: 'BUY', accountName: 'Broker', cashAmount: '-100', currency, unitPrice: '10' });
const PREVIEW: CorrectionPreview = {
  name: 'Acme', exchangeCode: 'XETRA', ticker: 'ACM', previousCurrency: 'USD', targetCurrency: 'EUR', observedCurrencies: ['EUR'],
  sourceOnly: true, fingerprint: 'f1', accounts: ['Broker'], transactions: [trade('t1', 'USD'), trade('t2', 'USD')], unchangedTransactions: [], candidateTransactions: [],
};

function open(onCorrected = vi.fn()) {
  render(
    <MemoryRouter>
      <I18nProvider>
        <CurrencyCorrectionDialog instrumentId="XETRA:ACM:USD" workspaceId="w1" token="t" onClose={() => {}} onCorrected={onCorrected} />
      </I18nProvider>
    </MemoryRouter>,
  );
  return onCorrected;
}
const answer = async (value: unknown) => act(async () => calls.at(-1)!.resolve(value));
const fail = async () => act(async () => calls.at(-1)!.reject(new Error('CURRENCY_CORRECTION_STALE')));
const applyButton = () => screen.queryByRole('button', { name: 'Apply to affected settlements' }) as HTMLButtonElement | null;

describe('CurrencyCorrectionDialog', () => {
  it('applies a source-only proposal only once confirmed and reports the corrected count', async () => {
    const onCorrected = open();
    expect(calls[0].args).toEqual(['w1', 'POST', '/instruments/XETRA%3AACM%3AUSD/currency-correction/preview', undefined, 't']);
    await answer(PREVIEW);
    expect(screen.getByText('Change settlement currency from USD to EUR in 2 transactions.')).toBeTruthy();
    expect(applyButton()!.disabled).toBe(true);
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(applyButton()!);
    expect(calls[1].args).toEqual(['w1', 'POST', '/instruments/XETRA%3AACM%3AUSD/currency-correction/apply', { fingerprint: 'f1', settlementConfirmed: true }, 't']);
    await answer({ corrected: 2, currency: 'EUR' });
    expect(onCorrected).toHaveBeenCalledWith(2);
  });

  it('lists the candidates of a blocked preview and offers no apply', async () => {
    open();
    await answer({ ...PREVIEW, blockedReason: 'INCONSISTENT', transactions: [], candidateTransactions: [trade('c1', 'USD')] });
    expect(screen.getByText(/Bulk correction is blocked/)).toBeTruthy();
    expect(document.querySelector('[data-transaction="c1"]')).not.toBeNull();
    expect(applyButton()).toBeNull();
  });

  it('clears the preview after a failed apply and fetches a new one on "Try again"', async () => {
    const onCorrected = open();
    await answer({ ...PREVIEW, sourceOnly: false });
    fireEvent.click(applyButton()!);
    await fail();
    expect(onCorrected).not.toHaveBeenCalled();
    expect(screen.getByText(/Unable to confirm or save the correction/)).toBeTruthy();
    expect(applyButton()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(calls).toHaveLength(3);
    expect(calls[2].args[2]).toMatch(/\/preview$/);
    await answer({ ...PREVIEW, sourceOnly: false, fingerprint: 'f2' });
    fireEvent.click(applyButton()!);
    expect((calls[3].args[3] as { fingerprint: string }).fingerprint).toBe('f2');
  });
});
