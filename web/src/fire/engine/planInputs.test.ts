import { describe, expect, it } from 'vitest';
import {
  buildFireDefinition, buildProjectionInput, equalSurplusWeights, fireAccountBook, fireFacts, normalizeFirePlan,
  propertyIncomeSeries,
} from './index';
import type { FireDataSource } from './types';

const verified = (key: string, quality = 'VERIFIED'): FireDataSource => ({ key, kind: 'CURRENT', description: key, quality, required: true });

describe('projection input assembly', () => {
  it('raises spending entered a year before the as-of date by one year of inflation', () => {
    const { input } = buildProjectionInput(
      { monthlySpending: 8000, monthlySpendingBaseDate: '2025-03-01', annualInflationPercent: 2.5 },
      { asOfDate: '2026-03-01' },
    );
    // 365 days / 365.2425 of a year at 2.5 %: about 8200.
    expect(input.monthlySpendingToday).toBeCloseTo(8000 * Math.pow(1.025, 365 / 365.2425), 9);
    expect(input.monthlySpendingToday).toBeGreaterThan(8199);
    expect(input.monthlySpendingToday).toBeLessThan(8200);
  });

  it('derives the horizon from the end month, else asks for 1800 months', () => {
    expect(buildProjectionInput({ projectionEndMonth: '2026-03' }, { asOfDate: '2026-03-20' }).input.months).toBe(1);
    expect(buildProjectionInput({ projectionEndMonth: '2027-02' }, { asOfDate: '2026-03-20' }).input.months).toBe(12);
    expect(buildFireDefinition({ startDate: '2026-03-20', currentValue: 0 }).input.months).toBe(1800);
  });

  it('turns the gap between current value and accounts into a capital component', () => {
    const accounts = [{ accountId: 'a', accountType: 'STANDARD', value: 5000 }];
    const above = buildFireDefinition({ startDate: '2026-01-10', currentValue: 6000, initialAccountBalances: accounts });
    expect(above.input.currentValue).toBe(6000);
    const below = buildFireDefinition({ startDate: '2026-01-10', currentValue: 4000, initialAccountBalances: accounts });
    expect(below.input.currentValue).toBe(4000);
    expect(below.input.initialAccountBalances).toEqual([{ accountId: 'a', accountType: 'STANDARD', value: 5000 }]);
  });

  it('drops routing and sources of excluded accounts and leaves routing absent without settings', () => {
    const facts = {
      asOfDate: '2026-01-10',
      accounts: [
        { accountId: 'in', accountType: 'IKE', value: 100, includeInFire: true, netContributions: 80 },
        { accountId: 'out', accountType: 'IKE', value: 50, includeInFire: false, netContributions: 40 },
      ],
    };
    const plain = buildProjectionInput({}, facts).input;
    expect(plain.contributionRouting).toBeUndefined();
    expect(plain.currentContributions).toBe(80);
    expect(plain.currentValue).toBe(100);
    const routed = buildProjectionInput({
      contributionRouting: { enabled: true, entries: [{ accountId: 'in', accountType: 'IKE', mode: 'STATUTORY_LIMIT' }, { accountId: 'out', accountType: 'IKE', mode: 'STATUTORY_LIMIT' }] },
      yearToDateContributions: { in: 10, out: 20 },
    }, facts).input;
    expect(routed.contributionRouting?.entries?.map((e) => e.accountId)).toEqual(['in']);
    expect(routed.yearToDateContributions).toEqual({ in: 10 });
  });

  it('grades readiness from the data sources and missing OIPE fees', () => {
    const readiness = (sources: FireDataSource[], accounts = [] as never[]) =>
      buildProjectionInput({}, { asOfDate: '2026-01-10', dataSources: sources, accounts }).readiness;
    expect(readiness([verified('portfolio'), verified('household')]).status).toBe('READY');
    expect(readiness([verified('portfolio', 'STALE'), verified('household', 'PARTIAL')]).status).toBe('STALE');
    expect(readiness([verified('portfolio', 'STALE'), verified('otherAssets', 'UNAVAILABLE')]).status).toBe('FAILED');
    const oipe = readiness([], [{ accountId: 'o', accountType: 'OIPE', value: 1, includeInFire: true, managementFeeAnnualPercent: null }] as never[]);
    expect(oipe).toMatchObject({ status: 'PARTIAL', issues: [{ source: 'account:o', quality: 'PARTIAL', message: 'FIRE_OIPE_FEE_MISSING' }] });
  });

  it('makes a lifelong pension a bridge only for the pension-bridge strategy', () => {
    const definition = buildFireDefinition({
      startDate: '2026-01-10', currentValue: 1000, monthlySpending: '3000', annualReturn: '5', annualInflation: '2', withdrawalRate: '4',
      withdrawalStrategySettings: { strategy: 'PENSION_BRIDGE', monthlyTargetMode: 'GROSS' },
      retirementIncomeSettings: { enabled: true, members: [{ personId: null, name: 'Osoba 1', startMonth: '2050-01', initialMonthlyAmount: 2500 }] },
    });
    expect(definition.input).toMatchObject({
      allowRetirementIncomeBridge: true, withdrawalTargetMode: 'GROSS', annualReturnPercent: 5, withdrawalRatePercent: 4,
      recurringIncomeStreams: [{ startMonth: '2050-01', monthlyAmountToday: 2500 }],
    });
    expect(definition.dataSources).toHaveLength(10);
    expect(definition.readiness.status).toBe('READY');
  });
});

