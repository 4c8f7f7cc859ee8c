import { describe, expect, it } from 'vitest';
import {
  addCustomScenario, deleteScenario, displayOrder, duplicateScenario, groupScenarios, placeScenario, rebaseScenarioSettings, renameScenario, restoreDefaultScenarios,
  setMemberIncluded,
} from './scenarioEdits';
import { normalizeScenarioSettings } from './scenarios';

const REF = '2026-12';
const base = () => normalizeScenarioSettings({}, 'Expected FIRE withdrawal', REF);
const labelOf = (id: string) => `Label of ${id}`;

describe('grouping and deleting', () => {
  it('groups a new scenario with a catalogue one; deleting the composite hides its catalogue members until restored', () => {
    const added = addCustomScenario(base(), { type: 'contribution-pause', label: 'Contribution break', defaultLabel: 'Custom scenario' });
    expect(added.settings.customIncomeScenarios[0]).toMatchObject({ label: 'Contribution break', scenarioType: 'contribution-pause', scenarioValue: 12, pauseStartMonth: REF });
    const grouped = groupScenarios(added.settings, added.scenarioId, 'higher-return', 'Better return');
    expect(grouped.compositeScenarios).toEqual([{ id: expect.any(String), label: 'Better return', scenarioIds: ['higher-return', added.scenarioId] }]);
    const compositeId = `composite-${grouped.compositeScenarios[0].id}`;
    const order = displayOrder(grouped);
    // The composite takes the place of "higher-return"; members are shown inside it.
    expect(order.slice(0, 3)).toEqual(['higher-contributions', 'lower-contributions', compositeId]);
    expect(order).not.toContain(added.scenarioId);

    const off = setMemberIncluded(grouped, compositeId, 'higher-return', false);
    expect(off.compositeScenarios[0].disabledScenarioIds).toEqual(['higher-return']);
    expect(setMemberIncluded(off, compositeId, 'higher-return', true).compositeScenarios[0].disabledScenarioIds).toBeUndefined();

    const deleted = deleteScenario(grouped, compositeId);
    expect(deleted.compositeScenarios).toEqual([]);
    expect(deleted.customIncomeScenarios).toEqual([]);
    expect(deleted.hiddenDefaultScenarioIds).toEqual(['higher-return']);
    expect(displayOrder(deleted)).not.toContain('higher-return');
    expect(displayOrder(restoreDefaultScenarios(deleted))).toContain('higher-return');
  });

  it('moves a member out of its composite and places scenarios before or after others', () => {
    const grouped = groupScenarios(base(), 'lower-return', 'higher-return', 'Better return');
    const compositeId = `composite-${grouped.compositeScenarios[0].id}`;
    const detached = placeScenario(grouped, 'lower-return', 'start');
    expect(detached.compositeScenarios[0].scenarioIds).toEqual(['higher-return']);
    expect(displayOrder(detached)[0]).toBe('lower-return');
    const moved = placeScenario(detached, 'property-sale', { id: 'higher-contributions', after: false });
    expect(displayOrder(moved).slice(0, 3)).toEqual(['lower-return', 'property-sale', 'higher-contributions']);
    // Dropping before a member places the scenario inside that composite.
    const inside = placeScenario(grouped, 'lower-inflation', { id: 'higher-return', after: false });
    expect(inside.compositeScenarios[0].scenarioIds).toEqual(['lower-inflation', 'higher-return', 'lower-return']);
    expect(displayOrder(inside)).toContain(compositeId);
  });
});

