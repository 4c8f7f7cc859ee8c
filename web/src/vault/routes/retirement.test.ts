import { describe, expect, it } from 'vitest';
import { addDays } from '../../money/dates.ts';
import type { Rec } from '../document.ts';
import { account, PERSON, PORTFOLIO } from '../service/transactionFixture.ts';
import { createTestVault, type TestVaultOptions } from '../service/testing.ts';
import { retirementRoutes } from './retirement.ts';

/**
 * A stand-in NBP service: each requested day carries the latest table
 * published on or before it. Demand registrations are recorded.
 */
function nbpServer(tables: Record<string, Record<string, string>>, demands: Rec[] = []) {
  return (path: string, init: RequestInit) => {
    if (path.startsWith('/market-reference/demand/fx')) {
      demands.push(JSON.parse(String(init.body)));
      return {};
    }
    if (!path.startsWith('/market-reference/fx?')) return {};
    const query = new URL(path, 'https://x.invalid').searchParams;
    const published = tables[query.get('quoteCurrency') as string] ?? {};
    const dates = Object.keys(published).sort();
    const points: Rec[] = [];
    for (let day = query.get('from') as string; day <= (query.get('to') as string); day = addDays(day, 1)) {
      const table = dates.filter((d) => d <= day).pop();
      if (table) points.push({ date: day, rate: published[table], source: 'NBP', sourceEffectiveDate: table, quality: 'VERIFIED' });
    }
    return { baseCurrency: 'PLN', quoteCurrency: query.get('quoteCurrency'), points };
  };
}

function trade(id: string, type: 'BUY' | 'SELL' | 'ADJUSTMENT', occurredAt: string, extra: Rec = {}): Rec {
  return {
    id,
    accountId: 'a1',
    type,
    occurredAt,
    currency: 'PLN',
    ticker: 'ABC',
    exchangeCode: 'WSE',
    instrumentCurrency: 'PLN',
    instrumentName: 'Abc SA',
    quantity: '10',
    unitPrice: '50',
    commission: '0',
    createdAt: occurredAt,
    ...extra,
  };
}

const sale = (id: string, occurredAt: string, allocations: Array<[string, string]>, extra: Rec = {}) =>
  trade(id, 'SELL', occurredAt, { saleAllocations: allocations.map(([purchaseTransactionId, quantity]) => ({ purchaseTransactionId, quantity })), ...extra });

async function vaultWith(document: Rec, options: TestVaultOptions = {}) {
  return createTestVault({ routes: retirementRoutes, ...options, document: { people: [PERSON], portfolios: [PORTFOLIO], ...document } });
}

