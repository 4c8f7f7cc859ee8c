import { describe, expect, it } from 'vitest';
import type { Rec } from '../document.ts';
import { allocationPlanResponse, shoppingProposal, simulateContribution } from '../service/allocationPlan.ts';
import { account, PERSON, PORTFOLIO } from '../service/transactionFixture.ts';
import { createTestVault } from '../service/testing.ts';
import { allocationPlanRoutes } from './allocationPlan.ts';

const AAA = 'WSE:AAA:PLN';
const BBB = 'WSE:BBB:PLN';
const CCC = 'WSE:CCC:PLN';
const NOW = Date.parse('2026-03-10T12:00:00.000Z');

function buy(id: string, ticker: string, name: string, assetClass: string): Rec {
  return {
    id, accountId: 'a1', type: 'BUY', occurredAt: '2026-01-05T10:00:00.000Z', createdAt: '2026-01-05T10:00:00.000Z',
    currency: 'PLN', cashAmount: '-1000', fxRateToBase: '1', ticker, exchangeCode: 'WSE', instrumentCurrency: 'PLN', instrumentName: name,
    quantity: '10', unitPrice: '100', commission: '0', assetClass,
  };
}

const DOCUMENT: Rec = {
  people: [PERSON],
  portfolios: [PORTFOLIO],
  accounts: [account('a1'), account('a2', { supportedCurrencies: ['EUR'] })],
  cashAssetClass: 'Cash',
  assetClasses: [
    { id: 'c1', name: 'Cash', targetPercent: '0' },
    { id: 'c2', name: 'Equity', targetPercent: '100' },
    { id: 'c3', name: 'Bonds', targetPercent: '0' },
  ],
  transactions: [
    { id: 'd1', accountId: 'a1', type: 'DEPOSIT', occurredAt: '2026-01-02T10:00:00.000Z', createdAt: '2026-01-02T10:00:00.000Z', currency: 'PLN', amount: '10000', cashAmount: '10000', fxRateToBase: '1' },
    buy('b1', 'AAA', 'Alpha', 'Equity'),
    buy('b2', 'BBB', 'BBB', 'Equity'),
    buy('b3', 'CCC', 'Gamma', 'Bonds'),
  ],
};

/** Prices 120, 100 and 80: positions worth 1200, 1000 and 800 beside 7000 of cash. */
const QUOTES = {
  [AAA]: { price: '120', currentFxRate: '1', quality: 'VERIFIED' },
  [BBB]: { price: '100', currentFxRate: '1', quality: 'VERIFIED' },
  [CCC]: { price: '80', currentFxRate: '1', quality: 'VERIFIED' },
};

const target = (dimension: string, key: string, targetPercent: string, extra: Rec = {}) => ({ id: `${dimension}:${key}`, dimension, key, label: '', targetPercent, ...extra });
const instrumentTargets = (percent: string) => [target('INSTRUMENT', AAA, percent), target('INSTRUMENT', BBB, percent), target('INSTRUMENT', CCC, percent)];

const STRUCTURE = {
  groups: [
    { id: 'eq', name: 'Equity', instrumentIds: [AAA, BBB], purchases: [{ instrumentId: AAA, percent: '50' }, { instrumentId: BBB, percent: '50' }] },
    { id: 'bd', name: 'Bonds', instrumentIds: [CCC], purchases: [{ instrumentId: CCC, percent: '100' }] },
  ],
  scopes: [{ id: 'global', name: 'Whole portfolio', accountIds: [], targets: [{ groupId: 'eq', targetPercent: '70' }, { groupId: 'bd', targetPercent: '30' }] }],
};

async function planVault() {
  return createTestVault({ document: DOCUMENT, routes: allocationPlanRoutes, now: NOW });
}

