import { describe, expect, it } from 'vitest';
import { projectFire } from '../fire/engine';
import { fireDraftOf, firePlanDefinition } from '../fire/planView';
import { FIRE_SCENARIO_CATALOGUE } from '../fire/scenarios';
import { FIXTURE_PLAN, toolsFixture } from './toolsFixture';

/** A plan that never reaches FIRE within its 40 years (March 2026 to February 2066). */
const NEVER = { ...FIXTURE_PLAN, desiredMonthlySpending: '60000' };

describe('get_fire_plan and get_fire_resilience', () => {
  it('gives the FIRE date the FIRE page computes from the same workspace', async () => {
    const f = await toolsFixture();
    const plan = await f.data('get_fire_plan');
    const [summary, accounts, stored, properties, netWorth] = await Promise.all(
      ['/dashboard/summary?eod=true', '/accounts', '/fire-plan?eod=true', '/properties', '/net-worth?eod=true'].map((path) => f.vault.call('GET', path)),
    );
    const page = firePlanDefinition({ summary, accounts, plan: stored, properties, netWorth }, fireDraftOf(stored, [], 'Additional inflow', '2026-03-10'), '2026-03-10');
    expect(plan.result.fireDate).toBe(projectFire(page.input).fireDate?.slice(0, 7));
    expect(plan.result).toMatchObject({ forecastStartDate: '2026-03-09', fireDate: '2054-10', monthsUntilFire: 343, fireReachedWithinForecast: true, fireCapitalNow: 590000 });
    expect(plan).toMatchObject({
      planSaved: true,
      baseCurrency: 'PLN',
      assumptions: { expectedAnnualReturnPercent: 6, annualInflationPercent: 2.5, safeWithdrawalRatePercent: 4, desiredMonthlySpending: 10000, projectionEndMonth: '2066-02' },
      contributionPhases: [{ fromMonth: '2026-03', toMonth: '2045-12', monthlyAmount: '4000' }],
      dataQuality: { status: 'READY', issues: [] },
    });

    const never = await toolsFixture({ plan: NEVER });
    expect((await never.data('get_fire_plan')).result).toMatchObject({ fireDate: null, monthsUntilFire: null, capitalAtFire: null, fireReachedWithinForecast: false });

    expect(await f.data('get_fire_resilience')).toEqual({
      status: 'NOT_SAVED',
      available: false,
      note: 'Private Vault does not save FIRE resilience analyses, so there is no result to read. The user can run the analysis in the Brannoway app: FIRE → Plan → Resilience.',
    });
  });
});

describe('get_fire_timeline', () => {
  it('pages a 40-year forecast that never reaches FIRE by years and by months', async () => {
    const f = await toolsFixture({ plan: NEVER });
    const years = await f.data('get_fire_timeline');
    expect(years).toMatchObject({ granularity: 'YEARS', forecastStartMonth: '2026-03', fireDate: null, nextFromMonth: '2056-03' });
    expect(years.rows).toHaveLength(30);
    expect(years.rows.slice(0, 3).map((r: { month: string }) => r.month)).toEqual(['2026-03', '2027-03', '2028-03']);
    expect(years.note).toBe(
      'Forecast for the current plan, not actual balances. "Today" values are in today\'s purchasing power. Cumulative contributions include contributions made so far.',
    );
    // The next page holds the ten remaining years and the last month.
    const rest = await f.data('get_fire_timeline', { fromMonth: years.nextFromMonth });
    expect(rest.rows.map((r: { month: string }) => r.month)).toEqual([...Array.from({ length: 10 }, (_, i) => `${2056 + i}-03`), '2066-02']);
    expect(rest.nextFromMonth).toBeNull();

    const months = await f.data('get_fire_timeline', { granularity: 'MONTHS', fromMonth: '2030-13' });
    expect(months.rows).toHaveLength(36);
    expect(months.rows[0].month).toBe('2026-03');
    expect(months.nextFromMonth).toBe('2029-03');
    const bounded = await f.data('get_fire_timeline', { granularity: 'MONTHS', fromMonth: ' 2030-01 ', toMonth: '2030-03' });
    expect(bounded.rows.map((r: { month: string }) => r.month)).toEqual(['2030-01', '2030-02', '2030-03']);
    expect(bounded.nextFromMonth).toBeNull();
    const row = bounded.rows[0];
    expect(row.fireCapitalToday).toBeLessThan(row.fireCapital);
    expect(row).toMatchObject({ isFireMonth: false, otherMonthlyIncome: expect.any(Number), monthlyIncomeNet: expect.any(Number) });
  });

  it('keeps the FIRE month among the yearly rows', async () => {
    const f = await toolsFixture();
    const rows = (await f.data('get_fire_timeline', { fromMonth: '2053-01', toMonth: '2056-12' })).rows;
    expect(rows.map((r: { month: string; isFireMonth: boolean }) => [r.month, r.isFireMonth])).toEqual([
      ['2053-03', false], ['2054-03', false], ['2054-10', true], ['2055-03', false], ['2056-03', false],
    ]);
  });
});

