// The vault transfer file: a whole vault document with a small manifest, as
// indented JSON or as CSV with one record per top-level value and per
// collection element. Here are its writer and reader, the conversion of a
// CLOUD workspace's server backup into a vault document, and the preparation
// of an imported document for the workspace it is imported into.

import { isIsoDate } from '../money/dates.ts';
import { INVALID_TRANSFER, isoAt, validateVaultDocument, type Rec, type VaultDocument, type VaultWorkspace } from './document.ts';
import { VaultError } from './errors.ts';

export const VAULT_TRANSFER_FORMAT = 'tallowmere-private-vault';
export const VAULT_TRANSFER_FORMAT_VERSION = 1;
/** Files above this many bytes of UTF-8 are refused before parsing. */
export const MAX_VAULT_TRANSFER_BYTES = 134_217_728;

export type VaultTransferFormat = 'json' | 'csv';

const CSV_HEADER = ['section', 'kind', 'index', 'json'] as const;
const MANIFEST_SECTION = '$manifest';
const FORBIDDEN_SECTIONS = new Set(['__proto__', 'constructor', 'prototype']);
const BOM = '\uFEFF';

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);

function invalid(): VaultError {
  return new VaultError(INVALID_TRANSFER, INVALID_TRANSFER);
}

function check(condition: unknown): asserts condition {
  if (!condition) throw invalid();
}

/** Runs a step whose every failure is the one transfer error. */
function asTransferStep<T>(step: () => T): T {
  try {
    return step();
  } catch {
    throw invalid();
  }
}

// ---------------------------------------------------------------- size

/** The number of bytes the text takes in UTF-8 (a lone surrogate counts as its replacement character). */
export function utf8ByteLength(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i += 1;
      } else {
        bytes += 3;
      }
    } else bytes += 3;
  }
  return bytes;
}

/** Whether the text is above the transfer limit, counted without building the encoded bytes. */
export function exceedsTransferLimit(text: string): boolean {
  if (text.length > MAX_VAULT_TRANSFER_BYTES) return true;
  if (text.length * 3 <= MAX_VAULT_TRANSFER_BYTES) return false;
  return utf8ByteLength(text) > MAX_VAULT_TRANSFER_BYTES;
}

// ---------------------------------------------------------------- writing

const csvField = (value: string): string => `"${value.replace(/"/g, '""')}"`;
const csvRecord = (fields: readonly string[]): string => fields.map(csvField).join(',');
/** Compact JSON of a value; a value JSON cannot write (undefined) is written as null, as JSON writes it inside arrays. */
const compact = (value: unknown): string => JSON.stringify(value) ?? 'null';

/**
 * The transfer file of the document: "json" gives the manifest indented by
 * two spaces; any other format gives the CSV form.
 */
export function serializeVaultTransfer(document: VaultDocument, format: VaultTransferFormat | string, nowMs: number = Date.now()): string {
  const exportedAt = isoAt(nowMs);
  if (format === 'json') {
    return JSON.stringify({ format: VAULT_TRANSFER_FORMAT, formatVersion: VAULT_TRANSFER_FORMAT_VERSION, exportedAt, vault: document }, null, 2);
  }
  const records: string[] = [
    csvRecord(CSV_HEADER),
    csvRecord([MANIFEST_SECTION, 'value', '', compact({ format: VAULT_TRANSFER_FORMAT, formatVersion: VAULT_TRANSFER_FORMAT_VERSION, exportedAt })]),
  ];
  for (const [key, value] of Object.entries(document)) {
    // A member JSON would leave out is left out here too, so both forms carry the same document.
    if (value === undefined || typeof value === 'function') continue;
    if (Array.isArray(value)) {
      records.push(csvRecord([key, 'array', '', '[]']));
      value.forEach((element, index) => records.push(csvRecord([key, 'item', String(index), compact(element)])));
    } else {
      records.push(csvRecord([key, 'value', '', compact(value)]));
    }
  }
  return BOM + records.join('\r\n');
}

// ---------------------------------------------------------------- reading

/**
 * The records of a CSV text: fields separated by commas, records by CR, LF
 * or CR LF; a field that begins with a double quote is quoted ("" inside it
 * is one quote) and may only be followed by a separator or the end. A quote
 * inside an unquoted field, text after a closing quote and an unclosed quote
 * are refused.
 */
export function parseTransferCsv(text: string): string[][] {
  const records: string[][] = [];
  let record: string[] = [];
  let field = '';
  let quoted = false;
  let closed = false;
  let content = false;
  const endField = () => {
    record.push(field);
    field = '';
    quoted = false;
    closed = false;
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (quoted && !closed) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i += 2;
        } else {
          closed = true;
          i += 1;
        }
      } else {
        field += c;
        i += 1;
      }
      continue;
    }
    if (c === ',') {
      endField();
      content = true;
      i += 1;
    } else if (c === '\r' || c === '\n') {
      endField();
      records.push(record);
      record = [];
      content = false;
      i += c === '\r' && text[i + 1] === '\n' ? 2 : 1;
    } else if (closed) {
      throw invalid();
    } else if (c === '"') {
      if (field !== '') throw invalid();
      quoted = true;
      content = true;
      i += 1;
    } else {
      field += c;
      content = true;
      i += 1;
    }
  }
  if (quoted && !closed) throw invalid();
  if (content) {
    endField();
    records.push(record);
  }
  return records;
}