describe('PUT /allocation-plan', () => {
  it('accepts targets that total 100 within half a hundredth and refuses the rest', async () => {
    const vault = await planVault();
    await expect(vault.call('PUT', '/allocation-plan', { targets: instrumentTargets('33.33') })).rejects.toThrow('Targets for INSTRUMENT must total exactly 100%.');
    expect((await vault.read()).allocationPlan).toBeUndefined();

    const view = await vault.call('PUT', '/allocation-plan', { targets: instrumentTargets('33.333') });
    expect(view.version).toBe(1);
    const instruments = view.dimensions.find((d: Rec) => d.dimension === 'INSTRUMENT');
    expect(instruments.configured).toBe(true);
    expect(instruments.entries.map((e: Rec) => [e.key, e.label, e.targetPercent])).toEqual([
      [AAA, 'AAA · Alpha', 33.333],
      [BBB, 'BBB', 33.333],
      [CCC, 'CCC · Gamma', 33.333],
      ['__UNASSIGNED__', 'Unassigned', 0],
    ]);
    const stored = (await vault.read()).allocationPlan;
    expect(stored.targets.map((t: Rec) => t.targetPercent)).toEqual(['33.333', '33.333', '33.333']);
    expect(vault.writes.map((w) => w.meta.domains)).toEqual([['settings']]);
  });

  it('keeps asset-class percents on the classes and needs one target per class', async () => {
    const vault = await planVault();
    const classes = [target('ASSET_CLASS', 'Cash', '10'), target('ASSET_CLASS', 'Equity', '60', { constraints: { accountIds: ['a1'] } })];
    await expect(vault.call('PUT', '/allocation-plan', { targets: [...classes, target('ASSET_CLASS', 'Bonds', '30'), target('ASSET_CLASS', 'Bonds', '0')] })).rejects.toThrow(
      'Include every available asset class in the plan.',
    );
    await expect(vault.call('PUT', '/allocation-plan', { targets: [classes[0], { ...classes[1], targetPercent: '90' }] })).rejects.toThrow(
      'Include every available asset class in the plan.',
    );
    const first = await vault.call('PUT', '/allocation-plan', { targets: [...classes, target('ASSET_CLASS', 'Bonds', '30')] });
    const second = await vault.call('PUT', '/allocation-plan', { targets: [...classes, target('ASSET_CLASS', 'Bonds', '30')] });
    expect([first.version, second.version]).toEqual([1, 2]);
    const stored = await vault.read();
    expect(stored.assetClasses.map((c: Rec) => [c.name, c.targetPercent])).toEqual([['Cash', '10'], ['Equity', '60'], ['Bonds', '30']]);
    const view = second.dimensions.find((d: Rec) => d.dimension === 'ASSET_CLASS');
    expect(view.entries.slice(0, 3).map((e: Rec) => [e.id, e.targetPercent, e.constraints.accountIds])).toEqual([
      ['ASSET_CLASS:Cash', 10, []],
      ['ASSET_CLASS:Equity', 60, ['a1']],
      ['ASSET_CLASS:Bonds', 30, []],
    ]);
  });

  it.each([
    ['a target that is not an object', [5], 'Invalid allocation target.'],
    ['an unknown dimension', [target('SECTOR', 'x', '100')], 'Invalid allocation dimension.'],
    [
      'an instrument in two custom groups',
      [target('CUSTOM_GROUP', 'g1', '50', { instrumentIds: [AAA] }), target('CUSTOM_GROUP', 'g2', '50', { instrumentIds: [AAA, BBB] })],
      'An instrument can belong to only one custom allocation group.',
    ],
    ['an unknown constrained account', [target('CURRENCY', 'PLN', '100', { constraints: { accountIds: ['nope'] } })], 'A constrained account is not available in this workspace.'],
    ['a group of an instrument no longer held', [target('CUSTOM_GROUP', 'g1', '100', { instrumentIds: ['WSE:OLD:PLN'] })], 'A selected instrument is not available in this workspace.'],
    ['a target of an instrument no longer held', [target('INSTRUMENT', 'WSE:OLD:PLN', '100')], 'A target instrument is not available in this workspace.'],
    ['an unknown constrained class', [target('CURRENCY', 'PLN', '100', { constraints: { assetClasses: ['Gold'] } })], 'A constrained asset class is not available in this workspace.'],
  ])('refuses %s', async (_name, targets, message) => {
    const vault = await planVault();
    await expect(vault.call('PUT', '/allocation-plan', { targets })).rejects.toThrow(message);
    expect(vault.writes).toHaveLength(0);
  });
});