describe('GET /transactions/taxes', () => {
  it('values a USD sale and its purchase at the NBP rates published before the day of each', async () => {
    const demands: Rec[] = [];
    const usd = { ticker: 'AAPL', exchangeCode: 'NASDAQ', instrumentCurrency: 'USD', currency: 'USD', instrumentName: 'Apple' };
    // Same-day rates are stored; they must not be used.
    const sameDay = (date: string) => ({ baseCurrency: 'PLN', quoteCurrency: 'USD', effectiveDate: date, sourceEffectiveDate: date, rate: '9.99', source: 'NBP' });
    const vault = await vaultWith(
      {
        accounts: [account('a1')],
        exchangeRates: [sameDay('2026-01-15'), sameDay('2026-03-09')],
        transactions: [
          // Bought on a Thursday: Wednesday's table, 4.00.
          trade('b1', 'BUY', '2026-01-15T10:00:00.000Z', { ...usd, quantity: '10', unitPrice: '100', commission: '4' }),
          // Sold on a Monday: the Friday table (3.90) is the last one before Sunday.
          sale('s1', '2026-03-09T15:00:00.000Z', [['b1', '6']], { ...usd, quantity: '6', unitPrice: '110', commission: '6' }),
        ],
      },
      { publicRequest: nbpServer({ USD: { '2026-01-14': '4.00', '2026-01-15': '9.99', '2026-03-05': '3.80', '2026-03-06': '3.90' } }, demands) },
    );
    const report = await vault.call('GET', '/transactions/taxes');
    // Revenue (6 × 110 − 6) × 3.90 = 2550.60; costs (6 × 100 + 4 × 6/10) × 4.00 = 2409.60.
    expect(report.standardEvents).toEqual([
      {
        date: '2026-03-09', account: 'Account a1', accountType: 'STANDARD', ticker: 'AAPL', instrument: 'Apple',
        taxable: true, status: 'READY', revenue: '2550.6', costs: '2409.6', result: '141',
      },
    ]);
    expect(report).toMatchObject({
      year: 2026,
      years: [2026],
      supported: true,
      baseCurrency: 'PLN',
      pit38: { revenue: '2550.6', costs: '2409.6', income: '141', estimatedTax: '26.79', readyEvents: 1, reviewEvents: 0 },
      deferred: {},
    });
    expect(demands).toContainEqual({ baseCurrency: 'PLN', quoteCurrency: 'USD', from: '2025-12-15' });
    expect(vault.publicCalls).toContain('GET /market-reference/fx?baseCurrency=PLN&quoteCurrency=USD&from=2025-12-15&to=2026-03-08');
    // The fetched rates serve the answer only.
    expect((await vault.read()).exchangeRates).toHaveLength(2);
  });

  it('keeps a sale in review while a rate is missing', async () => {
    const vault = await vaultWith({
      accounts: [account('a1')],
      transactions: [
        trade('b1', 'BUY', '2026-01-15T10:00:00.000Z', { instrumentCurrency: 'USD', currency: 'USD' }),
        sale('s1', '2026-03-09T15:00:00.000Z', [['b1', '10']], { instrumentCurrency: 'USD', currency: 'USD' }),
      ],
    });
    const report = await vault.call('GET', '/transactions/taxes');
    expect(report.standardEvents[0]).toMatchObject({ status: 'REVIEW', revenue: null, costs: null, result: null });
    expect(report.pit38).toMatchObject({ revenue: '0', readyEvents: 0, reviewEvents: 1 });
  });

  it('sorts sales into ready, review and deferred, and taxes no loss', async () => {
    const vault = await vaultWith({
      accounts: [
        account('a1'),
        account('ike', { investmentAccountType: 'IKE' }),
        account('oki', { investmentAccountType: 'OKI' }),
        account('bank', { kind: 'BALANCE', investmentAccountType: null }),
      ],
      transactions: [
        trade('b1', 'BUY', '2026-02-02T10:00:00.000Z'),
        // A loss: 400 − 500.
        sale('loss', '2026-02-10T10:00:00.000Z', [['b1', '10']], { unitPrice: '40' }),
        // Units moved in from another account carry their zloty cost: 2/4 of 800.
        trade('in', 'ADJUSTMENT', '2026-03-02T10:00:00.000Z', {
          ticker: 'XYZ', quantity: '4', unitPrice: '0', positionTransfer: { direction: 'IN', nbpRate: '1', costPln: '800' },
        }),
        sale('moved', '2026-03-03T10:00:00.000Z', [['in', '2']], { ticker: 'XYZ', quantity: '2', unitPrice: '230' }),
        sale('short', '2026-04-01T10:00:00.000Z', [['b1', '5']], { quantity: '6' }),
        sale('bare', '2026-04-02T10:00:00.000Z', []),
        sale('wrong-account', '2026-04-03T10:00:00.000Z', [['b1', '10']], { accountId: 'ike' }),
        sale('ike', '2026-05-01T10:00:00.000Z', [], { accountId: 'ike' }),
        sale('oki-before', '2026-12-31T22:59:59.000Z', [], { accountId: 'oki' }),
        sale('oki-after', '2026-12-31T23:00:00.000Z', [], { accountId: 'oki' }),
        sale('older', '2025-06-01T10:00:00.000Z', []),
        sale('balance', '2024-06-01T10:00:00.000Z', [], { accountId: 'bank' }),
      ],
    });
    const report = await vault.call('GET', '/transactions/taxes');
    expect(report.years).toEqual([2026, 2025]);
    expect(report.year).toBe(2026);
    const rows = report.standardEvents.map((row: Rec) => [row.date, row.accountType, row.ticker, row.status, row.result]);
    expect(rows).toEqual([
      ['2026-12-31', 'OKI', 'ABC', 'REVIEW', null],
      ['2026-04-02', 'STANDARD', 'ABC', 'REVIEW', null],
      ['2026-04-01', 'STANDARD', 'ABC', 'REVIEW', null],
      ['2026-03-03', 'STANDARD', 'XYZ', 'READY', '60'],
      ['2026-02-10', 'STANDARD', 'ABC', 'READY', '-100'],
    ]);
    expect(report.deferred).toEqual({ IKE: 2, OKI: 1 });
    expect(report.pit38).toEqual({ revenue: '860', costs: '900', income: '-40', estimatedTax: '0', readyEvents: 2, reviewEvents: 3 });

    const older = await vault.call('GET', '/transactions/taxes?year=2025');
    expect(older).toMatchObject({ year: 2025, pit38: { reviewEvents: 1 } });
  });
});

