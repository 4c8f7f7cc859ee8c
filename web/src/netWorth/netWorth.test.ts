import { describe, expect, it } from 'vitest';
import { balanceSheet, filterItems, ownersOf, shownTotals, staleItems, type NetWorthAnswer, type NetWorthItem } from './balanceSheet';
import { bucketHistory, filterHistory, historyCsv, periodLabel, toPoint, type HistoryRow } from './history';

const item = (id: string, group: NetWorthItem['group'], valueBase: string, extra: Partial<NetWorthItem> = {}): NetWorthItem => ({
  id,
  name: id,
  group,
  effect: group === 'LIABILITIES' ? 'LIABILITY' : 'ASSET',
  liquidity: 'HIGH',
  includeInFire: true,
  ownerName: null,
  valueBase,
  currency: 'PLN',
  valuationSource: 'MANUAL',
  valuationDate: '2026-03-01',
  ...extra,
});

const ANSWER: NetWorthAnswer = {
  asOfDate: '2026-03-10',
  baseCurrency: 'PLN',
  items: [
    item('broker', 'INVESTMENTS', '100000', { ownerName: 'Ala' }),
    item('cash', 'CASH_AND_SAVINGS', '20000', { ownerName: 'Olek' }),
    // A financed car at its full value and its lease, each listed once.
    item('car', 'OTHER_ASSETS', '90000', { ownerName: 'Ala', liquidity: 'LOW', includeInFire: false, valuationDate: '2026-01-15' }),
    item('lease', 'LIABILITIES', '45000', { ownerName: 'Ala', liquidity: 'LOW', includeInFire: false }),
    item('card', 'LIABILITIES', '1000', { ownerName: 'Ala' }),
    item('empty', 'CASH_AND_SAVINGS', '0'),
  ],
  totals: { assetsBase: '210000', liabilitiesBase: '46000', netWorthBase: '164000', liquidNetWorthBase: '119000', fireCapitalBase: '119000' },
};

describe('net-worth balance sheet', () => {
  it('shows the server totals unfiltered and recomputes them for an owner or a category', () => {
    expect(shownTotals(ANSWER, { owner: null, group: null }).netWorthBase).toBe(164000);
    expect(shownTotals(ANSWER, { owner: 'Ala', group: null })).toEqual({
      assetsBase: 190000,
      liabilitiesBase: 46000,
      netWorthBase: 144000,
      liquidNetWorthBase: 99000,
      fireCapitalBase: 99000,
    });
    expect(shownTotals(ANSWER, { owner: 'Olek', group: null })).toMatchObject({ netWorthBase: 20000, liquidNetWorthBase: 20000, fireCapitalBase: 20000 });
    expect(shownTotals(ANSWER, { owner: null, group: 'LIABILITIES' })).toMatchObject({ assetsBase: 0, netWorthBase: -46000 });
    expect(ownersOf(ANSWER.items)).toEqual(['Ala', 'Olek']);
    expect(filterItems(ANSWER.items, { owner: 'Ala', group: 'OTHER_ASSETS' }).map((i) => i.id)).toEqual(['car']);
  });

  it('lists a financed asset’s liability once, hides zero values and sorts groups', () => {
    const sheet = balanceSheet(ANSWER.items);
    expect(sheet.hidden).toBe(1);
    expect(sheet.groups.map((g) => [g.group, g.items.map((i) => i.id), g.sum, g.share === null ? null : Math.round(g.share * 10) / 10])).toEqual([
      ['INVESTMENTS', ['broker'], 100000, 47.6],
      ['CASH_AND_SAVINGS', ['cash'], 20000, 9.5],
      ['OTHER_ASSETS', ['car'], 90000, 42.9],
      ['LIABILITIES', ['lease', 'card'], 46000, null],
    ]);
    expect(staleItems(ANSWER.items, ANSWER.asOfDate).map((i) => i.id)).toEqual(['car']);
  });
});

const row = (date: string, netWorthBase: number, liabilitiesBase = 0): HistoryRow => ({
  date,
  netWorthBase,
  investmentsBase: netWorthBase + liabilitiesBase,
  cashAndSavingsBase: 0,
  realEstateBase: 0,
  otherAssetsBase: 0,
  liabilitiesBase,
});

describe('net-worth history', () => {
  it('keeps the last row of each quarter, with changes between kept rows', () => {
    const points = [row('2025-03-31', 130), row('2025-01-31', 100), row('2025-02-28', 120), row('2025-04-02', 90)].map(toPoint);
    const quarters = bucketHistory(points, 'QUARTERLY');
    expect(quarters.map((r) => [r.date, periodLabel(r, 'en'), r.change])).toEqual([
      ['2025-03-31', 'Q1 2025', null],
      ['2025-04-02', 'Q2 2025', -40],
    ]);
    expect(bucketHistory(points, 'MONTHLY', '2025-02-01', '2025-03-31').map((r) => [periodLabel(r, 'en'), r.change])).toEqual([
      ['Feb 2025', null],
      ['Mar 2025', 10],
    ]);
    expect(bucketHistory(points, 'YEARLY').map((r) => [periodLabel(r, 'en'), r.netWorth])).toEqual([['2025', 90]]);
  });

  it('keeps one category in each row and recomputes its net worth', () => {
    const [only] = filterHistory([toPoint(row('2025-01-31', 100, 40))], 'LIABILITIES');
    expect(only).toMatchObject({ investments: 0, liabilities: 40, netWorth: -40 });
  });

  it('writes the CSV with a byte-order mark, CR LF, quoted fields and a negative liability', () => {
    const rows = bucketHistory([row('2025-01-31', 100000, 50000), row('2025-02-28', 100500.5, 50000)].map(toPoint), 'MONTHLY');
    const csv = historyCsv(rows, 'PLN', {
      period: 'Period',
      netWorth: 'Net worth',
      change: 'Change',
      investments: 'Investments',
      balanceAccounts: 'Balance "accounts"',
      realEstate: 'Real estate',
      otherAssets: 'Other assets',
      liabilities: 'Liabilities',
    });
    expect(csv.name).toBe('net-worth-2025-01-31-2025-02-28.csv');
    expect(csv.type).toBe('text/csv;charset=utf-8');
    expect(csv.text).toBe(
      '\uFEFF"Period","Net worth (PLN)","Change (PLN)","Investments","Balance ""accounts""","Real estate","Other assets","Liabilities"\r\n' +
        '"2025-02-28","100500.5","500.5","150500.5","0","0","0","-50000"\r\n' +
        '"2025-01-31","100000","","150000","0","0","0","-50000"\r\n',
    );
  });
});
