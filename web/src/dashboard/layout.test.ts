import { describe, expect, it } from 'vitest';
import { translate } from '../i18n/translate';
import type { TranslationKey } from '../i18n/dictionary';
import {
  addRow, applyEdit, changePreset, movePhoneTile, placeTile, startEditor, undoEdit, unplacedKinds, noticeText, UNDO_LIMIT,
} from './editor';
import {
  TILE_KINDS, availableKinds, cleanLayoutForSave, defaultLayout, normalizeDashboardLayout, phoneTileOrder, resolveDashboardRows, templateLayout,
  type DashboardLayout, type TileKind,
} from './layout';

const en = (key: string) => translate('en', key as TranslationKey);
const name = (kind: TileKind) => en(`dashboard.tile.${kind}.name`);
const texts = { movedBelow: en('dashboard.editor.movedBelow'), movedFrom: en('dashboard.editor.movedFrom') };
const layout = (rows: DashboardLayout['rows'], extra: Partial<DashboardLayout> = {}): DashboardLayout => ({
  version: 1, rows, mobileHidden: [], stackedTiles: [], mobileOrder: null, ...extra,
});

describe('normalizeDashboardLayout', () => {
  it('repairs stored rows entry by entry', () => {
    const stored = {
      version: 1,
      rows: [
        { id: 'a', preset: 'quarters', tiles: ['fire', 'netWorth', null, null] },
        { id: 'b', preset: 'halves', tiles: ['fire', 'netWorth', 'structure'] },
        { id: 'b', preset: 'thirds', tiles: ['fire', 'nonsense', 'performanceChart_ab12'] },
        ...Array.from({ length: 40 }, (_, i) => ({ id: `x${i}`, preset: 'full', tiles: [] })),
      ],
      mobileHidden: ['fire', 'fire', 'nope'],
      stackedTiles: ['retirementLimits', 'fire'],
      mobileOrder: 'not a list',
      chartSettings: { performanceChart_ab12: ['twr', 'value', 'bogus'], structure: ['classes'], fire: ['value'] },
      resultSettings: { accountResults: { columns: [], hiddenAccountIds: ['ok-1', 'bad id', 'ok-1'] }, other: {} },
    };
    const result = normalizeDashboardLayout(stored);
    // "quarters" is dropped; 42 rows given, only the first 40 are read, so one of the 40 empty rows remains beyond the two kept.
    expect(result.rows).toHaveLength(39);
    expect(result.rows[0]).toEqual({ id: 'b', preset: 'halves', tiles: ['fire', 'netWorth'] });
    // A repeated tile id is an empty slot, an invalid one too; the repeated row id gets a new one.
    expect(result.rows[1].tiles).toEqual([null, null, 'performanceChart_ab12']);
    expect(result.rows[1].id).not.toBe('b');
    expect(result.rows[1].id).toMatch(/^r[0-9a-z]+$/);
    expect(result.mobileHidden).toEqual(['fire']);
    expect(result.stackedTiles).toEqual(['retirementLimits']);
    expect(result.mobileOrder).toBeNull();
    // Views of placed view tiles only, in canonical order.
    expect(result.chartSettings).toEqual({ performanceChart_ab12: ['value', 'twr'] });
    expect(result.resultSettings).toEqual({ accountResults: { columns: ['result', 'day'], hiddenAccountIds: ['ok-1'], hiddenPositionKeys: [] } });
  });

  it('drops the 41st row and answers the default layout for anything without rows', () => {
    const rows = Array.from({ length: 41 }, (_, i) => ({ id: `row${i}`, preset: 'full', tiles: [i === 40 ? 'fire' : null] }));
    const result = normalizeDashboardLayout({ rows });
    expect(result.rows).toHaveLength(40);
    expect(result.rows.at(-1)!.id).toBe('row39');
    for (const bad of [null, 'text', [], { rows: 'x' }]) expect(normalizeDashboardLayout(bad)).toEqual(defaultLayout());
  });

  it('builds the templates with numbered row ids and hides the period tile on phones', () => {
    const investor = templateLayout('investor');
    expect(investor.rows.map((row) => row.id)).toEqual(['investor-1', 'investor-2', 'investor-3', 'investor-4']);
    expect(investor.mobileHidden).toEqual(['periodResults']);
    expect(templateLayout('minimal').mobileHidden).toEqual([]);
  });
});

