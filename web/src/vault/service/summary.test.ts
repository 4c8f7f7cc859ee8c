import { describe, expect, it } from 'vitest';
import { recalculationStatus } from './recalculation.ts';
import { computeXirr, historyGaps, privateHistoryMetrics, worstQuality } from './summary.ts';

const DAY = 86_400_000;
const t0 = Date.parse('2025-01-01T00:00:00.000Z');

const deposit = (id: string, occurredAt: string, cashAmount: string, fxRateToBase = '1', extra = {}) => ({
  id,
  accountId: 'a1',
  type: 'DEPOSIT',
  occurredAt,
  createdAt: occurredAt,
  currency: 'PLN',
  cashAmount,
  fxRateToBase,
  ...extra,
});

describe('computeXirr', () => {
  it('solves a one-year growth of 10 % and a two-payment return', () => {
    expect(computeXirr([{ date: t0, amount: -1000 }, { date: t0 + 365 * DAY, amount: 1100 }])).toBeCloseTo(0.1, 4);
    // 1000 = 600 / (1 + r) + 600 / (1 + r)^2  =>  1 / (1 + r) = (-600 + sqrt(600^2 + 4 * 600 * 1000)) / 1200
    const x = (-600 + Math.sqrt(600 * 600 + 4 * 600 * 1000)) / 1200;
    const rate = computeXirr([
      { date: '2025-01-01T00:00:00.000Z', amount: -1000 },
      { date: t0 + 365 * DAY, amount: 600 },
      { date: t0 + 730 * DAY, amount: 600 },
    ]);
    expect(rate).toBeCloseTo(1 / x - 1, 6);
  });

  it.each([
    ['only deposits', [-1000, -500]],
    ['only positive amounts', [1000, 1100]],
    ['a zero amount does not make a pair', [-1000, 0]],
  ])('answers null for %s', (_name, amounts) => {
    expect(computeXirr(amounts.map((amount, i) => ({ date: t0 + i * 365 * DAY, amount })))).toBeNull();
  });

  it('answers null when the loss lies beyond the searched bracket', () => {
    // Losing 99.9 % in one day needs a rate far below -99.99 % a year.
    expect(computeXirr([{ date: t0, amount: -1000 }, { date: t0 + DAY, amount: 1 }])).toBeNull();
  });
});

