import { describe, expect, it } from 'vitest';
import {
  buildProjectionSnapshot, canonicalJson, fireFundingSummary, projectFire, projectionInputHash,
  projectionSemanticHash, roundCents,
} from './index';
import { fnv1a32, FNV_SECOND_OFFSET } from './canonical';
import type { FireProjectionInput } from './types';

describe('roundCents', () => {
  it.each([
    // 1.005 is stored as 1.00499999999999989…; + 2^-52 gives 1.00500000000000011…,
    // × 100 = 100.50000000000001, round → 101 → 1.01.
    [1.005, 1.01],
    // 2.675 is stored as 2.67499999999999982…; 2^-52 is half its spacing (2^-51) and the
    // tie rounds back to the same double; × 100 rounds to exactly 267.5, whose half goes up → 2.68.
    [2.675, 2.68],
    // -0.125 + 2^-52 = -0.12499999999999978; × 100 = -12.49999999999998 → -12 → -0.12.
    [-0.125, -0.12],
  ])('roundCents(%s) = %s', (x, expected) => {
    expect(roundCents(x)).toBe(expected);
  });
});

describe('canonical JSON and hashes', () => {
  it('sorts keys, drops absent members and keeps array order', () => {
    expect(canonicalJson({ b: 1, a: [2, { d: null, c: 'x' }], u: undefined })).toBe('{"a":[2,{"c":"x","d":null}],"b":1}');
  });

  it('hashes with two FNV-1a runs over UTF-16 units', () => {
    // Published FNV-1a test vector: "a" → e40c292c.
    expect(fnv1a32('a').toString(16)).toBe('e40c292c');
    // Offset 0x9e3779b9: h = 0x9e3779b9 ^ 0x61 = 0x9e3779d8; × 16777619 = × (2^24 + 403) mod 2^32:
    // (h << 24) mod 2^32 = 0xd8000000, h × 403 mod 2^32 = 1069737627400 − 249 × 2^32 = 290770696 = 0x1154cf08,
    // sum 0xe954cf08.
    expect(fnv1a32('a', FNV_SECOND_OFFSET).toString(16)).toBe('e954cf08');
    const input = { startDate: '2026-01-15', currentValue: 1 };
    const text = 'fire-projection-v5:{"currentValue":1,"startDate":"2026-01-15"}';
    expect(projectionInputHash(input)).toBe(fnv1a32(text).toString(16).padStart(8, '0') + fnv1a32(text, FNV_SECOND_OFFSET).toString(16).padStart(8, '0'));
  });

  it('does not depend on key order; the semantic hash ignores the facts revision', () => {
    const a = { startDate: '2026-01-15', factsRevision: 'r1', months: 12, nested: { x: 1, y: 2 } };
    const b = { nested: { y: 2, x: 1 }, months: 12, factsRevision: 'r1', startDate: '2026-01-15', extra: undefined };
    const c = { ...a, factsRevision: 'r2' };
    expect(projectionInputHash(a)).toBe(projectionInputHash(b));
    expect(projectionInputHash(a)).not.toBe(projectionInputHash(c));
    expect(projectionSemanticHash(a)).toBe(projectionSemanticHash(c));
    expect(projectionInputHash(a)).toMatch(/^[0-9a-f]{16}$/);
  });

  it('refuses non-finite numbers and functions', () => {
    expect(() => projectionInputHash({ currentValue: Infinity })).toThrow('FIRE projection input contains a non-finite number.');
    expect(() => canonicalJson({ f: () => 1 })).toThrow('FIRE projection input must be serializable.');
    expect(() => canonicalJson([1n])).toThrow('FIRE projection input must be serializable.');
  });
});

