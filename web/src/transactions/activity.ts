// Rules of the transaction list: display types, filters kept in the address,
// the default three-month range, totals and same-day grouping of orders.

export interface ActivityRow {
  id: string;
  type: string;
  occurredAt: string;
  accountId?: string;
  account?: { id: string; name: string } | null;
  instrument?: { exchangeCode?: string; ticker?: string; name?: string; currency?: string; assetClass?: string } | null;
  assetClass?: string | null;
  quantity?: string | number | null;
  unitPrice?: string | number | null;
  quotedUnitPrice?: string | number | null;
  currency?: string | null;
  cashAmount?: string | number | null;
  cashAmountBase?: string | number | null;
  positionTransfer?: { direction?: string | null; groupId?: string | null; sourceAccountId?: string | null; targetAccountId?: string | null } | null;
  corporateActionId?: string | null;
}

export const DISPLAY_TYPES = ['DEPOSIT', 'WITHDRAWAL', 'BUY', 'SELL', 'DIVIDEND', 'INTEREST', 'COST', 'TRANSFER_IN', 'TRANSFER_OUT'] as const;
export const TYPE_GROUPS: Record<string, readonly string[]> = {
  __TRADE__: ['BUY', 'SELL'],
  __TRANSFER__: ['TRANSFER_IN', 'TRANSFER_OUT'],
  __FLOW__: ['DEPOSIT', 'WITHDRAWAL'],
  __INCOME__: ['INTEREST', 'COST'],
};
export const CASH_FILTER = '__CASH__';

/** A transfer record other than its fee leg shows as an incoming or outgoing transfer. */
export function displayType(row: ActivityRow): string {
  const direction = row.positionTransfer?.direction;
  if (direction === 'IN') return 'TRANSFER_IN';
  if (direction === 'OUT') return 'TRANSFER_OUT';
  return row.type;
}

export const isTransferRecord = (row: ActivityRow) => Boolean(row.positionTransfer);

/** What a row offers: a transfer record links to the transfer history, an editable row edit and delete, a corporate-action row nothing. */
export function rowActions(row: ActivityRow, options: { canEdit: boolean; publicView: boolean }): 'transfer-history' | 'edit' | null {
  if (row.positionTransfer) return options.publicView ? null : 'transfer-history';
  if (!options.canEdit || options.publicView || row.corporateActionId) return null;
  return 'edit';
}

/** The other account of a transfer record: the source for IN, the destination otherwise. */
export function counterpartName(row: ActivityRow, names: ReadonlyMap<string, string>): string | null {
  const t = row.positionTransfer;
  if (!t) return null;
  const id = t.direction === 'IN' ? t.sourceAccountId : t.targetAccountId;
  return id ? (names.get(id) ?? null) : null;
}

export const instrumentKey = (row: ActivityRow) => (row.instrument ? `${row.instrument.exchangeCode ?? ''}:${row.instrument.ticker ?? ''}` : null);

const pad = (n: number) => String(n).padStart(2, '0');
const localDate = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** The default range: three months back (the day kept unless that month is shorter) to today, in local dates. */
export function defaultRange(now: Date = new Date()): { from: string; to: string } {
  const year = now.getFullYear();
  const month = now.getMonth() - 3;
  const target = new Date(year, month, 1);
  const lastDay = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
  target.setDate(Math.min(now.getDate(), lastDay));
  return { from: localDate(target), to: localDate(now) };
}

export interface ActivityFilters {
  account: string;
  type: string;
  instrument: string;
  assetClass: string;
  from: string;
  to: string;
}

export function readFilters(query: URLSearchParams, now: Date = new Date()): ActivityFilters {
  const range = defaultRange(now);
  return {
    account: query.get('account') ?? '',
    type: query.get('type') ?? '',
    instrument: query.get('instrument') ?? '',
    assetClass: query.get('assetClass') ?? '',
    from: query.get('from') ?? range.from,
    to: query.get('to') ?? range.to,
  };
}

/** What a form or an import that just saved transactions tells the list it returns to. */
export interface SavedLanding {
  /** The earliest date (YYYY-MM-DD) among the saved transactions. */
  earliestSaved: string;
}

export function savedLandingOf(state: unknown): SavedLanding | null {
  const earliest = (state as { earliestSaved?: unknown } | null)?.earliestSaved;
  return typeof earliest === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(earliest) ? { earliestSaved: earliest } : null;
}

/**
 * The address of a list reached right after a save: without a range of its own,
 * the range starts at the earliest saved date when that lies before the default
 * start, so that the saved transactions show. Null when the address stays.
 */
export function landingQuery(query: URLSearchParams, landing: SavedLanding | null, now: Date = new Date()): URLSearchParams | null {
  if (!landing || query.has('from') || query.has('to')) return null;
  const range = defaultRange(now);
  if (landing.earliestSaved >= range.from) return null;
  return writeFilters({ ...readFilters(query, now), from: landing.earliestSaved, to: range.to }, now);
}