/** The manifest (with `vault` = the collected sections) of a CSV transfer file. */
function manifestFromCsv(text: string): Rec {
  const [header, ...rows] = parseTransferCsv(text);
  check(header && header.length === CSV_HEADER.length && CSV_HEADER.every((name, index) => header[index] === name));
  let manifest: Rec | null = null;
  const sections: Rec = {};
  const arrays = new Set<string>();
  for (const row of rows) {
    check(row.length <= 4);
    const [section, kind, index, json] = row;
    check(section !== undefined && section !== '' && json !== undefined);
    check(!FORBIDDEN_SECTIONS.has(section));
    const value = asTransferStep(() => JSON.parse(json) as unknown);
    if (section === MANIFEST_SECTION) {
      check(manifest === null && kind === 'value' && index === '' && isRecord(value));
      manifest = value;
    } else if (kind === 'item') {
      // Elements come strictly in order, after their section's "array" record.
      check(arrays.has(section));
      const list = sections[section] as unknown[];
      check(index === String(list.length));
      list.push(value);
    } else {
      check(!Object.hasOwn(sections, section) && index === '');
      if (kind === 'array') {
        check(Array.isArray(value) && value.length === 0);
        sections[section] = [];
        arrays.add(section);
      } else {
        check(kind === 'value');
        sections[section] = value;
      }
    }
  }
  return { ...(manifest ?? {}), vault: sections };
}

/**
 * The validated vault document of a transfer file (JSON or CSV, with or
 * without a byte-order mark). Every failure is "INVALID_PRIVATE_VAULT_TRANSFER".
 */
export function parseVaultTransfer(text: string): VaultDocument {
  check(typeof text === 'string' && !exceedsTransferLimit(text));
  const body = text.startsWith(BOM) ? text.slice(1) : text;
  const manifest = asTransferStep(() => (body.trimStart().startsWith('{') ? (JSON.parse(body) as unknown) : manifestFromCsv(body)));
  check(isRecord(manifest) && manifest.format === VAULT_TRANSFER_FORMAT && manifest.formatVersion === VAULT_TRANSFER_FORMAT_VERSION);
  return asTransferStep(() => validateVaultDocument(manifest.vault as VaultDocument));
}

// ---------------------------------------------------------------- importing into a new workspace

/**
 * A copy of the validated document made ready for the newly registered
 * workspace: the workspace record overlaid with the server's fields, no
 * pending server clean-up, and a running history rebuild due again at once.
 */
export function retargetVaultTransfer(document: VaultDocument, workspace: VaultWorkspace, nowMs: number = Date.now()): VaultDocument {
  asTransferStep(() => validateVaultDocument(document));
  const copy = structuredClone(document);
  copy.workspace = { ...(isRecord(copy.workspace) ? copy.workspace : {}), ...structuredClone(workspace) };
  copy.pendingServerPersonCleanupIds = [];
  if (isRecord(copy.history) && copy.history.state === 'RUNNING') {
    copy.history = { ...copy.history, state: 'PENDING', startedAt: null, scheduledFor: isoAt(nowMs) };
  }
  return copy;
}

// ---------------------------------------------------------------- server backups

const DEFAULT_FIRE_PLAN = {
  expectedAnnualReturn: '6',
  annualInflation: '2.5',
  safeWithdrawalRate: '4',
  desiredMonthlySpending: '8000',
  includePropertyIncome: true,
  contributionPhases: [],
  scenarioSettings: null,
  persisted: false,
  updatedAt: null,
};

const DATE_FORM = /^\d{4}-\d{2}-\d{2}$/;

/** A copy of the value in which every string and object key that is an instrument id becomes its identity key. */
function replaceInstrumentIds(value: unknown, keys: ReadonlyMap<string, string>): unknown {
  if (typeof value === 'string') return keys.get(value) ?? value;
  if (Array.isArray(value)) return value.map((element) => replaceInstrumentIds(element, keys));
  if (isRecord(value)) {
    // fromEntries defines own members, so a "__proto__" key stays a plain member.
    return Object.fromEntries(Object.entries(value).map(([key, inner]) => [keys.get(key) ?? key, replaceInstrumentIds(inner, keys)]));
  }
  return value;
}

function firstDate(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const date = value.slice(0, 10);
  return DATE_FORM.test(date) ? date : null;
}

