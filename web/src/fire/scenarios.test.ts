import { describe, expect, it } from 'vitest';
import { buildFireDefinition, projectFire } from './engine';
import {
  compositeOptions, composeScenarioOptions, normalizeScenarioSettings, propertySaleEstimate, remainingLoanBalance, scenarioInput, scenarioJob,
  scenarioOptions, withoutIncludedPropertySales, type FireSaleProperty,
} from './scenarios';

const REF = '2026-12';

describe('composite merge', () => {
  it('adds multipliers and deltas relative to the base plan', () => {
    const settings = normalizeScenarioSettings({ returnDecreasePoints: 2 }, 'X', REF);
    const up = scenarioOptions('higher-contributions', settings, { referenceMonth: REF })!;
    const down = scenarioOptions('lower-contributions', settings, { referenceMonth: REF })!;
    expect(composeScenarioOptions([up, down])).toEqual({ options: { contributionMultiplier: 1 }, conflict: null });
    const better = scenarioOptions('higher-return', settings)!;
    const worse = scenarioOptions('lower-return', settings)!;
    expect(composeScenarioOptions([better, worse]).options).toEqual({ returnDelta: -1 });
  });

  it('reports conflicting incomes and sales, and keeps one agreeing income', () => {
    expect(composeScenarioOptions([{ requiredMonthlyIncome: 5000 }, { requiredMonthlyIncome: 6000 }]).conflict).toBe('income');
    expect(composeScenarioOptions([{ requiredMonthlyIncome: 5000 }, { requiredMonthlyIncome: 5000 }, { returnDelta: 1 }]))
      .toEqual({ options: { requiredMonthlyIncome: 5000, returnDelta: 1 }, conflict: null });
    const sale = { propertyId: 'p', monthIndex: 12, netProceeds: 100 };
    expect(composeScenarioOptions([{ sales: [sale] }, { sales: [{ ...sale, monthIndex: 13 }] }]).conflict).toBe('sale');
    expect(composeScenarioOptions([{ sales: [sale] }, { sales: [sale] }]).options.sales).toEqual([sale]);
    expect(composeScenarioOptions([{ contributionPause: { startMonthIndex: 0, durationMonths: 3 } }, { contributionPauses: [{ startMonthIndex: 9, durationMonths: 1 }] }])
      .options.contributionPauses).toHaveLength(2);
  });

  it('a composite of two different incomes, an empty one and one with a vanished member are not calculated', () => {
    const settings = normalizeScenarioSettings({
      customIncomeScenarios: [{ id: 'a', requiredMonthlyIncome: 5000 }, { id: 'b', requiredMonthlyIncome: 7000 }],
      compositeScenarios: [
        { id: 'c1', label: 'Incomes', scenarioIds: ['custom-scenario-a', 'custom-scenario-b'] },
        { id: 'c2', label: 'Off', scenarioIds: ['higher-return'], disabledScenarioIds: ['higher-return', 'not-a-member'] },
        { id: 'c3', label: 'Gone', scenarioIds: ['custom-scenario-zz'] },
        { id: 'c4', label: 'Sale', scenarioIds: ['property-sale'] },
      ],
    }, 'Expected FIRE withdrawal', REF);
    const block = (i: number) => compositeOptions(settings.compositeScenarios[i], settings, { referenceMonth: REF }).block;
    expect([block(0), block(1), block(2), block(3)]).toEqual(['income', 'no-members', 'missing-member', 'no-sale']);
    expect(settings.compositeScenarios[1].disabledScenarioIds).toEqual(['higher-return']);
  });
});

describe('remaining loan balance and sale estimate', () => {
  it.each([
    ['three payments at 12 %', { currentBalance: 10_000, monthlyPayment: 1000, annualInterestRatePercent: 12, months: 3 }, 7272.91],
    ['sale at maturity', { currentBalance: 10_000, monthlyPayment: 1000, annualInterestRatePercent: 12, months: 24, startDate: '2026-12-01', maturityDate: '2028-12-01' }, 0],
    ['sale after maturity', { currentBalance: 10_000, monthlyPayment: 10, annualInterestRatePercent: 5, months: 60, startDate: '2026-12-01', maturityDate: '2027-06-15' }, 0],
    ['paid off early', { currentBalance: 1500, monthlyPayment: 1000, annualInterestRatePercent: 0, months: 5 }, 0],
    ['negative inputs count as 0', { currentBalance: 500, monthlyPayment: -10, annualInterestRatePercent: -3, months: 4 }, 500],
  ])('%s', (_name, request, expected) => {
    expect(remainingLoanBalance(request)).toBe(expected);
  });

  it('grows the owned value and subtracts the debt left at the sale', () => {
    const property: FireSaleProperty = {
      id: 'flat', includeEquityInFire: false, currentValue: '800000', ownershipPercent: '50', annualValueChange: '10',
      financing: [
        { outstandingBalanceBase: '10000', monthlyPaymentBase: '1000', loanProfile: { annualInterestRate: '12', maturityDate: '2040-01-01' } },
        { outstandingBalanceBase: '3000', monthlyPrincipalBase: '100', monthlyPaymentBase: '999', loanProfile: { annualInterestRate: null } },
      ],
    };
    const estimate = propertySaleEstimate(property, 12, REF);
    expect(estimate.futureOwnedValue).toBeCloseTo(440_000, 6);
    // The first loan is paid off within the year; the second, without a rate, repays its principal only.
    expect(estimate.remainingDebt).toBe(1800);
    expect(estimate.netProceeds).toBeCloseTo(438_200, 6);
    expect(propertySaleEstimate({ id: 'x', ownedValueBase: 100, financing: [{ outstandingBalanceBase: 500, monthlyPaymentBase: 0 }] }, 0).netProceeds).toBe(0);
  });
});

