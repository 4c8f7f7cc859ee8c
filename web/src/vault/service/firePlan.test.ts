import { describe, expect, it } from 'vitest';
import type { Rec, VaultDocument } from '../document.ts';
import {
  attachPreparedFireRules,
  loadFirePublicRules,
  normalizeContributionRouting,
  updateFirePlan,
  withdrawalAccountContext,
} from './firePlan.ts';
import { createTestVault, type PublicResponder } from './testing.ts';
import { account } from './transactionFixture.ts';
import type { LocalService } from './types.ts';

const NOW_TEXT = '2026-03-10T12:00:00.000Z';
const PEOPLE = [
  { id: 'p1', name: 'Ann', birthMonth: '1980-04', hasEarlyRetirementRights: true },
  { id: 'p2', name: 'Bob', birthMonth: null, hasEarlyRetirementRights: false },
];
const ACCOUNTS = [
  account('a1'),
  account('ike', { investmentAccountType: 'IKE' }),
  account('ikze', { investmentAccountType: 'IKZE', ownerPersonId: null, ownerName: ' Carol ' }),
  account('out', { includeInFire: false }),
  account('bank', { kind: 'BALANCE', investmentAccountType: null }),
];
const RULES = {
  revision: 'r1',
  checkedAt: '2026-03-10T00:00:00.000Z',
  limitRules: [
    { year: 2026, accountType: 'IKE', variant: 'DEFAULT', amount: '28260.00', quality: 'PUBLISHED' },
    { year: 2026, accountType: 'IKZE', variant: 'DEFAULT', amount: '11304.00', quality: 'PUBLISHED' },
  ],
};

function tx(id: string, type: string, occurredAt: string, extra: Rec = {}): Rec {
  return {
    id,
    accountId: 'a1',
    type,
    occurredAt,
    createdAt: occurredAt,
    currency: 'PLN',
    fxRateToBase: '1',
    ticker: 'ABC',
    exchangeCode: 'WSE',
    instrumentCurrency: 'PLN',
    instrumentName: 'Abc SA',
    ...extra,
  };
}

const buy = (id: string, date: string, quantity: string, cash: string, extra: Rec = {}) =>
  tx(id, 'BUY', `${date}T10:00:00.000Z`, { quantity, cashAmount: cash, unitPrice: '0', ...extra });
const sell = (id: string, date: string, quantity: string, extra: Rec = {}) =>
  tx(id, 'SELL', `${date}T10:00:00.000Z`, { quantity, cashAmount: '1', unitPrice: '0', ...extra });
const deposit = (id: string, date: string, cash: string, extra: Rec = {}) =>
  tx(id, 'DEPOSIT', `${date}T09:00:00.000Z`, { cashAmount: cash, ticker: null, exchangeCode: null, instrumentCurrency: null, ...extra });

const rulesOnly =
  (rules: unknown): PublicResponder =>
  (path) => {
    if (path === '/fire-plan/rules') {
      if (rules instanceof Error) throw rules;
      return rules;
    }
    throw new Error('no market data here');
  };

function vault(document: Rec = {}, publicRequest: PublicResponder = rulesOnly(RULES)) {
  return createTestVault({ document: { people: PEOPLE, accounts: ACCOUNTS, ...document }, publicRequest });
}

