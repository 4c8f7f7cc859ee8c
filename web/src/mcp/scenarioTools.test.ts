import { describe, expect, it } from 'vitest';
import { normalizeScenarioSettings } from '../fire/scenarios';
import { handleLocalMcpMessage, type LocalMcpRequestContext } from './dispatcher';
import { SCENARIO_FAILURE_MESSAGE } from './executor';
import { FIRE_PLAN_MISSING_MESSAGE, SCENARIO_DELETED_NOTE, SCENARIO_SAVED_NOTE, WRITE_NOT_ALLOWED_MESSAGE } from './scenarioTools';
import { FIXTURE_PLAN, toolsFixture } from './toolsFixture';

// The fixture's forecast starts in March 2026.
const sale = (propertyName: string, saleMonth = '2030-06') => ({ label: 'Sell', changes: [{ type: 'PROPERTY_SALE', propertyName, saleMonth }] });
const one = (change: Record<string, unknown>) => ({ label: 'What if', changes: [change] });

describe('the checks of the scenario tools, as stored through the local service', () => {
  it.each([
    ['CONTRIBUTIONS 0', one({ type: 'CONTRIBUTIONS', value: 0 }), { code: 'INVALID_SCENARIO', error: 'changes[0].value must be a non-zero number of percent.' }],
    ['CONTRIBUTIONS 20', one({ type: 'CONTRIBUTIONS', value: 20 }), { scenarioType: 'higher-contributions', scenarioValue: 20 }],
    ['CONTRIBUTIONS -30', one({ type: 'CONTRIBUTIONS', value: -30 }), { scenarioType: 'lower-contributions', scenarioValue: 30 }],
    ['CONTRIBUTION_PERIOD -50', one({ type: 'CONTRIBUTION_PERIOD', value: -50 }), { scenarioType: 'shorter-contributions', scenarioValue: 50 }],
    ['CONTRIBUTION_PERIOD 25', one({ type: 'CONTRIBUTION_PERIOD', value: 25 }), { scenarioType: 'extended-contributions', scenarioValue: 25 }],
    ['a sale the month before the start', sale('Riverside flat', '2026-02'), { code: 'INVALID_SCENARIO', error: 'changes[0].saleMonth cannot be before the forecast start month 2026-03.' }],
    ['a sale 601 months after the start', sale('Riverside flat', '2076-04'), { code: 'INVALID_SCENARIO', error: 'changes[0].saleMonth must be within 50 years.' }],
    ['a sale 600 months after the start', sale('Riverside flat', '2076-03'), { scenarioType: 'property-sale', propertySales: [expect.objectContaining({ propertyId: 'flat', saleMonth: '2076-03', netProceedsOverride: null })] }],
    ['a property named in lower case', sale('riverside garage'), { scenarioType: 'property-sale', propertySales: [expect.objectContaining({ propertyId: 'garage' })] }],
    ['a part of two names', sale('Riverside'), { code: 'PROPERTY_NOT_FOUND', error: 'changes[0].propertyName matches several properties: Riverside flat, Riverside garage. Use the exact name.' }],
    ['a property counted in FIRE capital', sale('lake house'), { code: 'PROPERTY_IN_FIRE_CAPITAL', error: 'Lake house is already counted in FIRE capital, so a sale scenario cannot be modelled for it.' }],
    ['an unknown property', sale('Castle'), { code: 'PROPERTY_NOT_FOUND', error: 'changes[0].propertyName matches no property. Properties: Riverside flat, Riverside garage, Lake house.' }],
  ])('%s', async (_name, args, expected) => {
    const f = await toolsFixture();
    const result = await f.call('create_fire_scenario', args);
    if ('code' in expected) {
      expect(result).toEqual({ ok: false, ...expected });
      // Nothing is stored after a failure.
      expect(f.writes).toEqual([]);
      expect(await f.storedSettings()).toBeNull();
    } else {
      expect(result.ok).toBe(true);
      const stored = await f.storedSettings();
      expect(stored.customIncomeScenarios).toHaveLength(1);
      expect(stored.customIncomeScenarios[0]).toMatchObject({
        label: args.label,
        requiredMonthlyIncome: 10000,
        createdBy: { kind: 'ai', source: 'local-mcp', client: 'Test client', at: '2026-03-10T10:00:00.000Z' },
        ...expected,
      });
    }
  });

  it('refuses the 31st AI scenario until one is deleted, and settings that grow too large', async () => {
    const f = await toolsFixture();
    const refs: string[] = [];
    for (let i = 0; i < 30; i += 1) {
      const created = await f.data('create_fire_scenario', { label: `S${i}`, changes: [{ type: 'RETURN', value: 1 }] });
      refs.push(created.scenario.aiScenarioRef);
    }
    const refused = await f.call('create_fire_scenario', { label: 'One more', changes: [{ type: 'RETURN', value: 1 }] });
    expect(refused).toEqual({ ok: false, code: 'AI_SCENARIO_LIMIT', error: 'This workspace already has 30 scenarios created by AI. Delete some before creating new ones.' });
    expect((await f.storedSettings()).customIncomeScenarios).toHaveLength(30);
    expect(await f.data('delete_fire_scenario', { scenarioRef: refs[0] })).toMatchObject({ status: 'DELETED' });
    expect(await f.data('create_fire_scenario', { label: 'One more', changes: [{ type: 'RETURN', value: 1 }] })).toMatchObject({ status: 'SAVED' });

    // The user's own scenarios fill the settings close to the limit; a six-part scenario no longer fits.
    const user: Array<Record<string, unknown>> = [];
    while (JSON.stringify(normalizeScenarioSettings({ customIncomeScenarios: user }, '', '2026-03')).length < 48_500) {
      user.push({ id: `u${user.length}`, label: `User scenario ${user.length} `.padEnd(80, 'x'), requiredMonthlyIncome: 9000, scenarioType: 'custom-income' });
    }
    const big = await toolsFixture({ plan: { ...FIXTURE_PLAN, scenarioSettings: { customIncomeScenarios: user } } });
    // One more small scenario still fits.
    expect(await big.data('create_fire_scenario', { label: 'Small', changes: [{ type: 'RETURN', value: 1 }] })).toMatchObject({ status: 'SAVED' });
    big.writes.length = 0;
    const changes = Array.from({ length: 6 }, (_, i) => ({ type: 'ADDITIONAL_CONTRIBUTIONS', monthlyAmount: 100 + i, label: `Part ${i}`.padEnd(80, 'y') }));
    expect(await big.call('create_fire_scenario', { label: 'Large', changes })).toEqual({
      ok: false, code: 'SCENARIOS_TOO_LARGE', error: 'FIRE scenarios are too large to save. Delete some scenarios first.',
    });
    expect(big.writes).toEqual([]);
  });

  it('stores both of two creates that run at the same time, and a failed write frees the queue', async () => {
    const f = await toolsFixture();
    // One JSON-RPC batch: the dispatcher runs both calls at once, each in its own executor.
    const context: LocalMcpRequestContext = { version: '1', allowScenarioWrite: true, isUnlocked: async () => true, tools: async () => f.tools(), onToolCall: () => undefined };
    const create = (id: number, label: string, type: string) =>
      ({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'create_fire_scenario', arguments: { label, changes: [{ type, value: 1 }] } } });
    const answers = (await handleLocalMcpMessage([create(1, 'A', 'RETURN'), create(2, 'B', 'INFLATION')], context)) as Array<{ result: { structuredContent: { data: { status: string } } } }>;
    expect(answers.map((a) => a.result.structuredContent.data.status)).toEqual(['SAVED', 'SAVED']);
    expect((await f.storedSettings()).customIncomeScenarios.map((c: { label: string }) => c.label).sort()).toEqual(['A', 'B']);

    const failing = f.call('create_fire_scenario', { label: 'C', changes: [{ type: 'RETURN', value: 2 }] }, {
      writeScenarioSettings: async () => {
        throw new Error('disk full');
      },
    });
    const after = f.call('create_fire_scenario', { label: 'D', changes: [{ type: 'RETURN', value: 3 }] });
    expect(await failing).toEqual({ ok: false, error: SCENARIO_FAILURE_MESSAGE, code: null });
    expect((await after).ok).toBe(true);
    expect((await f.storedSettings()).customIncomeScenarios.map((c: { label: string }) => c.label).sort()).toEqual(['A', 'B', 'D']);
  });
});