describe('stored settings', () => {
  it('reads older single-sale and single-period forms and an extension above 100', () => {
    const settings = normalizeScenarioSettings({
      contributionExtensionPercent: 120,
      propertySalePropertyId: 'flat', propertySaleMonth: '2030-05', propertySaleNetProceeds: '250000',
      additionalContributionStartMonth: '2027-03', additionalContributionDurationMonths: 6, additionalContributionMonthlyAmount: '500',
    }, 'X', REF);
    expect(settings.contributionExtensionPercent).toBe(20);
    expect(settings.propertySales).toEqual([{ id: expect.any(String), propertyId: 'flat', saleMonth: '2030-05', netProceedsOverride: 250000 }]);
    expect(settings.additionalContributions).toEqual([{ id: expect.any(String), startMonth: '2027-03', durationMonths: 6, monthlyAmount: 500 }]);
  });

  it('falls back to the defaults and drops what cannot be read', () => {
    const fallback = normalizeScenarioSettings('nonsense', 'X', REF);
    expect(fallback).toMatchObject({ contributionIncreasePercent: 10, pauseStartMonth: REF, pauseDurationMonths: 12, propertySales: [] });
    expect(fallback.additionalContributions).toMatchObject([{ startMonth: REF, durationMonths: 12, monthlyAmount: 1000 }]);
    const settings = normalizeScenarioSettings({
      scenarioLabels: { 'higher-return': '  Bull  ', 'lower-return': '   ', x: 'y'.repeat(100) },
      customIncomeScenarios: [
        { id: 'ok', requiredMonthlyIncome: '6000', createdBy: { kind: 'ai', source: 'chat-with-a-long-source-name', client: '' } },
        { id: 'neg', requiredMonthlyIncome: -1 }, { id: 'nan', requiredMonthlyIncome: 'abc' }, { id: 'none' },
        { id: 'human', requiredMonthlyIncome: 0, createdBy: { kind: 'user', source: 'x' } },
        { id: 'add', requiredMonthlyIncome: 0, scenarioType: 'additional-contributions', scenarioValue: 300 },
      ],
      compositeScenarios: [{ label: 'no id', scenarioIds: ['higher-return'] }, { id: 'a', scenarioIds: ['lower-return'] }, { id: 'b', scenarioIds: ['lower-return', 'higher-return'] }],
    }, 'Expected FIRE withdrawal', REF);
    expect(settings.scenarioLabels).toEqual({ 'higher-return': 'Bull', x: 'y'.repeat(80) });
    expect(settings.customIncomeScenarios.map((c) => c.id)).toEqual(['ok', 'human', 'add']);
    expect(settings.customIncomeScenarios[0]).toMatchObject({ label: 'Expected FIRE withdrawal', scenarioType: 'custom-income', createdBy: { kind: 'ai', source: 'chat-with-a-long-sou', client: 'AI', at: '' } });
    expect(settings.customIncomeScenarios[1].createdBy).toBeUndefined();
    expect(settings.customIncomeScenarios[2].additionalContributions).toMatchObject([{ startMonth: REF, durationMonths: 12, monthlyAmount: 300 }]);
    // A scenario belongs to one composite: the first keeps it.
    expect(settings.compositeScenarios.map((c) => [c.id, c.scenarioIds])).toEqual([['a', ['lower-return']], ['b', ['higher-return']]]);
  });

  it('keeps the catalogue break within its 120-month control but evaluates a custom break as long as stored', () => {
    const settings = normalizeScenarioSettings({
      pauseDurationMonths: 240,
      customIncomeScenarios: [{ id: 'long', requiredMonthlyIncome: 0, scenarioType: 'contribution-pause', scenarioValue: 240, pauseStartMonth: '2027-06' }],
    }, 'X', REF);
    expect(scenarioOptions('contribution-pause', settings, { referenceMonth: REF })?.contributionPause).toEqual({ startMonthIndex: 0, durationMonths: 120 });
    expect(scenarioOptions('custom-scenario-long', settings, { referenceMonth: REF })?.contributionPause).toEqual({ startMonthIndex: 6, durationMonths: 240 });
  });

  it('removes the sales of a property whose equity became part of the FIRE capital', () => {
    const settings = normalizeScenarioSettings({ propertySales: [{ propertyId: 'flat', saleMonth: '2030-01' }, { propertyId: 'plot', saleMonth: '2030-01' }] }, 'X', REF);
    const next = withoutIncludedPropertySales(settings, [{ id: 'flat', includeEquityInFire: true }, { id: 'plot', includeEquityInFire: false }]);
    expect(next.propertySales.map((s) => s.propertyId)).toEqual(['plot']);
    // Only saleable properties resolve, each once.
    const options = scenarioOptions('property-sale', { ...settings, propertySales: [...settings.propertySales, { id: 's3', propertyId: 'plot', saleMonth: '2031-01', netProceedsOverride: 1 }] }, {
      referenceMonth: REF, properties: [{ id: 'flat', includeEquityInFire: true, currentValue: 1 }, { id: 'plot', includeEquityInFire: false, currentValue: 90_000 }],
    });
    expect(options?.sales).toEqual([{ propertyId: 'plot', monthIndex: 37, netProceeds: 90_000 }]);
  });
});

