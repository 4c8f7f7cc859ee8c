import { describe, expect, it } from 'vitest';
import { ApiError } from '../../api/apiError.ts';
import { validateVaultDocument, type Rec } from '../document.ts';
import { createTestVault, type TestVaultOptions } from './testing.ts';

const T0 = '2026-03-01T09:00:00.000Z';
const portfolio = { id: 'pf1', name: 'Main', createdAt: T0 };
const person = { id: 'pe1', name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false, createdAt: T0, updatedAt: T0 };
const broker = {
  id: 'acc-broker',
  name: 'Broker',
  ownerName: 'Ala',
  ownerPersonId: 'pe1',
  liquidity: 'HIGH',
  managementFeeAnnualPercent: null,
  managementFeeIncludedInReturn: false,
  includeInFire: true,
  portfolioId: 'pf1',
  supportedCurrencies: ['PLN', 'USD'],
  kind: 'INVESTMENT',
  investmentAccountType: 'STANDARD',
  balanceType: null,
  balanceEffect: null,
  linkedAccountId: null,
  createdAt: T0,
};
const bank = {
  ...broker,
  id: 'acc-bank',
  name: 'Bank',
  ownerName: null,
  ownerPersonId: null,
  supportedCurrencies: ['PLN', 'EUR'],
  kind: 'BALANCE',
  investmentAccountType: null,
  balanceType: 'BANK_ACCOUNT',
  balanceEffect: 'ASSET',
};
const position = (id: string, name: string, effect: string, extra: Rec = {}) => ({
  id,
  accountId: 'acc-bank',
  name,
  ownerName: null,
  liquidity: 'HIGH',
  includeInFire: true,
  type: effect === 'LIABILITY' ? 'OTHER' : 'BANK_ACCOUNT',
  effect,
  linkedPositionId: null,
  creditLimit: null,
  loanProfile: null,
  createdAt: T0,
  updatedAt: T0,
  ...extra,
});
const snapshot = (id: string, positionId: string, effectiveDate: string, currency: string, amount: string) => ({
  id,
  accountId: 'acc-bank',
  positionId,
  effectiveDate,
  currency,
  amount,
  fxRateToBase: '1',
  amountBase: amount,
  source: 'MANUAL',
  createdAt: T0,
  updatedAt: T0,
});
const cash = (id: string, type: string, currency: string, cashAmount: string, day: string, extra: Rec = {}) => ({
  id,
  accountId: 'acc-broker',
  type,
  occurredAt: `${day}T10:00:00.000Z`,
  currency,
  cashAmount,
  fxRateToBase: '1',
  createdAt: `${day}T10:00:00.000Z`,
  ...extra,
});
const fxPoint = (date: string, rate: string) => ({
  effectiveDate: date,
  rate,
  source: 'NBP',
  sourceEffectiveDate: date,
  baseSourceEffectiveDate: date,
  quoteSourceEffectiveDate: date,
  quality: 'VERIFIED',
  licenseClass: 'PUBLIC',
  fetchedAt: '2026-03-06T08:00:00.000Z',
});

function fixture(extra: Rec = {}, options: TestVaultOptions = {}) {
  return createTestVault({
    ...options,
    document: {
      portfolios: [portfolio],
      people: [person],
      accounts: [broker, bank],
      balancePositions: [position('pos-cur', 'Current', 'ASSET'), position('pos-card', 'Card', 'LIABILITY')],
      balanceSnapshots: [],
      transactions: [],
      ...extra,
    },
  });
}

const failure = (promise: Promise<unknown>) => promise.then(() => 'resolved', (error: Error) => error.message);