describe('get_fire_date_history', () => {
  it.each([
    [1, 2],
    [100, 36],
    ['6', 12],
    [6.5, 12],
    [null, 12],
    [5, 5],
  ])('months %o gives %i rows', async (months, count) => {
    const f = await toolsFixture({ history: true });
    const answer = await f.data('get_fire_date_history', { months });
    expect(answer.rows).toHaveLength(count);
    // 38 past month-ends (January 2023 to February 2026) and the current forecast.
    expect(answer.availableHistoryMonths).toBe(39);
  });

  it('recalculates the plan with each month-end capital, newest first', async () => {
    const f = await toolsFixture({ history: true });
    const { rows, method } = await f.data('get_fire_date_history', { months: 36 });
    expect(method).toMatch(/^Each row recalculates the current FIRE plan with the FIRE capital at that month-end\./);
    expect(rows[0]).toMatchObject({ balanceMonth: '2026-03', balanceDate: '2026-03-09', valuationQuality: 'CURRENT', capital: 590000, fireDate: '2054-10', monthsUntilFire: 343 });
    // June 2025: 30 deposits of 5,000; the lake house is valued only from 2026.
    expect(rows.find((r: { balanceMonth: string }) => r.balanceMonth === '2025-06')).toMatchObject({ balanceDate: '2025-06-30', valuationQuality: 'COMPLETE', capital: 150000 });
    const month = (date: string | null) => (date === null ? null : Number(date.slice(0, 4)) * 12 + Number(date.slice(5, 7)));
    const oldestWithDate = [...rows].reverse().find((r: { fireDate: string | null }) => r.fireDate !== null);
    rows.forEach((row: any, i: number) => {
      const older = rows[i + 1];
      expect(row.changeFromPreviousMonths).toBe(older && row.fireDate !== null && older.fireDate !== null ? month(row.fireDate)! - month(older.fireDate)! : null);
      expect(row.changeFromStartMonths).toBe(row.fireDate === null ? null : month(row.fireDate)! - month(oldestWithDate.fireDate)!);
      if (row.fireDate !== null) expect(row.monthsUntilFire).toBe(month(row.fireDate)! - month(row.balanceMonth)! - (i === 0 ? 0 : 1));
    });
    // More capital a month earlier brings FIRE no later under the same plan.
    const june = rows.find((r: { balanceMonth: string }) => r.balanceMonth === '2025-06');
    const may = rows.find((r: { balanceMonth: string }) => r.balanceMonth === '2025-05');
    expect(month(june.fireDate)!).toBeLessThanOrEqual(month(may.fireDate)! + 1);
  });
});

describe('get_life_on_fire', () => {
  it.each([
    [null, '2054-10'],
    ['2030-01', '2054-10'],
    ['2060-05', '2060-05'],
    ['2099-01', '2066-02'],
    ['2060-13', '2054-10'],
  ])('withdrawalStartMonth %o starts at %s', async (chosen, start) => {
    const f = await toolsFixture();
    const life = await f.data('get_life_on_fire', { withdrawalStartMonth: chosen });
    expect(life).toMatchObject({ available: true, fireMonth: '2054-10', withdrawalStartMonth: start, withdrawalTargetMode: 'NET' });
    const months = (2066 * 12 + 2) - (Number(start.slice(0, 4)) * 12 + Number(start.slice(5, 7))) + 1;
    expect(life.summary.months).toBe(months);
    expect(life.rows[0].month).toBe(start);
    expect(life.rows.at(-1).month).toBe('2066-02');
    expect(life.rows.length).toBe(Math.min(39, Math.floor((months - 1) / 12) + 1 + ((months - 1) % 12 === 0 ? 0 : 1)));
  });

  it('has nothing to show when the plan never reaches FIRE', async () => {
    const f = await toolsFixture({ plan: NEVER });
    expect(await f.data('get_life_on_fire')).toEqual({
      available: false,
      note: 'The plan does not reach FIRE within the forecast horizon, so there is no life-on-FIRE projection.',
    });
  });
});

