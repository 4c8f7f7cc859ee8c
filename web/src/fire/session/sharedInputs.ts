// Large parts of a task's input (account books with lots, income series, routing
// settings) travel to the FIRE worker once and are referenced afterwards.

import { canonicalJson, doubleFnvHex } from '../engine/canonical';

/** A field of an input that was uploaded on its own. */
export interface FireInputRef {
  $fireInputRef: string;
}

/** Fields whose canonical JSON is longer than this are shared. */
export const SHARED_INPUT_THRESHOLD = 512;

/** The key hash of task and input keys: two FNV-1a hashes over the canonical JSON. */
export function fireKeyHash(value: unknown): string {
  return doubleFnvHex(canonicalJson(value));
}

export function isFireInputRef(value: unknown): value is FireInputRef {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    && typeof (value as FireInputRef).$fireInputRef === 'string' && Object.keys(value).length === 1;
}

type Loose = Record<string, unknown>;

const isRecord = (value: unknown): value is Loose => typeof value === 'object' && value !== null && !Array.isArray(value);

// Inputs are plain data that nobody changes after posting, so the key of a field
// is remembered per object: tasks built from one plan share their large fields.
const fieldKeys = new WeakMap<object, string | null>();

/** The shared key of a field value, or null when it is small enough to travel inline. */
function fieldKey(value: object): string | null {
  let key = fieldKeys.get(value);
  if (key === undefined) {
    const text = canonicalJson(value);
    key = text.length > SHARED_INPUT_THRESHOLD ? `field:${doubleFnvHex(text)}` : null;
    fieldKeys.set(value, key);
  }
  return key;
}

/** Replaces the large top-level fields of one input by references; `share` receives each (key, value). */
function shareFields(input: unknown, share: (key: string, value: unknown) => void): unknown {
  if (!isRecord(input)) return input;
  const out: Loose = {};
  for (const [name, value] of Object.entries(input)) {
    const key = typeof value === 'object' && value !== null ? fieldKey(value) : null;
    if (key) {
      share(key, value);
      out[name] = { $fireInputRef: key } satisfies FireInputRef;
    } else {
      out[name] = value;
    }
  }
  return out;
}

/**
 * Splits a task payload: the `input` of each job and the payload's own `input`
 * lose their large fields to references. Returns the payload to store and the
 * shared values by key.
 */
export function splitSharedInputs(payload: Loose): { payload: Loose; shared: Map<string, unknown> } {
  const shared = new Map<string, unknown>();
  const share = (key: string, value: unknown) => {
    if (!shared.has(key)) shared.set(key, value);
  };
  const out: Loose = { ...payload };
  if (Array.isArray(payload.jobs)) {
    out.jobs = payload.jobs.map((job) => (isRecord(job) && 'input' in job ? { ...job, input: shareFields(job.input, share) } : job));
  }
  if ('input' in payload) out.input = shareFields(payload.input, share);
  return { payload: out, shared };
}

export class MissingSharedInputError extends Error {
  constructor() {
    super('Missing FIRE shared input');
  }
}

function resolveFields(input: unknown, lookup: (key: string) => unknown): unknown {
  if (!isRecord(input)) return input;
  const out: Loose = {};
  for (const [name, value] of Object.entries(input)) {
    if (isFireInputRef(value)) {
      const stored = lookup(value.$fireInputRef);
      if (stored === undefined) throw new MissingSharedInputError();
      out[name] = stored;
    } else out[name] = value;
  }
  return out;
}

/** Puts the stored values back in place of the references of a payload; a reference without a stored value fails. */
export function resolveSharedInputs(payload: Loose, lookup: (key: string) => unknown): Loose {
  const out: Loose = { ...payload };
  if (Array.isArray(payload.jobs)) {
    out.jobs = payload.jobs.map((job) => (isRecord(job) && 'input' in job ? { ...job, input: resolveFields(job.input, lookup) } : job));
  }
  if ('input' in payload) out.input = resolveFields(payload.input, lookup);
  return out;
}