describe('accounts view', () => {
  it('sums cash per currency after a deposit and a buy, and the latest balances of a balance account', async () => {
    const vault = await fixture({
      transactions: [
        cash('t1', 'DEPOSIT', 'PLN', '1000.1', '2026-02-02'),
        cash('t2', 'DEPOSIT', 'USD', '50', '2026-02-03'),
        // 10 × 33.3335 with no commission
        cash('t3', 'BUY', 'PLN', '-333.335', '2026-02-04', { quantity: '10', unitPrice: '33.3335', ticker: 'ABC', exchangeCode: 'XWAR', instrumentCurrency: 'PLN' }),
      ],
      balanceSnapshots: [
        snapshot('s1', 'pos-cur', '2026-02-01', 'PLN', '900'),
        snapshot('s2', 'pos-cur', '2026-02-10', 'PLN', '1200.5'),
        snapshot('s3', 'pos-card', '2026-02-05', 'PLN', '300.25'),
        snapshot('s4', 'pos-cur', '2026-02-07', 'EUR', '40'),
      ],
      allocationPlan: { structure: { groups: [], fractionalAccountIds: ['acc-broker'] } },
    });
    const [first, second] = await vault.call('GET', '/accounts');
    // Sorted by name: Bank before Broker.
    expect(first.id).toBe('acc-bank');
    // 1200.5 − 300.25 = 900.25, dated by the newer of the two; EUR stands alone.
    expect(first.balances).toEqual([
      { currency: 'PLN', amount: '900.25', effectiveDate: '2026-02-10' },
      { currency: 'EUR', amount: '40', effectiveDate: '2026-02-07' },
    ]);
    expect(first).toMatchObject({ kind: 'BALANCE', investmentAccountType: null, fractionalSharesEnabled: false, usedCurrencies: ['PLN', 'EUR'], ownerPerson: null });
    expect(first.balancePositions[0]).toMatchObject({
      id: 'pos-cur',
      balances: [
        { currency: 'PLN', amount: '1200.5', effectiveDate: '2026-02-10' },
        { currency: 'EUR', amount: '40', effectiveDate: '2026-02-07' },
      ],
    });
    // 1000.1 − 333.335 = 666.765, rounded half up to 666.77; currencies in order of first use.
    expect(second.balances).toEqual([
      { currency: 'PLN', amount: '666.77' },
      { currency: 'USD', amount: '50' },
    ]);
    expect(second).toMatchObject({
      portfolio: 'Main',
      ownerPerson: { id: 'pe1', name: 'Ala', birthMonth: '1985-04' },
      investmentAccountType: 'STANDARD',
      fractionalSharesEnabled: true,
      currencyConversionEnabled: false,
      linkedAccount: null,
      balancePositions: [],
    });
    expect(await vault.call('GET', '/accounts/acc-bank/balance-positions')).toEqual(first.balancePositions);
    expect(await vault.call('GET', '/accounts/nope/balance-positions')).toEqual([]);
  });
});

