// A deep copy of plain data (the vault document and its parts): objects and
// arrays are copied member by member, which is several times faster than
// `structuredClone` on a large document. Anything that is not plain data (a
// Date, a Map, a typed array, an object with its own prototype) and very deep
// nesting are copied with `structuredClone`, so the result is always a fully
// independent copy.

const MAX_DEPTH = 200;

function isPlainObject(value: object): boolean {
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

function copy(value: unknown, depth: number): unknown {
  if (typeof value !== 'object' || value === null) return value;
  if (depth > MAX_DEPTH) return structuredClone(value);
  if (Array.isArray(value)) {
    const out = new Array(value.length);
    for (let i = 0; i < value.length; i += 1) out[i] = copy(value[i], depth + 1);
    return out;
  }
  if (!isPlainObject(value)) return structuredClone(value);
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value)) {
    // defineProperty keeps a member named "__proto__" an ordinary member.
    const member = copy((value as Record<string, unknown>)[key], depth + 1);
    if (key === '__proto__') Object.defineProperty(out, key, { value: member, enumerable: true, writable: true, configurable: true });
    else out[key] = member;
  }
  return out;
}

/** A fully independent deep copy of plain data. */
export function copyPlainData<T>(value: T): T {
  return copy(value, 0) as T;
}