const PLAN_BODY = {
  expectedAnnualReturn: 7,
  annualInflation: '3',
  safeWithdrawalRate: '3.5',
  desiredMonthlySpending: '9000',
  valueDisplayMode: 'FUTURE_NOMINAL_VALUE',
  householdSize: 5,
  householdPersonIds: ['p1', 'p2'],
  contributionPhases: [
    { fromMonth: '2027-01', toMonth: '2030-12', monthlyAmount: '2000' },
    { fromMonth: '2026-04', toMonth: '2026-12', monthlyAmount: '1000' },
    { fromMonth: '2026-13', toMonth: '2027-01', monthlyAmount: '5' },
    { fromMonth: '2029-01', toMonth: '2028-01', monthlyAmount: '5' },
  ],
  projectionEndMonth: '2070-05',
  contributionRoutingSettings: {
    enabled: true,
    entries: [
      { accountId: 'ikze', mode: 'STATUTORY_LIMIT', ikzeBusinessLimit: true, accountName: 'stale' },
      { accountId: 'ike', mode: 'FIXED', annualAmountToday: 100 },
      { accountId: 'ike', mode: 'FIXED_ANNUAL', annualAmountToday: '1200.005', ppkEmployeePercent: -3 },
      { accountId: 'out', mode: 'FIXED_ANNUAL' },
    ],
    standardAccountIds: ['a1', 'a1', 'ike', 'nope'],
    standardAccountAllocations: [{ accountId: 'a1', weight: '60.456' }, { accountId: 'a1', weight: 10 }],
  },
  withdrawalSourceSettings: {
    estimatedIkzeEarlyTaxRatePercent: 75,
    entries: [
      { accountId: 'ike', enabled: false, monthlyLimit: '500', blockBeforePreferredAccess: false, lotDisposalMethod: 'LOWEST_TAX' },
      { accountId: 'ike', enabled: true },
      { accountId: 'out' },
    ],
  },
};

describe('PUT and GET /fire-plan', () => {
  it('stores the plan with normalised settings and answers it with its context', async () => {
    const v = await vault();
    const answer = await v.call('PUT', '/fire-plan', PLAN_BODY);
    expect(v.writes.map((w) => [w.meta.source, w.meta.domains])).toContainEqual(['mutation', ['settings']]);

    const stored = JSON.parse(v.backend.texts.get(v.workspaceId) as string).firePlan;
    expect(stored).toMatchObject({
      expectedAnnualReturn: '7',
      desiredMonthlySpending: '9000',
      desiredMonthlySpendingBaseDate: '2026-03-10',
      valueDisplayMode: 'FUTURE_NOMINAL_VALUE',
      householdSize: 2,
      householdPersonIds: ['p1', 'p2'],
      includePropertyIncome: true,
      projectionEndMonth: '2070-05',
      persisted: true,
      updatedAt: '2026-03-10T12:00:00.000Z',
      scenarioSettings: null,
    });
    const read = await v.call('GET', '/fire-plan');
    expect(read).toEqual(answer);
    expect(read.contributionPhases.map((p: Rec) => p.fromMonth)).toEqual(['2026-04', '2027-01']);
    expect(read.contributionRoutingSettings).toEqual({
      enabled: true,
      entries: [
        expect.objectContaining({ accountId: 'ikze', accountName: 'Account ikze', accountType: 'IKZE', mode: 'STATUTORY_LIMIT', ikzeBusinessLimit: true, ppkEmployeePercent: 2, ppkEmployerPercent: 1.5 }),
        expect.objectContaining({ accountId: 'ike', accountType: 'IKE', ownerKey: 'p1', mode: 'FIXED_ANNUAL', annualAmountToday: 1200.01, ppkEmployeePercent: 0 }),
      ],
      standardAccountIds: ['a1'],
      standardAccountAllocations: [{ accountId: 'a1', weight: 60.46 }],
    });
    expect(read.withdrawalSourceSettings).toMatchObject({
      mode: 'TAX_OPTIMAL',
      estimatedIkzeEarlyTaxRatePercent: '60',
      entries: [
        { accountId: 'ike', enabled: false, monthlyLimit: '500', blockBeforePreferredAccess: false, lotDisposalMethod: 'LOWEST_TAX' },
        { accountId: 'a1', enabled: true, monthlyLimit: '0', blockBeforePreferredAccess: false, lotDisposalMethod: 'FIFO' },
        { accountId: 'ikze', enabled: true, monthlyLimit: '0', blockBeforePreferredAccess: true, lotDisposalMethod: 'FIFO' },
      ],
    });
    expect(read.contributionRoutingContext).toEqual({ limitRules: RULES.limitRules, yearToDateContributions: { a1: '0', ike: '0', ikze: '0' } });
  });

  it('keeps the base date while the spending stays the same, and restarts it when it changes', async () => {
    const v = await vault();
    await v.call('PUT', '/fire-plan', PLAN_BODY);
    v.clock.now += 40 * 86_400_000;
    await v.call('PUT', '/fire-plan', { ...PLAN_BODY, desiredMonthlySpending: 9000 });
    expect((await v.read()).firePlan.desiredMonthlySpendingBaseDate).toBe('2026-03-10');
    await v.call('PUT', '/fire-plan', { ...PLAN_BODY, desiredMonthlySpending: '9500' });
    expect((await v.read()).firePlan.desiredMonthlySpendingBaseDate).toBe('2026-04-19');
  });

  it('the first save of a new plan dates the spending today even when it is unchanged', async () => {
    const v = await vault({ firePlan: { desiredMonthlySpending: '8000', desiredMonthlySpendingBaseDate: '2020-01-01', persisted: false } });
    await v.call('PUT', '/fire-plan', { desiredMonthlySpending: '8000' });
    expect((await v.read()).firePlan).toMatchObject({ desiredMonthlySpendingBaseDate: '2026-03-10', householdSize: 1, householdPersonIds: [] });
  });

  it('a body without a member keeps the stored value instead of storing an empty text', async () => {
    const v = await vault();
    await v.call('PUT', '/fire-plan', PLAN_BODY);
    await v.call('PUT', '/fire-plan', { householdSize: 3 });
    expect((await v.read()).firePlan).toMatchObject({
      expectedAnnualReturn: '7',
      desiredMonthlySpending: '9000',
      desiredMonthlySpendingBaseDate: '2026-03-10',
      householdSize: 3,
      householdPersonIds: ['p1', 'p2'],
      contributionPhases: [],
    });
  });

  it('normalises what it reads: display mode, base date and end month', async () => {
    const v = await vault({ firePlan: { valueDisplayMode: 'X', desiredMonthlySpendingBaseDate: '2025-02-30', projectionEndMonth: '2070-13', contributionPhases: 'x' } });
    expect(await v.call('GET', '/fire-plan')).toMatchObject({
      valueDisplayMode: 'TODAY_PURCHASING_POWER',
      desiredMonthlySpendingBaseDate: '2026-03-10',
      projectionEndMonth: '2086-03',
      contributionPhases: [],
    });
  });
});