describe('account changes', () => {
  it('creates an investment and a balance account with their defaults', async () => {
    const vault = await fixture();
    const created = await vault.call('POST', '/accounts', {
      name: '  IKE  ',
      ownerPersonId: 'pe1',
      ownerName: 'ignored',
      portfolioId: 'pf1',
      investmentAccountType: 'IKE',
      managementFeeAnnualPercent: '0.50',
      fractionalSharesEnabled: true,
    });
    expect(created).toMatchObject({
      name: 'IKE',
      ownerName: 'Ala',
      ownerPersonId: 'pe1',
      liquidity: 'HIGH',
      managementFeeAnnualPercent: '0.5',
      includeInFire: true,
      fractionalSharesEnabled: true,
      supportedCurrencies: ['PLN'],
      kind: 'INVESTMENT',
      investmentAccountType: 'IKE',
      linkedAccountId: null,
      createdAt: '2026-03-10T12:00:00.000Z',
    });
    const loan = await vault.call('POST', '/accounts', {
      name: 'Loan',
      kind: 'BALANCE',
      portfolioId: 'pf1',
      balanceEffect: 'LIABILITY',
      linkedAccountId: 'acc-bank',
      fractionalSharesEnabled: true,
      investmentAccountType: 'IKE',
      liquidity: 'LOW',
    });
    expect(loan).toMatchObject({ kind: 'BALANCE', investmentAccountType: null, balanceEffect: 'LIABILITY', linkedAccountId: 'acc-bank', fractionalSharesEnabled: false, liquidity: 'LOW' });
    expect(vault.writes.map((w) => w.meta.domains)).toEqual([['ledger'], ['ledger']]);
    validateVaultDocument(await vault.read());
  });

  it.each([
    ['an unknown portfolio', { name: 'X', portfolioId: 'nope' }, 'Portfolio not found.'],
    ['no portfolio', { name: 'X' }, 'Portfolio not found.'],
    ['a fee flag that is not a boolean', { name: 'X', portfolioId: 'pf1', managementFeeIncludedInReturn: 'yes' }, 'INVALID_MANAGEMENT_FEE'],
    ['a fee above 100', { name: 'X', portfolioId: 'pf1', managementFeeAnnualPercent: '100.5' }, 'INVALID_MANAGEMENT_FEE'],
    ['a fee with five decimals', { name: 'X', portfolioId: 'pf1', managementFeeAnnualPercent: '0.12345' }, 'INVALID_MANAGEMENT_FEE'],
    ['a linked account that does not exist', { name: 'X', portfolioId: 'pf1', kind: 'BALANCE', balanceEffect: 'LIABILITY', linkedAccountId: 'nope' }, 'Linked account not found.'],
  ])('POST refuses %s and writes nothing', async (_case, body, message) => {
    const vault = await fixture();
    expect(await failure(vault.call('POST', '/accounts', body))).toBe(message);
    expect(vault.writes).toEqual([]);
    expect((await vault.read()).accounts).toHaveLength(2);
  });

  it('PATCH follows the body and keeps what it omits', async () => {
    const vault = await fixture({ portfolios: [portfolio, { id: 'pf2', name: 'Other', createdAt: T0 }] });
    const moved = await vault.call('PATCH', '/accounts/acc-broker', { name: 'Broker 2', portfolioId: 'pf2', ownerName: '' });
    // Without ownerPersonId the owner name alone is cleared.
    expect(moved).toMatchObject({ name: 'Broker 2', portfolioId: 'pf2', ownerName: null, ownerPersonId: 'pe1', investmentAccountType: 'STANDARD' });
    const kept = await vault.call('PATCH', '/accounts/acc-broker', { ownerPersonId: null, investmentAccountType: 'CRYPTO', includeInFire: false });
    expect(kept).toMatchObject({ name: '', portfolioId: 'pf2', ownerName: null, ownerPersonId: null, investmentAccountType: 'STANDARD', includeInFire: false });
    expect(await failure(vault.call('PATCH', '/accounts/acc-broker', { name: 'X', portfolioId: 'gone' }))).toBe('Portfolio not found.');
    expect(await failure(vault.call('PATCH', '/accounts/acc-broker', { managementFeeIncludedInReturn: null }))).toBe('INVALID_MANAGEMENT_FEE');
    expect(await failure(vault.call('PATCH', '/accounts/nope', {}))).toBe('Account not found.');
    expect((await vault.read()).accounts.find((a: Rec) => a.id === 'acc-broker').portfolioId).toBe('pf2');

    const crypto = await fixture({ accounts: [{ ...broker, investmentAccountType: 'CRYPTO' }] });
    expect(await crypto.call('PATCH', '/accounts/acc-broker', { name: 'C', investmentAccountType: 'CRYPTO' })).toMatchObject({ investmentAccountType: 'CRYPTO' });

    const balance = await vault.call('PATCH', '/accounts/acc-bank', { name: 'Bank', balanceEffect: 'SIDEWAYS', balanceType: '', currencyConversionEnabled: true });
    expect(balance).toMatchObject({ balanceEffect: null, balanceType: null, linkedAccountId: null, currencyConversionEnabled: false });
    validateVaultDocument(await vault.read());
  });
});