describe('the scenario tools end to end', () => {
  it('creates a composite, shows it to get_fire_scenarios, updates it in its place and deletes it', async () => {
    const f = await toolsFixture({ plan: { ...FIXTURE_PLAN, scenarioSettings: { scenarioOrder: ['higher-return', 'lower-return'] } } });
    const created = await f.data('create_fire_scenario', { label: 'Save more, earn less', changes: [{ type: 'CONTRIBUTIONS', value: 10 }, { type: 'RETURN', value: -1 }] });
    const ref: string = created.scenario.aiScenarioRef;
    expect(ref).toMatch(/^composite-/);
    expect(created).toMatchObject({ status: 'SAVED', note: SCENARIO_SAVED_NOTE, planFireDate: '2054-10' });
    expect(created.scenario).toMatchObject({ label: 'Save more, earn less', assumptions: [expect.stringMatching(/^Contributions \+10%: /), expect.stringMatching(/^Return −1 pp: /)], issue: null });
    // A lower return puts FIRE later despite the higher contributions.
    expect(created.scenario.monthsDifference).toBeGreaterThan(0);
    const stored = await f.storedSettings();
    expect(stored.customIncomeScenarios.map((c: { label: string }) => c.label)).toEqual(['Contributions +10%', 'Return −1 pp']);
    expect(stored.scenarioOrder).toEqual(['higher-return', 'lower-return', ref]);

    const listed = await f.data('get_fire_scenarios');
    expect(listed).toMatchObject({ planFireDate: '2054-10', scenariosConfigured: true, note: 'monthsDifference is the scenario FIRE date minus the plan FIRE date; positive means later.' });
    const entry = listed.scenarios.find((s: { aiScenarioRef?: string }) => s.aiScenarioRef === ref);
    expect(entry).toEqual({
      label: 'Save more, earn less', combined: true, assumptions: created.scenario.assumptions, fireDate: created.scenario.fireDate,
      monthsDifference: created.scenario.monthsDifference, issue: null, createdByAi: true, aiScenarioRef: ref, createdWith: 'Test client',
    });
    // The user's own scenarios carry no reference.
    expect(listed.scenarios[0]).toMatchObject({ label: 'Better return', createdByAi: false });
    expect(listed.scenarios[0]).not.toHaveProperty('aiScenarioRef');

    const updated = await f.data('update_fire_scenario', { scenarioRef: ref, changes: [{ type: 'INFLATION', value: 0.5 }] });
    const single: string = updated.scenario.aiScenarioRef;
    expect(single).toMatch(/^custom-scenario-/);
    expect(updated.scenario).toMatchObject({ label: 'Save more, earn less', assumptions: ['Save more, earn less: inflation +0.5 pp'] });
    const afterUpdate = await f.storedSettings();
    expect(afterUpdate.scenarioOrder).toEqual(['higher-return', 'lower-return', single]);
    expect(afterUpdate.compositeScenarios).toEqual([]);

    expect(await f.call('update_fire_scenario', { scenarioRef: 'higher-return', label: 'Mine' })).toMatchObject({ ok: false, code: 'NOT_CREATED_BY_AI' });
    expect(await f.call('delete_fire_scenario', { scenarioRef: 'composite-unknown' })).toMatchObject({ ok: false, code: 'SCENARIO_NOT_FOUND' });
    expect(await f.data('delete_fire_scenario', { scenarioRef: ` ${single} ` })).toEqual({
      status: 'DELETED', note: SCENARIO_DELETED_NOTE, planFireDate: '2054-10', scenario: { aiScenarioRef: single },
    });
    const afterDelete = await f.storedSettings();
    expect(afterDelete.customIncomeScenarios).toEqual([]);
    expect(afterDelete.scenarioOrder).toEqual(['higher-return', 'lower-return']);
  });

  it('names the parts in the page language', async () => {
    const f = await toolsFixture();
    await f.data('create_fire_scenario', { label: 'Więcej', changes: [{ type: 'CONTRIBUTIONS', value: 10 }, { type: 'RETURN', value: -1.5 }] }, { language: 'pl' });
    expect((await f.storedSettings()).customIncomeScenarios.map((c: { label: string }) => c.label)).toEqual(['Wpłaty +10%', 'Stopa zwrotu −1,5 p.p.']);
  });

  it('refuses without the permission to write and without a saved plan', async () => {
    const f = await toolsFixture();
    expect(await f.call('create_fire_scenario', one({ type: 'RETURN', value: 1 }), { writeScenarioSettings: undefined })).toEqual({
      ok: false, code: 'WRITE_NOT_ALLOWED', error: WRITE_NOT_ALLOWED_MESSAGE,
    });
    const unsaved = await toolsFixture({ plan: null });
    expect(await unsaved.call('delete_fire_scenario', { scenarioRef: 'x' })).toEqual({ ok: false, code: 'FIRE_PLAN_MISSING', error: FIRE_PLAN_MISSING_MESSAGE });
    expect(unsaved.writes).toEqual([]);
  });
});