describe('scenario input', () => {
  const definition = buildFireDefinition({
    startDate: '2026-12-31', currentValue: 400_000, phases: [{ fromMonth: '2027-01', toMonth: '2036-12', monthlyAmount: 4000 }],
    annualReturn: '6', annualInflation: '3', withdrawalRate: '4', monthlySpending: '8000', monthlySpendingBaseDate: '2026-12-31',
    projectionEndMonth: '2080-12',
    properties: [{ id: 'flat', includeEquityInFire: false, useMode: 'INVESTMENT', monthlyNetRent: '2000', currentValue: '500000' }],
  });
  const base = definition.input;
  const properties = [{ id: 'flat', includeEquityInFire: false, useMode: 'INVESTMENT', monthlyNetRent: '2000', currentValue: '500000' }];

  it('applies the options and adds sale proceeds so that they arrive whole after the month’s growth', () => {
    const input = scenarioInput(base, { returnDelta: 1, requiredMonthlyIncome: 9000, sales: [{ propertyId: 'flat', monthIndex: 24, netProceeds: 300_000 }] }, { properties })!;
    expect(input.annualReturnPercent).toBe(7);
    expect(input.monthlySpendingToday).toBe(9000);
    const rho = Math.pow(1.07, 1 / 12) - 1;
    expect(input.capitalEvents).toEqual([{ monthIndex: 24, amount: 300_000 / (1 + rho) }]);
    // The rent of the sold flat stops in the sale month.
    expect(base.externalIncomeByMonth![24]).toBeGreaterThan(0);
    expect(input.externalIncomeByMonth![23]).toBeCloseTo(base.externalIncomeByMonth![23], 6);
    expect(input.externalIncomeByMonth![24]).toBe(0);
    expect(scenarioInput(null, {})).toBeNull();
    const earlier = projectFire(input, { detail: 'SUMMARY' }).fireMonthIndex!;
    expect(earlier).toBeLessThan(projectFire(base, { detail: 'SUMMARY' }).fireMonthIndex!);
  });

  it('a label change leaves every input hash as it was', () => {
    const stored = {
      customIncomeScenarios: [{ id: 'c', label: 'Mine', requiredMonthlyIncome: 7000 }],
      compositeScenarios: [{ id: 'g', label: 'Group', scenarioIds: ['higher-return', 'contribution-pause'] }],
    };
    const relabelled = { ...stored, scenarioLabels: { 'higher-return': 'Bull market' },
      customIncomeScenarios: [{ ...stored.customIncomeScenarios[0], label: 'Renamed' }], compositeScenarios: [{ ...stored.compositeScenarios[0], label: 'Other' }] };
    const hashes = (value: unknown) => {
      const settings = normalizeScenarioSettings(value, 'X', REF);
      const ids = ['higher-return', 'contribution-pause', 'custom-scenario-c'];
      const list = ids.map((id) => scenarioJob(id, scenarioInput(base, scenarioOptions(id, settings, { referenceMonth: REF })!)!).inputHash);
      list.push(scenarioJob('composite-g', scenarioInput(base, compositeOptions(settings.compositeScenarios[0], settings, { referenceMonth: REF }).options!)!).inputHash);
      return list;
    };
    const before = hashes(stored);
    expect(new Set(before).size).toBe(4);
    expect(hashes(relabelled)).toEqual(before);
  });
});