it('the plan update stores routing and withdrawal entries without their derived members', () => {
  const plan = updateFirePlan({ people: PEOPLE, accounts: ACCOUNTS, firePlan: {} }, PLAN_BODY, Date.parse('2026-03-10T12:00:00.000Z'));
  expect(plan.contributionRoutingSettings.entries.map(Object.keys).flat()).not.toEqual(expect.arrayContaining(['accountName']));
  expect(plan.contributionRoutingSettings.entries[0]).toEqual({
    accountId: 'ikze',
    enabled: true,
    mode: 'STATUTORY_LIMIT',
    annualAmountToday: 0,
    grossMonthlyIncomeToday: 0,
    incomePercent: 0,
    ikzeBusinessLimit: true,
    ppkEmployeePercent: 2,
    ppkEmployerPercent: 1.5,
    ppkAnnualStateSubsidyToday: 0,
  });
  expect(plan.withdrawalSourceSettings.entries[0]).toEqual({
    accountId: 'ike',
    enabled: false,
    monthlyLimit: '500',
    blockBeforePreferredAccess: false,
    lotDisposalMethod: 'LOWEST_TAX',
  });
});

describe('PUT /fire-plan/scenarios', () => {
  it('stores an object or nothing, and a plan save keeps the stored scenarios', async () => {
    const v = await vault();
    const settings = { active: 'LOWER_RETURN', items: [{ id: 's1' }] };
    expect(await v.call('PUT', '/fire-plan/scenarios', { scenarioSettings: settings })).toEqual({ scenarioSettings: settings, persisted: true });
    await v.call('PUT', '/fire-plan', { ...PLAN_BODY, scenarioSettings: { active: 'IGNORED' } });
    expect((await v.read()).firePlan.scenarioSettings).toEqual(settings);
    expect(await v.call('PUT', '/fire-plan/scenarios', { scenarioSettings: ['x'] })).toEqual({ scenarioSettings: null, persisted: true });
    expect((await v.read()).firePlan).toMatchObject({ scenarioSettings: null, updatedAt: '2026-03-10T12:00:00.000Z' });
  });
});