describe('privateHistoryMetrics', () => {
  it('gives 10.00 % for 1000 growing to 1100 over 365 days, valued at the end of the last day', () => {
    // Deposit at 00:00 on 2025-01-01, value at 23:59:59.999 on 2025-12-31:
    // 365 days less one millisecond, so the rate rounds to exactly 10.00 %.
    const metrics = privateHistoryMetrics(
      ['2025-01-01', '2025-12-31'],
      new Map([
        ['2025-01-01', 1000],
        ['2025-12-31', 1100],
      ]),
      [deposit('d1', '2025-01-01T00:00:00.000Z', '1000')],
    );
    expect(metrics.get('2025-12-31')).toMatchObject({ xirr: '10.00', netDepositsBase: '1000', profitLossBase: '100', mwrStartDate: '2025-01-01' });
    expect(metrics.get('2025-01-01')?.xirr).toBe('0.00');

    // A deposit at noon valued on 2026-01-01: years = (365 days + 11:59:59.999) / 365 days.
    const years = (365 * DAY + 12 * 3_600_000 - 1) / DAY / 365;
    const byHand = ((Math.pow(1.1, 1 / years) - 1) * 100).toFixed(2);
    expect(byHand).toBe('9.99');
    const noon = privateHistoryMetrics(['2026-01-01'], new Map([['2026-01-01', 1100]]), [deposit('d1', '2025-01-01T12:00:00.000Z', '1000')]);
    expect(noon.get('2026-01-01')?.xirr).toBe(byHand);
  });

  it('gives every day the rate of the one-shot solver over the flows so far and the day\'s value', () => {
    // Deposits and withdrawals at odd hours, days without value, a zero-value stretch and a loss:
    // the kept per-rate sums must give the digits of a fresh solve each day.
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const dates: string[] = [];
    const values = new Map<string, number>();
    const transactions = [];
    let invested = 0;
    for (let day = 0; day < 400; day += 1) {
      const date = new Date(Date.UTC(2024, 0, 1) + day * DAY).toISOString().slice(0, 10);
      dates.push(date);
      if (day % 9 === 0 || random() < 0.05) {
        const amount = day > 30 && random() < 0.3 ? -Math.round(random() * 300) : Math.round(random() * 1000) + 1;
        invested += amount;
        const hour = String(Math.floor(random() * 24)).padStart(2, '0');
        transactions.push(deposit(`d${day}`, `${date}T${hour}:15:00.000Z`, String(amount)));
      }
      if (day < 100 || day > 120) values.set(date, day > 300 ? invested * 0.8 : invested * (1 + day / 2000) + random() * 50);
    }
    const metrics = privateHistoryMetrics(dates, values, transactions);
    let nonNull = 0;
    for (const date of dates) {
      const flows = transactions
        .filter((t) => t.occurredAt.slice(0, 10) <= date)
        .map((t) => ({ date: t.occurredAt, amount: -Number(t.cashAmount) }));
      flows.push({ date: `${date}T23:59:59.999Z`, amount: values.get(date) ?? 0 });
      const rate = computeXirr(flows);
      const expected = rate === null ? null : (rate * 100).toFixed(2) === '-0.00' ? '0.00' : (rate * 100).toFixed(2);
      if (expected !== null) nonNull += 1;
      expect(metrics.get(date)?.xirr, date).toBe(expected);
    }
    expect(nonNull).toBeGreaterThan(250);
  });

  it('chains the time-weighted index across flows and reports drawdown from the peak', () => {
    const transactions = [
      deposit('d1', '2025-01-01T09:00:00.000Z', '1000'),
      deposit('w1', '2025-01-02T09:00:00.000Z', '-200', '1', { type: 'WITHDRAWAL' }),
      // 100 EUR at 4.5 = 450 in base currency.
      deposit('d2', '2025-01-03T09:00:00.000Z', '100', '4.5', { currency: 'EUR' }),
      { id: 'b1', accountId: 'a1', type: 'BUY', occurredAt: '2025-01-02T10:00:00.000Z', cashAmount: '-300', fxRateToBase: '1' },
    ];
    const values = new Map([
      ['2025-01-01', 1000],
      ['2025-01-02', 900],
      ['2025-01-03', 1300],
    ]);
    const metrics = privateHistoryMetrics([...values.keys()], values, transactions);
    // Day 2: (900 + 200 out) / (1000 + 0 in) = 1.1. Day 3: 1.1 * (1300 + 0) / (900 + 450) = 1.0592…
    const day3Index = (1.1 * 1300) / 1350;
    expect(metrics.get('2025-01-02')).toMatchObject({ netDepositsBase: '800', profitLossBase: '100', drawdownPercent: '0', twrStartDate: '2025-01-01' });
    expect(Number(metrics.get('2025-01-02')?.performanceIndex)).toBeCloseTo(1.1, 12);
    const day3 = metrics.get('2025-01-03')!;
    expect(day3).toMatchObject({ netDepositsBase: '1250', actualContributionsBase: '1250', actualContributionsMonthBase: '1250', profitLossBase: '50' });
    expect(Number(day3.performanceIndex)).toBeCloseTo(day3Index, 12);
    expect(Number(day3.twr)).toBeCloseTo((day3Index - 1) * 100, 10);
    expect(Number(day3.drawdownPercent)).toBeCloseTo((day3Index / 1.1 - 1) * 100, 10);
  });

  it('gives a null XIRR when everything was deposited and nothing is left', () => {
    const metrics = privateHistoryMetrics(['2025-02-01'], new Map([['2025-02-01', 0]]), [
      deposit('d1', '2025-01-01T00:00:00.000Z', '1000'),
      deposit('d2', '2025-01-15T00:00:00.000Z', '500'),
    ]);
    expect(metrics.get('2025-02-01')).toMatchObject({ xirr: null, netDepositsBase: '1500', profitLossBase: '-1500', twrStartDate: null });
  });

  it('counts a one-sided transfer leg at its flow value and ignores a transfer with both legs', () => {
    const leg = (id: string, groupId: string, direction: string, flowBase: string) => ({
      id,
      accountId: 'a1',
      type: 'ADJUSTMENT',
      occurredAt: '2025-01-01T08:00:00.000Z',
      createdAt: '2025-01-01T08:00:00.000Z',
      cashAmount: '0',
      positionTransfer: {
        schemaVersion: 1,
        groupId,
        direction,
        sourceAccountId: 'a0',
        targetAccountId: 'a1',
        acquiredAt: '2024-06-01T10:00:00.000Z',
        originalPurchaseId: 'p1',
        nbpRate: '1',
        nbpDate: '2024-05-31',
        costCurrency: '0',
        costBase: '0',
        costPln: '0',
        flowBase,
        requestKey: `${groupId}-key`,
      },
    });
    const metrics = privateHistoryMetrics(['2025-01-01'], new Map([['2025-01-01', 700]]), [
      leg('t1', 'g1', 'IN', '700'),
      leg('t2', 'g2', 'IN', '300'),
      leg('t3', 'g2', 'OUT', '-300'),
    ]);
    expect(metrics.get('2025-01-01')?.netDepositsBase).toBe('700');
  });
});

