// The dashboard layout: the stored record, its normaliser, the templates, the
// phone order and the rows a screen draws. Every stored or received value goes
// through `normalizeDashboardLayout` before the page uses it.

export const PRESETS = {
  full: [1],
  halves: [1, 1],
  twoThirdsOneThird: [2, 1],
  oneThirdTwoThirds: [1, 2],
  thirds: [1, 1, 1],
} as const satisfies Record<string, readonly number[]>;
export type Preset = keyof typeof PRESETS;
export const PRESET_NAMES = Object.keys(PRESETS) as Preset[];
export const isPreset = (value: unknown): value is Preset => typeof value === 'string' && Object.hasOwn(PRESETS, value);

export const TILE_KINDS = [
  'accountValue', 'periodResults', 'positionResults', 'accountResults', 'netWorth', 'fire',
  'performanceChart', 'structure', 'allocation', 'retirementLimits', 'portfolios', 'properties',
] as const;
export type TileKind = (typeof TILE_KINDS)[number];

export type PreferredWidth = 'any' | 'half' | 'twoThirds';
export const PREFERRED_WIDTH: Record<TileKind, PreferredWidth> = {
  accountValue: 'half', periodResults: 'any', positionResults: 'any', accountResults: 'any', netWorth: 'any', fire: 'any',
  performanceChart: 'half', structure: 'any', allocation: 'any', retirementLimits: 'any', portfolios: 'half', properties: 'twoThirds',
};

/** Kinds that may be placed more than once (further instances get an id with a suffix). */
export const MULTI_INSTANCE_KINDS: readonly TileKind[] = ['performanceChart', 'structure'];
export const STACKABLE_KINDS: readonly TileKind[] = ['retirementLimits'];

export const MAX_ROWS = 40;
const ROW_ID = /^[A-Za-z0-9_-]{1,40}$/;
const INSTANCE_ID = /^(performanceChart|structure)_[a-z0-9-]{1,22}$/;

/** The kind of a tile id, or null for an id that is not valid. */
export function tileKindOf(id: unknown): TileKind | null {
  if (typeof id !== 'string') return null;
  if ((TILE_KINDS as readonly string[]).includes(id)) return id as TileKind;
  const match = INSTANCE_ID.exec(id);
  return match ? (match[1] as TileKind) : null;
}
export const isTileId = (id: unknown): id is string => tileKindOf(id) !== null;

/** A new instance id of a chart or structure tile, made from a random UUID. */
export function newInstanceId(kind: 'performanceChart' | 'structure', uuid: string = crypto.randomUUID()): string {
  return `${kind}_${uuid.toLowerCase().replace(/[^a-z0-9-]/g, '').slice(0, 22)}`;
}

export const CHART_VIEWS = {
  performanceChart: ['value', 'profitLossBase', 'xirr', 'twr', 'drawdownPercent'],
  structure: ['accounts', 'portfolios', 'classes'],
  periodResults: ['today', 'yesterday', 'week', 'days7', 'month', 'days30', 'year', 'days365', 'allTime'],
} as const;
export type ViewKind = keyof typeof CHART_VIEWS;
export const DEFAULT_PERIOD_VIEWS = ['today', 'yesterday', 'week', 'month', 'year'] as const;

/** The kinds with a views entry in `chartSettings`. */
export function viewKindOf(id: string): ViewKind | null {
  const kind = tileKindOf(id);
  return kind === 'performanceChart' || kind === 'structure' || kind === 'periodResults' ? kind : null;
}

/** The views a placed tile shows: its stored list, else the defaults of its kind. */
export function tileViews(layout: DashboardLayout, id: string): string[] {
  const kind = viewKindOf(id);
  if (!kind) return [];
  const stored = layout.chartSettings?.[id];
  if (stored && stored.length > 0) return stored;
  return kind === 'periodResults' ? [...DEFAULT_PERIOD_VIEWS] : [...CHART_VIEWS[kind]];
}

export const RESULT_COLUMNS = ['result', 'year', 'month', 'day'] as const;
export type ResultColumn = (typeof RESULT_COLUMNS)[number];
export const DEFAULT_RESULT_COLUMNS: ResultColumn[] = ['result', 'day'];
export type ResultTileKind = 'accountResults' | 'positionResults';

export interface ResultTileSettings {
  columns: ResultColumn[];
  hiddenAccountIds: string[];
  hiddenPositionKeys: string[];
}

export interface DashboardRow {
  id: string;
  preset: Preset;
  tiles: Array<string | null>;
}

export interface DashboardLayout {
  version: 1;
  rows: DashboardRow[];
  mobileHidden: string[];
  stackedTiles: string[];
  mobileOrder: string[] | null;
  chartSettings?: Record<string, string[]>;
  resultSettings?: Partial<Record<ResultTileKind, ResultTileSettings>>;
}

// ---------------------------------------------------------------- templates

