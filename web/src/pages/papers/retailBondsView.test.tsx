import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import type { HoldingRow } from '../../holdings/rows';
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

  it('says so when no bond matches the filters', () => {
    show([]);
    expect(screen.getByText('No retail Treasury bonds match these filters.')).toBeTruthy();
  });
});