describe('valuation quality and history gaps', () => {
  it('ranks qualities and lists gaps by first date with names from the transactions', () => {
    expect(worstQuality([])).toBe('COMPLETE');
    expect(worstQuality(['ESTIMATED', 'COMPLETE', 'PROVISIONAL'])).toBe('PROVISIONAL');
    const gaps = historyGaps(
      [
        { accountId: 'a1', date: '2025-01-03', missingInstrumentIds: ['NASDAQ:AAPL:USD'], missingFxCurrencies: ['USD'] },
        { accountId: 'a2', date: '2025-01-02', missingInstrumentIds: ['NASDAQ:AAPL:USD'], missingFxCurrencies: [] },
        { accountId: 'a1', date: '2025-01-05', missingFxCurrencies: ['USD'] },
      ],
      [{ exchangeCode: 'NASDAQ', ticker: 'AAPL', instrumentCurrency: 'USD', instrumentName: '  Apple Inc. ' }],
      'pln',
      'missingInstrumentIds',
      'missingFxCurrencies',
    );
    expect(gaps).toEqual([
      { kind: 'PRICE', exchangeCode: 'NASDAQ', ticker: 'AAPL', name: 'Apple Inc.', currency: 'USD', from: '2025-01-02', to: '2025-01-03', days: 2 },
      { kind: 'FX', exchangeCode: null, ticker: 'PLN/USD', name: null, currency: 'USD', from: '2025-01-03', to: '2025-01-05', days: 2 },
    ]);
  });
});

describe('recalculationStatus', () => {
  const now = Date.parse('2026-03-10T12:00:00.000Z');
  const valued = (dates: string[]) => dates.map((date) => ({ accountId: 'a1', date, accountValueBase: '1' }));
  const days = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `2026-03-${String(from + i).padStart(2, '0')}`);
  const document = (valuations: unknown[], history: Record<string, unknown>, updatedAt: string) => ({
    workspace: { id: `w-${updatedAt}`, timezone: 'Europe/Warsaw' },
    updatedAt,
    accounts: [{ id: 'a1' }, { id: 'balance' }],
    transactions: [deposit('d1', '2026-03-01T10:00:00.000Z', '100')],
    valuations,
    history: { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null, ...history },
  });

  it.each([
    ['every day to the end-of-day date valued', days(1, 9), {}, 'READY', null],
    ['a skipped day', [...days(1, 4), ...days(6, 9)], {}, 'PENDING', '2026-03-05'],
    ['an invalidation before the gap', [...days(1, 4), ...days(6, 9)], { invalidatedFrom: '2026-03-03' }, 'PENDING', '2026-03-03'],
    ['an invalidation after the target date only', days(1, 9), { invalidatedFrom: '2026-03-10', state: 'PENDING' }, 'READY', null],
    ['the last day missing while a pass runs', days(1, 8), { state: 'RUNNING', startedAt: '2026-03-10T11:59:00.000Z' }, 'RUNNING', '2026-03-09'],
  ])('%s', (name, valuations, history, state, affectedFrom) => {
    const status = recalculationStatus(document(valued(valuations), history, name), now);
    expect(status).toMatchObject({ state, affectedFrom, targetDate: '2026-03-09' });
    expect(status.startedAt).toBe((history as Record<string, unknown>).startedAt ?? null);
  });
});