describe('property income', () => {
  it('rents 10 of 12 months at a 50 % share with 2 % yearly growth, less costs and loans', () => {
    const property = {
      id: 'p', includeEquityInFire: false, useMode: 'MIXED', rentalSharePercent: '50', monthlyNetRent: '3000', occupancyMonths: 10,
      annualRentChange: '2',
    };
    // 3000 × 10 / 12 × 50 % = 1250 in month 0 and 1250 × 1.02 in month 12.
    const series = propertyIncomeSeries({ properties: [property], months: 13, startDate: '2026-01-15' });
    expect(series[0]).toBe(1250);
    expect(series[12]).toBeCloseTo(1250 * 1.02, 9);
    const withCosts = propertyIncomeSeries({
      properties: [{
        ...property,
        recurringCosts: [{ amount: '1200', frequency: 'YEARLY', endDate: '2026-01-31' }, { amount: '90', frequency: 'QUARTERLY' }],
        financing: [{ monthlyPaymentBase: '400', loanProfile: { startDate: '2026-02-01', maturityDate: '2026-02-28' } }],
      }],
      months: 3, startDate: '2026-01-15', excludedPropertyIdsByMonth: { 2: ['p'] },
    });
    // Month 0: −100 (yearly cost until 31 January) − 30; month 1: −30 − 400 loan; month 2: excluded.
    expect(withCosts[0]).toBeCloseTo(1250 - 100 - 30, 9);
    expect(withCosts[1]).toBeCloseTo(1250 * Math.pow(1.02, 1 / 12) - 30 - 400, 9);
    expect(withCosts[2]).toBe(0);
    expect(propertyIncomeSeries({ properties: [{ ...property, includeEquityInFire: true }], months: 1, startDate: '2026-01-15' })).toEqual([0]);
  });
});