function convertBackup(backup: unknown, nowMs: number): VaultDocument {
  const now = isoAt(nowMs);
  const today = now.slice(0, 10);
  check(isRecord(backup) && backup.formatVersion === 1 && isRecord(backup.workspace));
  check(Array.isArray(backup.instruments) && Array.isArray(backup.transactions));

  const instruments = new Map<string, Rec>();
  const identityKeys = new Map<string, string>();
  for (const instrument of backup.instruments as unknown[]) {
    check(isRecord(instrument) && typeof instrument.id === 'string');
    // An empty id would turn every empty text of the backup into an identity key.
    check(instrument.id !== '' && !instruments.has(instrument.id));
    for (const field of ['exchangeCode', 'ticker', 'currency']) check(typeof instrument[field] === 'string' && instrument[field] !== '');
    instruments.set(instrument.id, instrument);
    identityKeys.set(instrument.id, [instrument.exchangeCode, instrument.ticker, instrument.currency].map((part: string) => part.toUpperCase()).join(':'));
  }

  const transformed = replaceInstrumentIds(backup, identityKeys) as Rec;

  const allocationsBySale = new Map<unknown, Rec[]>();
  if (backup.lotAllocations !== undefined) {
    check(Array.isArray(transformed.lotAllocations));
    for (const allocation of transformed.lotAllocations as unknown[]) {
      check(isRecord(allocation));
      const list = allocationsBySale.get(allocation.saleTransactionId) ?? [];
      list.push(allocation);
      allocationsBySale.set(allocation.saleTransactionId, list);
    }
  }

  const transactions = (backup.transactions as unknown[]).map((original, index): Rec => {
    check(isRecord(original));
    const own = transformed.transactions[index] as Rec;
    let instrument: Rec | undefined;
    if (original.instrumentId !== undefined && original.instrumentId !== null) {
      instrument = typeof original.instrumentId === 'string' ? instruments.get(original.instrumentId) : undefined;
      check(instrument);
    }
    const allocations = allocationsBySale.get(own.id) ?? [];
    return {
      ...(allocations.length > 0
        ? { saleAllocations: allocations.map((a) => ({ purchaseTransactionId: a.purchaseTransactionId, quantity: a.quantity })) }
        : {}),
      ...own,
      ...(instrument
        ? {
            ticker: instrument.ticker,
            exchangeCode: instrument.exchangeCode,
            instrumentCurrency: instrument.currency,
            instrumentName: instrument.name ?? null,
            assetClass: instrument.assetClass ?? 'Other',
          }
        : {}),
    };
  });

  const workspace = transformed.workspace as Rec;
  const hasId = workspace.id !== undefined && workspace.id !== null && workspace.id !== '';
  const { formatVersion: _version, instruments: _instruments, lotAllocations: _allocations, ...rest } = transformed;
  const document: Rec = {
    ...rest,
    version: 1,
    financingModelVersion: 1,
    workspace: { ...workspace, id: hasId ? String(workspace.id) : 'cloud-import' },
    cashAssetClass: typeof workspace.cashAssetClass === 'string' ? workspace.cashAssetClass : 'Cash',
    transactions,
  };

  if (isRecord(transformed.firePlan)) {
    const base = firstDate(transformed.firePlan.desiredMonthlySpendingBaseDate);
    document.firePlan = {
      ...transformed.firePlan,
      desiredMonthlySpendingBaseDate: base && isIsoDate(base) ? base : today,
      persisted: true,
    };
  } else {
    document.firePlan = structuredClone(DEFAULT_FIRE_PLAN);
  }

  if (isRecord(transformed.allocationPlan)) {
    const configuration = isRecord(transformed.allocationPlan.configuration) ? transformed.allocationPlan.configuration : {};
    document.allocationPlan = {
      ...transformed.allocationPlan,
      targets: Array.isArray(configuration.targets) ? configuration.targets : [],
      ...(configuration.structure !== undefined ? { structure: configuration.structure } : {}),
    };
  } else {
    delete document.allocationPlan;
  }

  const dates: string[] = [];
  const collect = (value: unknown) => {
    const date = firstDate(value);
    if (date) dates.push(date);
  };
  for (const transaction of transactions) collect(transaction.occurredAt);
  for (const snapshot of Array.isArray(document.balanceSnapshots) ? document.balanceSnapshots : []) if (isRecord(snapshot)) collect(snapshot.effectiveDate);
  for (const asset of Array.isArray(document.wealthAssets) ? document.wealthAssets : []) {
    if (!isRecord(asset) || !Array.isArray(asset.valuations)) continue;
    for (const valuation of asset.valuations) if (isRecord(valuation)) collect(valuation.effectiveDate);
  }
  dates.sort();
  document.history = { state: 'PENDING', invalidatedFrom: dates[0] ?? today, scheduledFor: now, startedAt: null };
  document.updatedAt = now;
  return validateVaultDocument(document as VaultDocument);
}

/**
 * The vault document of a CLOUD workspace's server backup (JSON form):
 * instruments folded into their transactions by identity key, lot
 * allocations into their sales, a fresh history rebuild due now. Every
 * failure is "INVALID_PRIVATE_VAULT_TRANSFER".
 */
export function convertWorkspaceBackup(backup: unknown, nowMs: number = Date.now()): VaultDocument {
  return asTransferStep(() => convertBackup(backup, nowMs));
}
