// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { computeOkiReport, defaultOkiCategory, normalizeOkiSettings, validateOkiReferences, type OkiReportInput } from './oki.ts';

const account = (over: Record<string, unknown> = {}): Record<string, unknown> => ({
  accountId: 'oki-1', openedOn: '2027-01-01', closedOn: null, cashCategory: 'SAVINGS', contributionAdjustment: false, ...over,
});

describe('normalizeOkiSettings', () => {
  it('normalises valid settings', () => {
    expect(normalizeOkiSettings({ accounts: [account({ closedOn: '' })], instruments: [{ instrumentId: 'WSE:PKO:PLN', category: 'INVESTMENT' }] })).toEqual({
      accounts: [{ accountId: 'oki-1', openedOn: '2027-01-01', closedOn: null, cashCategory: 'SAVINGS', contributionAdjustment: false }],
      instruments: [{ instrumentId: 'WSE:PKO:PLN', category: 'INVESTMENT' }],
    });
    expect(normalizeOkiSettings({})).toEqual({ accounts: [], instruments: [] });
  });

  it.each([
    ['INVALID_OKI_SETTINGS', null],
    ['INVALID_OKI_SETTINGS', []],
    ['INVALID_OKI_SETTINGS', { accounts: {} }],
    ['INVALID_OKI_SETTINGS', { accounts: Array.from({ length: 10_001 }, () => account()) }],
    ['INVALID_OKI_SETTINGS', { accounts: ['oki-1'] }],
    ['INVALID_OKI_SETTINGS', { accounts: [account({ contributionAdjustment: 'yes' })] }],
    ['INVALID_OKI_DATE', { accounts: [account({ openedOn: '2026-12-31' })] }],
    ['INVALID_OKI_DATE', { accounts: [account({ openedOn: '2027-02-30' })] }],
    ['INVALID_OKI_DATE', { accounts: [account({ openedOn: '2101-01-01' })] }],
    ['INVALID_OKI_DATE', { accounts: [account({ openedOn: '2027-05-01', closedOn: '2027-04-30' })] }],
    ['INVALID_OKI_CATEGORY', { accounts: [account({ cashCategory: 'CASH' })] }],
    ['INVALID_OKI_CATEGORY', { instruments: [{ instrumentId: 'x', category: 'savings' }] }],
    ['INVALID_OKI_REFERENCE', { accounts: [account({ accountId: '' })] }],
    ['INVALID_OKI_REFERENCE', { instruments: [{ instrumentId: 'x'.repeat(121), category: 'NONE' }] }],
    ['DUPLICATE_OKI_REFERENCE', { accounts: [account(), account()] }],
    ['DUPLICATE_OKI_REFERENCE', { instruments: [{ instrumentId: 'x', category: 'NONE' }, { instrumentId: 'x', category: 'SAVINGS' }] }],
  ])('throws %s', (code, settings) => {
    expect(() => normalizeOkiSettings(settings)).toThrow(code);
  });

  it('checks references against the workspace before storing', () => {
    const settings = normalizeOkiSettings({ accounts: [account()], instruments: [{ instrumentId: 'i1', category: 'NONE' }] });
    expect(() => validateOkiReferences(settings, ['oki-1'], ['i1'])).not.toThrow();
    expect(() => validateOkiReferences(settings, ['other'], ['i1'])).toThrow('INVALID_OKI_REFERENCE');
    expect(() => validateOkiReferences(settings, ['oki-1'], [])).toThrow('INVALID_OKI_REFERENCE');
  });

  it('classifies PLN retail bonds as savings by default', () => {
    expect(defaultOkiCategory({ category: 'RETAIL_TREASURY_BOND', currency: 'pln' })).toBe('SAVINGS');
    expect(defaultOkiCategory({ category: 'RETAIL_TREASURY_BOND', currency: 'EUR' })).toBe('UNREVIEWED');
    expect(defaultOkiCategory({ category: 'STANDARD', currency: 'PLN' })).toBe('UNREVIEWED');
  });
});

const base = (over: Partial<OkiReportInput> = {}): OkiReportInput => ({
  year: 2027,
  through: '2027-01-01',
  settings: normalizeOkiSettings({ accounts: [account()], instruments: [{ instrumentId: 'etf', category: 'INVESTMENT' }] }),
  accounts: [{ id: 'oki-1', name: 'OKI', investmentAccountType: 'OKI', ownerPersonId: 'p1', ownerName: 'Anna' }],
  instruments: [{ id: 'etf', category: 'STANDARD', currency: 'PLN' }, { id: 'bond', category: 'RETAIL_TREASURY_BOND', currency: 'PLN' }],
  valuations: [{
    accountId: 'oki-1', date: '2027-01-01', quality: 'COMPLETE',
    cashCurrencyAmounts: { PLN: 30000, USD: '1000' },
    instrumentValues: { etf: { value: 90000, currency: 'PLN' } },
  }],
  flows: [],
  // The value on 1 January uses the rate of 31 December 2026, the last business day before it.
  rates: [{ currency: 'USD', date: '2026-12-31', rate: '5' }, { currency: 'USD', date: '2027-01-01', rate: 9 }],
  ...over,
});