describe('duplicating and renaming', () => {
  it('copies a catalogue scenario as a custom one right after it, without AI authorship', () => {
    const settings = normalizeScenarioSettings({
      customIncomeScenarios: [{ id: 'ai', label: 'From chat', requiredMonthlyIncome: 6000, createdBy: { kind: 'ai', source: 'chat' } }],
    }, 'X', REF);
    const copy = duplicateScenario(settings, 'higher-return', labelOf);
    const order = displayOrder(copy.settings);
    expect(order[order.indexOf('higher-return') + 1]).toBe(copy.scenarioId);
    expect(copy.settings.customIncomeScenarios[1]).toMatchObject({ scenarioType: 'higher-return', scenarioValue: 1, label: 'Label of higher-return' });
    const aiCopy = duplicateScenario(settings, 'custom-scenario-ai', labelOf);
    expect(aiCopy.settings.customIncomeScenarios[1].createdBy).toBeUndefined();
    expect(aiCopy.settings.customIncomeScenarios[1].id).not.toBe('ai');
  });

  it('keeps catalogue labels apart and caps labels at 80 characters', () => {
    const renamed = renameScenario(renameScenario(base(), 'higher-return', '  Bull  '), 'lower-return', 'x'.repeat(90));
    expect(renamed.scenarioLabels).toEqual({ 'higher-return': 'Bull', 'lower-return': 'x'.repeat(80) });
    expect(renameScenario(renamed, 'higher-return', ' ').scenarioLabels).toEqual({ 'lower-return': 'x'.repeat(80) });
  });
});

describe('carrying a draft over to settings stored meanwhile', () => {
  const start = base();
  const ai = addCustomScenario(start, { type: 'custom-income', label: 'AI income', amount: 2000, defaultLabel: 'x' });
  const mine = addCustomScenario(start, { type: 'contribution-pause', label: 'My break', defaultLabel: 'x' });
  type S = typeof start;
  // [case, base, the draft's edit, the other writer's edit, check]
  const cases: Array<[string, S, (s: S) => S, (s: S) => S, (merged: S) => void]> = [
    ['a value edit and another writer\'s new scenario are both kept', start, (s) => ({ ...s, returnIncreasePoints: 2 }), () => ai.settings, (m) => {
      expect(m.returnIncreasePoints).toBe(2);
      expect(m.customIncomeScenarios.map((c) => c.label)).toEqual(['AI income']);
    }],
    ['both add a scenario: both are kept, the draft\'s first', start, () => mine.settings, () => ai.settings, (m) => {
      expect(m.customIncomeScenarios.map((c) => c.label)).toEqual(['My break', 'AI income']);
    }],
    ['the other writer\'s change wins where the draft did not touch the value', start, (s) => renameScenario(s, 'higher-return', 'Mine'), (s) => ({ ...renameScenario(s, 'lower-return', 'Theirs'), pauseDurationMonths: 24 }), (m) => {
      expect(m.scenarioLabels).toEqual({ 'higher-return': 'Mine', 'lower-return': 'Theirs' });
      expect(m.pauseDurationMonths).toBe(24);
    }],
    ['a scenario the other writer deleted stays deleted', ai.settings, (s) => ({ ...s, returnDecreasePoints: 3 }), (s) => deleteScenario(s, ai.scenarioId), (m) => {
      expect(m.customIncomeScenarios).toEqual([]);
    }],
    ['a scenario the other writer deleted stays deleted though the draft edited it', ai.settings, (s) => renameScenario(s, ai.scenarioId, 'Edited'), (s) => deleteScenario(s, ai.scenarioId), (m) => {
      expect(m.customIncomeScenarios).toEqual([]);
      expect(m.scenarioOrder).not.toContain(ai.scenarioId);
    }],
  ];
  it.each(cases)('%s', (_name, from, edit, other, check) => check(rebaseScenarioSettings(from, edit(from), other(from))));

  it('a composite loses members another writer deleted', () => {
    const grouped = groupScenarios(ai.settings, ai.scenarioId, 'higher-return', 'Pair');
    const merged = rebaseScenarioSettings(ai.settings, grouped, deleteScenario(ai.settings, ai.scenarioId));
    expect(merged.compositeScenarios[0].scenarioIds).toEqual(['higher-return']);
    expect(merged.customIncomeScenarios).toEqual([]);
  });
});
