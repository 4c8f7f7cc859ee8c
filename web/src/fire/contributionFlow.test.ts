import { describe, expect, it } from 'vitest';
import { contributionFlow } from './contributionFlow';
import { projectFire, type FireProjectionInput } from './engine';

const input = (phases: FireProjectionInput['contributionPhases']): FireProjectionInput => ({
  startDate: '2026-01-15', currentValue: 0, annualInflationPercent: 10, months: 36,
  contributionPhases: phases,
  contributionLimitRules: [{ year: 2026, accountType: 'IKE', variant: 'DEFAULT', amount: 5000 } as never],
  contributionRouting: {
    enabled: true, standardAccountIds: ['s'],
    entries: [{ accountId: 'ike', accountType: 'IKE', mode: 'STATUTORY_LIMIT', ownerKey: 'p1' }],
  },
});

describe('contributionFlow', () => {
  it('routes each year into the limited account first and the rest to the surplus account, with year-end balances', () => {
    const plan = input([{ fromMonth: '2026-01', toMonth: '2027-12', monthlyAmount: 1000 }]);
    const years = contributionFlow(plan, projectFire(plan, { detail: 'COMPACT' }).rows)!;
    expect(years.map((y) => y.year)).toEqual([2026, 2027]);
    const [first, second] = years;
    expect(first.planned).toBeCloseTo(12000, 6);
    expect(first.unassigned).toBe(0);
    expect(first.accounts.map((a) => [a.accountId, a.kind, a.limit, a.remaining, a.quality])).toEqual([
      ['ike', 'STATUTORY', 5000, 0, 'PUBLISHED'],
      ['s', 'SURPLUS', null, null, 'NOT_APPLICABLE'],
    ]);
    expect(first.accounts[0].used).toBe(5000);
    expect(first.accounts[0].yearEndBalance).toBeCloseTo(5000, 6);
    // The next year's limit is estimated from the plan's inflation.
    expect(second.accounts[0]).toMatchObject({ limit: 5500, quality: 'ESTIMATE' });
  });

  it('needs a schedule and routes at most 600 months', () => {
    expect(contributionFlow(input([]), [])).toBeNull();
    const long = { ...input([{ fromMonth: '2026-01', toMonth: '2099-12', monthlyAmount: 100 }]), initialAccountBalances: [{ accountId: 's', accountType: 'STANDARD', value: 0 }] };
    const years = contributionFlow(long, [])!;
    expect(years).toHaveLength(50);
    // The surplus account receives nothing while the limited account has room, and keeps its own type.
    expect(years[0].accounts[1]).toMatchObject({ accountId: 's', accountType: 'STANDARD', kind: 'SURPLUS', used: 0 });
    expect(years.at(-1)!.accounts[0].yearEndBalance).toBeNull();
  });
});
