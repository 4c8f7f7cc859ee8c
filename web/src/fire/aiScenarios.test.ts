import { describe, expect, it } from 'vitest';
import { runAiScenarioTool, type AiScenarioContext } from './aiScenarios';
import { renameScenario } from './scenarioEdits';
import { defaultScenarioSettings, normalizeScenarioSettings, type FireScenarioSettings } from './scenarios';

let counter = 0;
const context: AiScenarioContext = {
  forecastStartMonth: '2027-01',
  desiredMonthlySpending: 8000.456,
  properties: [
    { id: 'p1', name: 'Flat Gdańsk', countedInFireCapital: false },
    { id: 'p2', name: 'Flat Kraków', countedInFireCapital: false },
    { id: 'p3', name: 'House', countedInFireCapital: true },
  ],
  language: 'en',
  baseCurrency: 'PLN',
  marker: { kind: 'ai', source: 'chat', client: 'Brannoway', at: '2027-01-05T10:00:00.000Z' },
  newId: () => `id${(counter += 1)}`,
};

const run = (tool: string, args: unknown, settings: FireScenarioSettings = defaultScenarioSettings('2027-01')) => runAiScenarioTool(tool, args, settings, context);
const saved = (result: ReturnType<typeof run>) => {
  if (!result.ok) throw new Error(result.error);
  return result;
};

