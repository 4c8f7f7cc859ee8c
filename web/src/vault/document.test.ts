import { describe, expect, it } from 'vitest';
import {
  createInitialVaultDocument,
  markHistoryInvalidated,
  nextVaultRevision,
  upgradeVaultDocument,
  validateVaultDocument,
  vaultNow,
  type Rec,
} from './document.ts';
import { normalizeWithdrawalSources } from './withdrawalSources.ts';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const workspace = { id: 'w1', name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' };

function base(): Rec {
  const doc = createInitialVaultDocument({ ...workspace }, NOW);
  doc.portfolios = [{ id: 'p1', name: 'Main', createdAt: '2026-01-01T00:00:00.000Z' }];
  doc.accounts = [{ id: 'a1', name: 'Broker', portfolioId: 'p1', ownerPersonId: null, createdAt: '2026-01-01T00:00:00.000Z' }];
  return doc;
}

const invalid = (doc: unknown) => () => validateVaultDocument(doc);

describe('revision rule', () => {
  it.each([
    ['clock ahead of the previous value', '2026-03-10T11:00:00.000Z', '2026-03-10T12:00:00.000Z'],
    ['same millisecond as the clock', '2026-03-10T12:00:00.000Z', '2026-03-10T12:00:00.001Z'],
    ['previous value ahead of the clock', '2026-03-11T00:00:00.000Z', '2026-03-11T00:00:00.001Z'],
    ['previous value with an offset', '2026-03-10T14:00:00.000+02:00', '2026-03-10T12:00:00.001Z'],
    ['previous value that is not an instant', 'yesterday', '2026-03-10T12:00:00.000Z'],
    ['no previous value', undefined, '2026-03-10T12:00:00.000Z'],
  ])('%s', (_, previous, expected) => {
    expect(nextVaultRevision(previous, NOW)).toBe(expected);
  });

  it('keeps increasing when the clock stands still', () => {
    const first = nextVaultRevision(undefined, NOW);
    const second = nextVaultRevision(first, NOW);
    expect(Date.parse(second) - Date.parse(first)).toBe(1);
  });

  it('freezes time of a read-only vault at the snapshot instant, else the revision', () => {
    const doc = { updatedAt: '2026-02-01T00:00:00.000Z', syncSnapshotAsOf: '2026-03-01T10:00:00+00:00' };
    expect(vaultNow(doc, true, NOW).toISOString()).toBe('2026-03-01T10:00:00.000Z');
    expect(vaultNow({ updatedAt: doc.updatedAt }, true, NOW).toISOString()).toBe('2026-02-01T00:00:00.000Z');
    expect(vaultNow(doc, false, NOW).getTime()).toBe(NOW);
    expect(() => vaultNow({ updatedAt: 'nope' }, true, NOW)).toThrow('INVALID_SYNC_SNAPSHOT');
  });
});

describe('initial document and history invalidation', () => {
  it('builds the initial document from the workspace record', () => {
    const doc = createInitialVaultDocument({ ...workspace }, NOW);
    expect(doc.assetClasses.map((c: Rec) => [c.name, c.targetPercent])).toEqual([
      ['Cash', '0'],
      ['Other', '100'],
    ]);
    expect(doc.propertyTypes.map((t: Rec) => t.name)).toEqual(['APARTMENT', 'HOUSE']);
    expect(doc.firePlan.desiredMonthlySpendingBaseDate).toBe('2026-03-10');
    expect(doc.firePlan.projectionEndMonth).toBe('2086-03');
    expect(doc.history).toEqual({ state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null });
    expect(doc.updatedAt).toBe('2026-03-10T12:00:00.000Z');
    expect(validateVaultDocument(doc)).toBe(doc);
  });

  it('moves the rebuild start only backwards and ignores what is not a date', () => {
    const doc: Rec = { history: { state: 'READY', invalidatedFrom: null } };
    markHistoryInvalidated(doc, '2026-02-05T10:00:00Z', NOW);
    markHistoryInvalidated(doc, '2026-02-09', NOW);
    markHistoryInvalidated(doc, 'soon', NOW);
    expect(doc.history).toEqual({
      state: 'PENDING',
      invalidatedFrom: '2026-02-05',
      scheduledFor: '2026-03-10T12:05:00.000Z',
      startedAt: null,
    });
  });
});

describe('validator', () => {
  const contribution = (entry: Rec) => {
    const doc = base();
    doc.workspace.retirementContributionSettings = [{ ownerKey: 'p1', taxRate: 32, ...entry }];
    return doc;
  };

  it.each([
    ['IKZE without year, default variant and no limit', { year: null, accountType: 'IKZE', variant: 'DEFAULT', limit: null }, true],
    ['the same with the inherited variant', { year: null, accountType: 'IKZE', variant: 'INHERIT', limit: null }, false],
    ['business variant before 2021', { year: 2020, accountType: 'IKZE', variant: 'BUSINESS', limit: null }, false],
    ['a limit with three decimals', { year: 2026, accountType: 'IKE', variant: 'DEFAULT', limit: 10.005 }, false],
    ['a limit with two decimals', { year: 2026, accountType: 'IKE', variant: 'DEFAULT', limit: 10.01 }, true],
    ['a limit given as text', { year: 2026, accountType: 'IKE', variant: 'DEFAULT', limit: '10' }, false],
  ])('retirement setting: %s', (_, entry, passes) => {
    const doc = contribution(entry);
    if (passes) expect(validateVaultDocument(doc)).toBe(doc);
    else expect(invalid(doc)).toThrow('INVALID_PRIVATE_VAULT_TRANSFER');
  });

  it.each([
    ['2027-01-01', true],
    ['2026-12-31', false],
    ['2027-02-29', false],
  ])('OKI account opened on %s', (openedOn, passes) => {
    const doc = base();
    doc.workspace.okiSettings = {
      accounts: [{ accountId: 'a1', openedOn, closedOn: null, cashCategory: 'SAVINGS', contributionAdjustment: false }],
    };
    if (passes) expect(validateVaultDocument(doc)).toBe(doc);
    else expect(invalid(doc)).toThrow('INVALID_PRIVATE_VAULT_TRANSFER');
  });

  it('accepts an absent people list only while no account names an owner person', () => {
    const doc = base();
    delete doc.people;
    expect(validateVaultDocument(doc)).toBe(doc);
    doc.accounts[0].ownerPersonId = 'someone';
    expect(invalid(doc)).toThrow('INVALID_PRIVATE_VAULT_TRANSFER');
  });

  const broken: Array<[string, (doc: Rec) => void]> = [
    ['a format version other than 1', (doc) => (doc.version = 2)],
    ['a blank workspace name', (doc) => (doc.workspace.name = '  ')],
    ['a lower-case base currency', (doc) => (doc.workspace.baseCurrency = 'pln')],
    ['an unknown time zone', (doc) => (doc.workspace.timezone = 'Mars/Olympus')],
    ['an extra value-format key', (doc) => (doc.workspace.valueFormatSettings = { numberStyle: 'LANGUAGE', colour: 'red' })],
    ['a repeated id', (doc) => doc.portfolios.push({ id: 'p1', name: 'Again' })],
    ['an element without id', (doc) => doc.benchmarks.push({ code: 'WIG' })],
    ['a missing required collection', (doc) => delete doc.transactions],
    ['an account in no portfolio', (doc) => (doc.accounts[0].portfolioId = 'p9')],
    ['a management fee above 100', (doc) => (doc.accounts[0].managementFeeAnnualPercent = '100.5')],
    ['a transaction of no account', (doc) => doc.transactions.push({ id: 't1', accountId: 'a9' })],
    ['a sale allocation of another account', (doc) => {
      doc.accounts.push({ id: 'a2', name: 'Other', portfolioId: 'p1' });
      doc.transactions.push({ id: 'b1', accountId: 'a2' }, { id: 's1', accountId: 'a1', saleAllocations: [{ purchaseTransactionId: 'b1', quantity: '1' }] });
    }],
    ['a financing of no position', (doc) => doc.properties.push({ id: 'h1', financing: [{ positionId: 'x' }] })],
  ];
  it.each(broken)('refuses %s', (_, breakIt) => {
    const doc = base();
    breakIt(doc);
    expect(invalid(doc)).toThrow('INVALID_PRIVATE_VAULT_TRANSFER');
  });

  it('checks position-transfer records and their references', () => {
    const doc = base();
    doc.accounts.push({ id: 'a2', name: 'IKE', portfolioId: 'p1' });
    const transfer = {
      schemaVersion: 1,
      direction: 'IN',
      groupId: 'g',
      sourceAccountId: 'a1',
      targetAccountId: 'a2',
      originalPurchaseId: 'b1',
      requestKey: 'k',
      acquiredAt: '2026-01-02T10:00:00Z',
      nbpDate: '2026-01-01',
      nbpRate: '4.1',
      costCurrency: '100',
      costBase: '410',
      costPln: '410',
      flowBase: '-410',
    };
    doc.transactions.push({ id: 'b1', accountId: 'a1' }, { id: 't2', accountId: 'a2', positionTransfer: transfer });
    expect(validateVaultDocument(doc)).toBe(doc);
    for (const change of [{ nbpRate: '0' }, { costBase: '-1' }, { flowBase: '1e41' }, { acquiredAt: 'later' }, { originalPurchaseId: 'zz' }, { assetKind: 'CASH', cashCurrency: 'PLN', cashAmount: '0' }]) {
      doc.transactions[1].positionTransfer = { ...transfer, ...change };
      expect(invalid(doc)).toThrow('INVALID_PRIVATE_VAULT_TRANSFER');
    }
  });

  it('does not change the document and lets no "__proto__" key reach an object prototype', () => {
    const doc = JSON.parse(JSON.stringify(base()).replace('"cashAssetClass"', '"__proto__":{"polluted":true},"cashAssetClass"'));
    const before = JSON.stringify(doc);
    validateVaultDocument(doc);
    upgradeVaultDocument(doc, NOW);
    expect(({} as Rec).polluted).toBeUndefined();
    expect(JSON.stringify(doc)).toContain('"__proto__":{"polluted":true}');
    expect(before).toContain('__proto__');
  });
});

describe('upgrade on read', () => {
  function legacy(): Rec {
    return {
      version: 1,
      workspace: { ...workspace },
      cashAssetClass: 'Cash',
      portfolios: [{ id: 'p1', name: 'Main' }],
      accounts: [
        { id: 'a1', name: 'Broker', portfolioId: 'p1', ownerName: ' Łucja ', investmentAccountType: 'IKE', createdAt: '2025-01-01T00:00:00.000Z' },
        { id: 'a2', name: 'Bonds', portfolioId: 'p1', ownerName: 'łucja', createdAt: '2025-01-01T00:00:00.000Z' },
        { id: 'bank', name: 'Bank', portfolioId: 'p1', kind: 'BALANCE', balanceType: 'LOAN', createdAt: '2025-02-01T00:00:00.000Z' },
      ],
      balancePositions: [{ id: 'loan', accountId: 'x', type: 'MORTGAGE' }],
      balanceSnapshots: [
        { id: 's1', accountId: 'x', positionId: 'loan' },
        { id: 's2', accountId: 'bank' },
      ],
      assetClasses: [],
      propertyTypes: [],
      transactions: [
        { id: 't1', accountId: 'a2', exchangeCode: 'PL_RETAIL', ticker: 'EDO', comment: 'zakup · edo0434 ' },
        { id: 't2', accountId: 'a2', exchangeCode: 'PL_RETAIL', ticker: 'EDO', comment: 'EDO04345' },
        { id: 't3', accountId: 'a1', exchangeCode: 'crypto', ticker: 'BTC', currency: 'USD', occurredAt: '2025-06-03T10:00:00Z' },
      ],
      properties: [{ id: 'h1', currentValue: '1', updatedAt: '2025-05-05T00:00:00Z' }],
      benchmarks: [],
      marketPrices: [{ instrumentId: 'CRYPTO:BTC:USD', effectiveDate: '2025-06-03' }, { instrumentId: 'GPW:PKO:PLN' }],
      currentQuotes: { 'CRYPTO:BTC:USD': { price: '1' }, 'GPW:PKO:PLN': { price: '2' } },
      firePlan: { withdrawalSourceSettings: { entries: [{ accountId: 'a2', monthlyLimit: '500' }, { accountId: 'a2' }, { accountId: 'gone' }], estimatedIkzeEarlyTaxRatePercent: 75 } },
      history: { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null },
      updatedAt: '2025-07-01T00:00:00.000Z',
    };
  }

  it('applies every step once and a second run changes nothing', () => {
    const doc = upgradeVaultDocument(legacy(), NOW);
    const once = JSON.stringify(doc);
    expect(JSON.stringify(upgradeVaultDocument(JSON.parse(once), NOW + 60_000))).toBe(once);

    expect(doc.transactions.map((t: Rec) => t.ticker)).toEqual(['EDO0434', 'EDO', 'BTC']);
    expect(doc.people).toHaveLength(1);
    expect(doc.people[0]).toMatchObject({ name: 'Łucja', birthMonth: null, hasEarlyRetirementRights: false });
    expect(doc.accounts[0].ownerPersonId).toBe(doc.people[0].id);
    expect(doc.accounts[1].ownerPersonId).toBe(doc.people[0].id);
    expect(doc.accounts[0]).toMatchObject({ liquidity: 'HIGH', includeInFire: true });
    expect(doc.marketPrices).toEqual([{ instrumentId: 'GPW:PKO:PLN' }]);
    expect(Object.keys(doc.currentQuotes)).toEqual(['GPW:PKO:PLN']);
    expect(doc.history).toMatchObject({ state: 'PENDING', invalidatedFrom: '2025-06-03' });
    expect(doc.financingModelVersion).toBe(1);
    expect(doc.properties).toEqual([]);
    expect(doc.balancePositions).toEqual([
      expect.objectContaining({ id: 'bank', accountId: 'bank', name: 'Main balance', type: 'OTHER', effect: 'ASSET', ownerName: null, liquidity: 'HIGH', includeInFire: true }),
    ]);
    expect(doc.balanceSnapshots).toEqual([{ id: 's2', accountId: 'bank', positionId: 'bank' }]);
    expect(doc.firePlan.withdrawalSourceSettings).toEqual({
      mode: 'TAX_OPTIMAL',
      allowEarlyWithdrawals: false,
      estimatedIkzeEarlyTaxRatePercent: '60',
      ppkPreferredPayoutMode: 'LUMP_SUM_25_AND_INSTALLMENTS_120',
      entries: [
        { accountId: 'a2', accountName: 'Bonds', accountType: 'UNKNOWN', ownerPersonId: doc.people[0].id, enabled: true, monthlyLimit: '500', blockBeforePreferredAccess: true, lotDisposalMethod: 'FIFO' },
        { accountId: 'a1', accountName: 'Broker', accountType: 'IKE', ownerPersonId: doc.people[0].id, enabled: true, monthlyLimit: '0', blockBeforePreferredAccess: true, lotDisposalMethod: 'FIFO' },
      ],
    });
  });

  it('keeps keys it does not know and a property valuation date from its update', () => {
    const doc = legacy();
    doc.financingModelVersion = 1;
    doc.somethingNew = { kept: true };
    upgradeVaultDocument(doc, NOW);
    expect(doc.somethingNew).toEqual({ kept: true });
    expect(doc.properties[0]).toMatchObject({ valuationDate: '2025-05-05', ownershipPercent: '100', ownerName: null });
  });

  it('withdrawal sources: excluded accounts drop out, the tax rate defaults to 32', () => {
    const doc = base();
    doc.accounts.push({ id: 'a2', name: 'Cash', portfolioId: 'p1', includeInFire: false }, { id: 'a3', name: 'Loan', kind: 'BALANCE' });
    doc.firePlan.withdrawalSourceSettings = { entries: [{ accountId: 'a2' }], mode: 'MANUAL' };
    const settings = normalizeWithdrawalSources(doc);
    expect(settings.entries.map((e) => e.accountId)).toEqual(['a1']);
    expect(settings.estimatedIkzeEarlyTaxRatePercent).toBe('32');
    expect(settings.mode).toBe('MANUAL');
  });
});