describe('account deletion', () => {
  const transferLeg = (id: string, accountId: string, direction: string) =>
    cash(id, 'ADJUSTMENT', 'PLN', '0', '2026-02-05', {
      accountId,
      positionTransfer: {
        schemaVersion: 1,
        direction,
        groupId: 'g1',
        sourceAccountId: 'acc-broker',
        targetAccountId: 'acc-ike',
        originalPurchaseId: 't-buy',
        requestKey: 'rk',
        acquiredAt: '2026-02-01T10:00:00.000Z',
        nbpDate: '2026-02-04',
        nbpRate: '1',
        costCurrency: '100',
        costBase: '100',
        costPln: '100',
        flowBase: '0',
      },
    });

  it.each([
    ['a property financed by its loan', { properties: [{ id: 'pr1', name: 'Flat', financing: [{ id: 'f1', positionId: 'pos-card', allocationPercent: '100', createdAt: T0 }] }] }, 'acc-bank', 'Detach this loan from its properties before deleting it.'],
    ['a wealth asset financed by its liability', { wealthAssets: [{ id: 'wa1', name: 'Car', financing: [{ id: 'f1', positionId: 'pos-card', allocationPercent: '100', createdAt: T0 }], valuations: [] }] }, 'acc-bank', 'Detach this liability from its assets before deleting it.'],
    [
      'a transfer to another account',
      {
        accounts: [broker, bank, { ...broker, id: 'acc-ike', name: 'IKE' }],
        transactions: [cash('t-buy', 'BUY', 'PLN', '-100', '2026-02-01'), transferLeg('t-out', 'acc-broker', 'OUT'), transferLeg('t-in', 'acc-ike', 'IN')],
      },
      'acc-ike',
      'Delete the transfers between this account and other accounts before deleting it.',
    ],
  ])('is refused while %s names it, leaving the document whole', async (_case, extra, accountId, message) => {
    const vault = await fixture(extra);
    const before = await vault.read();
    expect(await failure(vault.call('DELETE', `/accounts/${accountId}`))).toBe(message);
    expect(await vault.read()).toEqual(before);
    validateVaultDocument(before);
  });

  it('a transfer refusal carries a code whose text exists in every language', async () => {
    const vault = await fixture({
      accounts: [broker, bank, { ...broker, id: 'acc-ike', name: 'IKE' }],
      transactions: [cash('t-buy', 'BUY', 'PLN', '-100', '2026-02-01'), transferLeg('t-out', 'acc-broker', 'OUT'), transferLeg('t-in', 'acc-ike', 'IN')],
    });
    const error = await vault.call('DELETE', '/accounts/acc-broker').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ code: 'ACCOUNT_TRANSFERS_LINKED', serverMessage: 'Delete the transfers between this account and other accounts before deleting it.' });
  });

  it('removes the account with its records and unlinks what pointed to it', async () => {
    const vault = await fixture({
      accounts: [broker, bank, { ...bank, id: 'acc-loan', name: 'Loan', balanceEffect: 'LIABILITY', linkedAccountId: 'acc-bank' }],
      balancePositions: [
        position('pos-cur', 'Current', 'ASSET'),
        position('pos-card', 'Card', 'LIABILITY'),
        position('pos-loan', 'Loan', 'LIABILITY', { accountId: 'acc-loan', linkedPositionId: 'pos-cur' }),
      ],
      balanceSnapshots: [snapshot('s1', 'pos-cur', '2026-02-01', 'PLN', '900')],
      transactions: [cash('t1', 'DEPOSIT', 'PLN', '10', '2026-02-02')],
      valuations: [{ accountId: 'acc-bank', date: '2026-02-01' }, { accountId: 'acc-broker', date: '2026-02-01' }],
    });
    expect(await vault.call('DELETE', '/accounts/acc-bank')).toEqual({ id: 'acc-bank', name: 'Bank', deletedTransactions: 0, deletedValuations: 1 });
    const after = await vault.read();
    expect(after.accounts.map((a: Rec) => [a.id, a.linkedAccountId])).toEqual([['acc-broker', null], ['acc-loan', null]]);
    expect(after.balancePositions.map((p: Rec) => [p.id, p.linkedPositionId])).toEqual([['pos-loan', null]]);
    expect(after.balanceSnapshots).toEqual([]);
    validateVaultDocument(after);
    expect(await vault.call('DELETE', '/accounts/acc-broker')).toEqual({ id: 'acc-broker', name: 'Broker', deletedTransactions: 1, deletedValuations: 1 });
    expect(await vault.call('DELETE', '/accounts/nope')).toEqual({ id: 'nope', name: '', deletedTransactions: 0, deletedValuations: 0 });
  });
});

