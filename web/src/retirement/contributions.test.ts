// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../money/testTimeZones.ts';
import {
  contributionStatus, depositAmountPln, normalizeContributionSetting, retirementOwnerKey, upsertContributionSetting,
  type ContributionDeposit, type ContributionSetting, type PublishedLimitRule, type RetirementAccount,
} from './contributions.ts';

const setting = (over: Record<string, unknown> = {}): Record<string, unknown> => ({
  year: 2026, ownerKey: 'person-1', accountType: 'IKZE', variant: 'DEFAULT', limit: null, taxRate: 12, ...over,
});

describe('normalizeContributionSetting', () => {
  it.each([
    ['IKZE default with business variant', { year: null, variant: 'BUSINESS' }],
    ['IKZE default with default variant', { year: null }],
    ['business from 2021', { year: 2021, variant: 'BUSINESS' }],
    ['own limit with two decimals', { limit: 7000.05 }],
    ['own limit as text', { limit: '7000.05' }],
    ['limit at the bounds', { limit: 1_000_000_000, taxRate: 100 }],
    ['inherited year', { variant: 'INHERIT' }],
    ['IKE default variant', { accountType: 'IKE' }],
    ['no tax rate', { taxRate: undefined }],
  ])('accepts %s', (_label, over) => {
    expect(() => normalizeContributionSetting(setting(over))).not.toThrow();
  });

  it.each([
    ['IKZE default inheriting', { year: null, variant: 'INHERIT' }],
    ['IKZE default with a limit', { year: null, limit: 1000 }],
    ['IKE default', { year: null, accountType: 'IKE' }],
    ['business before 2021', { year: 2020, variant: 'BUSINESS' }],
    ['business on IKE', { accountType: 'IKE', variant: 'BUSINESS' }],
    ['inherit on OIPE', { accountType: 'OIPE', variant: 'INHERIT' }],
    ['limit of half a grosz', { limit: 7000.005 }],
    ['negative limit', { limit: -1 }],
    ['limit too large', { limit: 1_000_000_000.01 }],
    ['limit not a number', { limit: 'lots' }],
    ['tax rate above 100', { taxRate: 100.5 }],
    ['blank owner', { ownerKey: '   ' }],
    ['owner too long', { ownerKey: 'x'.repeat(201) }],
    ['year before 2000', { year: 1999 }],
    ['fractional year', { year: 2024.5 }],
    ['unknown type', { accountType: 'PPK' }],
    ['missing variant', { variant: undefined }],
  ])('rejects %s', (_label, over) => {
    expect(() => normalizeContributionSetting(setting(over))).toThrow('Invalid retirement contribution setting.');
  });

  it('rejects a value that is not an object', () => {
    for (const value of [null, [], 'IKE', 3]) expect(() => normalizeContributionSetting(value)).toThrow('Invalid retirement contribution setting.');
  });

  it('replaces a setting of the same year, owner and type and appends it', () => {
    const list = [
      normalizeContributionSetting(setting({ limit: 100 })),
      normalizeContributionSetting(setting({ accountType: 'IKE' })),
    ];
    const next = upsertContributionSetting(list, setting({ limit: 200 }));
    expect(next.map((s) => [s.accountType, s.limit])).toEqual([['IKE', null], ['IKZE', 200]]);
    expect(() => upsertContributionSetting(list, setting({ limit: 1.001 }))).toThrow();
  });
});

