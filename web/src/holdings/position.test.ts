import { describe, expect, it } from 'vitest';
import { detailsPath, etfDetailsUrl, groupLots, portfolioShare, positionAggregate, scopeAccountIds, type Lot } from './position';
import type { HoldingRow } from './rows';

const row = (accountId: string, over: Partial<HoldingRow> = {}): HoldingRow => ({
  kind: 'PAPER', instrumentId: 'i1', accountId, account: accountId, portfolioId: 'p1', currency: 'USD',
  quantity: '10', averagePurchasePrice: '100', costBase: '4000', currentValueBase: '4400', dailyChangeBase: '40', ...over,
});

describe('instrument position', () => {
  const owners: Record<string, string> = { a1: 'person-1', a2: 'none' };
  const ownerOf = (id: string) => owners[id] ?? null;

  it('an account filter requests exactly that account and measures the share against its rows only', () => {
    const papers = [row('a1'), row('a2', { currentValueBase: '1000' }), { ...row('a1'), kind: 'CASH', instrumentId: null, currentValueBase: '600' }, { ...row('a2'), kind: 'CASH', instrumentId: null, currentValueBase: '9000' }];
    const mine = papers.filter((r) => r.kind === 'PAPER');
    const ids = scopeAccountIds(mine, { accountId: 'a1' }, ownerOf);
    expect(ids).toEqual(['a1']);
    expect(detailsPath('i 1', ids)).toBe('/papers/i%201/details?accountIds=a1');
    expect(detailsPath('i1', scopeAccountIds(mine, { personId: 'none' }, ownerOf))).toBe('/papers/i1/details?accountIds=a2');
    expect(detailsPath('i1', scopeAccountIds(mine, {}, ownerOf))).toBe('/papers/i1/details');
    const aggregate = positionAggregate(mine.filter((r) => ids?.includes(r.accountId)));
    expect(portfolioShare(aggregate!.value, papers.filter((r) => r.accountId === 'a1'))).toBeCloseTo((4400 / 5000) * 100);
  });

  it('aggregates rows and leaves out percentages without cost or without yesterday’s value', () => {
    const a = positionAggregate([row('a1'), row('a2', { quantity: '30', averagePurchasePrice: '120', costBase: '12000', currentValueBase: '13000', dailyChangeBase: '-40' })])!;
    expect(a).toMatchObject({ quantity: 40, purchaseValue: 4600, cost: 16000, value: 17400, profit: 1400, changeToday: 0, averagePrice: 115 });
    expect(a.averageFx).toBeCloseTo(16000 / 4600);
    const free = positionAggregate([row('a1', { costBase: '0', currentValueBase: '50', dailyChangeBase: '50' })])!;
    expect(free.profitPercent).toBeNull();
    expect(free.changeTodayPercent).toBeNull();
    expect(positionAggregate([])).toBeNull();
  });

  it('twelve purchases on one day in three accounts form one day group, or twelve lot groups', () => {
    const lots: Lot[] = Array.from({ length: 12 }, (_, n) => ({
      id: `l${n}`, date: '2026-03-02', account: `Acc ${n % 3}`, portfolio: 'Main', quantity: '1', purchasePrice: String(100 + n), purchaseFx: '4',
      accountCurrency: 'PLN', purchasePriceAccount: String((100 + n) * 4), investmentBase: '400', currentValueBase: '500', totalProfitBase: '100',
    }));
    lots.push({ id: 'old', date: '2025-01-01', account: 'Acc 0', portfolio: 'Other', quantity: '2', purchasePrice: '50', purchaseFx: '4' });
    const byDay = groupLots(lots, true);
    expect(byDay.map((g) => [g.id, g.members.length])).toEqual([['day:2026-03-02', 12], ['day:2025-01-01', 1]]);
    expect(byDay[0]).toMatchObject({ accounts: ['Acc 0', 'Acc 1', 'Acc 2'], quantity: 12, purchaseValue: 1266, totalProfitBase: 1200 });
    expect(byDay[0].purchasePrice).toBeCloseTo(105.5);
    expect(byDay[0].purchaseFx).toBeCloseTo(4);
    expect(byDay[0].accountPurchasePrices.PLN).toBeCloseTo(422);
    expect(groupLots(lots, false)).toHaveLength(13);
    expect(groupLots(lots, true, { portfolio: 'Main', account: 'Acc 1' })[0].members).toHaveLength(4);
  });

  it('links an ETF with an ISIN to the configured details site, and nothing else', () => {
    const etf = { ticker: 'VWCE', name: 'Vanguard FTSE All-World UCITS ETF', exchangeCode: 'XETRA', assetClass: 'Equity' };
    expect(etfDetailsUrl('https://etf.example/', 'IE00BK5BQT80', etf)).toBe('https://etf.example/etf-details/IE00BK5BQT80');
    expect(etfDetailsUrl(undefined, 'IE00BK5BQT80', etf)).toBeNull();
    expect(etfDetailsUrl('javascript:alert(1)//', 'IE00BK5BQT80', etf)).toBeNull();
    expect(etfDetailsUrl('https://etf.example', null, etf)).toBeNull();
    expect(etfDetailsUrl('https://etf.example', 'PLPKO0000016', { ticker: 'PKO', name: 'PKO BP', exchangeCode: 'WSE', assetClass: 'Equity' })).toBeNull();
  });
});