describe('plan and facts', () => {
  it('normalises the saved plan with its defaults', () => {
    const plan = normalizeFirePlan({
      householdPersonIds: ['p1'], desiredMonthlySpendingBaseDate: '2025-04-30T10:00:00Z',
      retirementIncomeSettings: { enabled: true, members: [{ personId: 'p1', startMonth: '2050-13', initialMonthlyAmount: '-4' }] },
      additionalIncomeSettings: { sources: [{ name: '  ', startMonth: '2030-01', endMonth: '2029-01', monthlyAmount: 'x' }] },
      contributionPhases: [{ fromMonth: '2027-01', toMonth: '2027-12', monthlyAmount: '10' }, { fromMonth: '2026-01', toMonth: '2026-12', monthlyAmount: '5' }],
      withdrawalSourceSettings: { estimatedIkzeEarlyTaxRatePercent: 90, entries: [{ accountId: 'a' }] },
      contributionRoutingSettings: { entries: [{ accountId: 'p', accountType: 'PPK', mode: 'PPK_PAYROLL' }] },
    }, [{ id: 'p1', name: 'Ewa' }], 'Additional inflow', '2026-06-01');
    expect(plan.householdSize).toBe(1);
    expect(plan.desiredMonthlySpendingBaseDate).toBe('2025-04-30');
    expect(plan.retirementIncomeSettings.members).toEqual([{ personId: 'p1', name: 'Ewa', startMonth: '', initialMonthlyAmount: 0 }]);
    expect(plan.additionalIncomeSettings.sources).toEqual([{ id: 'additional-income-1', name: 'Additional inflow', startMonth: '2030-01', endMonth: '', monthlyAmount: 0 }]);
    expect(plan.contributionPhases.map((p) => p.fromMonth)).toEqual(['2026-01', '2027-01']);
    expect(plan.withdrawalSourceSettings.estimatedIkzeEarlyTaxRatePercent).toBe(60);
    expect(plan.withdrawalSourceSettings.entries[0]).toMatchObject({ enabled: true, blockBeforePreferredAccess: true, lotDisposalMethod: 'FIFO', monthlyLimit: 0 });
    expect(plan.contributionRoutingSettings).toMatchObject({ enabled: false, entries: [{ ppkEmployeePercent: 2, ppkEmployerPercent: 1.5 }] });
    expect(normalizeFirePlan({ householdSize: 2 }, [], 'x', '2026-06-01').retirementIncomeSettings.members.map((m) => m.name)).toEqual(['Osoba 1', 'Osoba 2']);
    expect(equalSurplusWeights(['a', 'b', 'c']).map((w) => w.weight)).toEqual([33.33, 33.33, 33.34]);
  });

  it('builds the account book with lots and a cash lot', () => {
    const book = fireAccountBook(
      { accounts: [{ accountId: 'a', account: 'Broker', kind: 'INVESTMENT', accountValueBase: '1500', cashBase: '200', netDepositsBase: '1000' }],
        inactiveAccounts: [{ accountId: 'x', kind: 'INVESTMENT', accountValueBase: '5' }, { accountId: 'b', kind: 'BANK', accountValueBase: '9' }] },
      [{ id: 'a', investmentAccountType: 'STANDARD' }, { id: 'x', investmentAccountType: 'OKI', includeInFire: false }],
      [{ accountId: 'a', openLotCostBase: '900', taxBasisQuality: 'EXACT', contributionAmountsByYear: { 2024: '100' },
        taxLots: [{ id: 'l1', acquiredAt: '2024-02-01', currentValueBase: '1300', costBasisBase: '900', quality: 'EXACT' }] }],
      '2026-01-10',
    );
    expect(book).toHaveLength(1);
    expect(book[0]).toMatchObject({
      accountId: 'a', accountName: 'Broker', accountType: 'STANDARD', value: 1500, taxBasis: 1100, contributionAmountsByYear: { 2024: 100 },
      taxLots: [{ id: 'l1', value: 1300, costBasis: 900 }, { id: 'cash:a', acquiredAt: '2026-01-10', value: 200, costBasis: 200, quality: 'EXACT' }],
    });
  });

  it('books a FIRE account with no activity yet at zero, so its routing entry reaches the projection', () => {
    const summary = { accounts: [{ accountId: 'a', account: 'Broker', kind: 'INVESTMENT', accountValueBase: '1500', netDepositsBase: '1000' }] };
    const accounts = [
      { id: 'a', kind: 'INVESTMENT', investmentAccountType: 'STANDARD' },
      { id: 'p', kind: 'INVESTMENT', name: 'Payroll PPK', investmentAccountType: 'PPK' },
      { id: 'off', kind: 'INVESTMENT', investmentAccountType: 'IKE', includeInFire: false },
      { id: 'bank', kind: 'BANK', investmentAccountType: null },
    ];
    const book = fireAccountBook(summary, accounts, [], '2026-01-10');
    expect(book.map((a) => [a.accountId, a.accountName, a.accountType, a.value])).toEqual([
      ['a', 'Broker', 'STANDARD', 1500], ['p', 'Payroll PPK', 'PPK', 0],
    ]);
    const routing = normalizeFirePlan({
      contributionRoutingSettings: { enabled: true, standardAccountIds: ['a'], entries: [{ accountId: 'p', mode: 'PPK_PAYROLL', grossMonthlyIncomeToday: 10000 }] },
    }, [], 'Additional inflow', '2026-01-10').contributionRoutingSettings;
    const { input } = buildFireDefinition({ startDate: '2026-01-10', currentValue: 1500, initialAccountBalances: book, contributionRoutingSettings: routing });
    expect((input.contributionRouting?.entries ?? []).map((e) => [e.accountId, e.mode])).toEqual([['p', 'PPK_PAYROLL']]);
  });

  it('grades the facts and hashes them into a revision', () => {
    const summary = { valuationQuality: 'COMPLETE', accounts: [{ accountId: 'a', kind: 'INVESTMENT', accountValueBase: '10', netDepositsBase: '7' }], chart: [{ date: '2026-01-09' }] };
    const facts = fireFacts({ summary, initialAccountBalances: [{ accountId: 'a', accountType: 'STANDARD', value: 10 }], fallbackDate: '2026-01-01' });
    expect(facts.asOfDate).toBe('2026-01-09');
    expect(facts.currentContributions).toBe(7);
    expect(facts.dataSources.map((s) => [s.key, s.quality])).toEqual([
      ['portfolio', 'VERIFIED'], ['otherAssets', 'PARTIAL'], ['properties', 'PARTIAL'], ['liabilities', 'PARTIAL'],
      ['contributions', 'VERIFIED'], ['withdrawals', 'PARTIAL'], ['retirementIncome', 'VERIFIED'], ['additionalIncome', 'VERIFIED'],
      ['household', 'VERIFIED'], ['marketAssumptions', 'VERIFIED'],
    ]);
    expect(facts.factsRevision).toMatch(/^[0-9a-f]{16}$/);
    const stale = fireFacts({
      summary, fallbackDate: '2026-01-01',
      netWorth: { asOfDate: '2026-01-08', readiness: { status: 'STALE', asOfDate: '2026-01-08', revision: 'r', issues: [{ source: 'portfolio', quality: 'STALE', message: 'QUOTES_OLD' }] } },
    });
    expect(stale.dataSources[0]).toMatchObject({ quality: 'STALE', message: 'QUOTES_OLD' });
    expect(stale.dataSources[1]).toMatchObject({ quality: 'VERIFIED', revision: 'r' });
    expect(stale.factsRevision).not.toBe(facts.factsRevision);
  });
});