describe('computeOkiReport', () => {
  it('rejects years outside the OKI rules', () => {
    for (const year of [2026, 2101, 2027.5]) expect(() => computeOkiReport(base({ year }))).toThrow('INVALID_OKI_YEAR');
  });

  it('applies both exemptions and rounds the tax to whole złoty', () => {
    const report = computeOkiReport(base());
    expect(report).toMatchObject({ year: 2027, through: '2027-01-01', ratePercent: 0.85, provisional: true });
    expect(report.accounts).toEqual([{
      inactive: false, accountId: 'oki-1', accountName: 'OKI', ownerPersonId: 'p1', ownerName: 'Anna', from: '2027-01-01', through: '2027-01-01',
      days: 1, issues: [], averages: { savings: 30000, investment: 90000, other: 5000 },
    }]);
    expect(report.people).toEqual([{
      ownerId: 'p1', ownerName: 'Anna', issues: [], savings: 30000, investment: 90000, other: 5000, savingsExemption: 25000,
      investmentExemption: 75000, taxableBase: 25000, estimatedTax: 213, accounts: ['oki-1'],
    }]);
  });

  it('counts the days of a partial first year and spreads same-day flows over the categories', () => {
    const settings = normalizeOkiSettings({ accounts: [account({ openedOn: '2027-03-01', contributionAdjustment: true })], instruments: [{ instrumentId: 'etf', category: 'INVESTMENT' }] });
    const valuations = Array.from({ length: 10 }, (_, i) => ({
      accountId: 'oki-1', date: `2027-03-${String(i + 1).padStart(2, '0')}`, quality: 'COMPLETE',
      cashCurrencyAmounts: { PLN: 600 }, instrumentValues: { etf: { value: 200, currency: 'PLN' }, bond: { value: 0, currency: 'PLN' } },
    }));
    const flows = [
      { accountId: 'oki-1', date: '2027-03-02', type: 'DEPOSIT', currency: 'PLN', amount: 1000 },
      { accountId: 'oki-1', date: '2027-03-02', type: 'WITHDRAWAL', currency: 'PLN', amount: -400 },
    ];
    const report = computeOkiReport(base({ through: '2027-03-10', settings, valuations, flows }));
    const [acc] = report.accounts;
    expect(report.provisional).toBe(true);
    expect(acc).toMatchObject({ from: '2027-03-01', through: '2027-03-10', days: 10, issues: [] });
    // Sums 6,000 and 2,000 over 10 days; the adjustment of 400 splits 300/100.
    expect(acc.averages).toEqual({ savings: 630, investment: 210, other: 0 });
  });

  it('turns every doubt into an issue that nulls the tax', () => {
    const settings = normalizeOkiSettings({ accounts: [account()], instruments: [] });
    const report = computeOkiReport(base({
      through: '2027-01-05',
      settings,
      accounts: [
        { id: 'oki-1', investmentAccountType: 'OKI', ownerPersonId: null },
        { id: 'oki-2', investmentAccountType: 'OKI', ownerPersonId: 'p2' },
        { id: 'std', investmentAccountType: 'STANDARD' },
      ],
      valuations: [
        { accountId: 'oki-1', date: '2027-01-02', quality: 'COMPLETE', cashCurrencyAmounts: { EUR: 10 }, instrumentValues: { stock: { value: 5, currency: 'PLN' }, etf: { value: 1, currency: 'PLN' } } },
        { accountId: 'oki-1', date: '2027-01-03', quality: 'ESTIMATED', cashCurrencyAmounts: { PLN: 1 } },
      ],
      flows: [{ accountId: 'oki-1', date: '2027-01-02', valuationDate: '2027-01-01', type: 'DEPOSIT', currency: 'PLN', amount: 10 }],
      instruments: [{ id: 'etf', category: 'STANDARD', currency: 'PLN' }],
    }));
    expect(report.accounts.map((a) => [a.accountId, a.issues])).toEqual([
      // 1 January has no valuation but lies before the first flow; 4 and 5 January have none after it.
      ['oki-1', ['OWNER', 'DAY', 'HISTORY', 'FX', 'CLASSIFICATION']],
      ['oki-2', ['PERIOD', 'NO_DATA']],
    ]);
    expect(report.people.map((p) => [p.ownerId, p.taxableBase, p.estimatedTax])).toEqual([['unassigned:oki-1', null, null], ['p2', null, null]]);

    // Settings that skipped validation: a day that does not exist gives no period instead of an error.
    const broken = computeOkiReport(base({ through: '2027-03-10', settings: { accounts: [{ ...account(), openedOn: '2027-02-30' } as never] } }));
    expect(broken.accounts[0]).toMatchObject({ from: null, days: 0, issues: ['PERIOD', 'NO_DATA'] });

    const later = computeOkiReport(base({ year: 2028, through: null, settings: normalizeOkiSettings({ accounts: [account({ closedOn: '2027-06-30' })] }) }));
    expect(later).toMatchObject({ year: 2028, through: '2028-12-31', ratePercent: null, provisional: false, people: [] });
    expect(later.accounts[0]).toMatchObject({ inactive: true, issues: ['RULES'] });
  });

  it('reports intraday flows without values to allocate them', () => {
    const settings = normalizeOkiSettings({ accounts: [account({ contributionAdjustment: true })] });
    const report = computeOkiReport(base({
      settings,
      valuations: [{ accountId: 'oki-1', date: '2027-01-01', quality: 'COMPLETE', cashCurrencyAmounts: { PLN: 0 } }],
      flows: [
        { accountId: 'oki-1', date: '2027-01-01', type: 'DEPOSIT', currency: 'PLN', amount: '500' },
        { accountId: 'oki-1', date: '2027-01-01', type: 'WITHDRAWAL', currency: 'PLN', amount: '500' },
      ],
    }));
    expect(report.accounts[0].issues).toEqual(['ADJUSTMENT']);
    expect(report.people[0].estimatedTax).toBeNull();
  });
});
