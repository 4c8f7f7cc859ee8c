import { describe, expect, it } from 'vitest';
import { addHistoryFlows, addNetDeposits, normalizeHistoryAnalysisSettings, type HistoryFlow } from './historyInputs.ts';

const IN_LEG = { schemaVersion: 1, direction: 'IN', groupId: 'g1', sourceAccountId: 'other', targetAccountId: 'acc', originalPurchaseId: 'P', requestKey: 'k', acquiredAt: '2024-01-02T10:00:00Z', nbpDate: '2024-01-01', nbpRate: '4', costCurrency: '100', costBase: '400', costPln: '400', flowBase: '500' };
const PAIRED_OUT = { ...IN_LEG, groupId: 'g2', direction: 'OUT', flowBase: '-300' };
const PAIRED_IN = { ...IN_LEG, groupId: 'g2', flowBase: '300' };

// One account's view: the IN leg of transfer g1 arrives from an account outside the view; g2 moves within it.
const FLOWS: HistoryFlow[] = [
  { date: '2024-03-02', id: 'w', type: 'WITHDRAWAL', amountBase: '-200' },
  { date: '2024-02-28', id: 'd0', type: 'DEPOSIT', amountBase: 100 },
  { date: '2024-03-01', id: 'd1', type: 'DEPOSIT', amountBase: '1000', commissionBase: '0' },
  { date: '2024-03-01', id: 'in', type: 'ADJUSTMENT', amountBase: '0', commissionBase: '7', positionTransfer: IN_LEG },
  { date: '2024-03-01', id: 'b', type: 'BUY', amountBase: '-803', commissionBase: '3' },
  { date: '2024-03-01', id: 'div', type: 'DIVIDEND', amountBase: '12.5' },
  { date: '2024-03-01', id: 'int', type: 'INTEREST', amountBase: '0.25' },
  { date: '2024-03-02', id: 'c', type: 'COST', amountBase: '-2' },
  { date: '2024-03-02', id: 'o2', type: 'ADJUSTMENT', amountBase: '0', positionTransfer: PAIRED_OUT },
  { date: '2024-03-02', id: 'i2', type: 'ADJUSTMENT', amountBase: '0', positionTransfer: PAIRED_IN },
  { date: '2024-03-09', id: 'late', type: 'DEPOSIT', amountBase: '50' },
];

describe('history flow columns', () => {
  it('sums each day’s flows, counting a one-sided transfer leg as a contribution', () => {
    const rows = addNetDeposits([{ date: '2024-03-02', v: 2 }, { date: '2024-03-01', v: 1 }, { date: '2024-03-03', v: 3 }], FLOWS);
    // 03-01: deposits 100 (dated before the first row) + 1000, the unpaired IN leg 500 → contributions 1600;
    //        dividends 12.5; interest 0.25; commission 3 of the purchase (the transfer leg's 7 does not count).
    // 03-02: withdrawal 200; cost 2; the paired transfer g2 counts as neither.
    // 03-03: nothing. The deposit of 03-09 comes after the last row.
    // Net deposits: 1600, 1600 − 200 = 1400, 1400.
    expect(rows.map((r) => [r.date, r.v, r.contributionsBase, r.withdrawalsBase, r.dividendsBase, r.interestBase, r.costsBase, r.commissionsBase, r.netDepositsBase])).toEqual([
      ['2024-03-01', 1, '1600', '0', '12.5', '0.25', '0', '3', '1600'],
      ['2024-03-02', 2, '0', '200', '0', '0', '2', '0', '1400'],
      ['2024-03-03', 3, '0', '0', '0', '0', '0', '0', '1400'],
    ]);
  });

  it('counts both legs of a transfer as nothing when the view holds both accounts', () => {
    const both = [...FLOWS, { date: '2024-03-01', id: 'out', type: 'ADJUSTMENT', amountBase: '0', positionTransfer: { ...IN_LEG, direction: 'OUT', flowBase: '-500' } }];
    expect(addHistoryFlows([{ date: '2024-03-01' }], both)[0].contributionsBase).toBe('1100');
  });

  it('counts an unpaired OUT leg as a withdrawal', () => {
    const out = [{ date: '2024-03-01', id: 'out', type: 'ADJUSTMENT', amountBase: '0', positionTransfer: { ...IN_LEG, direction: 'OUT', flowBase: '-500' } }];
    expect(addHistoryFlows([{ date: '2024-03-01' }], out)[0]).toMatchObject({ contributionsBase: '0', withdrawalsBase: '500' });
  });
});

describe('history analysis settings', () => {
  it('keeps valid settings', () => {
    const value = { interval: 'week', rollingDays: 36_500, confidence: 0.5, riskFreeRate: 100, from: '2020-01-01', to: '2024-12-31' };
    expect(normalizeHistoryAnalysisSettings(value)).toEqual(value);
  });

  it.each([
    [{ rollingDays: 1 }],
    [{ rollingDays: 36_501 }],
    [{ rollingDays: 30.5 }],
    [{ confidence: 1 }],
    [{ confidence: 0.49 }],
    [{ interval: 'hour' }],
    [{ riskFreeRate: -100 }],
    [{ riskFreeRate: Number.NaN }],
    [{ from: '2024-02-30', to: '03/01/2024' }],
    [null],
    ['month'],
  ])('falls back to the defaults for %j', (value) => {
    expect(normalizeHistoryAnalysisSettings(value)).toEqual({ interval: 'month', rollingDays: 90, confidence: 0.95 });
  });
});