describe('allocation plan view', () => {
  it('compares current values with the targets of each dimension', async () => {
    const vault = await planVault();
    await vault.call('PUT', '/allocation-plan', { targets: [target('INSTRUMENT', AAA, '50'), target('INSTRUMENT', BBB, '50', { label: 'Beta' })] });
    const view = allocationPlanResponse(await vault.read(), QUOTES, { now: NOW });
    expect(view.totalValueBase).toBe(10000);
    expect(view.incompleteAccountIds).toEqual([]);
    const byDimension = Object.fromEntries(view.dimensions.map((d) => [d.dimension, d]));
    expect(byDimension.INSTRUMENT).toMatchObject({ configured: true, coveragePercent: 30 });
    expect(byDimension.INSTRUMENT.entries.map((e) => [e.key, e.label, e.currentValueBase, e.currentPercent, e.targetValueBase, e.deviationValueBase])).toEqual([
      [AAA, 'AAA · Alpha', 1200, 12, 5000, -3800],
      [BBB, 'Beta', 1000, 10, 5000, -4000],
      ['__UNASSIGNED__', 'Unassigned', 7000, 70, 0, 7000],
      [CCC, 'CCC · Gamma', 800, 8, 0, 800],
    ]);
    expect(byDimension.ASSET_CLASS.entries.map((e) => [e.key, e.currentValueBase])).toEqual([['Cash', 7000], ['Equity', 2200], ['Bonds', 800]]);
    expect(byDimension.REGION).toMatchObject({ configured: false, coveragePercent: 0 });
    expect(view.structure.scopes).toEqual([{ id: 'global', name: 'Whole portfolio', accountIds: [], targets: [] }]);
    expect(view.options.instruments.map((i) => [i.id, i.observedConstraints])).toEqual([
      [AAA, { accountIds: ['a1'], currencies: ['PLN'], assetClasses: ['Equity'] }],
      [BBB, { accountIds: ['a1'], currencies: ['PLN'], assetClasses: ['Equity'] }],
      [CCC, { accountIds: ['a1'], currencies: ['PLN'], assetClasses: ['Bonds'] }],
    ]);
    expect(view.options.currencies).toEqual(['EUR', 'PLN', 'USD']);
    // Without quotes the positions carry no value and their account is incomplete.
    expect(allocationPlanResponse(await vault.read(), {}, { now: NOW }).incompleteAccountIds).toEqual(['a1']);
  });

  it('simulates a contribution over the configured dimensions with the entries it cannot reach', async () => {
    const vault = await planVault();
    await vault.call('PUT', '/allocation-plan', { targets: [target('INSTRUMENT', AAA, '50'), target('INSTRUMENT', BBB, '50')] });
    const view = allocationPlanResponse(await vault.read(), QUOTES, { now: NOW });
    const answer = simulateContribution(view, { amountBase: '1000', currency: 'pln', accountId: 'a1', instrumentIds: [AAA] });
    expect(answer.contribution).toEqual({ amountBase: 1000, currency: 'PLN', accountId: 'a1' });
    expect(answer.dimensions.map((d: Rec) => d.dimension)).toEqual(['INSTRUMENT', 'ASSET_CLASS']);
    const instruments = answer.dimensions[0];
    expect(instruments.blocked).toEqual([
      { key: BBB, label: 'BBB', reasons: ['INSTRUMENT'] },
      { key: '__UNASSIGNED__', label: 'Unassigned', reasons: ['NOT_TARGETED', 'INSTRUMENT'] },
      { key: CCC, label: 'CCC · Gamma', reasons: ['NOT_TARGETED', 'INSTRUMENT'] },
    ]);
    // Only AAA may take money: all of it in every variant.
    for (const variant of instruments.variants) expect(variant.allocations.map((a: Rec) => [a.key, a.amount])).toEqual([[AAA, 1000]]);
  });

  it('proposes purchases that move the scope towards its targets', async () => {
    const vault = await planVault();
    await vault.call('PUT', '/allocation-plan/structure', STRUCTURE);
    const view = allocationPlanResponse(await vault.read(), QUOTES, { now: NOW });
    // Groups hold 2200 and 800; with 1000 more, 70/30 of 4000 asks 600 and 400.
    const plan = shoppingProposal(view, { scopeId: 'global', accountId: 'a1', currency: 'PLN', amount: '1000', fractionalShares: false });
    expect(plan.allocations.map((a) => [a.instrumentId, a.amount, a.quantity])).toEqual([
      [AAA, 300, 2],
      [BBB, 300, 3],
      [CCC, 400, 5],
    ]);
  });
});