describe('owner keys and deposit amounts', () => {
  it('keys a person by id, then by name, then by account', () => {
    expect(retirementOwnerKey({ id: 'a1', ownerPersonId: 'p1', ownerName: 'Anna' })).toBe('p1');
    expect(retirementOwnerKey({ id: 'a1', ownerName: '  ZAZ\u0307O\u0301Ł\u0106  ' })).toBe('name:zażółć');
    expect(retirementOwnerKey({ id: 'a1', ownerName: '   ' })).toBe('account:a1');
  });

  it.each([
    [{ currency: 'PLN', cashAmount: '150.5' }, 'EUR', 4.3, 150.5],
    [{ currency: 'EUR', cashAmount: '100', cashAmountBase: '430.1' }, 'PLN', 4.2, 430.1],
    [{ currency: 'EUR', cashAmount: '100', cashAmountBase: '101' }, 'USD', '4.25', 425],
    [{ currency: 'EUR', cashAmount: '100' }, 'USD', 0, null],
    [{ currency: 'EUR', cashAmount: '100' }, 'USD', null, null],
    [{ currency: 'PLN', cashAmount: 'x' }, 'PLN', null, null],
  ])('depositAmountPln(%o, %s, %s) = %s', (transaction, base, rate, expected) => {
    expect(depositAmountPln(transaction, base, rate)).toBe(expected);
  });
});

const rules: PublishedLimitRule[] = [
  { year: 2024, accountType: 'IKE', variant: 'DEFAULT', amount: '23472.00' },
  { year: 2024, accountType: 'IKZE', variant: 'DEFAULT', amount: 9388.8 },
  { year: 2024, accountType: 'IKZE', variant: 'BUSINESS', amount: '14083.20' },
  { year: 2025, accountType: 'IKE', variant: 'DEFAULT', amount: '26019' },
  { year: 2026, accountType: 'IKE', variant: 'DEFAULT', amount: '28260' },
  { year: 2027, accountType: 'IKE', variant: 'DEFAULT', amount: '30000' },
];
const deposit = (accountId: string, occurredAt: string, amountPln: number | null, id = occurredAt): ContributionDeposit =>
  ({ id, accountId, type: 'DEPOSIT', occurredAt, amountPln });

