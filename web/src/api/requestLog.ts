// The record of one server request made while a PRIVATE workspace is
// selected, with a summary of its body in which secrets are redacted.

export type BodyKind = 'NONE' | 'JSON' | 'TEXT' | 'FORM' | 'BINARY';

export interface RequestLogRecord {
  workspaceId: string;
  requestedAt: string;
  method: string;
  url: string;
  bodyKind: BodyKind;
  bodyFields: string[];
  bodyBytes: number | null;
  bodyPreview: string | null;
  bodyTruncated: boolean;
  status: number | null;
  durationMs: number;
  outcome: 'SUCCESS' | 'ERROR';
}

export const PREVIEW_LIMIT = 131_072;
const REDACTED = '[REDACTED]';

const SECRET_NAMES = [
  'password',
  'passphrase',
  'secret',
  'authorization',
  'cookie',
  'credential',
  'apikey',
  'privatekey',
  'accesstoken',
  'refreshtoken',
  'idtoken',
  'verificationtoken',
  'recoverycode',
  'recoverycodes',
  'twofactorcode',
  'totpcode',
  'onetimecode',
  'verificationcode',
];

export function isSecretField(name: string): boolean {
  const lower = name.toLowerCase();
  return SECRET_NAMES.some((secret) => lower.includes(secret));
}

/** Replaces the value of every secret-named field, at every depth. */
export function redact(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(redact);
  if (typeof value === 'object' && value !== null) {
    const out: Record<string, unknown> = {};
    for (const [key, inner] of Object.entries(value)) out[key] = isSecretField(key) ? REDACTED : redact(inner);
    return out;
  }
  return value;
}

const byteLength = (text: string) => new TextEncoder().encode(text).length;
const sortedUnique = (names: Iterable<string>) => [...new Set(names)].sort();

function cut(preview: string): { bodyPreview: string; bodyTruncated: boolean } {
  return preview.length > PREVIEW_LIMIT
    ? { bodyPreview: preview.slice(0, PREVIEW_LIMIT), bodyTruncated: true }
    : { bodyPreview: preview, bodyTruncated: false };
}

type Summary = Pick<RequestLogRecord, 'bodyKind' | 'bodyFields' | 'bodyBytes' | 'bodyPreview' | 'bodyTruncated'>;

function formObject(entries: Iterable<[string, FormDataEntryValue | string]>): Record<string, unknown> {
  const out: Record<string, unknown[]> = {};
  for (const [name, value] of entries) {
    const shown =
      typeof value === 'string' ? value : { fileName: (value as File).name, type: value.type, bytes: value.size };
    (out[name] ??= []).push(shown);
  }
  const flat: Record<string, unknown> = {};
  for (const [name, values] of Object.entries(out)) flat[name] = isSecretField(name) ? REDACTED : values.length === 1 ? values[0] : values;
  return flat;
}

export function summarizeBody(body: BodyInit | null | undefined): Summary {
  if (body === null || body === undefined) {
    return { bodyKind: 'NONE', bodyFields: [], bodyBytes: null, bodyPreview: null, bodyTruncated: false };
  }
  if (typeof body === 'string') {
    let parsed: unknown;
    let isJson = true;
    try {
      parsed = JSON.parse(body);
    } catch {
      isJson = false;
    }
    if (isJson) {
      const fields =
        typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? sortedUnique(Object.keys(parsed)) : [];
      return { bodyKind: 'JSON', bodyFields: fields, bodyBytes: byteLength(body), ...cut(JSON.stringify(redact(parsed), null, 2)) };
    }
    return { bodyKind: 'TEXT', bodyFields: [], bodyBytes: byteLength(body), ...cut(body) };
  }
  if (typeof FormData !== 'undefined' && body instanceof FormData) {
    const entries = [...body.entries()];
    return {
      bodyKind: 'FORM',
      bodyFields: sortedUnique(entries.map(([name]) => name)),
      bodyBytes: null,
      ...cut(JSON.stringify(formObject(entries), null, 2)),
    };
  }
  if (body instanceof URLSearchParams) {
    const entries = [...body.entries()];
    return {
      bodyKind: 'FORM',
      bodyFields: sortedUnique(entries.map(([name]) => name)),
      bodyBytes: byteLength(body.toString()),
      ...cut(JSON.stringify(formObject(entries), null, 2)),
    };
  }
  const size = typeof Blob !== 'undefined' && body instanceof Blob ? body.size : null;
  return { bodyKind: 'BINARY', bodyFields: [], bodyBytes: size, bodyPreview: null, bodyTruncated: false };
}

export function buildRequestLogRecord(input: {
  workspaceId: string;
  requestedAt: string;
  method: string;
  url: string;
  body: BodyInit | null | undefined;
  status: number | null;
  durationMs: number;
}): RequestLogRecord {
  const parsed = new URL(input.url, 'https://tallowmere.invalid');
  return {
    workspaceId: input.workspaceId,
    requestedAt: input.requestedAt,
    method: input.method.toUpperCase(),
    url: `${parsed.pathname}${parsed.search}`,
    ...summarizeBody(input.body),
    status: input.status,
    durationMs: input.durationMs,
    outcome: input.status !== null && input.status >= 200 && input.status < 300 ? 'SUCCESS' : 'ERROR',
  };
}
