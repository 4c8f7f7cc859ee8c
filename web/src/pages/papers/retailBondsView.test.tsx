import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { isRetailBondRow } from '../../holdings/retailBondView';
import { mergeHoldingRows, type HoldingRow } from '../../holdings/rows';
import { createTestVault } from '../../vault/service/testing';
import { I18nProvider } from '../../i18n/I18nProvider';
import { RetailBondsView } from './RetailBondsView';

afterEach(cleanup);

const bond = (over: Partial<HoldingRow>): HoldingRow => ({
  kind: 'PAPER', accountId: 'all-accounts', account: 'All', currency: 'PLN', exchangeCode: 'PL_RETAIL', instrumentCategory: 'RETAIL_TREASURY_BOND',
  quantity: '10', costBase: '1000', currentValueBase: '1050', profitLossBase: '50', retailBondAccruedInterestBase: '50', ...over,
});

const show = (rows: HoldingRow[]) =>
  render(
    <MemoryRouter>
      <I18nProvider>
        <RetailBondsView rows={rows} currency="PLN" detailsPath={(row) => (row.instrumentId ? `/papers/instrument/${row.instrumentId}` : null)} menuItems={() => []} />
      </I18nProvider>
    </MemoryRouter>,
  );

describe('RetailBondsView', () => {
  it('labels each series by type and payout, links series with an instrument, and notes a pending rate', () => {
    show([
      bond({ ticker: 'EDO0734', instrumentId: 'i1', retailBondCurrentRate: '0.0575', retailBondMargin: '0.02', retailBondPayout: 'AT_MATURITY', retailBondMatured: true, firstMaturityDate: '2034-07-01' }),
      bond({ ticker: 'COI0128', retailBondPayout: 'ANNUAL', retailBondPaidInterestBase: '0', retailBondValuationComplete: false }),
    ]);
    const edo = document.querySelector('[data-series="EDO0734"]')!;
    expect(edo.querySelector('a')?.getAttribute('href')).toBe('/papers/instrument/i1');
    expect(edo.textContent).toContain('EDO · 10 years · inflation-linked');
    expect(edo.textContent).toContain('5.75%');
    expect(edo.textContent).toContain('margin 2.00%');
    expect(edo.textContent).toContain('Capitalized until maturity');
    expect(edo.textContent).toContain('· matured');
    const coi = document.querySelector('[data-series="COI0128"]')!;
    expect(coi.querySelector('a')).toBeNull();
    expect(coi.textContent).toContain('Paid annually');
    expect(coi.textContent).not.toContain('paid');
    expect(screen.getByText('2 series')).toBeTruthy();
    expect(document.querySelector('.retail-bond-note')?.textContent).toContain('The Ministry has not published the rate');
  });

  it('shows the dates, rate, payout and interest the local service gives a bond bought moments ago', async () => {
    // The bond catalogue's terms of the two series on 2026-12-17.
    const terms: Record<string, object> = {
      EDO0335: { ticker: 'EDO0335', type: 'EDO', payout: 'AT_MATURITY', issuePrice: '100.00', termMonths: 120, rates: ['0.0431', '0.0605'] },
      COI1130: { ticker: 'COI1130', type: 'COI', payout: 'ANNUAL', issuePrice: '100.00', termMonths: 48, rates: ['0.0339'] },
    };
    const vault = await createTestVault({
      now: Date.parse('2026-12-17T10:00:00.000Z'),
      document: {
        portfolios: [{ id: 'pf1', name: 'Main', createdAt: '2025-01-01T00:00:00.000Z' }],
        accounts: [{ id: 'acc-a', name: 'Bonds', portfolioId: 'pf1', kind: 'INVESTMENT', supportedCurrencies: ['PLN'], createdAt: '2025-01-01T00:00:00.000Z' }],
      },
      publicRequest: (path) => {
        const url = new URL(path, 'https://test.invalid');
        if (url.pathname.endsWith('/resolve/by-purchase')) return { series: url.searchParams.get('type') === 'EDO' ? 'EDO0335' : 'COI1130' };
        const series = /\/retail-bonds\/([A-Z0-9]+)$/.exec(url.pathname)?.[1];
        if (series && terms[series]) return terms[series];
        return { status: 404, body: { error: { code: 'NOT_FOUND', message: 'Not here.' } } };
      },
    });
    const buy = (retailBondType: string, day: string, quantity: string) =>
      vault.call('POST', '/transactions', { accountId: 'acc-a', type: 'BUY', occurredAt: `${day}T12:00:00.000Z`, retailBondType, quantity, currency: 'PLN', fxRateToBase: '1' });
    await vault.call('POST', '/transactions', { accountId: 'acc-a', type: 'DEPOSIT', occurredAt: '2025-01-02T08:00:00.000Z', currency: 'PLN', amount: '20000', fxRateToBase: '1' });
    await buy('COI', '2026-11-05', '20');
    await buy('EDO', '2025-03-04', '100');
    const papers = await vault.call('GET', '/papers');
    show(mergeHoldingRows((papers.rows as HoldingRow[]).filter(isRetailBondRow), { account: 'All', portfolio: 'All' }, 'en-US'));

    const plain = (text: string | null | undefined) => (text ?? '').replace(/\s/g, ' ');
    const edo = plain(document.querySelector('[data-series="EDO0335"]')?.textContent);
    for (const shown of ['04/03/2025', 'until 04/03/2035', '6.05%', 'Capitalized until maturity', 'PLN 10,929.00', 'PLN 498.00', '+PLN 929.00', '+9.29%']) expect(edo).toContain(shown);
    const headline = plain(document.querySelector('.retail-bond-figures')?.textContent);
    expect(headline).toContain('Accrued interestPLN 505.80');
  });

  it('says so when no bond matches the filters', () => {
    show([]);
    expect(screen.getByText('No retail Treasury bonds match these filters.')).toBeTruthy();
  });
});
