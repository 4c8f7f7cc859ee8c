import { describe, expect, it } from 'vitest';
import type { Rec } from '../vault/document';
import { createTestVault } from '../vault/service/testing';
import { account, ledgerTransaction, PERSON, PORTFOLIO } from '../vault/service/transactionFixture';
import { analysisPeriods, LocalWorkspaceTools } from './executor';
import { forecastMonths, projectionAsOfDate } from './fireProjection';

const RULES = { revision: 'r1', checkedAt: '2026-03-10T00:00:00.000Z', limitRules: [] };
const PLAN = { expectedAnnualReturn: '7', annualInflation: '3', safeWithdrawalRate: '4', desiredMonthlySpending: '5000', projectionEndMonth: '2030-12' };
const CAR = {
  id: 'car', name: 'Car', type: 'VEHICLE', currency: 'PLN', ownershipPercent: '100', liquidity: 'MEDIUM', holdingType: 'OWNED', includeInFire: true, financing: [],
  valuations: [{ id: 'v1', effectiveDate: '2026-03-01', value: '30000', fxRateToBase: '1', valueBase: '30000', source: 'MANUAL', createdAt: '2026-03-01T10:00:00.000Z' }],
};
const GOLD = { id: 'gold', name: 'Gold', type: 'PRECIOUS_METAL', currency: 'USD', holdingType: 'OWNED', includeInFire: true, valuations: [], financing: [] };
const UNPRICED_BUY = ledgerTransaction('b1', 'a1', 'BUY', '2026-02-10', '-1000', {
  ticker: 'ABC', exchangeCode: 'WSE', instrumentCurrency: 'PLN', instrumentName: 'ABC SA', quantity: '10', unitPrice: '100', commission: '0',
});

/** Two FIRE accounts (10,000 and 5,000 deposited) and a plan ending in December 2030; the clock stands at 2026-03-10 12:00 UTC. */
async function fixture(extra: Rec = {}) {
  const vault = await createTestVault({
    document: {
      people: [PERSON],
      portfolios: [PORTFOLIO],
      accounts: [account('a1'), account('ike', { investmentAccountType: 'IKE' })],
      transactions: [ledgerTransaction('t1', 'a1', 'DEPOSIT', '2026-01-05', '10000'), ledgerTransaction('t2', 'ike', 'DEPOSIT', '2026-02-05', '5000')],
      firePlan: PLAN,
      ...extra,
    },
    publicRequest: (path) => {
      if (path === '/fire-plan/rules') return RULES;
      throw new Error('offline');
    },
  });
  const reads: string[] = [];
  const executor = () =>
    new LocalWorkspaceTools({
      read: (path) => {
        reads.push(path);
        return vault.call('GET', path);
      },
      workspaceId: vault.workspaceId,
      baseCurrency: 'PLN',
      timezone: 'Europe/Warsaw',
      now: new Date(vault.clock.now),
      clientName: 'Client',
      language: 'en',
      suggestHouseholdProfile: async () => null,
      fillHouseholdProfile: async () => null,
    });
  return { vault, reads, executor };
}

const KEYS = ['portfolio', 'otherAssets', 'properties', 'liabilities', 'contributions', 'retirementIncome', 'additionalIncome', 'household', 'withdrawals', 'marketAssumptions'];
const FOUR_PATHS = ['/fire-plan', '/dashboard/summary?eod=true', '/properties', '/net-worth?eod=true'];