// No accounts: the capital sits in "__FIRE_OTHER_ASSETS__" (type OTHER: tax 0, so net = gross).
// Return and inflation 0, withdrawal rate 4 %: the safe withdrawal of a month is V × 4 / 1200 = V / 300.
const handPlan: FireProjectionInput = {
  startDate: '2026-01-15',
  currentValue: 120000,
  contributionPhases: [{ fromMonth: '2026-01', toMonth: '2030-12', monthlyAmount: 1000 }],
  annualReturnPercent: 0,
  annualInflationPercent: 0,
  withdrawalRatePercent: 4,
  monthlySpendingToday: 500,
  months: 120,
};

describe('projection', () => {
  it('finds the FIRE month and date of a hand-computed plan', () => {
    // V after month k = 120000 + 1000 × (k + 1) while contributions run (k ≤ 59).
    // Income V / 300 ≥ need 500 ⇔ V ≥ 150000 ⇔ k ≥ 29; rows 29 … 40 all qualify, so FIRE is month 29:
    // 2026-01 + 29 months = 2028-06, dated at its last day.
    const result = projectFire(handPlan);
    expect(result.rows).toHaveLength(120);
    expect(result.rows[28].value).toBe(149000);
    expect(result.rows[29].value).toBe(150000);
    expect(result.rows[29].monthlyIncome).toBe(500);
    expect(result.fireMonthIndex).toBe(29);
    expect(result.fireDate).toBe('2028-06-30');
    expect(result.rows[0].date).toBe('2026-01-31');
    expect(result.rows[1].date).toBe('2026-02-28');
    expect(result.rows[29].contributions).toBe(30000);
  });

  it('computes the funding summary of the snapshot', () => {
    // Target = 500 × 12 / 0.04 = 150000; funding = 120000 / 150000 = 80 %.
    // Month 0: need 500 (inflation factor 1), income = 121000 / 300 = 403.33…, coverage 80.66… %.
    const summary = fireFundingSummary(buildProjectionSnapshot(handPlan));
    expect(summary.simpleCapitalTarget).toBe(150000);
    expect(summary.capitalFundingPercent).toBeCloseTo(80, 12);
    expect(summary.spendingNeed).toBe(500);
    expect(summary.spendableIncome).toBeCloseTo(121000 / 300, 9);
    expect(summary.spendingCoveragePercent).toBeCloseTo(121000 / 300 / 5, 9);
  });

  it('builds a snapshot over the canonical input with both hashes', () => {
    const snapshot = buildProjectionSnapshot({ ...handPlan, factsRevision: 'x' }, [], { detail: 'SUMMARY', stopAfterFireDate: true });
    expect(snapshot.modelVersion).toBe('fire-projection-v5');
    expect(snapshot.projectionDetail).toBe('SUMMARY');
    expect(snapshot.inputHash).toBe(projectionInputHash(handPlan.startDate ? { ...handPlan, factsRevision: 'x' } : handPlan));
    expect(snapshot.semanticHash).toBe(projectionSemanticHash(handPlan));
    expect(Object.keys(snapshot.input)).toEqual([...Object.keys(snapshot.input)].sort());
    // Early stop: twelve qualifying rows from month 29 end the run at 29 + 12 rows.
    expect(snapshot.result.rows).toHaveLength(41);
    expect(snapshot.result.fireMonthIndex).toBe(29);
    expect(snapshot.result.rows[0].accountBalances).toEqual([]);
  });

  it('applies horizon limits, duration factors and pauses', () => {
    const base: FireProjectionInput = { startDate: '2026-01-10', currentValue: 0, months: 48, contributionPhases: [{ fromMonth: '2026-01', toMonth: '2027-12', monthlyAmount: 100 }] };
    expect(projectFire({ ...base, months: 0 }).rows).toHaveLength(1);
    expect(projectFire({ ...base, months: 5000 }, { detail: 'SUMMARY' }).rows).toHaveLength(1800);
    const contributed = (input: FireProjectionInput): number => projectFire(input, { detail: 'SUMMARY' }).rows.at(-1)!.contributions;
    expect(contributed(base)).toBe(2400);
    expect(contributed({ ...base, contributionDurationMultiplier: 0.5 })).toBe(1200);
    expect(contributed({ ...base, contributionDurationMultiplier: 1.5 })).toBe(3600);
    const paused = projectFire({
      ...base, contributionPauses: [{ startMonthIndex: 2, durationMonths: 3 }],
      additionalContributions: [{ startMonthIndex: 0, durationMonths: 6, monthlyAmount: 50 }],
    }, { detail: 'SUMMARY' });
    // Months 0, 1 and 5 pay 150; months 2 … 4 pay nothing.
    expect(paused.rows.slice(0, 6).map((row) => row.contributions)).toEqual([150, 300, 300, 300, 300, 450]);
  });

  it('lets an income stream alone reach FIRE only with twelve months in the horizon', () => {
    const input: FireProjectionInput = {
      startDate: '2026-03-01', currentValue: 0, monthlySpendingToday: 1000, months: 24,
      recurringIncomeStreams: [{ startMonth: '2026-03', monthlyAmountToday: 1000 }],
    };
    expect(projectFire(input).fireMonthIndex).toBe(0);
    expect(projectFire({ ...input, months: 11 }).fireMonthIndex).toBeNull();
    expect(projectFire({ startDate: '2026-03-01', currentValue: 0, months: 24 }).fireMonthIndex).toBe(0);
    expect(projectFire({ startDate: '2026-03-01', currentValue: 0, monthlySpendingToday: 1, months: 24 }).fireMonthIndex).toBeNull();
  });

  it('bridges to a lifelong pension with capital when allowed', () => {
    // Need 1000 a month, a lifelong pension of 1000 from month 12, return and inflation 0.
    // Window rule: income reaches the need only from month 12. Bridge at month a: the capital of
    // row a pays 1000 for each month a+1 … 11 and must never go below zero; rows 12 … 23 then pass
    // with the pension. 12000 covers months 1 … 11 from month 0; 10000 covers months 2 … 11 from month 1.
    const plan = (value: number, bridge: boolean): FireProjectionInput => ({
      startDate: '2026-01-15', currentValue: value, monthlySpendingToday: 1000, months: 36, allowRetirementIncomeBridge: bridge,
      recurringIncomeStreams: [{ startMonth: '2027-01', monthlyAmountToday: 1000 }],
    });
    expect(projectFire(plan(12000, false)).fireMonthIndex).toBe(12);
    expect(projectFire(plan(12000, true)).fireMonthIndex).toBe(0);
    expect(projectFire(plan(10000, true)).fireMonthIndex).toBe(1);
    expect(projectFire({ ...plan(12000, true), months: 23 }).fireMonthIndex).toBeNull();
  });

  it('keeps an OIPE fee on contributions and scales the book to the current value', () => {
    const r = 0.01;
    const annual = (Math.pow(1 + r, 12) - 1) * 100;
    const result = projectFire({
      startDate: '2026-01-01', currentValue: 1000, annualReturnPercent: annual, months: 2,
      contributionRouting: { enabled: true, entries: [{ accountId: 'o', accountType: 'OIPE', mode: 'FIXED_ANNUAL', annualAmountToday: 10000 }] },
      contributionPhases: [{ fromMonth: '2026-01', toMonth: '2026-01', monthlyAmount: 100 }],
      initialAccountBalances: [
        { accountId: 'o', accountType: 'OIPE', value: 1500, managementFeeAnnualPercent: 1.2, taxBasis: 1500 },
        { accountId: 's', accountType: 'STANDARD', value: 500, taxBasis: 500 },
      ],
    });
    // 2000 in accounts against a current value of 1000: both halved. The OIPE account gets 100 in
    // month 0 and grows by (1 + r) × (1 − 1.2 / 1200) = (1 + r) × 0.999.
    const oipe = result.rows[0].accountBalances.find((a) => a.accountId === 'o')!;
    expect(oipe.value).toBeCloseTo((750 + 100) * (1 + r) * 0.999, 9);
    expect(result.rows[0].accountBalances.find((a) => a.accountId === 's')!.value).toBeCloseTo(250 * (1 + r), 9);
    // The fee drag leaves V equal to the sum of the accounts.
    expect(result.rows[0].value).toBeCloseTo((750 + 100) * (1 + r) * 0.999 + 250 * (1 + r), 9);
  });

  it('books routed contributions into one lot per account, year and source', () => {
    const result = projectFire({
      startDate: '2026-11-15', currentValue: 1000, months: 3,
      contributionPhases: [{ fromMonth: '2026-11', toMonth: '2027-01', monthlyAmount: 100 }],
      contributionRouting: { enabled: true, entries: [{ accountId: 'ike', accountName: 'My IKE', accountType: 'IKE', mode: 'FIXED_ANNUAL', annualAmountToday: 1000 }] },
      initialAccountBalances: [{ accountId: 'ike', accountType: 'IKE', value: 1000, taxBasis: 900, contributionYears: [2020], contributionAmountsByYear: { 2020: 900 } }],
    });
    const ike = result.rows[2].accountBalances[0];
    expect(ike.taxLots?.map((lot) => [lot.id, lot.value, lot.costBasis, lot.acquiredAt])).toEqual([
      ['projection:ike:2026:PLANNED', 200, 200, '2026-01-01'],
      ['projection:ike:2027:PLANNED', 100, 100, '2027-01-01'],
    ]);
    expect(ike.contributionYears).toEqual([2020, 2026, 2027]);
    expect(ike.contributionAmountsByYear).toEqual({ 2020: 900, 2026: 200, 2027: 100 });
    expect(ike.taxBasis).toBe(1200);
    expect(ike.value).toBe(1300);
  });

  it('tops the book up with other assets only above half a cent', () => {
    const book = (value: number) => projectFire({
      startDate: '2026-01-01', currentValue: value, months: 1,
      initialAccountBalances: [{ accountId: 'a', accountType: 'STANDARD', value: 100, taxBasis: 100 }],
    }).rows[0].accountBalances.map((a) => a.accountId);
    expect(book(100.004)).toEqual(['a']);
    expect(book(100.006)).toEqual(['a', '__FIRE_OTHER_ASSETS__']);
  });

  it('never takes more than an account holds when a capital event leaves', () => {
    const result = projectFire({
      startDate: '2026-01-01', currentValue: 150, months: 2,
      capitalEvents: [{ monthIndex: 0, amount: -1000 }],
      initialAccountBalances: [
        { accountId: 'a', accountType: 'STANDARD', value: 100, taxBasis: 80, taxLots: [{ id: 'l', acquiredAt: '2020-01-01', value: 100, costBasis: 80 }] },
        { accountId: 'b', accountType: 'STANDARD', value: 50, taxBasis: 50 },
      ],
    });
    // q = min(1000, 150 + 0) = 150; 'a' would be asked 1000 × 100 / 150 but gives only its 100,
    // 'b' gives the remaining 50. Nothing goes below zero.
    const accounts = result.rows[0].accountBalances;
    expect(accounts.map((a) => a.value)).toEqual([0, 0]);
    expect(accounts[0].taxLots?.[0]).toMatchObject({ value: 0, costBasis: 0 });
    expect(accounts.every((a) => (a.taxBasis ?? 0) >= 0)).toBe(true);
    expect(result.rows[0].value).toBe(0);
    expect(result.rows[1].value).toBe(0);
  });

  it('fails clearly on a return or inflation of -100 % or a non-finite value', () => {
    expect(() => projectFire({ startDate: '2026-01-01', annualReturnPercent: -100 })).toThrow(/return above -100 %/);
    expect(() => projectFire({ startDate: '2026-01-01', annualInflationPercent: -150 })).toThrow(/inflation above -100 %/);
    expect(() => projectFire({ startDate: '2026-01-01', currentValue: 1e300, annualReturnPercent: 1e10, months: 600 }))
      .toThrow(/non-finite value in month \d+/);
    expect(() => projectFire({ startDate: 'soon' })).toThrow(/start date/);
  });
});