describe('get_fire_scenarios', () => {
  it('says so when no scenarios are saved', async () => {
    const f = await toolsFixture();
    expect(await f.data('get_fire_scenarios')).toEqual({
      planFireDate: '2054-10',
      scenariosConfigured: false,
      note: 'No FIRE scenarios are saved in this workspace.',
      scenarios: [],
      dataQuality: { status: 'READY', issues: [] },
    });
  });

  it('evaluates the saved scenarios in their order and flags a composite with a missing part', async () => {
    const settings = {
      hiddenDefaultScenarioIds: ['higher-contributions', 'lower-contributions', 'lower-return', 'lower-inflation', 'higher-inflation', 'extended-contributions',
        'shorter-contributions', 'additional-contributions', 'contribution-pause'],
      returnIncreasePoints: 2,
      propertySales: [{ id: 's1', propertyId: 'flat', saleMonth: '2030-01', netProceedsOverride: 300000 }],
      customIncomeScenarios: [{ id: 'spend', label: 'Spend less', requiredMonthlyIncome: 8000, scenarioType: 'custom-income' }],
      compositeScenarios: [{ id: 'mix', label: 'Mix', scenarioIds: ['custom-scenario-gone', 'higher-return'] }],
      scenarioOrder: ['property-sale', 'composite-mix'],
      scenarioLabels: { 'property-sale': 'Sell the flat' },
    };
    const f = await toolsFixture({ plan: { ...FIXTURE_PLAN, scenarioSettings: settings } });
    const answer = await f.data('get_fire_scenarios');
    expect(answer.scenariosConfigured).toBe(true);
    const byLabel = new Map(answer.scenarios.map((s: { label: string }) => [s.label, s]));
    expect(answer.scenarios.map((s: { label: string }) => s.label)).toEqual(['Sell the flat', 'Mix', 'Spend less']);
    expect(byLabel.get('Mix')).toEqual({
      label: 'Mix', combined: true, assumptions: ['Better return: return +2 pp'], fireDate: null, monthsDifference: null, issue: 'configuration', createdByAi: false,
    });
    expect(byLabel.get('Sell the flat')).toMatchObject({ assumptions: ['Sell the flat: sell Riverside flat in 2030-01 for 300000 PLN'], issue: null });
    expect(byLabel.get('Spend less')).toMatchObject({ assumptions: ["Spend less: monthly spending 8000 PLN in today's money"], issue: null });
    // Selling early and spending less both bring FIRE forward.
    for (const label of ['Sell the flat', 'Spend less']) expect((byLabel.get(label) as { monthsDifference: number }).monthsDifference).toBeLessThan(0);
  });

  it('lists a sale scenario whose property can no longer be sold as unavailable, with its reference', async () => {
    const ai = { kind: 'ai', source: 'local-mcp', client: 'Helper', at: '2026-03-01T00:00:00.000Z' };
    const sale = (id: string, propertyId: string) => ({
      id, label: `Sell ${propertyId}`, requiredMonthlyIncome: 10000, scenarioType: 'property-sale', createdBy: ai,
      propertySales: [{ id: `s-${id}`, propertyId, saleMonth: '2030-01', netProceedsOverride: null }],
    });
    // The demolished property no longer exists; the lake house is counted in FIRE capital.
    const settings = { hiddenDefaultScenarioIds: [...FIRE_SCENARIO_CATALOGUE], customIncomeScenarios: [sale('gone', 'demolished'), sale('lake', 'lake'), sale('flat', 'flat')] };
    const f = await toolsFixture({ plan: { ...FIXTURE_PLAN, scenarioSettings: settings } });
    const { scenarios } = await f.data('get_fire_scenarios');
    expect(scenarios.map((s: Record<string, unknown>) => [s.aiScenarioRef, s.issue])).toEqual([
      ['custom-scenario-gone', 'configuration'],
      ['custom-scenario-lake', 'configuration'],
      ['custom-scenario-flat', null],
    ]);
    expect(scenarios[0]).toMatchObject({ fireDate: null, monthsDifference: null, createdByAi: true, createdWith: 'Helper' });
  });
});
