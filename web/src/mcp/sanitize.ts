// What every workspace read tool's output goes through before it leaves the
// program: identifiers and free text the user typed are dropped, numbers are
// rounded, long texts and lists are cut, deep nesting is replaced, and a
// result that is still too long is answered with a short note instead.

const MAX_DEPTH = 8;
const MAX_TEXT = 300;
const MAX_ITEMS = 40;
const DECIMAL_TEXT = /^-?\d+\.\d{3,}$/;
const DROPPED_NAMES = new Set([
  'id', 'comment', 'comments', 'note', 'notes', 'description', 'email', 'ownerName', 'ownerPerson', 'managementPath',
  'revision', 'externalId',
]);

export const NESTED_DATA_OMITTED = '[nested data omitted]';
export const RESULT_TOO_LONG_NOTE = 'The result was too long. Ask the tool again with narrower filters or a smaller limit.';
export const DEFAULT_MAX_RESULT_CHARS = 60_000;

function dropped(name: string, depth: number): boolean {
  if (name === 'note' && depth === 0) return false;
  return DROPPED_NAMES.has(name) || name.endsWith('Id') || name.endsWith('Ids') || name.startsWith('importBatch') || name.startsWith('sourceRow');
}

function roundNumber(value: number): number | null {
  if (!Number.isFinite(value)) return null;
  const scale = Math.abs(value) >= 1 ? 100 : 1_000_000;
  const rounded = (Math.sign(value) * Math.round(Math.abs(value) * scale)) / scale;
  return rounded === 0 ? 0 : rounded;
}

function isoDate(date: Date): string | null {
  return Number.isNaN(date.getTime()) ? null : date.toISOString().slice(0, 10);
}

/** Cuts a text to its first `limit` characters (never half a surrogate pair) followed by "…". */
function cutText(text: string, limit: number): string {
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}

/** The sanitised copy of a read tool's output (`depth` 0 for the output object itself). */
export function sanitizeToolOutput(value: unknown, depth = 0): unknown {
  if (value === null || value === undefined) return null;
  if (depth > MAX_DEPTH) return NESTED_DATA_OMITTED;
  if (value instanceof Date) return isoDate(value);
  if (typeof value === 'boolean') return value;
  if (typeof value === 'number') return roundNumber(value);
  if (typeof value === 'string') {
    if (DECIMAL_TEXT.test(value)) return roundNumber(Number(value));
    return value.length > MAX_TEXT ? cutText(value, MAX_TEXT) : value;
  }
  if (Array.isArray(value)) {
    const out: unknown[] = value.slice(0, MAX_ITEMS).map((item) => sanitizeToolOutput(item, depth + 1));
    if (value.length > MAX_ITEMS) out.push({ truncated: true, omittedItems: value.length - MAX_ITEMS });
    return out;
  }
  if (typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const [name, member] of Object.entries(value as Record<string, unknown>)) {
      if (member === undefined || dropped(name, depth)) continue;
      // Names come from the user's records: define them, so that "__proto__" stays an ordinary member.
      Object.defineProperty(out, name, { value: sanitizeToolOutput(member, depth + 1), enumerable: true, writable: true, configurable: true });
    }
    return out;
  }
  return null;
}

export interface CappedOutput {
  ok: true;
  data: unknown;
  truncated: boolean;
}

/** The tool result of a sanitised output under the size cap (its JSON text at most `maxChars` characters). */
export function capToolOutput(output: unknown, maxChars = DEFAULT_MAX_RESULT_CHARS): CappedOutput {
  const length = (JSON.stringify(output) ?? 'null').length;
  if (length <= maxChars) return { ok: true, data: output, truncated: false };
  return { ok: true, truncated: true, data: { note: RESULT_TOO_LONG_NOTE } };
}
