import { describe, expect, it } from 'vitest';
import type { Rec } from '../document.ts';
import { netWorthHistoryResponse, netWorthResponse } from './netWorth.ts';
import { createTestVault } from './testing.ts';
import { ledgerTransaction } from './transactionFixture.ts';

// 2026-03-10 12:00 UTC: the day is 2026-03-10 in Warsaw.
const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const DAY = '2026-03-10';

const tx = (id: string, accountId: string, type: string, cashAmount: string, extra: Rec = {}): Rec => ledgerTransaction(id, accountId, type, '2026-03-02', cashAmount, extra);

const investment = (id: string, extra: Rec = {}): Rec => ({ id, name: `Broker ${id}`, kind: 'INVESTMENT', portfolioId: 'p1', supportedCurrencies: ['PLN'], ...extra });
/** 1,000 a month at 6 % until 2027-03-11: 13 payments left on 2026-03-10, estimated at 12,556.15. */
const LOAN = { currency: 'PLN', paymentAmount: '1000', paymentFrequency: 'MONTHLY', annualInterestRate: '6', startDate: '2020-01-01', maturityDate: '2027-03-11' };
const snapshot = (id: string, positionId: string, effectiveDate: string, amountBase: string, currency = 'PLN'): Rec => ({
  id, accountId: 'b1', positionId, effectiveDate, currency, amount: amountBase, fxRateToBase: '1', amountBase, source: 'MANUAL',
});