describe('scenarios written by AI', () => {
  it.each([
    [{ type: 'CONTRIBUTIONS', value: 20 }, { scenarioType: 'higher-contributions', scenarioValue: 20 }],
    [{ type: 'CONTRIBUTIONS', value: -30 }, { scenarioType: 'lower-contributions', scenarioValue: 30 }],
    [{ type: 'CONTRIBUTION_PERIOD', value: -50 }, { scenarioType: 'shorter-contributions', scenarioValue: 50 }],
    [{ type: 'CONTRIBUTION_PERIOD', value: 25 }, { scenarioType: 'extended-contributions', scenarioValue: 25 }],
    [{ type: 'MONTHLY_WITHDRAWAL', monthlyAmount: 6000 }, { scenarioType: 'custom-income', requiredMonthlyIncome: 6000 }],
    [{ type: 'PROPERTY_SALE', propertyName: 'flat gdańsk', saleMonth: '2077-01' }, { scenarioType: 'property-sale', requiredMonthlyIncome: 8000.46 }],
  ])('stores %o as one custom scenario', (change, expected) => {
    const result = saved(run('create_fire_scenario', { label: 'What if', changes: [change] }));
    expect(result.reference).toMatch(/^custom-scenario-/);
    expect(result.settings.customIncomeScenarios.at(-1)).toMatchObject({ label: 'What if', createdBy: context.marker, ...expected });
  });

  it.each([
    [{ label: 'x', changes: [{ type: 'CONTRIBUTIONS', value: 0 }] }, 'changes[0].value must be a non-zero number of percent.'],
    [{ label: 'x', changes: [{ type: 'PROPERTY_SALE', propertyName: 'Flat', saleMonth: '2027-06' }] }, 'changes[0].propertyName matches several properties: Flat Gdańsk, Flat Kraków. Use the exact name.'],
    [{ label: 'x', changes: [{ type: 'PROPERTY_SALE', propertyName: 'Flat Kraków', saleMonth: '2026-12' }] }, 'changes[0].saleMonth cannot be before the forecast start month 2027-01.'],
    [{ label: 'x', changes: [{ type: 'PROPERTY_SALE', propertyName: 'Flat Kraków', saleMonth: '2077-02' }] }, 'changes[0].saleMonth must be within 50 years.'],
    [{ label: 'x', changes: [{ type: 'PROPERTY_SALE', propertyName: 'House', saleMonth: '2030-01' }] }, 'House is already counted in FIRE capital, so a sale scenario cannot be modelled for it.'],
    [{ label: ' \u200b ', changes: [{ type: 'RETURN', value: 1 }] }, 'label is required.'],
    [{ label: 'x', changes: [] }, 'changes must list 1–6 assumption changes.'],
  ])('refuses %o', (args, error) => {
    const result = run('create_fire_scenario', args);
    expect(result.ok ? null : result.error).toBe(error);
  });

  it('turns several changes into a composite, updates it in place and deletes only what AI made', () => {
    const user = defaultScenarioSettings('2027-01');
    const start: FireScenarioSettings = { ...user, scenarioOrder: ['higher-return'] };
    const created = saved(run('create_fire_scenario', { label: 'Early', changes: [{ type: 'RETURN', value: 1.234 }, { type: 'CONTRIBUTION_PAUSE', durationMonths: 6 }] }, start));
    expect(created.reference).toMatch(/^composite-/);
    expect(created.settings.customIncomeScenarios.map((c) => c.label)).toEqual(['Return +1.23 pp', 'Contribution break: 6 mo. from 2027-01']);
    expect(created.settings.scenarioOrder).toEqual(['higher-return', created.reference]);
    const updated = saved(run('update_fire_scenario', { scenarioRef: created.reference, changes: [{ type: 'INFLATION', value: -1 }] }, created.settings));
    expect(updated.reference).toMatch(/^custom-scenario-/);
    expect(updated.settings.scenarioOrder).toEqual(['higher-return', updated.reference]);
    expect(updated.settings.compositeScenarios).toEqual([]);
    expect(updated.settings.customIncomeScenarios.map((c) => c.label)).toEqual(['Early']);
    const refused = run('update_fire_scenario', { scenarioRef: 'higher-return', label: 'Mine' }, updated.settings);
    expect(refused.ok ? null : refused.code).toBe('NOT_CREATED_BY_AI');
    const unknown = run('delete_fire_scenario', { scenarioRef: 'custom-scenario-nope' }, updated.settings);
    expect(unknown.ok ? null : unknown.code).toBe('SCENARIO_NOT_FOUND');
    // A part of an AI composite has no reference of its own, and it is not the user's either.
    const part = run('delete_fire_scenario', { scenarioRef: created.settings.compositeScenarios[0].scenarioIds[0] }, created.settings);
    expect(part.ok ? null : part.code).toBe('SCENARIO_NOT_FOUND');
    const deleted = saved(run('delete_fire_scenario', { scenarioRef: updated.reference }, updated.settings));
    expect(deleted.settings.customIncomeScenarios).toEqual([]);
    expect(deleted.settings.scenarioOrder).toEqual(['higher-return']);
  });

  it('refuses the 31st AI scenario until one is deleted', () => {
    let settings = defaultScenarioSettings('2027-01');
    for (let i = 0; i < 30; i += 1) settings = saved(run('create_fire_scenario', { label: `S${i}`, changes: [{ type: 'RETURN', value: 1 }] }, settings)).settings;
    const refused = run('create_fire_scenario', { label: 'One more', changes: [{ type: 'RETURN', value: 1 }] }, settings);
    expect(refused.ok ? null : refused.code).toBe('AI_SCENARIO_LIMIT');
    const first = `custom-scenario-${settings.customIncomeScenarios[0].id}`;
    settings = saved(run('delete_fire_scenario', { scenarioRef: first }, settings)).settings;
    expect(run('create_fire_scenario', { label: 'One more', changes: [{ type: 'RETURN', value: 1 }] }, settings).ok).toBe(true);
  });

  it('renames in place, and removing an AI composite keeps a part the user made', () => {
    const created = saved(run('create_fire_scenario', { label: 'Plan B', changes: [{ type: 'RETURN', value: 1 }] }));
    const later = { ...context.marker, client: 'Other app', at: '2027-02-01T00:00:00.000Z' };
    const withLabel = { ...created.settings, scenarioLabels: { [created.reference]: 'Shown name' } };
    const renamed = runAiScenarioTool('update_fire_scenario', { scenarioRef: created.reference, label: 'Plan C' }, withLabel, { ...context, marker: later });
    if (!renamed.ok) throw new Error(renamed.error);
    expect(renamed.reference).toBe(created.reference);
    expect(renamed.settings.scenarioLabels).toEqual({});
    expect(renamed.settings.customIncomeScenarios).toMatchObject([{ label: 'Plan C', createdBy: later, scenarioType: 'higher-return' }]);

    const composite = saved(run('create_fire_scenario', { label: 'Mix', changes: [{ type: 'RETURN', value: 1 }, { type: 'INFLATION', value: 1 }] }));
    const mine = { id: 'mine', label: 'Mine', requiredMonthlyIncome: 5000, scenarioType: 'custom-income' as const };
    const [group] = composite.settings.compositeScenarios;
    const settings: FireScenarioSettings = {
      ...composite.settings,
      customIncomeScenarios: [...composite.settings.customIncomeScenarios, mine],
      compositeScenarios: [{ ...group, scenarioIds: [...group.scenarioIds, 'custom-scenario-mine'] }],
      scenarioLabels: { [composite.reference]: 'Renamed', [group.scenarioIds[0]]: 'Part', 'higher-return': 'Bull' },
      scenarioOrder: ['higher-return', group.scenarioIds[1], composite.reference, 'custom-scenario-mine'],
    };
    const deleted = saved(run('delete_fire_scenario', { scenarioRef: composite.reference }, settings));
    expect(deleted.settings.customIncomeScenarios).toEqual([mine]);
    expect(deleted.settings.compositeScenarios).toEqual([]);
    expect(deleted.settings.scenarioLabels).toEqual({ 'higher-return': 'Bull' });
    expect(deleted.settings.scenarioOrder).toEqual(['higher-return', 'custom-scenario-mine']);
  });

  it('labels parts by the page language', () => {
    const changes = [
      { type: 'ADDITIONAL_CONTRIBUTIONS', monthlyAmount: 1500, durationMonths: 24, startMonth: '2027-03' },
      { type: 'PROPERTY_SALE', propertyName: 'Flat Kraków', saleMonth: '2030-05' },
      { type: 'MONTHLY_WITHDRAWAL', monthlyAmount: 6000.5 },
      { type: 'CONTRIBUTION_PERIOD', value: -12.5, label: '  Own   name ' },
    ];
    const result = runAiScenarioTool('create_fire_scenario', { label: 'Mix', changes }, defaultScenarioSettings('2027-01'), { ...context, language: 'de' });
    if (!result.ok) throw new Error(result.error);
    expect(result.settings.customIncomeScenarios.map((c) => c.label)).toEqual([
      'Zusätzliche Einzahlungen: 1.500 PLN × 24 Mon.', 'Verkauf: Flat Kraków (2030-05)', 'Monatliche Entnahme: 6.000,5 PLN', 'Own name',
    ]);
  });
});