describe('allocation plan routes', () => {
  it('stores a checked structure and keeps the targets', async () => {
    const vault = await planVault();
    await vault.call('PUT', '/allocation-plan', { targets: instrumentTargets('33.333') });
    await expect(vault.call('PUT', '/allocation-plan/structure', { ...STRUCTURE, scopes: [] })).rejects.toThrow('The whole-portfolio scope is required.');
    await expect(vault.call('PUT', '/allocation-plan/structure', { ...STRUCTURE, fractionalAccountIds: ['elsewhere'] })).rejects.toThrow(
      'Fractional purchase accounts must belong to this workspace.',
    );
    const view = await vault.call('PUT', '/allocation-plan/structure', STRUCTURE);
    expect(view.version).toBe(2);
    expect(view.structure.scopes[0].targets).toEqual([{ groupId: 'eq', targetPercent: '70.00' }, { groupId: 'bd', targetPercent: '30.00' }]);
    expect((await vault.read()).allocationPlan.targets).toHaveLength(3);
  });

  it('answers a save with the plan valued as a read gives it, so a proposal follows at once', async () => {
    const price = (instrumentId: string, value: string) => ({ instrumentId, effectiveDate: '2026-03-09', sourceEffectiveDate: '2026-03-09', price: value, currency: 'PLN', source: 'EOD', quality: 'VERIFIED' });
    const vault = await createTestVault({
      document: { ...DOCUMENT, marketPrices: [price(AAA, '120'), price(BBB, '100'), price(CCC, '80')] },
      routes: allocationPlanRoutes,
      now: NOW,
    });
    const saved = await vault.call('PUT', '/allocation-plan/structure', STRUCTURE);
    const read = await vault.call('GET', '/allocation-plan');
    expect(saved).toEqual(read);
    expect(saved.holdings.filter((row: Rec) => row.instrumentId && Number(row.currentValueBase) > 0).map((row: Rec) => [row.instrumentId, Number(row.currentValueBase)])).toEqual([
      [AAA, 1200], [BBB, 1000], [CCC, 800],
    ]);
  });

  it('refuses a proposal for a scope without targets', async () => {
    const vault = await planVault();
    await expect(vault.call('POST', '/allocation-plan/shopping', { scopeId: 'global', accountId: 'a1', currency: 'PLN', amount: '100' })).rejects.toMatchObject({
      code: 'ALLOCATION_SCOPE_NOT_CONFIGURED',
    });
  });

  it.each([
    ['a zero amount', { amountBase: '0', currency: 'PLN' }, 'Contribution must be greater than zero.'],
    ['an unknown account', { amountBase: '100', currency: 'PLN', accountId: 'nope' }, 'Investment account not found.'],
    ['a currency the account does not hold', { amountBase: '100', currency: 'PLN', accountId: 'a2' }, 'The selected account does not support this contribution currency.'],
    ['an unknown instrument', { amountBase: '100', currency: 'PLN', instrumentIds: ['WSE:OLD:PLN'] }, 'A selected simulation instrument is not available in this workspace.'],
  ])('refuses a simulation with %s', async (_name, body, message) => {
    const vault = await planVault();
    await expect(vault.call('POST', '/allocation-plan/simulate', body)).rejects.toThrow(message);
  });
});
