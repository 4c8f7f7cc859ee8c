// The operations of the layout editor. Each takes the working layout and gives
// a new one (never changing its argument) and, for some, a notice; the editor
// state keeps the undo stack of the 30 most recent layouts.

import {
  MAX_ROWS, MULTI_INSTANCE_KINDS, PRESETS, STACKABLE_KINDS, newInstanceId, newRowId, phoneTileOrder, placedTiles, templateLayout, tileKindOf,
  type DashboardLayout, type DashboardRow, type Preset, type ResultTileKind, type ResultTileSettings, type TemplateName, type TileKind,
} from './layout';

export type EditorNotice =
  | { kind: 'movedBelow'; tiles: TileKind[] }
  | { kind: 'movedFrom'; tile: TileKind; row: number };

export interface EditResult {
  layout: DashboardLayout;
  notice?: EditorNotice;
}

export const UNDO_LIMIT = 30;

export interface EditorState {
  layout: DashboardLayout;
  undo: DashboardLayout[];
  notice: EditorNotice | null;
}

export const startEditor = (layout: DashboardLayout): EditorState => ({ layout, undo: [], notice: null });

/** Applies an operation's result: a changed layout goes on, the previous one onto the undo stack. */
export function applyEdit(state: EditorState, result: EditResult): EditorState {
  if (JSON.stringify(result.layout) === JSON.stringify(state.layout)) return state;
  const undo = [...state.undo, state.layout].slice(-UNDO_LIMIT);
  return { layout: result.layout, undo, notice: result.notice ?? null };
}

export function undoEdit(state: EditorState): EditorState {
  if (state.undo.length === 0) return state;
  return { layout: state.undo[state.undo.length - 1], undo: state.undo.slice(0, -1), notice: null };
}

const withRows = (layout: DashboardLayout, rows: DashboardRow[]): DashboardLayout => ({ ...layout, rows });
const copyRows = (layout: DashboardLayout) => layout.rows.map((row) => ({ ...row, tiles: [...row.tiles] }));

export function changePreset(layout: DashboardLayout, rowIndex: number, preset: Preset): EditResult {
  const rows = copyRows(layout);
  const row = rows[rowIndex];
  if (!row || row.preset === preset) return { layout };
  const count = PRESETS[preset].length;
  const placed = row.tiles.filter((id): id is string => id !== null);
  if (placed.length <= count) {
    const tiles: Array<string | null> = row.tiles.slice(0, count);
    while (tiles.length < count) tiles.push(null);
    for (const id of row.tiles.slice(count)) {
      if (id === null) continue;
      tiles[tiles.indexOf(null)] = id;
    }
    rows[rowIndex] = { ...row, preset, tiles };
    return { layout: withRows(layout, rows) };
  }
  // The moved tiles need a row of their own; a layout already at the row limit keeps its preset
  // (a 41st row would be dropped, with its tiles, the next time the layout is read).
  if (rows.length >= MAX_ROWS) return { layout };
  const kept = placed.slice(0, count);
  const moved = placed.slice(count);
  rows[rowIndex] = { ...row, preset, tiles: kept };
  rows.splice(rowIndex + 1, 0, { id: newRowId(), preset: moved.length === 1 ? 'full' : 'halves', tiles: moved });
  return { layout: withRows(layout, rows), notice: { kind: 'movedBelow', tiles: moved.map((id) => tileKindOf(id)!) } };
}

export function addRow(layout: DashboardLayout, preset: Preset): EditResult {
  if (layout.rows.length >= MAX_ROWS) return { layout };
  return { layout: withRows(layout, [...copyRows(layout), { id: newRowId(), preset, tiles: PRESETS[preset].map(() => null) }]) };
}

export function removeRow(layout: DashboardLayout, rowIndex: number): EditResult {
  return { layout: withRows(layout, copyRows(layout).filter((_, i) => i !== rowIndex)) };
}

export function moveRow(layout: DashboardLayout, rowIndex: number, direction: -1 | 1): EditResult {
  const target = rowIndex + direction;
  if (target < 0 || target >= layout.rows.length) return { layout };
  const rows = copyRows(layout);
  [rows[rowIndex], rows[target]] = [rows[target], rows[rowIndex]];
  return { layout: withRows(layout, rows) };
}

function findTile(rows: readonly DashboardRow[], id: string): [number, number] | null {
  for (let r = 0; r < rows.length; r += 1) {
    const s = rows[r].tiles.indexOf(id);
    if (s >= 0) return [r, s];
  }
  return null;
}