describe('retirement contribution settings', () => {
  const setting = { year: 2026, ownerKey: 'p1', accountType: 'IKZE', variant: 'DEFAULT', limit: 9000, taxRate: 32 };

  it('answers the settings with the published limit rules', async () => {
    const rules = [{ year: 2026, accountType: 'IKE', variant: 'DEFAULT', amount: '28260' }];
    const vault = await vaultWith({ accounts: [account('a1')], firePublicRules: { revision: 'r1', checkedAt: '2026-03-01T00:00:00.000Z', limitRules: rules } });
    expect(await vault.call('GET', '/retirement-contributions/settings')).toEqual({ settings: [], baseCurrency: 'PLN', timezone: 'Europe/Warsaw', rules });
  });

  it('upserts a setting of an owner who has an account of its type', async () => {
    const vault = await vaultWith({
      accounts: [account('z1', { investmentAccountType: 'IKZE' }), account('z2', { investmentAccountType: 'IKE', ownerPersonId: null, ownerName: null })],
    });
    await vault.call('PUT', '/retirement-contributions/settings', setting);
    await vault.call('PUT', '/retirement-contributions/settings', { ...setting, year: 2025 });
    await vault.call('PUT', '/retirement-contributions/settings', { ...setting, accountType: 'IKE', ownerKey: 'account:z2', limit: null, taxRate: 0 });
    const answer = await vault.call('PUT', '/retirement-contributions/settings', { ...setting, limit: '9500.5' });
    expect(answer.settings.map((s: Rec) => [s.year, s.ownerKey, s.accountType, s.limit])).toEqual([
      [2025, 'p1', 'IKZE', 9000],
      [2026, 'account:z2', 'IKE', null],
      [2026, 'p1', 'IKZE', 9500.5],
    ]);
    expect((await vault.read()).workspace.retirementContributionSettings).toEqual(answer.settings);
    expect(vault.writes.map((w) => w.meta.domains)).toEqual([['settings'], ['settings'], ['settings'], ['settings']]);
  });

  it.each([
    ['no account of that type for the owner', { accountType: 'IKE' }, 'Retirement account owner not found.'],
    ['an unknown owner', { ownerKey: 'p2' }, 'Retirement account owner not found.'],
    ['no tax rate', { taxRate: undefined }, 'Invalid retirement contribution setting.'],
    ['a business variant before 2021', { year: 2020, variant: 'BUSINESS' }, 'Invalid retirement contribution setting.'],
  ])('refuses %s and stores nothing', async (_name, change, message) => {
    const vault = await vaultWith({ accounts: [account('z1', { investmentAccountType: 'IKZE' })] });
    await expect(vault.call('PUT', '/retirement-contributions/settings', { ...setting, ...change })).rejects.toThrow(message);
    expect((await vault.read()).workspace.retirementContributionSettings).toBeUndefined();
    expect(vault.writes).toHaveLength(0);
  });
});