describe('editor', () => {
  it('changing a thirds row to full keeps the first tile and moves the others to a halves row below', () => {
    const start = templateLayout('investor');
    const result = changePreset(start, 2, 'full');
    expect(result.layout.rows[2]).toMatchObject({ id: 'investor-3', preset: 'full', tiles: ['structure'] });
    expect(result.layout.rows[3]).toMatchObject({ preset: 'halves', tiles: ['allocation', 'retirementLimits'] });
    expect(result.layout.rows[4].id).toBe('investor-4');
    expect(noticeText(result.notice!, name, texts)).toBe('Allocation vs target, IKE / IKZE limits: moved to a new row below.');
    // Fitting tiles move into the first empty slots.
    const wide = changePreset(layout([{ id: 'a', preset: 'thirds', tiles: [null, null, 'fire'] }]), 0, 'halves');
    expect(wide.layout.rows[0].tiles).toEqual(['fire', null]);
    expect(wide.notice).toBeUndefined();
    // At the row limit there is no room for the moved tiles: the row keeps its preset.
    const full = layout([...start.rows, ...Array.from({ length: 36 }, (_, i) => ({ id: `x${i}`, preset: 'full' as const, tiles: [null] }))]);
    expect(changePreset(full, 2, 'full').layout).toBe(full);
  });

  it('inserting the chart twice gives a second instance; moving another tile leaves a notice', () => {
    let state = startEditor(layout([{ id: 'a', preset: 'thirds', tiles: [null, null, 'fire'] }, { id: 'b', preset: 'halves', tiles: [null, null] }]));
    state = applyEdit(state, placeTile(state.layout, 0, 0, 'performanceChart'));
    state = applyEdit(state, placeTile(state.layout, 0, 1, 'performanceChart'));
    const [first, second] = state.layout.rows[0].tiles;
    expect(first).toBe('performanceChart');
    expect(second).toMatch(/^performanceChart_[a-z0-9-]{1,22}$/);
    expect(unplacedKinds(state.layout, TILE_KINDS)).toContain('performanceChart');
    expect(resolveDashboardRows(state.layout, new Set(TILE_KINDS), false).rows[0].slots).toEqual([first, second, 'fire']);
    const moved = placeTile(state.layout, 1, 1, 'fire');
    expect(moved.layout.rows[0].tiles[2]).toBeNull();
    expect(noticeText(moved.notice!, name, texts)).toBe('FIRE progress: moved from row 1.');
  });

  it('keeps the 30 most recent layouts for undo and ignores operations that change nothing', () => {
    let state = startEditor(layout([]));
    const first = state.layout;
    for (let i = 0; i < UNDO_LIMIT + 1; i += 1) state = applyEdit(state, addRow(state.layout, 'full'));
    expect(state.undo).toHaveLength(UNDO_LIMIT);
    // The 31st push dropped the oldest (the empty layout).
    expect(state.undo[0].rows).toHaveLength(1);
    expect(state.undo).not.toContain(first);
    const same = applyEdit(state, { layout: JSON.parse(JSON.stringify(state.layout)) });
    expect(same).toBe(state);
    const undone = undoEdit(state);
    expect(undone.layout.rows).toHaveLength(UNDO_LIMIT);
    expect(undone.undo).toHaveLength(UNDO_LIMIT - 1);
  });
});

describe('phone order and drawn rows', () => {
  const base = layout([
    { id: 'a', preset: 'halves', tiles: ['fire', 'netWorth'] },
    { id: 'b', preset: 'twoThirdsOneThird', tiles: ['accountValue', 'periodResults'] },
  ]);

  it('puts the stored order first, drops removed tiles and appends tiles added later', () => {
    const withOrder = { ...base, mobileOrder: ['accountValue', 'structure', 'fire'] };
    expect(phoneTileOrder(withOrder)).toEqual(['accountValue', 'fire', 'netWorth', 'periodResults']);
  });

  it('saves a phone order equal to the row order as null, and a different one as the whole order', () => {
    const moved = movePhoneTile(base, 3, 0).layout;
    expect(moved.mobileOrder).toEqual(['periodResults', 'fire', 'netWorth', 'accountValue']);
    expect(cleanLayoutForSave(movePhoneTile(moved, 0, 3).layout).mobileOrder).toBeNull();
    expect(cleanLayoutForSave(moved).mobileOrder).toEqual(['periodResults', 'fire', 'netWorth', 'accountValue']);
    const pruned = cleanLayoutForSave({ ...base, rows: [...base.rows, { id: 'c', preset: 'full', tiles: [null] }], mobileHidden: ['structure', 'fire'], chartSettings: { structure: ['classes'] } });
    expect(pruned.rows.map((row) => row.id)).toEqual(['a', 'b']);
    expect(pruned.mobileHidden).toEqual(['fire']);
    expect(pruned.chartSettings).toBeUndefined();
  });

  it('reduces rows with unavailable tiles and shows period chips when the period tile is not drawn', () => {
    const noFire = availableKinds({ fireAccess: false, shared: false, noProperties: false, noPositions: false, allocationTile: false });
    const wide = resolveDashboardRows(base, noFire, false);
    expect(wide.rows[0]).toEqual({ key: 'a', preset: 'full', slots: ['netWorth'] });
    expect(wide.periodChipsInAccountValue).toBe(false);
    const onlyFire = resolveDashboardRows(layout([{ id: 'f', preset: 'full', tiles: ['fire'] }]), noFire, false);
    expect(onlyFire.rows).toEqual([]);
    const phone = resolveDashboardRows({ ...base, mobileHidden: ['periodResults'] }, new Set(TILE_KINDS), true);
    expect(phone.rows.map((row) => [row.key, row.preset])).toEqual([['fire', 'full'], ['netWorth', 'full'], ['accountValue', 'full']]);
    expect(phone.periodChipsInAccountValue).toBe(true);
  });

  it('available kinds follow permissions, the shared view and empty lists', () => {
    const shared = availableKinds({ fireAccess: true, shared: true, noProperties: true, noPositions: true, allocationTile: false });
    expect(shared.has('retirementLimits')).toBe(false);
    expect(shared.has('allocation')).toBe(true);
    expect(shared.has('properties')).toBe(false);
    expect(shared.has('positionResults')).toBe(false);
    expect(shared.has('fire')).toBe(true);
  });
});