/** Places a kind from the catalogue in a slot; `instanceId` names a further chart or structure tile. */
export function placeTile(layout: DashboardLayout, rowIndex: number, slotIndex: number, kind: TileKind, instanceId?: string): EditResult {
  const rows = copyRows(layout);
  if (!rows[rowIndex] || slotIndex >= rows[rowIndex].tiles.length) return { layout };
  if (rows[rowIndex].tiles[slotIndex] === kind) return { layout };
  let id: string = kind;
  let notice: EditorNotice | undefined;
  const where = findTile(rows, kind);
  if (where && MULTI_INSTANCE_KINDS.includes(kind)) {
    id = instanceId ?? newInstanceId(kind as 'performanceChart' | 'structure');
  } else if (where) {
    rows[where[0]].tiles[where[1]] = null;
    notice = { kind: 'movedFrom', tile: kind, row: where[0] + 1 };
  }
  rows[rowIndex].tiles[slotIndex] = id;
  return { layout: withRows(layout, rows), notice };
}

export function removeTile(layout: DashboardLayout, rowIndex: number, slotIndex: number): EditResult {
  const rows = copyRows(layout);
  if (!rows[rowIndex]) return { layout };
  rows[rowIndex].tiles[slotIndex] = null;
  return { layout: withRows(layout, rows) };
}

/** Swaps two slots (dragging a tile onto another slot, filled or empty). */
export function swapSlots(layout: DashboardLayout, from: [number, number], to: [number, number]): EditResult {
  const rows = copyRows(layout);
  const a = rows[from[0]];
  const b = rows[to[0]];
  if (!a || !b || from[1] >= a.tiles.length || to[1] >= b.tiles.length) return { layout };
  const moving = a.tiles[from[1]];
  a.tiles[from[1]] = b.tiles[to[1]];
  b.tiles[to[1]] = moving;
  return { layout: withRows(layout, rows) };
}

const toggled = (list: readonly string[], id: string) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]);

export function togglePhoneVisibility(layout: DashboardLayout, id: string): EditResult {
  return { layout: { ...layout, mobileHidden: toggled(layout.mobileHidden, id) } };
}

export function toggleStacking(layout: DashboardLayout, id: string): EditResult {
  if (!STACKABLE_KINDS.includes(tileKindOf(id)!)) return { layout };
  return { layout: { ...layout, stackedTiles: toggled(layout.stackedTiles, id) } };
}

/** Moves a tile within the phone order; the whole resulting order becomes the phone's own. */
export function movePhoneTile(layout: DashboardLayout, from: number, to: number): EditResult {
  const order = phoneTileOrder(layout);
  if (from < 0 || from >= order.length || to < 0 || to >= order.length || from === to) return { layout };
  const [id] = order.splice(from, 1);
  order.splice(to, 0, id);
  return { layout: { ...layout, mobileOrder: order } };
}

export const phoneOrderAsComputer = (layout: DashboardLayout): EditResult => ({ layout: { ...layout, mobileOrder: null } });

export const loadTemplate = (name: TemplateName): EditResult => ({ layout: templateLayout(name) });

export function setTileViews(layout: DashboardLayout, id: string, views: readonly string[]): EditResult {
  if (views.length === 0) return { layout };
  return { layout: { ...layout, chartSettings: { ...(layout.chartSettings ?? {}), [id]: [...views] } } };
}

export function setResultSettings(layout: DashboardLayout, kind: ResultTileKind, settings: ResultTileSettings): EditResult {
  if (settings.columns.length === 0) return { layout };
  return { layout: { ...layout, resultSettings: { ...(layout.resultSettings ?? {}), [kind]: settings } } };
}

/** Kinds listed as still available in the editor: those not placed, and always the chart and the structure. */
export function unplacedKinds(layout: DashboardLayout, kinds: readonly TileKind[]): TileKind[] {
  const placed = placedTiles(layout);
  return kinds.filter((kind) => MULTI_INSTANCE_KINDS.includes(kind) || !placed.includes(kind));
}

/** The text of a notice; `name` gives a kind's display name. */
export function noticeText(
  notice: EditorNotice, name: (kind: TileKind) => string, texts: { movedBelow: string; movedFrom: string },
): string {
  if (notice.kind === 'movedBelow') return `${notice.tiles.map(name).join(', ')}${texts.movedBelow}`;
  return `${name(notice.tile)}${texts.movedFrom}${notice.row}.`;
}