function balanceSheet(): Rec {
  return {
    workspace: { id: 'w1', name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' },
    cashAssetClass: 'Cash',
    portfolios: [{ id: 'p1', name: 'Main' }],
    people: [],
    accounts: [
      investment('a1', { ownerName: 'Anna', includeInFire: true }),
      // Overdrawn: a liability of 1,000, outside FIRE.
      investment('a2', { ownerName: 'Ben', includeInFire: false }),
      { id: 'b1', name: 'Bank', kind: 'BALANCE', portfolioId: 'p1', ownerName: 'Ben', supportedCurrencies: ['PLN', 'EUR'] },
    ],
    transactions: [tx('d1', 'a1', 'DEPOSIT', '50000'), tx('w1', 'a2', 'WITHDRAWAL', '-1000')],
    balancePositions: [
      { id: 'savings', accountId: 'b1', name: 'Savings', type: 'BANK_ACCOUNT', effect: 'ASSET', ownerName: 'Anna', liquidity: 'HIGH', includeInFire: true },
      { id: 'mortgage', accountId: 'b1', name: 'Mortgage', type: 'MORTGAGE', effect: 'LIABILITY', ownerName: null, liquidity: 'HIGH', includeInFire: true, loanProfile: LOAN },
    ],
    balanceSnapshots: [snapshot('s0', 'savings', '2026-02-01', '15000'), snapshot('s1', 'savings', '2026-03-01', '20000')],
    assetClasses: [{ id: 'k1', name: 'Cash', targetPercent: '100' }],
    properties: [
      { id: 'flat', name: 'Flat', ownerName: 'Anna', ownershipPercent: '50', currentValue: '400000', valuationDate: '2026-02-15', includeEquityInFire: false, financing: [{ id: 'f1', positionId: 'mortgage', allocationPercent: '100' }] },
    ],
    wealthAssets: [
      {
        id: 'car', name: 'Car', type: 'VEHICLE', currency: 'PLN', ownerName: 'Anna', ownershipPercent: '100', liquidity: 'MEDIUM', holdingType: 'OWNED', includeInFire: true, financing: [],
        valuations: [{ id: 'v1', effectiveDate: '2026-03-01', value: '30000', fxRateToBase: '1', valueBase: '30000', source: 'MANUAL', createdAt: '2026-03-01T10:00:00.000Z' }],
      },
    ],
    valuations: [],
    marketPrices: [],
    exchangeRates: [],
    listingLifecycles: {},
    currentQuotes: {},
    history: { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null },
    updatedAt: '2026-03-10T11:00:00.000Z',
  };
}

describe('netWorthResponse', () => {
  it('adds up every kind of item, with the estimated loan as a MODEL liability', () => {
    const answer = netWorthResponse(balanceSheet(), {}, DAY, { now: NOW });
    const items = Object.fromEntries(answer.items.map((item: Rec) => [item.id, item]));
    expect(answer.items.map((item: Rec) => item.id)).toEqual(['a1', 'a2', 'savings:PLN', 'mortgage:estimate', 'flat', 'car']);
    expect(items.a2).toMatchObject({ kind: 'INVESTMENT', effect: 'LIABILITY', group: 'LIABILITIES', valueBase: '1000', valuationSource: 'MARKET', includeInFire: false });
    expect(items['savings:PLN']).toMatchObject({ kind: 'BALANCE', valueBase: '20000', valuationDate: '2026-03-01', valuationSource: 'MANUAL', managementPath: '/balances?accountId=b1&positionId=savings' });
    expect(items['mortgage:estimate']).toEqual({
      id: 'mortgage:estimate',
      kind: 'BALANCE',
      effect: 'LIABILITY',
      name: 'Mortgage',
      group: 'LIABILITIES',
      ownerName: 'Ben', // the account's owner, the position has none
      currency: 'PLN',
      valueBase: '12556.15',
      valuationDate: DAY,
      valuationSource: 'MODEL',
      liquidity: 'HIGH',
      includeInFire: true,
      managementPath: '/balances?accountId=b1&positionId=mortgage',
    });
    expect(items.flat).toMatchObject({ kind: 'PROPERTY', valueBase: '200000', liquidity: 'LOW', includeInFire: false, valuationSource: 'MANUAL' });
    expect(items.car).toMatchObject({ kind: 'WEALTH_ASSET', group: 'OTHER_ASSETS', valueBase: '30000', liquidity: 'MEDIUM', includeInFire: true });

    // Assets 50,000 + 20,000 + 200,000 + 30,000; liabilities 1,000 + 12,556.15.
    expect(answer.totals).toEqual({
      assetsBase: '300000',
      liabilitiesBase: '13556.15',
      netWorthBase: '286443.85',
      liquidAssetsBase: '70000',
      liquidLiabilitiesBase: '13556.15',
      liquidNetWorthBase: '56443.85',
      // 50,000 + 20,000 − 12,556.15 + 30,000 (the overdrawn account and the flat stay out).
      fireCapitalBase: '87443.85',
    });
    expect(answer.groups).toEqual([
      { group: 'INVESTMENTS', valueBase: '50000', count: 1 },
      { group: 'CASH_AND_SAVINGS', valueBase: '20000', count: 1 },
      { group: 'REAL_ESTATE', valueBase: '200000', count: 1 },
      { group: 'OTHER_ASSETS', valueBase: '30000', count: 1 },
      { group: 'LIABILITIES', valueBase: '13556.15', count: 2 },
    ]);
    expect(answer.readiness).toEqual({
      status: 'PARTIAL',
      asOfDate: DAY,
      revision: expect.stringMatching(/^private-vault-net-worth:[0-9a-f]{8}$/),
      issues: [{ source: 'model-valuations', quality: 'ESTIMATED', message: 'FIRE_MODEL_VALUATION_ESTIMATED' }],
    });
  });

  it('is READY once the loan has a balance, and its revision follows the FIRE items', () => {
    const document = balanceSheet();
    document.balanceSnapshots.push(snapshot('s2', 'mortgage', '2026-03-05', '12000'));
    const ready = netWorthResponse(document, {}, DAY, { now: NOW });
    expect(ready.readiness.status).toBe('READY');
    expect(ready.readiness.issues).toEqual([]);
    expect(ready.totals.netWorthBase).toBe('287000');
    const same = netWorthResponse(balanceSheet(), {}, DAY, { now: NOW });
    expect(same.readiness.revision).not.toBe(ready.readiness.revision);
    // The flat is outside FIRE: its value leaves the revision alone.
    const revalued = { ...document, properties: [{ ...document.properties[0], currentValue: '500000' }] };
    expect(netWorthResponse(revalued, {}, DAY, { now: NOW }).readiness.revision).toBe(ready.readiness.revision);
  });

  it('lists FIRE capital gaps and unvalued holdings', () => {
    const document = balanceSheet();
    document.transactions.push(tx('b1', 'a1', 'BUY', '-1000', { ticker: 'ABC', exchangeCode: 'WSE', instrumentCurrency: 'PLN', instrumentName: 'ABC SA', quantity: '10', unitPrice: '100', commission: '0' }));
    document.balancePositions.push(
      { id: 'deposit', accountId: 'b1', name: 'Term deposit', type: 'BANK_ACCOUNT', effect: 'ASSET', includeInFire: true },
      { id: 'eur-loan', accountId: 'b1', name: 'EUR loan', type: 'LOAN', effect: 'LIABILITY', includeInFire: true, loanProfile: { ...LOAN, currency: 'EUR' } },
    );
    document.properties.push({ id: 'plot', name: 'Plot', currentValue: null, includeEquityInFire: true, financing: [] });
    document.wealthAssets.push({ id: 'gold', name: 'Gold', type: 'PRECIOUS_METAL', currency: 'USD', holdingType: 'OWNED', includeInFire: true, valuations: [], financing: [] });
    const answer = netWorthResponse(document, {}, DAY, { now: NOW });
    const [portfolio, capital, model] = answer.readiness.issues;
    expect(portfolio).toMatchObject({ source: 'portfolio', quality: 'UNAVAILABLE', message: 'FIRE_PORTFOLIO_QUOTES_INCOMPLETE' });
    expect(portfolio.details).toEqual([
      expect.objectContaining({ id: 'WSE:ABC:PLN', kind: 'INSTRUMENT', instrumentId: 'WSE:ABC:PLN', accountId: 'a1', accountName: 'Broker a1', currency: 'PLN' }),
    ]);
    expect(capital).toEqual({
      source: 'fire-capital',
      quality: 'PARTIAL',
      message: 'FIRE_CAPITAL_INCOMPLETE',
      details: [
        { kind: 'BALANCE_POSITION', id: 'deposit', name: 'Term deposit', accountId: 'b1', accountName: 'Bank', currency: null, reason: 'MISSING_CURRENT_BALANCE_SNAPSHOT' },
        // A foreign-currency loan has no estimate.
        { kind: 'BALANCE_POSITION', id: 'eur-loan', name: 'EUR loan', accountId: 'b1', accountName: 'Bank', currency: 'EUR', reason: 'MISSING_CURRENT_BALANCE_SNAPSHOT' },
        { kind: 'PROPERTY', id: 'plot', name: 'Plot', currency: 'PLN', reason: 'MISSING_CURRENT_PROPERTY_VALUATION' },
        { kind: 'WEALTH_ASSET', id: 'gold', name: 'Gold', currency: 'USD', reason: 'MISSING_CURRENT_ASSET_VALUATION' },
      ],
    });
    expect(model.source).toBe('model-valuations');
    expect(answer.items.some((item: Rec) => item.id === 'eur-loan:estimate' || item.id === 'plot')).toBe(false);
  });
});

describe('netWorthHistoryResponse', () => {
  function historyDocument(): Rec {
    const document = balanceSheet();
    // No ledger: the stored valuations stand on their own and the valuation history is complete.
    document.transactions = [];
    document.valuations = [
      { accountId: 'a1', date: '2026-03-01', accountValueBase: '1000', valuationQuality: 'COMPLETE' },
      { accountId: 'a2', date: '2026-03-02', accountValueBase: '500', valuationQuality: 'COMPLETE' },
      { accountId: 'a1', date: '2026-03-03', accountValueBase: '1100', estimatedInstrumentIds: ['WSE:ABC:PLN'] },
      { accountId: 'a1', date: 'not a date', accountValueBase: '9999' },
    ];
    document.balanceSnapshots = [snapshot('s1', 'savings', '2026-03-02', '200'), snapshot('s2', 'mortgage', '2026-03-02', '-300')];
    document.properties[0] = { ...document.properties[0], ownershipPercent: '100', currentValue: '100000', valuationDate: '2026-03-04' };
    document.wealthAssets[0] = {
      ...document.wealthAssets[0],
      soldAt: '2026-03-06',
      valuations: [
        { id: 'v1', effectiveDate: '2026-03-01', value: '5000', valueBase: '5000', createdAt: '2026-03-01T10:00:00.000Z' },
        { id: 'v2', effectiveDate: '2026-03-05', value: '6000', valueBase: '6000', createdAt: '2026-03-05T10:00:00.000Z' },
        { id: 'v3', effectiveDate: '2026-03-06', value: '0', valueBase: '0', createdAt: '2026-03-06T10:00:00.000Z' },
      ],
    };
    return document;
  }

  it('carries each value forward and drops a sold asset to 0 from its sale date', () => {
    const { rows } = netWorthHistoryResponse(historyDocument(), null, false, NOW);
    expect(rows.map((r) => [r.date, r.investmentsBase, r.cashAndSavingsBase, r.realEstateBase, r.otherAssetsBase, r.liabilitiesBase, r.netWorthBase, r.valuationQuality])).toEqual([
      ['2026-03-01', '1000', '0', '0', '5000', '0', '6000', undefined],
      ['2026-03-02', '1500', '200', '0', '5000', '300', '6400', undefined],
      ['2026-03-03', '1600', '200', '0', '5000', '300', '6500', 'ESTIMATED'],
      ['2026-03-04', '1600', '200', '100000', '5000', '300', '106500', 'ESTIMATED'],
      ['2026-03-05', '1600', '200', '100000', '6000', '300', '107500', 'ESTIMATED'],
      ['2026-03-06', '1600', '200', '100000', '0', '300', '101500', 'ESTIMATED'],
    ]);
    expect('valuationQuality' in rows[0]).toBe(false);
  });

  it('keeps an owner’s accounts and the positions named for the owner', () => {
    // Anna: her account, her savings (the bank account is Ben's), her flat and car; not Ben's account or the mortgage.
    const anna = netWorthHistoryResponse(historyDocument(), 'Anna', false, NOW).rows;
    expect(anna.map((r) => [r.date, r.investmentsBase, r.cashAndSavingsBase, r.liabilitiesBase, r.netWorthBase])).toEqual([
      ['2026-03-01', '1000', '0', '0', '6000'],
      ['2026-03-02', '1000', '200', '0', '6200'],
      ['2026-03-03', '1100', '200', '0', '6300'],
      ['2026-03-04', '1100', '200', '0', '106300'],
      ['2026-03-05', '1100', '200', '0', '107300'],
      ['2026-03-06', '1100', '200', '0', '101300'],
    ]);
    const ben = netWorthHistoryResponse(historyDocument(), 'Ben', false, NOW).rows;
    expect(ben.map((r) => [r.date, r.investmentsBase, r.liabilitiesBase])).toEqual([['2026-03-02', '500', '300']]);
  });

  it('answers the FIRE history per account once the valuation history is ready, and only the status before', () => {
    const document = historyDocument();
    const fire = netWorthHistoryResponse(document, null, true, NOW);
    expect(fire.history?.state).toBe('READY');
    // The overdrawn account and the flat are outside FIRE.
    expect(fire.rows.map((r) => [r.date, r.investmentAccounts, r.realEstateBase, r.netWorthBase])).toEqual([
      ['2026-03-01', [{ accountId: 'a1', valueBase: '1000' }], '0', '6000'],
      ['2026-03-02', [{ accountId: 'a1', valueBase: '1000' }], '0', '5900'],
      ['2026-03-03', [{ accountId: 'a1', valueBase: '1100' }], '0', '6000'],
      ['2026-03-05', [{ accountId: 'a1', valueBase: '1100' }], '0', '7000'],
      ['2026-03-06', [{ accountId: 'a1', valueBase: '1100' }], '0', '1000'],
    ]);
    document.history = { state: 'PENDING', invalidatedFrom: '2026-03-01', scheduledFor: '2026-03-10T12:05:00.000Z', startedAt: null };
    const pending = netWorthHistoryResponse(document, null, true, NOW);
    expect(pending).toEqual({ baseCurrency: 'PLN', rows: [], history: expect.objectContaining({ state: 'PENDING', affectedFrom: '2026-03-01' }) });
  });
});

describe('net-worth routes', () => {
  it('answer the net worth of the vault, at the end of the previous day, and the owner’s history', async () => {
    const { workspace: _workspace, updatedAt: _updatedAt, ...document } = balanceSheet();
    const vault = await createTestVault({ now: NOW, document });
    const current = await vault.call('GET', '/net-worth');
    expect(current).toMatchObject({ asOfDate: DAY, baseCurrency: 'PLN', totals: { netWorthBase: '286443.85' } });

    // At the end of 2026-03-09 the savings balance of 2026-03-01 and the car are there; the loan estimate is the same 13 payments.
    const eod = await vault.call('GET', '/net-worth?eod=true');
    expect(eod.asOfDate).toBe('2026-03-09');
    expect(eod.items.find((item: Rec) => item.id === 'mortgage:estimate')).toMatchObject({ valueBase: '12556.15', valuationDate: '2026-03-09' });

    const history = await vault.call('GET', '/net-worth/history?owner=Ben');
    expect(history).toEqual({ baseCurrency: 'PLN', rows: [] });
    const all = await vault.call('GET', '/net-worth/history?owner=');
    expect(all.rows.map((r: Rec) => r.date)).toEqual(['2026-02-01', '2026-02-15', '2026-03-01']);
  });
});
