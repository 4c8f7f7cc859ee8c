import { describe, expect, it } from 'vitest';
import { routeContributions } from './index';

describe('contribution routing', () => {
  it('routing off: each month is its planned amount in cents', () => {
    const { months } = routeContributions({ startDate: '2026-01-15', plannedMonthlyContributionsToday: [100.004, -5, 7.125] });
    expect(months.map((m) => [m.totalContribution, m.allocations.length, m.limitQuality])).toEqual([
      [100, 0, 'NOT_APPLICABLE'], [0, 0, 'NOT_APPLICABLE'], [7.13, 0, 'NOT_APPLICABLE'],
    ]);
  });

  it('fills the IKE limit across a year boundary, then uses the estimate of the next year', () => {
    // 2026 limit 28260, 20000 already paid this year. Planned 10000 a month from November 2026:
    // Nov: IKE gets 28260 − 20000 = 8260, the broker 1740. Dec: the limit is used, the broker gets all.
    // Jan 2027: no 2027 rule, estimate = cents(28260 × 1.03) = 29107.8, IKE takes the whole 10000.
    const { months, years } = routeContributions({
      startDate: '2026-11-15',
      plannedMonthlyContributionsToday: [10000, 10000, 10000],
      annualInflationPercent: 3,
      settings: {
        enabled: true,
        entries: [{ accountId: 'ike', accountType: 'IKE', mode: 'STATUTORY_LIMIT', ownerKey: 'Anna' }],
        standardAccountIds: ['broker'],
      },
      limitRules: [{ accountType: 'IKE', variant: 'DEFAULT', year: 2026, amount: 28260 }],
      yearToDateContributions: { ike: 20000 },
    });
    const split = months.map((m) => m.allocations.map((a) => [a.accountId, a.amount]));
    expect(split).toEqual([[['ike', 8260], ['broker', 1740]], [['broker', 10000]], [['ike', 10000]]]);
    expect(months.map((m) => m.limitQuality)).toEqual(['PUBLISHED', 'PUBLISHED', 'ESTIMATE']);
    expect(months.map((m) => m.date)).toEqual(['2026-11-30', '2026-12-31', '2027-01-31']);
    const ike2026 = years[0].accountLimits.find((l) => l.accountId === 'ike');
    expect(ike2026).toMatchObject({ limitKind: 'STATUTORY', limit: 28260, usedBeforeProjection: 20000, used: 28260, remaining: 0, quality: 'PUBLISHED' });
    const ike2027 = years[1].accountLimits.find((l) => l.accountId === 'ike');
    expect(ike2027).toMatchObject({ limit: 29107.8, usedBeforeProjection: 0, used: 10000, remaining: 19107.8, quality: 'ESTIMATE' });
  });

  it('shares one limit between two IKE accounts of the same owner, not between owners', () => {
    const route = (ownerB: string) => routeContributions({
      startDate: '2026-01-01',
      plannedMonthlyContributionsToday: [30000],
      settings: {
        enabled: true,
        entries: [
          { accountId: 'a', accountType: 'IKE', mode: 'STATUTORY_LIMIT', ownerKey: 'Ola' },
          { accountId: 'b', accountType: 'IKE', mode: 'STATUTORY_LIMIT', ownerKey: ownerB },
        ],
      },
      limitRules: [{ accountType: 'IKE', variant: 'DEFAULT', year: 2026, amount: 20000 }],
    }).months[0];
    expect(route(' OLA ').allocations.map((a) => [a.accountId, a.amount])).toEqual([['a', 20000]]);
    expect(route(' OLA ').unallocatedContribution).toBe(10000);
    expect(route('Piotr').allocations.map((a) => [a.accountId, a.amount])).toEqual([['a', 20000], ['b', 10000]]);
  });

  it('books the PPK parts: employee, employer and one state subsidy per year', () => {
    // Salary 10000, employee 2 %, employer 1.5 %, no inflation.
    // Nov: 1000 planned → employee 200, employer 150. Dec: 100 planned → employee 100 and
    // employer 150 × 100 / 200 = 75; December is the year's last month: state 240.
    // Jan 2027 is the projection's last month: employee 200, employer 150, state 240 again.
    const { months } = routeContributions({
      startDate: '2026-11-01',
      plannedMonthlyContributionsToday: [1000, 100, 1000],
      settings: {
        enabled: true,
        entries: [{
          accountId: 'ppk', accountType: 'PPK', mode: 'PPK_PAYROLL', grossMonthlyIncomeToday: 10000,
          ppkEmployeePercent: 2, ppkEmployerPercent: 1.5, ppkAnnualStateSubsidyToday: 240,
        }],
      },
    });
    expect(months.map((m) => m.allocations.map((a) => [a.source, a.amount]))).toEqual([
      [['PLANNED', 200], ['EMPLOYER', 150]],
      [['PLANNED', 100], ['EMPLOYER', 75], ['STATE', 240]],
      [['PLANNED', 200], ['EMPLOYER', 150], ['STATE', 240]],
    ]);
    expect(months.map((m) => [m.totalContribution, m.employerContribution, m.stateContribution, m.unallocatedContribution]))
      .toEqual([[350, 150, 0, 800], [415, 75, 240, 0], [590, 150, 240, 800]]);
  });

  it('splits the rest over weighted standard accounts', () => {
    const { months } = routeContributions({
      startDate: '2026-01-01', plannedMonthlyContributionsToday: [1000],
      settings: { enabled: true, entries: [], standardAccountIds: ['x', 'y', 'x'], standardAccountAllocations: [{ accountId: 'x', weight: 0.7 }, { accountId: 'y', weight: 0.3 }] },
    });
    expect(months[0].allocations.map((a) => [a.accountId, a.accountType, a.amount])).toEqual([['x', 'STANDARD', 700], ['y', 'STANDARD', 300]]);
    expect(months[0].unallocatedContribution).toBe(0);
  });
});
