// Rules of the ETF composition panel: the fetch queue, the age of snapshots,
// the manual profile form and the body of its save.

export const ETF_QUEUE_LIMIT = 100;
export const ETF_SNAPSHOT_MAX_BYTES = 10 * 1024 * 1024;
const STALE_AFTER_MS = 336 * 3600_000;

export interface EtfCandidate {
  instrumentId: string;
  ticker: string;
  name: string;
  marketplace: string;
  hasSharedProfile: boolean;
  snapshotDate: string | null;
}

/** The ids "Select all" queues: the first candidates, at most the queue limit. */
export function selectAllQueue(candidates: readonly EtfCandidate[]): string[] {
  return candidates.slice(0, ETF_QUEUE_LIMIT).map((c) => c.instrumentId);
}

/** The number shown on the select-all button. */
export function selectAllCount(candidates: readonly EtfCandidate[]): number {
  return Math.min(candidates.length, ETF_QUEUE_LIMIT);
}

/** Candidates with a shared profile whose snapshot (midnight UTC) is more than 14 days old. */
export function countOlderThan14Days(candidates: readonly EtfCandidate[], now: Date): number {
  return candidates.filter((c) => {
    if (!c.hasSharedProfile || !c.snapshotDate) return false;
    const taken = Date.parse(`${c.snapshotDate}T00:00:00Z`);
    return Number.isFinite(taken) && now.getTime() - taken > STALE_AFTER_MS;
  }).length;
}

export interface LookThroughEntry { name: string; weightPercent: string }
export interface LookThroughHolding { ticker: string | null; name: string; weightPercent: string }

export const ETF_GROUPS = ['countries', 'regions', 'sectors', 'economicCurrencies'] as const;
export type EtfGroup = (typeof ETF_GROUPS)[number];

export interface EtfImportRow {
  terPercent: number | string | null;
  terAsOfDate: string | null;
  terSource: string | null;
  snapshotDate: string | null;
  source: string | null;
  lookThrough: {
    countries: { name: string; weightPercent: number | string }[];
    regions: { name: string; weightPercent: number | string }[];
    sectors: { name: string; weightPercent: number | string }[];
    economicCurrencies: { name: string; weightPercent: number | string }[];
    holdings: { ticker: string | null; name: string; weightPercent: number | string }[];
  } | null;
}

export interface EtfProfileForm {
  terPercent: string;
  terAsOfDate: string;
  terSource: string;
  snapshotDate: string;
  source: string;
  countries: string;
  regions: string;
  sectors: string;
  economicCurrencies: string;
  holdings: string;
}

export const MANUAL_PROFILE_SOURCE = 'Manual admin profile';

/** The form's first values for a fund row; `today` is YYYY-MM-DD. */
export function initialProfileForm(row: EtfImportRow, today: string): EtfProfileForm {
  const lt = row.lookThrough;
  const group = (g: EtfGroup) => (lt?.[g] ?? []).map((e) => `${e.name} | ${e.weightPercent}`).join('\n');
  return {
    terPercent: row.terPercent == null ? '' : String(row.terPercent),
    terAsOfDate: row.terAsOfDate ?? row.snapshotDate ?? today,
    terSource: row.terSource ?? '',
    snapshotDate: row.snapshotDate ?? today,
    source: row.source ?? MANUAL_PROFILE_SOURCE,
    countries: group('countries'),
    regions: group('regions'),
    sectors: group('sectors'),
    economicCurrencies: group('economicCurrencies'),
    holdings: (lt?.holdings ?? []).map((h) => `${h.ticker ?? ''} | ${h.name} | ${h.weightPercent}`).join('\n'),
  };
}

export type ProfileParseError =
  | { kind: 'group'; field: EtfGroup; line: number }
  | { kind: 'holding'; line: number }
  /** A weight that is not a plain decimal number (for example "35.5"). */
  | { kind: 'weight'; field: EtfGroup | 'holdings'; line: number }
  | { kind: 'ter' };

const DECIMAL = /^\d+(\.\d+)?$/;

/** Whether a weight or TER text is a plain non-negative decimal number. */
export function isDecimalText(text: string): boolean {
  return DECIMAL.test(text);
}

export interface EtfProfileBody {
  terPercent: string | null;
  terAsOfDate: string | null;
  terSource: string | null;
  snapshotDate: string;
  source: string | null;
  lookThrough: Record<EtfGroup, LookThroughEntry[]> & { holdings: LookThroughHolding[] };
}

/** Trimmed, non-empty lines with their 1-based line number in the text area. */
function lines(text: string): { text: string; line: number }[] {
  return text.split(/\r?\n/).map((l, i) => ({ text: l.trim(), line: i + 1 })).filter((l) => l.text !== '');
}

/** Parses the form into the PATCH body, or reports the first malformed line. Weights stay texts,
 * but only decimal ones: any other text would break every look-through reading the profile. */
export function parseProfileForm(form: EtfProfileForm): { ok: true; body: EtfProfileBody } | { ok: false; error: ProfileParseError } {
  const groups = {} as Record<EtfGroup, LookThroughEntry[]>;
  for (const field of ETF_GROUPS) {
    const entries: LookThroughEntry[] = [];
    for (const { text, line } of lines(form[field])) {
      const parts = text.split('|').map((p) => p.trim());
      if (parts.length !== 2 || !parts[0] || !parts[1]) return { ok: false, error: { kind: 'group', field, line } };
      if (!isDecimalText(parts[1])) return { ok: false, error: { kind: 'weight', field, line } };
      entries.push({ name: parts[0], weightPercent: parts[1] });
    }
    groups[field] = entries;
  }
  const holdings: LookThroughHolding[] = [];
  for (const { text, line } of lines(form.holdings)) {
    const parts = text.split('|').map((p) => p.trim());
    if (parts.length !== 3 || !parts[1] || !parts[2]) return { ok: false, error: { kind: 'holding', line } };
    if (!isDecimalText(parts[2])) return { ok: false, error: { kind: 'weight', field: 'holdings', line } };
    holdings.push({ ticker: parts[0] || null, name: parts[1], weightPercent: parts[2] });
  }
  const ter = form.terPercent.trim();
  if (ter && !isDecimalText(ter)) return { ok: false, error: { kind: 'ter' } };
  const source = form.source.trim();
  return {
    ok: true,
    body: {
      terPercent: ter || null,
      terAsOfDate: ter ? form.terAsOfDate || null : null,
      terSource: ter ? form.terSource.trim() || null : null,
      snapshotDate: form.snapshotDate,
      source: source || null,
      lookThrough: { ...groups, holdings },
    },
  };
}