describe('public FIRE rules and readiness', () => {
  const ikzeBusiness = {
    firePlan: {
      persisted: true,
      contributionRoutingSettings: { enabled: true, entries: [{ accountId: 'ikze', mode: 'STATUTORY_LIMIT', ikzeBusinessLimit: true }] },
    },
  };

  it('rules unavailable: every statutory-limit entry makes the plan partial', async () => {
    const v = await vault(ikzeBusiness, rulesOnly(new Error('offline')));
    const readiness = (await v.call('GET', '/fire-plan')).fireFactsReadiness;
    expect(readiness).toMatchObject({
      status: 'PARTIAL',
      asOfDate: '2026-03-10',
      issues: [{ source: 'public-limit:IKZE:BUSINESS:2026', quality: 'UNAVAILABLE', message: 'FIRE_PUBLIC_RULE_INCOMPLETE' }],
    });
    expect(readiness.revision).toMatch(/^private-vault:[0-9a-f]{8}$/);
    expect((await v.read()).firePublicRules).toBeUndefined();
  });

  it('published rules are stored once per revision; a rule missing from them is incomplete', async () => {
    const v = await vault(ikzeBusiness);
    const first = await v.call('GET', '/fire-plan');
    expect(first.fireFactsReadiness.issues).toEqual([{ source: 'public-limit:IKZE:BUSINESS:2026', quality: 'PARTIAL', message: 'FIRE_PUBLIC_RULE_INCOMPLETE' }]);
    expect((await v.read()).firePublicRules).toEqual(RULES);
    const ruleWrites = () => v.writes.filter((w) => w.meta.source === 'public-rules');
    expect(ruleWrites().map((w) => w.meta.domains)).toEqual([['settings']]);
    await v.call('GET', '/fire-plan');
    expect(ruleWrites()).toHaveLength(1);
  });

  it('a rule of the year, variant and account type makes the plan ready', async () => {
    const v = await vault({ firePlan: { contributionRoutingSettings: { enabled: true, entries: [{ accountId: 'ikze', mode: 'STATUTORY_LIMIT' }] } } });
    expect((await v.call('GET', '/fire-plan')).fireFactsReadiness).toMatchObject({ status: 'READY', issues: [] });
  });

  it('a failed fetch falls back to the stored rules as stale', async () => {
    const v = await vault({ ...ikzeBusiness, firePublicRules: RULES }, rulesOnly(new Error('offline')));
    const answer = await v.call('GET', '/fire-plan');
    expect(answer.fireFactsReadiness).toMatchObject({
      status: 'STALE',
      issues: [{ source: 'public-limit:IKZE:BUSINESS:2026', quality: 'STALE', message: 'FIRE_PUBLIC_RULE_STALE' }],
    });
    expect(answer.contributionRoutingContext.limitRules).toEqual(RULES.limitRules);
  });

  it('a read-only vault answers the stored rules without asking the server', async () => {
    const v = await vault({ firePublicRules: RULES });
    v.store.setVaultReadOnly(v.workspaceId, true);
    const answer = await v.call('GET', '/fire-plan');
    expect(answer.contributionRoutingContext.limitRules).toEqual(RULES.limitRules);
    expect(v.publicCalls.filter((call) => call.includes('/fire-plan/rules'))).toEqual([]);
  });

  it('the revision follows the vault revision, or the as-of date at the end of the day', async () => {
    const v = await vault();
    const now = (await v.call('GET', '/fire-plan')).fireFactsReadiness;
    const eod = (await v.call('GET', '/fire-plan?eod=true')).fireFactsReadiness;
    expect(eod.asOfDate).toBe('2026-03-09');
    expect(eod.revision).not.toBe(now.revision);
    await v.call('PUT', '/fire-plan/scenarios', { scenarioSettings: {} });
    expect((await v.call('GET', '/fire-plan')).fireFactsReadiness.revision).not.toBe(now.revision);
    expect((await v.call('GET', '/fire-plan?eod=true')).fireFactsReadiness.revision).toBe(eod.revision);
  });
});