export type TemplateName = 'default' | 'investor' | 'fire' | 'minimal';
export const TEMPLATE_NAMES: readonly TemplateName[] = ['default', 'investor', 'fire', 'minimal'];

const TEMPLATES: Record<TemplateName, ReadonlyArray<readonly [Preset, readonly TileKind[]]>> = {
  default: [
    ['twoThirdsOneThird', ['accountValue', 'periodResults']],
    ['halves', ['netWorth', 'fire']],
    ['full', ['performanceChart']],
    ['halves', ['structure', 'allocation']],
    ['full', ['retirementLimits']],
    ['full', ['portfolios']],
    ['full', ['properties']],
  ],
  investor: [
    ['twoThirdsOneThird', ['accountValue', 'periodResults']],
    ['full', ['performanceChart']],
    ['thirds', ['structure', 'allocation', 'retirementLimits']],
    ['full', ['portfolios']],
  ],
  fire: [
    ['halves', ['fire', 'netWorth']],
    ['twoThirdsOneThird', ['accountValue', 'retirementLimits']],
    ['oneThirdTwoThirds', ['periodResults', 'properties']],
  ],
  minimal: [
    ['full', ['accountValue']],
    ['halves', ['fire', 'allocation']],
  ],
};

export function templateLayout(name: TemplateName): DashboardLayout {
  const rows = TEMPLATES[name].map(([preset, tiles], index) => ({ id: `${name}-${index + 1}`, preset, tiles: [...tiles] as Array<string | null> }));
  const placesPeriods = rows.some((row) => row.tiles.includes('periodResults'));
  return { version: 1, rows, mobileHidden: placesPeriods ? ['periodResults'] : [], stackedTiles: [], mobileOrder: null };
}

export const defaultLayout = (): DashboardLayout => templateLayout('default');

// ---------------------------------------------------------------- normaliser

let rowCounter = 0;
/** A fresh row id: "r", the time and a counter of the page, both in base 36. */
export function newRowId(now: number = Date.now()): string {
  rowCounter += 1;
  return `r${now.toString(36)}${rowCounter.toString(36)}`;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function uniqueIds(value: unknown, keep: (id: string) => boolean = () => true): string[] {
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const id of value) if (isTileId(id) && keep(id) && !out.includes(id)) out.push(id);
  return out;
}

const ACCOUNT_ID = /^[A-Za-z0-9_-]{1,128}$/;
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const LIST_LIMIT = 10_000;

function uniqueStrings(value: unknown, valid: (text: string) => boolean): string[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  for (const item of value) {
    if (seen.size >= LIST_LIMIT) break;
    if (typeof item === 'string' && valid(item)) seen.add(item);
  }
  return [...seen];
}

export function normalizeResultSettings(value: unknown): ResultTileSettings {
  const record = isObject(value) ? value : {};
  const given = Array.isArray(record.columns) ? record.columns : [];
  const columns = RESULT_COLUMNS.filter((column) => given.includes(column));
  return {
    columns: columns.length > 0 ? columns : [...DEFAULT_RESULT_COLUMNS],
    hiddenAccountIds: uniqueStrings(record.hiddenAccountIds, (text) => ACCOUNT_ID.test(text)),
    hiddenPositionKeys: uniqueStrings(record.hiddenPositionKeys, (text) => text.length >= 1 && text.length <= 256 && !CONTROL.test(text)),
  };
}

export const placedTiles = (layout: Pick<DashboardLayout, 'rows'>): string[] =>
  layout.rows.flatMap((row) => row.tiles.filter((id): id is string => id !== null));

/** The only way a stored or received value becomes a layout. */
export function normalizeDashboardLayout(value: unknown): DashboardLayout {
  if (!isObject(value) || !Array.isArray(value.rows)) return defaultLayout();
  const used = new Set<string>();
  const rowIds = new Set<string>();
  const rows: DashboardRow[] = [];
  for (const raw of value.rows.slice(0, MAX_ROWS)) {
    if (!isObject(raw) || !isPreset(raw.preset)) continue;
    const count = PRESETS[raw.preset].length;
    const given = Array.isArray(raw.tiles) ? raw.tiles : [];
    const tiles: Array<string | null> = [];
    for (let i = 0; i < count; i += 1) {
      const id = given[i];
      if (isTileId(id) && !used.has(id)) {
        used.add(id);
        tiles.push(id);
      } else tiles.push(null);
    }
    let id = typeof raw.id === 'string' && ROW_ID.test(raw.id) && !rowIds.has(raw.id) ? raw.id : newRowId();
    while (rowIds.has(id)) id = newRowId();
    rowIds.add(id);
    rows.push({ id, preset: raw.preset, tiles });
  }
  const layout: DashboardLayout = {
    version: 1,
    rows,
    mobileHidden: uniqueIds(value.mobileHidden),
    stackedTiles: uniqueIds(value.stackedTiles, (id) => STACKABLE_KINDS.includes(tileKindOf(id)!)),
    mobileOrder: Array.isArray(value.mobileOrder) ? uniqueIds(value.mobileOrder) : null,
  };
  if (isObject(value.resultSettings)) {
    const settings: Partial<Record<ResultTileKind, ResultTileSettings>> = {};
    for (const kind of ['accountResults', 'positionResults'] as const) {
      if (Object.hasOwn(value.resultSettings, kind)) settings[kind] = normalizeResultSettings(value.resultSettings[kind]);
    }
    if (Object.keys(settings).length > 0) layout.resultSettings = settings;
  }
  if (isObject(value.chartSettings)) {
    const chart: Record<string, string[]> = {};
    for (const id of used) {
      const kind = viewKindOf(id);
      if (!kind || !Object.hasOwn(value.chartSettings, id)) continue;
      const given = value.chartSettings[id];
      const views = (CHART_VIEWS[kind] as readonly string[]).filter((view) => Array.isArray(given) && given.includes(view));
      if (views.length > 0) chart[id] = views;
    }
    if (Object.keys(chart).length > 0) layout.chartSettings = chart;
  }
  return layout;
}