describe('balance positions', () => {
  const loanProfile = { currency: 'PLN', paymentAmount: '1500', paymentFrequency: 'MONTHLY', annualInterestRate: '7.1' };

  it('creates positions with their rules', async () => {
    const vault = await fixture();
    const loan = await vault.call('POST', '/accounts/acc-bank/balance-positions', {
      name: ' Mortgage ',
      type: 'MORTGAGE',
      effect: 'ASSET',
      linkedPositionId: 'pos-cur',
      creditLimit: '1000.005',
      loanProfile,
    });
    // A loan is a liability; the link is kept only when the body names the liability effect.
    expect(loan).toMatchObject({ name: 'Mortgage', type: 'MORTGAGE', effect: 'LIABILITY', linkedPositionId: null, creditLimit: '1000.01', loanProfile });
    const card = await vault.call('POST', '/accounts/acc-bank/balance-positions', { name: 'Card 2', effect: 'LIABILITY', linkedPositionId: 'pos-cur', includeInFire: false });
    expect(card).toMatchObject({ type: 'BANK_ACCOUNT', effect: 'LIABILITY', linkedPositionId: 'pos-cur', includeInFire: false, creditLimit: null, loanProfile: null, ownerName: null });
  });

  it.each([
    ['an investment account', 'acc-broker', { name: 'X' }, 'Balance account not found.'],
    ['a link to a liability', 'acc-bank', { name: 'X', effect: 'LIABILITY', linkedPositionId: 'pos-card' }, 'Invalid linked balance position.'],
    ['a negative credit limit', 'acc-bank', { name: 'X', creditLimit: -1 }, 'Invalid credit limit.'],
    ['a loan without a payment', 'acc-bank', { name: 'X', type: 'LOAN', loanProfile: { currency: 'PLN', paymentAmount: '0', paymentFrequency: 'MONTHLY' } }, 'Configure the loan currency and payment amount.'],
    ['a loan paid weekly', 'acc-bank', { name: 'X', type: 'LOAN', loanProfile: { currency: 'PLN', paymentAmount: '10', paymentFrequency: 'WEEKLY' } }, 'Configure the loan currency and payment amount.'],
    ['a loan in a currency the account lacks', 'acc-bank', { name: 'X', type: 'LOAN', loanProfile: { ...loanProfile, currency: 'CHF' } }, 'CHF must first be enabled for this account.'],
    ['a taken name in other case', 'acc-bank', { name: 'current' }, 'A balance position with this name already exists.'],
  ])('POST refuses %s', async (_case, accountId, body, message) => {
    const vault = await fixture();
    expect(await failure(vault.call('POST', `/accounts/${accountId}/balance-positions`, body))).toBe(message);
    expect(vault.writes).toEqual([]);
  });

  it('PATCH and DELETE respect financing and history', async () => {
    const financing = [{ id: 'f1', positionId: 'pos-card', allocationPercent: '100', createdAt: T0 }];
    const vault = await fixture({
      balancePositions: [position('pos-cur', 'Current', 'ASSET'), position('pos-card', 'Card', 'LIABILITY', { type: 'LOAN', loanProfile })],
      properties: [{ id: 'pr1', name: 'Flat', financing }],
      wealthAssets: [{ id: 'wa1', name: 'Car', financing, valuations: [] }],
      balanceSnapshots: [snapshot('s1', 'pos-cur', '2026-02-01', 'PLN', '900')],
    });
    const path = '/accounts/acc-bank/balance-positions/pos-card';
    expect(await failure(vault.call('PATCH', path, { name: 'Card', type: 'OTHER', effect: 'LIABILITY' }))).toBe('Detach this loan from its properties before changing its type.');
    // A loan stays a liability, so naming another effect is no change of effect.
    expect(await vault.call('PATCH', path, { name: 'Current', loanProfile: { currency: 'PLN', paymentAmount: '900' } })).toMatchObject({
      name: 'Current',
      effect: 'LIABILITY',
      type: 'LOAN',
      loanProfile: { currency: 'PLN', paymentAmount: '900' },
    });
    expect(await failure(vault.call('DELETE', path))).toBe('Detach this loan from its properties before deleting it.');
    expect(await failure(vault.call('DELETE', '/accounts/acc-bank/balance-positions/pos-cur'))).toBe('Remove this position’s balance history before deleting it.');
    expect(await failure(vault.call('PATCH', '/accounts/acc-bank/balance-positions/nope', { name: 'X' }))).toBe('Balance position not found.');

    const plain = await fixture({
      wealthAssets: [{ id: 'wa1', name: 'Car', financing, valuations: [] }],
      balancePositions: [position('pos-cur', 'Current', 'ASSET'), position('pos-card', 'Card', 'LIABILITY'), position('pos-x', 'X', 'LIABILITY', { linkedPositionId: 'pos-cur' })],
    });
    expect(await failure(plain.call('PATCH', path, { name: 'Card', effect: 'ASSET' }))).toBe('Detach this liability from its assets before changing its effect.');
    expect(await failure(plain.call('DELETE', path))).toBe('Detach this liability from its assets before deleting it.');
    expect(await plain.call('DELETE', '/accounts/acc-bank/balance-positions/pos-cur')).toEqual({ id: 'pos-cur' });
    expect((await plain.read()).balancePositions.map((p: Rec) => [p.id, p.linkedPositionId])).toEqual([['pos-card', null], ['pos-x', null]]);
  });
});