/** The query of the filters: empty ones and a range equal to the default are left out. */
export function writeFilters(filters: ActivityFilters, now: Date = new Date()): URLSearchParams {
  const range = defaultRange(now);
  const query = new URLSearchParams();
  for (const name of ['account', 'type', 'instrument', 'assetClass'] as const) if (filters[name]) query.set(name, filters[name]);
  if (filters.from !== range.from || filters.to !== range.to) {
    query.set('from', filters.from);
    query.set('to', filters.to);
  }
  return query;
}

export function matchesType(row: ActivityRow, type: string): boolean {
  if (!type) return true;
  const shown = displayType(row);
  return TYPE_GROUPS[type] ? TYPE_GROUPS[type].includes(shown) : shown === type;
}

/** The rows passing the filters, newest first. */
export function filterRows(rows: readonly ActivityRow[], filters: ActivityFilters): ActivityRow[] {
  const out: ActivityRow[] = [];
  for (const row of rows) {
    const day = row.occurredAt.slice(0, 10);
    if (filters.from && day < filters.from) continue;
    if (filters.to && day > filters.to) continue;
    if (filters.account && (row.account?.id ?? row.accountId) !== filters.account) continue;
    if (!matchesType(row, filters.type)) continue;
    if (filters.instrument === CASH_FILTER ? row.instrument : filters.instrument && instrumentKey(row) !== filters.instrument) continue;
    if (filters.assetClass && row.instrument?.assetClass !== filters.assetClass) continue;
    out.push(row);
  }
  return out.sort((a, b) => (a.occurredAt < b.occurredAt ? 1 : a.occurredAt > b.occurredAt ? -1 : 0));
}

const finite = (value: unknown): number | null => {
  if (value === null || value === undefined || value === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
};

/** Per-currency sums of the cash amounts, and the base sum (null as soon as one row lacks it). */
export function totals(rows: readonly ActivityRow[]): { byCurrency: Array<{ currency: string; amount: number }>; base: number | null } {
  const sums = new Map<string, number>();
  let base: number | null = 0;
  for (const row of rows) {
    const amount = finite(row.cashAmount);
    if (amount !== null && row.currency) sums.set(row.currency, Math.round(((sums.get(row.currency) ?? 0) + amount) * 100) / 100);
    const rowBase = finite(row.cashAmountBase);
    base = base === null || rowBase === null ? null : Math.round((base + rowBase) * 100) / 100;
  }
  return { byCurrency: [...sums].sort(([a], [b]) => a.localeCompare(b)).map(([currency, amount]) => ({ currency, amount })), base };
}

export interface ActivityGroup {
  key: string;
  day: string;
  type: string;
  mixed: boolean;
  rows: ActivityRow[];
  quantity: number | null;
  weightedPrice: number | null;
  amount: number | null;
  base: number | null;
}

function groupType(row: ActivityRow): string {
  const shown = displayType(row);
  return shown === 'INTEREST' || shown === 'COST' ? '__INCOME__' : shown;
}

/** Groups orders of one day, account, type and instrument (one group per row when grouping is off); rows are taken newest first. */
export function groupRows(rows: readonly ActivityRow[], grouped: boolean): ActivityGroup[] {
  const groups = new Map<string, ActivityRow[]>();
  for (const row of rows) {
    const key = grouped
      ? [
          row.occurredAt.slice(0, 10),
          row.account?.id ?? row.accountId ?? '',
          groupType(row),
          row.positionTransfer?.groupId ?? '',
          row.instrument?.exchangeCode ?? '',
          row.instrument?.ticker ?? '',
          row.currency ?? '',
          row.instrument?.currency ?? '',
        ].join('\u0000')
      : row.id;
    const list = groups.get(key);
    if (list) list.push(row);
    else groups.set(key, [row]);
  }
  return [...groups].map(([key, list]) => summarize(key, list));
}

function summarize(key: string, rows: ActivityRow[]): ActivityGroup {
  const types = new Set(rows.map(displayType));
  let quantity: number | null = 0;
  let value = 0;
  let priced = true;
  let amount: number | null = 0;
  let base: number | null = 0;
  const currencies = new Set(rows.map((r) => r.instrument?.currency ?? ''));
  for (const row of rows) {
    const q = finite(row.quantity);
    const p = finite(row.quotedUnitPrice ?? row.unitPrice);
    if (q === null) quantity = null;
    else if (quantity !== null) quantity += q;
    if (q === null || p === null) priced = false;
    else value += q * p;
    const a = finite(row.cashAmount);
    amount = amount === null || a === null ? null : amount + a;
    const b = finite(row.cashAmountBase);
    base = base === null || b === null ? null : base + b;
  }
  const weightedPrice = priced && currencies.size === 1 && quantity !== null && quantity !== 0 ? value / quantity : null;
  return {
    key,
    day: rows[0].occurredAt.slice(0, 10),
    type: types.size > 1 ? '__INCOME__' : displayType(rows[0]),
    mixed: types.size > 1,
    rows,
    quantity,
    weightedPrice,
    amount: amount === null ? null : Math.round(amount * 100) / 100,
    base: base === null ? null : Math.round(base * 100) / 100,
  };
}