describe('OKI', () => {
  const okiAccount = account('oki', { investmentAccountType: 'OKI' });
  const settings = { accounts: [{ accountId: 'oki', openedOn: '2027-01-01', closedOn: null, cashCategory: 'SAVINGS', contributionAdjustment: false }], instruments: [] };

  it('checks the year', async () => {
    const vault = await vaultWith({ accounts: [okiAccount] });
    await expect(vault.call('GET', '/oki?year=2026')).rejects.toThrow('INVALID_OKI_YEAR');
    await expect(vault.call('GET', '/oki?year=2027.5')).rejects.toThrow('INVALID_OKI_YEAR');
    const answer = await vault.call('GET', '/oki');
    // Before the year starts the report runs to the day before today, and nothing is fetched.
    expect(answer.report).toMatchObject({ year: 2027, through: '2026-03-09', provisional: true });
    expect(vault.publicCalls.filter((call) => call.includes('/fx'))).toEqual([]);
  });

  it('reports the year so far from the valuations with the NBP rates of the server', async () => {
    const days = Array.from({ length: 9 }, (_, i) => addDays('2027-01-01', i));
    const vault = await vaultWith(
      {
        accounts: [okiAccount, account('a1')],
        workspace: { id: 'w1', name: 'Home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', okiSettings: settings },
        valuations: days.map((date) => ({ accountId: 'oki', date, valuationQuality: 'COMPLETE', cashCurrencyAmounts: { USD: '1000' }, instrumentValues: {} })),
        transactions: [
          { id: 'd1', accountId: 'oki', type: 'DEPOSIT', occurredAt: '2026-12-31T23:30:00.000Z', currency: 'USD', amount: '1000', createdAt: '2026-12-31T23:30:00.000Z' },
          trade('e1', 'BUY', '2027-01-02T10:00:00.000Z', { accountId: 'oki', ticker: 'EDO0135', exchangeCode: 'pl_retail', instrumentName: 'EDO old' }),
          trade('e2', 'BUY', '2027-01-03T10:00:00.000Z', { accountId: 'oki', ticker: 'EDO0135', exchangeCode: 'pl_retail', instrumentName: 'EDO new' }),
          trade('x1', 'BUY', '2027-01-03T10:00:00.000Z', { ticker: 'NOT', instrumentName: 'Not OKI' }),
        ],
      },
      { now: Date.parse('2027-01-10T12:00:00.000Z'), publicRequest: nbpServer({ USD: Object.fromEntries(Array.from({ length: 45 }, (_, i) => [addDays('2026-12-01', i), '4'])) }) },
    );
    const answer = await vault.call('GET', '/oki');
    expect(answer.settings).toEqual(settings);
    expect(answer.accounts.map((a: Rec) => a.id)).toEqual(['oki']);
    expect(answer.instruments).toEqual([{ id: 'PL_RETAIL:EDO0135:PLN', ticker: 'EDO0135', name: 'EDO new', currency: 'PLN', category: 'RETAIL_TREASURY_BOND' }]);
    expect(vault.publicCalls).toContain('GET /market-reference/fx?baseCurrency=PLN&quoteCurrency=USD&from=2026-12-01&to=2027-01-09');
    expect(answer.report).toMatchObject({ year: 2027, through: '2027-01-09', provisional: true });
    // The deposit fell on 1 January in Warsaw but is dated 31 December: a day mismatch, not missing rates.
    expect(answer.report.accounts).toEqual([expect.objectContaining({ accountId: 'oki', days: 9, issues: ['DAY'], averages: { savings: 0, investment: 0, other: 4000 } })]);
    expect((await vault.read()).exchangeRates).toEqual([]);
  });

  it('stores settings that name OKI accounts and instruments of the transactions', async () => {
    const document = {
      accounts: [okiAccount, account('a1')],
      transactions: [trade('b1', 'BUY', '2026-02-02T10:00:00.000Z')],
    };
    const vault = await vaultWith(document);
    const stored = { ...settings, instruments: [{ instrumentId: 'WSE:ABC:PLN', category: 'INVESTMENT' }] };
    expect(await vault.call('PUT', '/oki/settings', stored)).toEqual(stored);
    expect((await vault.read()).workspace.okiSettings).toEqual(stored);

    for (const [body, code] of [
      [{ accounts: [{ ...settings.accounts[0], accountId: 'a1' }] }, 'INVALID_OKI_REFERENCE'],
      [{ accounts: [{ ...settings.accounts[0], accountId: 'gone' }] }, 'INVALID_OKI_REFERENCE'],
      [{ instruments: [{ instrumentId: 'WSE:NOPE:PLN', category: 'SAVINGS' }] }, 'INVALID_OKI_REFERENCE'],
      [{ instruments: [{ instrumentId: 'WSE:ABC:PLN', category: 'BONDS' }] }, 'INVALID_OKI_CATEGORY'],
      [{ accounts: [{ ...settings.accounts[0], openedOn: '2026-12-31' }] }, 'INVALID_OKI_DATE'],
    ] as const) {
      await expect(vault.call('PUT', '/oki/settings', body)).rejects.toThrow(code);
    }
    expect((await vault.read()).workspace.okiSettings).toEqual(stored);

    const viewer = await vaultWith(document, { role: 'VIEWER' });
    await expect(viewer.call('PUT', '/oki/settings', settings)).rejects.toThrow('WORKSPACE_READ_ONLY');
  });
});