describe('balance snapshots', () => {
  function market() {
    const demands: unknown[] = [];
    const publicRequest: TestVaultOptions['publicRequest'] = (path, init) => {
      if (path === '/market-reference/demand/fx') {
        demands.push(JSON.parse(String(init.body)));
        return { registered: true };
      }
      if (path.startsWith('/market-reference/fx?')) {
        const query = new URLSearchParams(path.slice(path.indexOf('?') + 1));
        if (query.get('quoteCurrency') === 'EUR' && query.get('from') === '2026-03-05') {
          return { baseCurrency: 'PLN', quoteCurrency: 'EUR', points: [fxPoint('2026-03-05', '4.2537')] };
        }
        return { points: [] };
      }
      throw new Error(`unexpected ${path}`);
    };
    return { demands, publicRequest };
  }

  it('stores a EUR balance with its base amount, registering one FX demand', async () => {
    const { demands, publicRequest } = market();
    const vault = await fixture({}, { publicRequest });
    const stored = await vault.call('POST', '/accounts/acc-bank/balance-snapshots', {
      positionId: 'pos-cur',
      effectiveDate: '2026-03-05',
      currency: 'eur',
      amount: '1234.56',
    });
    // 1234.56 × 4.2537 = 5251.447872
    expect(stored).toMatchObject({ positionId: 'pos-cur', currency: 'EUR', amount: '1234.56', fxRateToBase: '4.25', amountBase: '5251.45', source: 'MANUAL' });
    expect(demands).toEqual([{ baseCurrency: 'PLN', quoteCurrency: 'EUR', from: '2026-03-05' }]);
    const document = await vault.read();
    expect(document.balanceSnapshots).toEqual([stored]);
    expect(document.exchangeRates).toEqual([expect.objectContaining({ baseCurrency: 'PLN', quoteCurrency: 'EUR', effectiveDate: '2026-03-05', rate: '4.2537' })]);
    expect(vault.writes.at(-1)?.meta).toMatchObject({ source: 'balance-snapshot', domains: ['ledger'] });

    // The same position, currency and day replaces the record in place, keeping its id.
    vault.clock.now += 60_000;
    const again = await vault.call('POST', '/accounts/acc-bank/balance-snapshots', { positionId: 'pos-cur', effectiveDate: '2026-03-05', currency: 'EUR', amount: 100, fxRateToBase: '4.3' });
    expect(again).toMatchObject({ id: stored.id, createdAt: stored.createdAt, amount: '100', fxRateToBase: '4.3', amountBase: '430', updatedAt: '2026-03-10T12:01:00.000Z' });
    expect((await vault.read()).balanceSnapshots).toEqual([again]);
    expect(await vault.call('GET', '/accounts/acc-bank/balance-snapshots')).toEqual([
      { ...again, position: { id: 'pos-cur', name: 'Current', type: 'BANK_ACCOUNT', effect: 'ASSET' } },
    ]);
    expect(await vault.call('DELETE', `/accounts/acc-bank/balance-snapshots/${stored.id}`)).toEqual({ id: stored.id });
    expect((await vault.read()).balanceSnapshots).toEqual([]);
  });

  it('a base-currency balance dated today takes the rate 1 without asking the server', async () => {
    const vault = await fixture({ balancePositions: [position('pos-cur', 'Current', 'ASSET')] });
    // The only position of the account is chosen when none is named.
    const stored = await vault.call('POST', '/accounts/acc-bank/balance-snapshots', { effectiveDate: '2026-03-10', currency: 'PLN', amount: '10.005' });
    expect(stored).toMatchObject({ positionId: 'pos-cur', amount: '10.01', fxRateToBase: '1', amountBase: '10.01' });
    expect(vault.publicCalls.filter((call) => call.includes('/fx'))).toEqual([]);
  });

  it.each([
    ['an investment account', 'acc-broker', { positionId: 'pos-cur', effectiveDate: '2026-03-05', currency: 'PLN', amount: 1 }, 'Balance account not found.'],
    ['no position among two', 'acc-bank', { effectiveDate: '2026-03-05', currency: 'PLN', amount: 1 }, 'Select a balance position.'],
    ['a date without its form', 'acc-bank', { positionId: 'pos-cur', effectiveDate: '5.3.2026', currency: 'PLN', amount: 1 }, 'Invalid balance snapshot.'],
    ['a negative amount', 'acc-bank', { positionId: 'pos-cur', effectiveDate: '2026-03-05', currency: 'PLN', amount: -1 }, 'Invalid balance snapshot.'],
    ['a currency the account lacks', 'acc-bank', { positionId: 'pos-cur', effectiveDate: '2026-03-05', currency: 'USD', amount: 1 }, 'Invalid balance snapshot.'],
    ['a day without a rate', 'acc-bank', { positionId: 'pos-cur', effectiveDate: '2026-03-04', currency: 'EUR', amount: 1 }, 'Missing FX rate for EUR on 2026-03-04.'],
  ])('refuses %s and writes nothing', async (_case, accountId, body, message) => {
    const vault = await fixture({}, { publicRequest: market().publicRequest });
    expect(await failure(vault.call('POST', `/accounts/${accountId}/balance-snapshots`, body))).toBe(message);
    expect(vault.writes).toEqual([]);
  });

  it('fails when the FX demand cannot be registered', async () => {
    const vault = await fixture();
    expect(await failure(vault.call('POST', '/accounts/acc-bank/balance-snapshots', { positionId: 'pos-cur', effectiveDate: '2026-03-05', currency: 'EUR', amount: 1, fxRateToBase: '4' }))).toBe('No market data in this test.');
    expect(vault.writes).toEqual([]);
  });
});