describe('the FIRE projection of an executor', () => {
  it('reads each path once per executor and projects from the end-of-day capital to the plan end', async () => {
    const { reads, executor } = await fixture();
    const tools = executor();
    const [first, second] = await Promise.all([tools.fire(), tools.fire()]);
    expect(second).toBe(first);
    expect([...reads].sort()).toEqual([...FOUR_PATHS].sort());

    const input = first.projection.input;
    // The end-of-day as-of date is the day before the vault's today; March 2026 to December 2030 is 58 months.
    expect(input).toMatchObject({ startDate: '2026-03-09', factsAsOfDate: '2026-03-09', months: 58, currentValue: 15000, currentContributions: 15000, baseCurrency: 'PLN' });
    expect(input.initialAccountBalances?.map((a) => [a.accountId, a.accountType, a.value, a.taxBasis, a.taxLots?.map((l) => l.id)])).toEqual([
      ['a1', 'STANDARD', 10000, 10000, ['cash:a1']],
      ['ike', 'IKE', 5000, 5000, ['cash:ike']],
    ]);
    expect(first.projection.dataSources.map((s) => [s.key, s.quality])).toEqual(KEYS.map((key) => [key, 'VERIFIED']));
    expect(first.projection.readiness.status).toBe('READY');
    expect(first.projection.result.rows.length).toBeGreaterThan(0);
    expect(first.plan.projectionEndMonth).toBe('2030-12');
    expect(first.properties).toEqual([]);

    // Another executor (another tool call) reads everything again and finds the same facts revision.
    const again = await executor().fire();
    expect(reads).toHaveLength(8);
    expect(input.factsRevision).toMatch(/^local-[0-9a-f]{8}-\d+$/);
    expect(again.projection.input.factsRevision).toBe(input.factsRevision);
    expect(first.projection.dataSources.every((s) => /^local-[0-9a-f]{8}-\d+$/.test(String(s.revision)))).toBe(true);
  });

  it('grades the sources from the summary, the net worth readiness and the plan readiness', async () => {
    const { executor } = await fixture({
      transactions: [ledgerTransaction('t1', 'a1', 'DEPOSIT', '2026-01-05', '10000'), ledgerTransaction('t2', 'ike', 'DEPOSIT', '2026-02-05', '5000'), UNPRICED_BUY],
      wealthAssets: [CAR, GOLD],
    });
    const record = await executor().fire();
    const sources = record.projection.dataSources;
    expect(sources.map((s) => s.key)).toEqual(KEYS);
    const view = Object.fromEntries(sources.map((s) => [s.key, [s.quality, s.message ?? null, s.observedAt ?? null]]));
    expect(view).toEqual({
      // No quote for the share: the summary is incomplete.
      portfolio: ['PARTIAL', 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE', '2026-03-09'],
      // The gold has no valuation; the oldest valuation of the group is the car's, the empty groups fall back to the as-of date.
      otherAssets: ['PARTIAL', 'FIRE_CAPITAL_INCOMPLETE', '2026-03-01'],
      properties: ['PARTIAL', 'FIRE_CAPITAL_INCOMPLETE', '2026-03-09'],
      liabilities: ['PARTIAL', 'FIRE_CAPITAL_INCOMPLETE', '2026-03-09'],
      contributions: ['VERIFIED', null, '2026-03-09'],
      retirementIncome: ['VERIFIED', null, null],
      additionalIncome: ['VERIFIED', null, null],
      household: ['VERIFIED', null, null],
      // The unpriced position leaves the account's tax context incomplete.
      withdrawals: ['PARTIAL', 'FIRE_PLAN_FACTS_INCOMPLETE', '2026-03-10'],
      marketAssumptions: ['VERIFIED', null, null],
    });
    expect(sources[8].issues?.map((i) => i.message)).toEqual(['FIRE_TAX_CONTEXT_INCOMPLETE']);
    // The car counts as capital beside the accounts (9,000 cash left after the purchase and 5,000).
    expect(record.projection.input.currentValue).toBe(44000);
    expect(record.projection.readiness.status).toBe('PARTIAL');
  });

  it.each([
    ['the net worth date first', { asOfDate: '2026-03-09' }, { chart: [{ date: '2026-03-08' }] }, '2026-03-09'],
    ['else the last chart point', {}, { chart: [{ date: '2026-03-07' }, { date: '2026-03-08' }] }, '2026-03-08'],
    ['else today in UTC', { asOfDate: '' }, { chart: [] }, '2026-03-09'],
  ])('as-of date: %s', (_name, netWorth, summary, expected) => {
    // 23:30 UTC is already the 10th in Warsaw: the fallback is the UTC date.
    expect(projectionAsOfDate(netWorth, summary, new Date('2026-03-09T23:30:00Z'))).toBe(expected);
  });

  it.each([
    ['2026-03', '2030-12', 58],
    ['2026-03', '2026-03', 1],
    ['2026-03', '2025-12', 1],
    ['2026-03', 'soon', 1],
    ['2026-12', '2027-01', 2],
  ])('months from %s to %s: %i', (start, end, months) => {
    expect(forecastMonths(start, end)).toBe(months);
  });
});

describe('executeStructured', () => {
  it('fails unknown tools and the corporate actions without reading anything', async () => {
    const { reads, executor } = await fixture();
    const tools = executor();
    expect(await tools.executeStructured('get_everything', {})).toEqual({ ok: false, error: 'Unknown tool get_everything.', code: 'UNKNOWN_TOOL' });
    for (const args of [{}, { ticker: 'AAPL', dateFrom: '2020-01-01', dateTo: null }, null]) {
      expect(await tools.executeStructured('get_corporate_actions', args)).toEqual({
        ok: false,
        code: 'NOT_IN_PRIVATE_VAULT',
        error:
          'Corporate actions are not tracked in Private Vault workspaces, so this tool has no data here. Splits, mergers and similar events are recorded as ordinary transactions in a Private Vault; use search_transactions instead.',
      });
    }
    expect(reads).toEqual([]);
  });

  it('reads the household profile normalised, or null when the read fails', async () => {
    const { vault, executor } = await fixture();
    const document = await vault.read();
    (document.workspace as Rec).householdProfile = { note: '  Saving for a house.  ', shareWithAi: true, answers: { unknownKey: 'x' } };
    await vault.store.writeVault(document, false);
    expect(await executor().householdProfile()).toMatchObject({ note: 'Saving for a house.', answers: {}, shareWithAi: true });
    const failing = new LocalWorkspaceTools({ ...executor().options, read: async () => Promise.reject(new Error('locked')) });
    expect(await failing.householdProfile()).toBeNull();
  });
});

describe('analysisPeriods', () => {
  const day = (date: Date) => date.toISOString();
  it.each([
    // Sunday 23:30 in Warsaw (CET): still the week of Monday the 9th.
    ['2026-03-15T22:30:00.000Z', 'Europe/Warsaw', '2026-03-09', '2026-03-02', '2026-03-08'],
    // Half an hour later it is Monday the 16th in Warsaw, while UTC is still on Sunday.
    ['2026-03-15T23:30:00.000Z', 'Europe/Warsaw', '2026-03-16', '2026-03-09', '2026-03-15'],
    ['2026-03-15T23:30:00.000Z', 'UTC', '2026-03-09', '2026-03-02', '2026-03-08'],
    // Summer time (CEST, UTC+2): midnight between Sunday and Monday is 22:00 UTC.
    ['2026-06-28T21:59:59.999Z', 'Europe/Warsaw', '2026-06-22', '2026-06-15', '2026-06-21'],
    ['2026-06-28T22:00:00.000Z', 'Europe/Warsaw', '2026-06-29', '2026-06-22', '2026-06-28'],
    // A zone that cannot be used counts as UTC.
    ['2026-03-15T23:30:00.000Z', 'Not/AZone', '2026-03-09', '2026-03-02', '2026-03-08'],
  ])('%s in %s: week of %s, last full week %s to %s', (now, zone, weekStart, periodStart, periodEnd) => {
    const periods = analysisPeriods(new Date(now), zone);
    expect([day(periods.weekStart), day(periods.periodStart), day(periods.periodEnd)]).toEqual(
      [weekStart, periodStart, periodEnd].map((d) => `${d}T00:00:00.000Z`),
    );
  });
});