describe('withdrawal account context', () => {
  const quotes = { 'WSE:ABC:PLN': { price: '60', currentFxRate: '1', quality: 'VERIFIED' } };
  const clock = { now: Date.parse('2026-03-10T12:00:00.000Z') };

  function contextOf(transactions: Rec[], accounts: Rec[] = ACCOUNTS) {
    return withdrawalAccountContext({ workspace: { baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, people: PEOPLE, accounts, transactions }, quotes, '2026-03-10', clock);
  }

  it('sales take the oldest lots with their proportional cost; what remains is valued by quantity', () => {
    const [standard] = contextOf([
      buy('b2', '2026-02-01', '10', '-700'),
      buy('b1', '2026-01-05', '10', '-500'),
      sell('s1', '2026-03-01', '15'),
      deposit('d1', '2025-06-01', '1000'),
      deposit('d2', '2026-01-02', '500', { currency: 'USD', fxRateToBase: '4' }),
      deposit('d3', '2026-01-03', '-50'),
    ]);
    expect(standard).toMatchObject({
      accountId: 'a1',
      accountType: 'STANDARD',
      ownerPersonId: 'p1',
      ownerBirthMonth: '1980-04',
      ownerHasEarlyRetirementRights: true,
      contributionYears: [2025, 2026],
      contributionAmountsByYear: { 2025: '1000', 2026: '2000' },
      openLotCostBase: '350',
      taxLots: [{ id: 'b2', acquiredAt: '2026-02-01', currentValueBase: '300', costBasisBase: '350', quality: 'EXACT' }],
      taxBasisQuality: 'EXACT',
      taxBasisIssues: [],
      ruleEffectiveFrom: '2026-01-29',
    });
  });

  it('a named allocation takes its lot; the rest of the lots keep their cost', () => {
    const [standard] = contextOf([
      buy('b1', '2026-01-05', '10', '-500'),
      buy('b2', '2026-02-01', '10', '-700'),
      sell('s1', '2026-03-01', '5', { saleAllocations: [{ purchaseTransactionId: 'b2', quantity: '5' }] }),
    ]);
    expect(standard.taxLots).toEqual([
      { id: 'b1', acquiredAt: '2026-01-05', currentValueBase: '600', costBasisBase: '500', quality: 'EXACT' },
      { id: 'b2', acquiredAt: '2026-02-01', currentValueBase: '300', costBasisBase: '350', quality: 'EXACT' },
    ]);
    expect(standard.taxBasisQuality).toBe('EXACT');
  });

  it.each([
    ['a sale beyond the purchases', [buy('b1', '2026-01-05', '10', '-500'), sell('s1', '2026-03-01', '12')], 's1', 'SALE_EXCEEDS_PURCHASES'],
    ['an allocation naming no lot', [buy('b1', '2026-01-05', '10', '-500'), sell('s1', '2026-03-01', '5', { saleAllocations: [{ purchaseTransactionId: 'x', quantity: '5' }] })], 's1', 'SALE_ALLOCATION_INVALID'],
    ['an allocation short of the sale', [buy('b1', '2026-01-05', '10', '-500'), sell('s1', '2026-03-01', '5', { saleAllocations: [{ purchaseTransactionId: 'b1', quantity: '2' }] })], 's1', 'SALE_ALLOCATION_INVALID'],
    ['a purchase without quantity', [buy('b1', '2026-01-05', '0', '-500')], 'b1', 'TRANSACTION_WITHOUT_INSTRUMENT'],
  ])('%s leaves a standard tax basis missing', (_name, transactions, id, reason) => {
    const [standard] = contextOf(transactions);
    expect(standard.taxBasisQuality).toBe('MISSING');
    expect(standard.taxBasisIssues[0]).toMatchObject({ id, transactionId: id, kind: 'TRANSACTION', reason, accountId: 'a1', ticker: 'ABC', exchangeCode: 'WSE', currency: 'PLN' });
  });

  it('an unvalued position has no tax lots; other account types are estimates without issues', () => {
    const context = contextOf([
      buy('b1', '2026-01-05', '10', '-500', { ticker: 'XYZ' }),
      // A custom ticker may hold a colon; the key's currency is after the last one.
      buy('b3', '2026-01-05', '1', '-50', { ticker: 'FUND:A' }),
      buy('i1', '2026-01-05', '1', '-100', { accountId: 'ike' }),
      sell('i2', '2026-01-06', '5', { accountId: 'ike' }),
    ]);
    expect(context[0]).toMatchObject({
      taxBasisQuality: 'MISSING',
      taxLots: [],
      openLotCostBase: '550',
      taxBasisIssues: [
        { id: 'a1:WSE:XYZ:PLN', kind: 'POSITION', reason: 'POSITION_WITHOUT_VALUE', exchangeCode: 'WSE', ticker: 'XYZ', currency: 'PLN' },
        { id: 'a1:WSE:FUND:A:PLN', kind: 'POSITION', reason: 'POSITION_WITHOUT_VALUE', exchangeCode: 'WSE', ticker: 'FUND:A', currency: 'PLN' },
      ],
    });
    expect(context[1]).toMatchObject({ accountId: 'ike', taxBasisQuality: 'ESTIMATE', taxBasisIssues: [] });
    expect(context.map((c) => c.accountId)).toEqual(['a1', 'ike', 'ikze']);
  });

  it('a standard account with a missing basis makes the plan partial with its issues', async () => {
    const v = await vault({ transactions: [buy('b1', '2026-01-05', '10', '-500'), sell('s1', '2026-03-01', '12')] });
    const readiness = (await v.call('GET', '/fire-plan')).fireFactsReadiness;
    expect(readiness.status).toBe('PARTIAL');
    expect(readiness.issues).toEqual([
      expect.objectContaining({ source: 'withdrawal-tax:a1', quality: 'PARTIAL', message: 'FIRE_TAX_CONTEXT_INCOMPLETE', details: [expect.objectContaining({ reason: 'SALE_EXCEEDS_PURCHASES' })] }),
    ]);
  });

  it('year-to-date contributions count this year\'s deposits of FIRE accounts in the base currency', async () => {
    const v = await vault({
      transactions: [
        deposit('d1', '2026-01-02', '100.005', { fxRateToBase: '0' }),
        deposit('d2', '2026-02-02', '10', { fxRateToBase: '4.1' }),
        deposit('d3', '2025-12-31', '999'),
        deposit('d4', '2026-02-02', '50', { accountId: 'out' }),
      ],
    });
    expect((await v.call('GET', '/fire-plan')).contributionRoutingContext.yearToDateContributions).toEqual({ a1: '141.01', ike: '0', ikze: '0' });
  });
});

describe('contribution routing', () => {
  it('without a stored list every standard FIRE account is a standard target', () => {
    const routing = normalizeContributionRouting({ accounts: [...ACCOUNTS, account('a2')], firePlan: { contributionRoutingSettings: { enabled: 'yes' } } });
    expect(routing).toEqual({ enabled: false, entries: [], standardAccountIds: ['a1', 'a2'], standardAccountAllocations: [] });
  });

  it.each([
    [{ ownerPersonId: 'p9', ownerName: 'Ann' }, 'p9'],
    [{ ownerPersonId: null, ownerName: ' Carol ' }, 'Carol'],
    [{ ownerPersonId: '', ownerName: '  ' }, 'x1'],
  ])('owner key of %j is %s', (owner, key) => {
    const routing = normalizeContributionRouting({
      accounts: [account('x1', owner)],
      firePlan: { contributionRoutingSettings: { entries: [{ accountId: 'x1', mode: 'PPK_PAYROLL' }] } },
    });
    expect(routing.entries[0].ownerKey).toBe(key);
  });
});

describe('public rules in the vault worker', () => {
  it('a frozen prepared document answers the rules prepared with it, or fails without them', async () => {
    const service = { store: { isReadOnly: () => false }, host: { workerOwned: true } } as unknown as LocalService;
    const document = Object.freeze({ workspace: { id: 'w1' }, updatedAt: NOW_TEXT }) as unknown as VaultDocument;
    await expect(loadFirePublicRules(service, document)).rejects.toThrow('Private Vault public rules are not prepared.');
    attachPreparedFireRules(document, { rules: RULES, quality: 'PUBLISHED' });
    expect(await loadFirePublicRules(service, document)).toEqual({ rules: RULES, quality: 'PUBLISHED' });
  });
});