describe('balance totals', () => {
  it('converts the latest balance of each position and currency with the stored rates of the day', async () => {
    const { balanceTotals } = await import('./balances.ts');
    const rate = (quoteCurrency: string, effectiveDate: string, value: string, quality = 'VERIFIED') => ({
      baseCurrency: 'PLN',
      quoteCurrency,
      effectiveDate,
      rate: value,
      source: 'NBP',
      sourceEffectiveDate: effectiveDate,
      quality,
    });
    const vault = await fixture({
      balancePositions: [position('pos-cur', 'Current', 'ASSET'), position('pos-card', 'Card', 'LIABILITY')],
      balanceSnapshots: [
        snapshot('s1', 'pos-cur', '2026-02-01', 'PLN', '1000'),
        // Newer than the day asked for, still the latest of its pair.
        snapshot('s2', 'pos-cur', '2026-03-20', 'PLN', '1500'),
        snapshot('s3', 'pos-cur', '2026-02-01', 'EUR', '100'),
        snapshot('s4', 'pos-card', '2026-02-01', 'USD', '50'),
        snapshot('s5', 'pos-card', '2026-02-01', 'CHF', '10'),
        // A snapshot whose position is gone counts as an asset.
        { ...snapshot('s6', 'pos-gone', '2026-02-01', 'PLN', '7'), accountId: 'acc-other' },
      ],
      exchangeRates: [rate('EUR', '2026-03-04', '4.25'), rate('USD', '2026-03-03', '4', 'VERIFIED')],
    });
    const document = await vault.read();
    // EUR verified on the day; USD two days old is stale; CHF has no rate.
    expect(balanceTotals(document, null, '2026-03-04', vault.clock.now)).toEqual({
      assetsBase: 1500 + 425 + 7,
      liabilitiesBase: 200,
      netBase: 1500 + 425 + 7 - 200,
      complete: false,
      missingCurrencies: ['CHF'],
      provisionalCurrencies: ['USD'],
    });
    expect(balanceTotals(document, 'acc-other', '2026-03-04', vault.clock.now)).toMatchObject({ assetsBase: 7, liabilitiesBase: 0, complete: true });
  });
});