describeInTimeZones('contributionStatus', () => {
  const accounts: RetirementAccount[] = [
    { id: 'ike-1', investmentAccountType: 'IKE', ownerPersonId: 'p1' },
    { id: 'ike-2', investmentAccountType: 'IKE', ownerPersonId: 'p1' },
    { id: 'std', investmentAccountType: 'STANDARD', ownerPersonId: 'p1' },
  ];

  it('counts deposits by the Warsaw calendar year and reaches the limit exactly', () => {
    const deposits = [
      deposit('ike-1', '2025-12-31T23:30:00Z', 1000), // 00:30 on 1 January 2026 in Warsaw
      deposit('ike-1', '2026-06-01T10:00:00Z', 19000),
      deposit('ike-2', '2026-12-31T22:59:59.999Z', 8260), // 23:59:59.999 on 31 December in Warsaw
      deposit('ike-2', '2026-12-31T23:00:00Z', 500), // already 2027 in Warsaw
      { ...deposit('std', '2026-06-01T10:00:00Z', 5000), type: 'DEPOSIT' },
      { ...deposit('ike-1', '2026-06-02T10:00:00Z', 5000), type: 'WITHDRAWAL' },
    ];
    const [ike] = contributionStatus(accounts, deposits, rules, [], 2026, 'Europe/Warsaw');
    expect(ike).toMatchObject({
      ownerKey: 'p1', accountType: 'IKE', year: 2026, variant: 'DEFAULT', defaultVariant: 'DEFAULT', yearVariant: 'INHERIT',
      limit: 28260, referenceLimit: 28260, referenceQuality: 'PUBLISHED', requiresPersonalLimit: false, override: null,
      taxRate: 12, paid: 28260, complete: true, remaining: 0, excess: 0, estimatedTaxRelief: null,
      byAccount: [{ accountId: 'ike-1', paid: 20000 }, { accountId: 'ike-2', paid: 8260 }],
    });
    expect(ike.accounts.map((a) => a.id)).toEqual(['ike-1', 'ike-2']);
    const [next] = contributionStatus(accounts, deposits, rules, [], 2027, 'Europe/Warsaw');
    expect(next).toMatchObject({ paid: 500, remaining: 29500, excess: 0 });
    // In UTC the last deposit of 31 December belongs to 2026 as well.
    expect(contributionStatus(accounts, deposits, rules, [], 2026, 'UTC')[0]).toMatchObject({ paid: 27760, excess: 0, remaining: 500 });
    // A zone the platform does not know, or none, counts by UTC rather than throwing or using the device's zone.
    for (const zone of ['Not/AZone', '', undefined as unknown as string]) {
      expect(contributionStatus(accounts, deposits, rules, [], 2026, zone)[0]).toMatchObject({ paid: 27760 });
    }
  });

  it('applies the business variant, own limits and the tax relief of IKZE', () => {
    const ikze: RetirementAccount[] = [{ id: 'z', investmentAccountType: 'IKZE', ownerName: 'Jan' }];
    const settings: ContributionSetting[] = [
      normalizeContributionSetting({ year: null, ownerKey: 'name:jan', accountType: 'IKZE', variant: 'BUSINESS', limit: null, taxRate: 12 }),
      normalizeContributionSetting({ year: 2024, ownerKey: 'name:jan', accountType: 'IKZE', variant: 'INHERIT', limit: null, taxRate: 32 }),
    ];
    const deposits = [deposit('z', '2024-05-01T10:00:00Z', 15000.1)];
    expect(contributionStatus(ikze, deposits, rules, settings, 2024, 'Europe/Warsaw')[0]).toMatchObject({
      variant: 'BUSINESS', defaultVariant: 'BUSINESS', yearVariant: 'INHERIT', limit: 14083.2, taxRate: 32,
      paid: 15000.1, remaining: 0, excess: 916.9, estimatedTaxRelief: 4506.62,
    });
    // Before 2021 the business variant does not exist.
    expect(contributionStatus(ikze, [], rules, settings, 2020, 'Europe/Warsaw')[0]).toMatchObject({ variant: 'DEFAULT', limit: null, referenceQuality: null });
    const own = [...settings, normalizeContributionSetting({ year: 2012, ownerKey: 'name:jan', accountType: 'IKZE', variant: 'DEFAULT', limit: 4000, taxRate: 18 })];
    expect(contributionStatus(ikze, [], rules, own, 2012, 'Europe/Warsaw')[0]).toMatchObject({ limit: 4000, override: 4000, requiresPersonalLimit: false, remaining: 4000, estimatedTaxRelief: 0 });
    expect(contributionStatus(ikze, [], rules, settings, 2012, 'Europe/Warsaw')[0]).toMatchObject({ limit: null, requiresPersonalLimit: true, remaining: null, excess: null });
  });

  it('estimates OIPE limits from IKE from 2024 on', () => {
    const oipe: RetirementAccount[] = [{ id: 'o', investmentAccountType: 'OIPE' }];
    expect(contributionStatus(oipe, [], rules, [], 2025, 'Europe/Warsaw')[0])
      .toMatchObject({ ownerKey: 'account:o', limit: 26019, referenceQuality: 'ESTIMATE' });
    expect(contributionStatus(oipe, [], rules, [], 2023, 'Europe/Warsaw')[0]).toMatchObject({ limit: null, referenceQuality: null, remaining: null });
  });

  it('rounds each deposit to grosze and reports missing PLN values as incomplete', () => {
    const [tiny] = contributionStatus(accounts, [deposit('ike-1', '2026-02-01T10:00:00Z', 0.004, 'a'), deposit('ike-1', '2026-02-02T10:00:00Z', 0.004, 'b')], rules, [], 2026, 'Europe/Warsaw');
    expect(tiny.paid).toBe(0);
    const [unknown] = contributionStatus(accounts, [deposit('ike-1', '2026-02-01T10:00:00Z', 100), deposit('ike-2', '2026-02-02T10:00:00Z', null)], rules, [], 2026, 'Europe/Warsaw');
    expect(unknown).toMatchObject({ complete: false, paid: 100, remaining: null, excess: null });
  });
});