describe('label cuts', () => {
  const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
  const wellFormed = (label: string) => !loneSurrogate.test(label) && label.length <= 80;
  const house = '\u{1F3E0}';

  it.each([78, 79, 80, 81])('a label whose emoji starts at unit %i is cut whole, to at most 80 units', (at) => {
    const label = `${'a'.repeat(at)}${house} house`;
    const created = saved(run('create_fire_scenario', { label, changes: [{ type: 'RETURN', value: 1 }] }));
    const stored = created.settings.customIncomeScenarios.at(-1)!.label;
    expect(wellFormed(stored)).toBe(true);
    expect(stored).toBe(label.slice(0, at + 2 <= 80 ? 80 : Math.min(at, 80)));
    const renamed = renameScenario(defaultScenarioSettings('2027-01'), 'higher-return', label).scenarioLabels['higher-return'];
    expect(wellFormed(renamed)).toBe(true);
    expect(wellFormed(normalizeScenarioSettings({ scenarioLabels: { 'lower-return': label } }, 'x').scenarioLabels['lower-return'])).toBe(true);
  });

  it('the default label of a sale keeps a property name’s emoji whole', () => {
    const name = `${'a'.repeat(73)}${house}`; // "Sell: " + 73 units puts the emoji across unit 80
    const withProperty: AiScenarioContext = { ...context, properties: [{ id: 'p9', name, countedInFireCapital: false }] };
    const result = runAiScenarioTool('create_fire_scenario', {
      label: 'Sale and return', changes: [{ type: 'PROPERTY_SALE', propertyName: name, saleMonth: '2030-01' }, { type: 'RETURN', value: 1 }],
    }, defaultScenarioSettings('2027-01'), withProperty);
    if (!result.ok) throw new Error(result.error);
    const sale = result.settings.customIncomeScenarios.find((c) => c.scenarioType === 'property-sale')!;
    expect(wellFormed(sale.label)).toBe(true);
    expect(sale.label).toBe(`Sell: ${'a'.repeat(73)}`);
  });
});