// ---------------------------------------------------------------- phone order, rows to draw, saving

/** The tiles in phone order: the stored order's placed ids first, then the rest in row order. */
export function phoneTileOrder(layout: DashboardLayout): string[] {
  const placed = placedTiles(layout);
  if (!layout.mobileOrder) return placed;
  const first = layout.mobileOrder.filter((id) => placed.includes(id));
  return [...first, ...placed.filter((id) => !first.includes(id))];
}

export interface ResolvedRow {
  key: string;
  preset: Preset;
  slots: Array<string | null>;
}

export function resolveDashboardRows(
  layout: DashboardLayout, available: ReadonlySet<TileKind>, singleColumn: boolean,
): { rows: ResolvedRow[]; periodChipsInAccountValue: boolean } {
  const shown = (id: string | null): id is string => {
    const kind = tileKindOf(id);
    return kind !== null && available.has(kind) && !(singleColumn && layout.mobileHidden.includes(id!));
  };
  let rows: ResolvedRow[];
  if (singleColumn) {
    rows = phoneTileOrder(layout).filter(shown).map((id) => ({ key: id, preset: 'full', slots: [id] }));
  } else {
    rows = [];
    for (const row of layout.rows) {
      const placed = row.tiles.filter((id): id is string => id !== null);
      if (!placed.some(shown)) continue;
      if (placed.every(shown)) {
        rows.push({ key: row.id, preset: row.preset, slots: [...row.tiles] });
        continue;
      }
      const slots = row.tiles.filter((id) => id === null || shown(id));
      rows.push({ key: row.id, preset: slots.length === 1 ? 'full' : 'halves', slots });
    }
  }
  const drawn = rows.flatMap((row) => row.slots);
  return { rows, periodChipsInAccountValue: drawn.includes('accountValue') && !drawn.includes('periodResults') };
}

/** The layout as saved from the editor: empty rows dropped, lists pruned, the phone order null when it is the row order. */
export function cleanLayoutForSave(layout: DashboardLayout): DashboardLayout {
  const rows = layout.rows.filter((row) => row.tiles.some((id) => id !== null)).map((row) => ({ ...row, tiles: [...row.tiles] }));
  const placed = placedTiles({ rows });
  const cleaned: DashboardLayout = {
    version: 1,
    rows,
    mobileHidden: layout.mobileHidden.filter((id) => placed.includes(id)),
    stackedTiles: layout.stackedTiles.filter((id) => placed.includes(id)),
    mobileOrder: null,
  };
  const order = phoneTileOrder({ ...layout, rows });
  cleaned.mobileOrder = order.length === placed.length && order.every((id, i) => id === placed[i]) ? null : order;
  if (layout.chartSettings) {
    const chart = Object.fromEntries(Object.entries(layout.chartSettings).filter(([id]) => placed.includes(id)));
    if (Object.keys(chart).length > 0) cleaned.chartSettings = chart;
  }
  if (layout.resultSettings && Object.keys(layout.resultSettings).length > 0) cleaned.resultSettings = layout.resultSettings;
  return cleaned;
}

// ---------------------------------------------------------------- available kinds

export interface AvailabilityFacts {
  fireAccess: boolean;
  shared: boolean;
  /** The property list has loaded and holds no property. */
  noProperties: boolean;
  /** The position rows have been computed and are empty. */
  noPositions: boolean;
  /** The allocation plan's own tile can be mounted (outside a shared view). */
  allocationTile: boolean;
}

export function availableKinds(facts: AvailabilityFacts): Set<TileKind> {
  const kinds = new Set<TileKind>(TILE_KINDS);
  if (!facts.fireAccess) kinds.delete('fire');
  if (facts.shared) kinds.delete('retirementLimits');
  if (facts.noProperties) kinds.delete('properties');
  if (facts.noPositions) kinds.delete('positionResults');
  if (!facts.shared && !facts.allocationTile) kinds.delete('allocation');
  return kinds;
}
