// Canonical JSON of FIRE inputs and the 16-hex content hashes built on it.

export const PROJECTION_MODEL_VERSION = 'fire-projection-v5';

const NON_FINITE = 'FIRE projection input contains a non-finite number.';
const NOT_SERIALIZABLE = 'FIRE projection input must be serializable.';

const collator = new Intl.Collator('en');

// Locale-aware order; ties between distinct texts fall back to code units so the
// order never depends on the order the keys were written in.
function compareKeys(a: string, b: string): number {
  const c = collator.compare(a, b);
  if (c !== 0) return c;
  return a < b ? -1 : a > b ? 1 : 0;
}

function write(value: unknown, out: string[]): void {
  if (value === null || value === undefined) {
    out.push('null');
    return;
  }
  switch (typeof value) {
    case 'number':
      if (!Number.isFinite(value)) throw new Error(NON_FINITE);
      out.push(JSON.stringify(value));
      return;
    case 'string':
      out.push(JSON.stringify(value));
      return;
    case 'boolean':
      out.push(value ? 'true' : 'false');
      return;
    case 'function':
    case 'symbol':
    case 'bigint':
      throw new Error(NOT_SERIALIZABLE);
    default:
      break;
  }
  const withJson = value as { toJSON?: () => unknown };
  if (typeof withJson.toJSON === 'function') {
    write(withJson.toJSON(), out);
    return;
  }
  if (Array.isArray(value)) {
    out.push('[');
    for (let i = 0; i < value.length; i++) {
      if (i > 0) out.push(',');
      const item = value[i];
      if (typeof item === 'function' || typeof item === 'symbol' || typeof item === 'bigint') {
        throw new Error(NOT_SERIALIZABLE);
      }
      write(item, out);
    }
    out.push(']');
    return;
  }
  const record = value as Record<string, unknown>;
  const keys = Object.keys(record).filter((key) => record[key] !== undefined).sort(compareKeys);
  out.push('{');
  keys.forEach((key, i) => {
    if (i > 0) out.push(',');
    out.push(JSON.stringify(key), ':');
    write(record[key], out);
  });
  out.push('}');
}

/** Compact JSON with sorted keys and absent members dropped. */
export function canonicalJson(value: unknown): string {
  if (typeof value === 'function' || typeof value === 'symbol' || typeof value === 'bigint') {
    throw new Error(NOT_SERIALIZABLE);
  }
  const out: string[] = [];
  write(value, out);
  return out.join('');
}

/** The value as plain data in canonical form (sorted keys, no absent members). */
export function canonicalize<T>(value: T): T {
  return JSON.parse(canonicalJson(value)) as T;
}

export const FNV_OFFSET = 2166136261;
export const FNV_SECOND_OFFSET = 2654435769;
const FNV_PRIME = 16777619;

/** 32-bit FNV-1a over the UTF-16 code units of a text. */
export function fnv1a32(text: string, offset: number = FNV_OFFSET): number {
  let h = offset >>> 0;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, FNV_PRIME) >>> 0;
  }
  return h >>> 0;
}

export function hex8(value: number): string {
  return (value >>> 0).toString(16).padStart(8, '0');
}

/** Two FNV-1a hashes of a text (two offsets), 16 lower-case hex digits. */
export function doubleFnvHex(text: string): string {
  return hex8(fnv1a32(text, FNV_OFFSET)) + hex8(fnv1a32(text, FNV_SECOND_OFFSET));
}

/** Hash of a value's canonical JSON, without a model prefix (task and input keys). */
export function contentHash(value: unknown): string {
  return doubleFnvHex(canonicalJson(value));
}

function projectionHash(value: unknown): string {
  return doubleFnvHex(`${PROJECTION_MODEL_VERSION}:${canonicalJson(value)}`);
}

/** Hash of the exact projection input. */
export function projectionInputHash(input: unknown): string {
  return projectionHash(input);
}

/** Hash of the projection input apart from its facts revision. */
export function projectionSemanticHash(input: unknown): string {
  if (input === null || typeof input !== 'object' || Array.isArray(input)) return projectionHash(input);
  return projectionHash({ ...(input as Record<string, unknown>), factsRevision: undefined });
}

/** Hash of plain (not canonical) JSON: the facts revision. */
export function factsHash(value: unknown): string {
  const text = JSON.stringify(value);
  return doubleFnvHex(text === undefined ? 'null' : text);
}