describe('portfolios, asset classes and settings', () => {
  it('portfolios count their accounts and sort by name', async () => {
    const vault = await fixture();
    const empty = await vault.call('POST', '/portfolios', {});
    expect(empty).toEqual({ id: expect.any(String), name: '', createdAt: '2026-03-10T12:00:00.000Z' });
    expect(await vault.call('PATCH', `/portfolios/${empty.id}`, { name: ' Alpha ' })).toMatchObject({ id: empty.id, name: 'Alpha' });
    expect((await vault.call('GET', '/portfolios')).map((p: Rec) => [p.name, p._count.accounts])).toEqual([['Alpha', 0], ['Main', 2]]);
    expect(await failure(vault.call('PATCH', '/portfolios/nope', { name: 'X' }))).toBe('Portfolio not found.');
  });

  it('asset classes: an existing name is answered, cash class and targets are set, a class is removed', async () => {
    const vault = await fixture();
    const classes: Rec[] = await vault.call('GET', '/asset-classes');
    const other = classes.find((c) => c.name === 'Other')!;
    expect(await vault.call('POST', '/asset-classes', { name: ' other ' })).toEqual(other);
    expect(await failure(vault.call('POST', '/asset-classes', { name: '  ' }))).toBe('Asset class name is required.');
    const bonds = await vault.call('POST', '/asset-classes', { name: 'Bonds', ownerName: ' Ala ' });
    expect(bonds).toEqual({ id: expect.any(String), name: 'Bonds', ownerName: 'Ala', ownershipPercent: '100', targetPercent: '0' });
    const targets = await vault.call('PUT', '/asset-classes/targets', { targets: [{ assetClassId: bonds.id, targetPercent: 30 }, { assetClassId: 'nope', targetPercent: 5 }, 'junk'] });
    expect(targets.find((c: Rec) => c.id === bonds.id).targetPercent).toBe('30');
    expect(await vault.call('PATCH', '/asset-classes/cash', { name: 'Money' })).toHaveLength(3);
    expect(await vault.call('DELETE', `/asset-classes/${bonds.id}`)).toEqual({ id: bonds.id });
    // A built-in class stays.
    expect(await failure(vault.call('DELETE', `/asset-classes/${other.id}`))).toBe('Built-in asset classes cannot be removed.');
    const document = await vault.read();
    expect([document.cashAssetClass, document.assetClasses.map((c: Rec) => c.name)]).toEqual(['Money', ['Cash', 'Other']]);
  });

  it('value format is validated and stored as a settings write; the settings summary shows it', async () => {
    const vault = await fixture();
    expect(await vault.call('GET', '/workspaces/w1/value-format')).toEqual({ numberStyle: 'LANGUAGE', currencyDisplay: 'CODE', currencyPosition: 'AFTER' });
    expect(await failure(vault.call('PATCH', '/workspaces/w1/value-format', { numberStyle: 'ROMAN' }))).toBe('Invalid value format settings.');
    const stored = await vault.call('PATCH', '/workspaces/w1/value-format', { numberStyle: 'SPACE_COMMA', currencyDisplay: 'SYMBOL' });
    expect(stored).toEqual({ numberStyle: 'SPACE_COMMA', currencyDisplay: 'SYMBOL', currencyPosition: 'AFTER' });
    expect(vault.writes.map((w) => w.meta.domains)).toEqual([['settings']]);
    expect(await vault.call('GET', '/workspace-settings')).toEqual({
      name: 'Home',
      baseCurrency: 'PLN',
      timezone: 'Europe/Warsaw',
      cashAssetClass: 'Cash',
      valueFormat: stored,
      okiSettings: {},
      retirementContributionSettings: [],
    });
  });
});
