import { describe, expect, it } from 'vitest';
import type { ContributionStatus } from './contributions.ts';
import {
  inheritedVariant,
  limitPeriod,
  limitState,
  limitsTileVisible,
  neededRates,
  ownerInitials,
  rateRequests,
  rateTable,
  retirementLimitGroups,
  usagePercent,
  yearVariantChoices,
} from './limitUsage.ts';

const ZONE = 'Europe/Warsaw';
const ike = { id: 'ike', name: 'IKE', investmentAccountType: 'IKE', ownerPersonId: 'anna', ownerName: 'Anna Nowak' };
const rules = [{ year: 2026, accountType: 'IKE', variant: 'DEFAULT', amount: '28260' }];
const deposit = (id: string, occurredAt: string, currency: string, cashAmount: string, cashAmountBase: string | null = null) => ({
  id, accountId: 'ike', type: 'DEPOSIT', occurredAt, currency, cashAmount, cashAmountBase,
});

describe('limit usage', () => {
  it('needs no rate in a PLN workspace: a EUR deposit counts with its base-currency amount', () => {
    const transactions = [deposit('d1', '2026-03-02T10:00:00Z', 'EUR', '100', '430.5'), deposit('d2', '2026-03-03T10:00:00Z', 'PLN', '1000', '1000')];
    expect(neededRates(transactions, 'PLN', ZONE)).toEqual([]);
    const { groups } = retirementLimitGroups({ accounts: [ike], transactions, settings: [], publishedRules: rules, baseCurrency: 'PLN', zone: ZONE, year: 2026, rates: new Map() });
    expect(groups[0]).toMatchObject({ paid: 1430.5, complete: true, remaining: 26829.5 });
  });

  it('in a EUR workspace a USD deposit on 2026-03-02 uses the rate of 2026-03-01 and is incomplete without it', () => {
    const transactions = [
      deposit('d1', '2026-03-02T10:00:00Z', 'USD', '100'),
      deposit('d2', '2026-05-10T10:00:00Z', 'USD', '10'),
      deposit('d3', '2026-01-01T00:30:00+01:00', 'EUR', '10'),
      deposit('d4', '2025-12-31T23:30:00Z', 'PLN', '7'),
      deposit('d5', '2025-12-31T22:30:00Z', 'PLN', '1000'),
    ];
    const needs = neededRates(transactions, 'EUR', ZONE);
    expect(needs).toEqual([
      { currency: 'USD', date: '2026-03-01' },
      { currency: 'USD', date: '2026-05-09' },
      { currency: 'EUR', date: '2025-12-31' },
    ]);
    expect(rateRequests(needs)).toEqual([
      { currency: 'EUR', from: '2025-12-31', to: '2025-12-31' },
      { currency: 'USD', from: '2026-03-01', to: '2026-05-09' },
    ]);
    const input = { accounts: [ike], transactions, settings: [], publishedRules: rules, baseCurrency: 'EUR', zone: ZONE, year: 2026 };
    const full = rateTable([
      { currency: 'USD', points: [{ date: '2026-03-01', rate: '3.9' }, { date: '2026-03-02', rate: '100' }, { date: '2026-05-09', rate: '4' }] },
      { currency: 'EUR', points: [{ date: '2025-12-31', rate: '4.2' }] },
    ]);
    // 100 × 3.9 + 10 × 4 + 10 × 4.2 + 7 (the PLN deposit of 1 January in Warsaw; the one of 31 December there is last year's)
    expect(retirementLimitGroups({ ...input, rates: full }).groups[0]).toMatchObject({ paid: 479, complete: true });
    const without = rateTable([{ currency: 'USD', points: [{ date: '2026-03-02', rate: '100' }, { date: '2026-05-09', rate: '4' }] }]);
    const incomplete = retirementLimitGroups({ ...input, rates: without }).groups[0];
    expect(incomplete.complete).toBe(false);
    expect([limitState(incomplete, false), usagePercent(incomplete, false)]).toEqual(['unknown', null]);
  });

  it.each([
    ['a zero limit', { limit: 0, paid: 0, remaining: 0, excess: 0 }, 'used', 100],
    ['half used', { limit: 1000, paid: 500, remaining: 500, excess: 0 }, 'remaining', 50],
    ['exceeded', { limit: 1000, paid: 1500, remaining: 0, excess: 500 }, 'excess', 100],
    ['no limit', { limit: null, paid: 5, remaining: null, excess: null }, 'unknown', null],
  ])('%s', (_label, numbers, state, percent) => {
    const group = { complete: true, ...numbers } as unknown as ContributionStatus;
    expect([limitState(group, false), usagePercent(group, false)]).toEqual([state, percent]);
    expect([limitState(group, true), usagePercent(group, true)]).toEqual(['unknown', null]);
  });

  it('takes the year and month in the zone; the tile shows from October only', () => {
    const newYearInWarsaw = new Date('2025-12-31T23:30:00Z');
    expect(limitPeriod(ZONE, null, newYearInWarsaw)).toEqual({ year: 2026, month: 1 });
    expect(limitPeriod('UTC', null, newYearInWarsaw)).toEqual({ year: 2025, month: 12 });
    expect(limitPeriod(ZONE, 2020, newYearInWarsaw)).toEqual({ year: 2020, month: 1 });
    const lastOfSeptember = new Date('2026-09-30T22:30:00Z');
    expect(limitsTileVisible([{}], limitPeriod(ZONE, null, lastOfSeptember).month)).toBe(true);
    expect(limitsTileVisible([{}], limitPeriod('UTC', null, lastOfSeptember).month)).toBe(false);
    expect(limitsTileVisible([], 11)).toBe(false);
  });

  it('offers "Self-employed" from 2021 only, and the inherited variant follows the year', () => {
    expect(yearVariantChoices(2020)).toEqual(['INHERIT', 'DEFAULT']);
    expect(yearVariantChoices(2021)).toEqual(['INHERIT', 'DEFAULT', 'BUSINESS']);
    expect([inheritedVariant('BUSINESS', 2020), inheritedVariant('BUSINESS', 2021)]).toEqual(['DEFAULT', 'BUSINESS']);
  });

  it.each([
    ['Anna Maria Nowak', 'AN'],
    ['zoë', 'ZO'],
    ['  ', '?'],
    [null, '?'],
  ])('initials of %j are %s', (name, initials) => {
    expect(ownerInitials(name)).toBe(initials);
  });
});
