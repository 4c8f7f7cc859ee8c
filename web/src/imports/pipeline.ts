// The import pipeline: evaluation of preview rows, duplicate marking, edits and the commit.

import { api } from '../api/index.ts';
import { translate } from '../i18n/translate.ts';
import type { Language } from '../platform/languages.ts';
import type { TranslationKey } from '../i18n/dictionary/index.ts';
import { addDays, isIsoDate } from '../money/dates.ts';
import { validateInstrumentIdentity, type IdentityVerdict } from '../market/identity.ts';
import { parseTemplateNumber, plainNumber } from './numbers.ts';
import { UNRECOGNISED_INSTRUMENT_WARNING } from './listing.ts';
import { isCashTicker, retailBondTypeOf, round2 } from './retailBond.ts';

export { isCashTicker, retailBondTypeOf, round2, RETAIL_BOND_TYPES } from './retailBond.ts';
import {
  CASH_TYPES,
  isImportType,
  type DuplicateResolution,
  type ImportAccount,
  type ImportPreviewRow,
  type TradePayload,
  type TransactionPayload,
} from './types.ts';

function fixed2(value: number): string {
  return Number.isFinite(value) ? value.toFixed(2) : '';
}

function num(text: string | undefined): number {
  return parseTemplateNumber(text ?? '');
}

const trimUpper = (text: string | undefined) => (text ?? '').trim().toUpperCase();

function isBossaTrade(row: ImportPreviewRow): boolean {
  return row.bossaSource !== undefined;
}

export interface MetadataColumns {
  instrumentName: boolean;
  assetClass: boolean;
}

export interface EvaluationContext {
  accounts: readonly ImportAccount[];
  columns?: MetadataColumns;
  /** Identity answers of the server by identity key (see `identityKeyOf`). */
  identityAnswers?: ReadonlyMap<string, IdentityVerdict>;
  language?: Language;
}

/** Exchange, ticker, currency, ISIN and name of a trade, the key of the server's identity answers. */
export function identityKeyOf(row: ImportPreviewRow): string {
  return JSON.stringify([trimUpper(row.exchangeCode), trimUpper(row.ticker), trimUpper(row.currency), trimUpper(row.isin), (row.name ?? '').trim()]);
}

function findAccount(accounts: readonly ImportAccount[], name: string): ImportAccount | undefined {
  const wanted = name.trim().toLowerCase();
  return accounts.find((account) => account.name.trim().toLowerCase() === wanted);
}

function supports(account: ImportAccount | undefined, currency: string): boolean {
  return !!account && account.currencies.some((c) => c.trim().toUpperCase() === currency);
}

function occurredAt(date: string): string {
  return `${date}T12:00:00.000Z`;
}

const positiveFinite = (value: number) => Number.isFinite(value) && value > 0;

/** A real YYYY-MM-DD date from 1900 on, as every reader and the template validator write them. */
function isImportDate(date: string): boolean {
  return isIsoDate(date) && date >= '1900-01-01';
}

function shortest(text: string | undefined): string {
  return plainNumber(num(text));
}

/** Validates a preview row, computes its totals and builds its payload. */
export function evaluateImportRow(input: ImportPreviewRow, context: EvaluationContext): ImportPreviewRow {
  const language = context.language ?? 'en';
  const t = (key: TranslationKey, vars?: Record<string, string | number>) => translate(language, key, vars);
  const columns = context.columns ?? { instrumentName: false, assetClass: false };
  const row: ImportPreviewRow = { ...input };

  if (isBossaTrade(row)) {
    const tradeRate = num(row.tradeFxRate);
    const source = row.bossaSource ?? {};
    if (source.unitPricePln !== undefined && source.unitPricePln !== '') {
      row.unitPrice = tradeRate > 0 ? plainNumber(num(source.unitPricePln) / tradeRate) : '';
    }
    if (source.commissionPln !== undefined && source.commissionPln !== '') {
      row.commission = tradeRate > 0 ? plainNumber(num(source.commissionPln) / tradeRate) : '';
    }
  }

  const account = findAccount(context.accounts, row.account ?? '');
  const cash = !isBossaTrade(row) && isCashTicker(row.ticker);
  const currency = trimUpper(row.currency);
  const bondType = cash ? '' : retailBondTypeOf({ ...row, currency });
  const accountCurrency = trimUpper(row.accountCurrency) || (cash ? currency : 'PLN');
  const cashRate = row.accountFxRate || (currency === 'PLN' ? '1' : row.fxRate);
  const accountRate = row.accountFxRate || (accountCurrency === 'PLN' ? '1' : row.fxRate);
  const tradeRate = row.tradeFxRate || (accountCurrency === 'PLN' ? row.fxRate : '1');

  let verdict: IdentityVerdict | undefined;
  if (!cash && bondType === '') {
    verdict =
      context.identityAnswers?.get(identityKeyOf(row)) ??
      validateInstrumentIdentity({ exchangeCode: row.exchangeCode, ticker: row.ticker, currency, isin: row.isin, name: row.name });
  }

  const errors: string[] = [];
  if (verdict?.status === 'MISMATCH') errors.push(t(`instrumentValidation.${verdict.reason}` as TranslationKey));
  if (verdict?.status === 'UNCONFIRMED') errors.push(t('instrumentValidation.NO_METADATA'));
  if (row.importIssue) errors.push(row.importIssue);
  if (!account) errors.push('Unknown account.');
  if (!isImportType(row.type)) errors.push('Unknown transaction type.');
  if (currency === '') errors.push('Missing currency.');
  if (!isImportDate(row.date)) errors.push('Invalid date.');

  let calculated = NaN;
  const quantity = num(row.quantity);
  const unitPrice = num(row.unitPrice);
  const commission = num(row.commission);
  const accountRateValue = num(accountRate);
  const tradeRateValue = num(tradeRate);
  const cashAmount = num(row.cashAmount !== undefined ? row.cashAmount : row.sheetTotal);
  const type = row.type;
  if (cash) {
    const cashRateValue = num(cashRate);
    if (type === 'BUY' || type === 'SELL') errors.push('BUY and SELL need an instrument: fill in Giełda and Ticker.');
    if (!positiveFinite(cashAmount)) errors.push('Cash amount must be greater than zero.');
    if (currency !== '' && !positiveFinite(cashRateValue)) errors.push(`Kurs do PLN is required for ${currency}: the ${currency}/PLN rate on the operation date.`);
    if (account && !supports(account, currency)) errors.push('Account does not support this currency.');
    calculated = cashAmount * cashRateValue;
  } else {
    if ((CASH_TYPES as readonly string[]).includes(type)) errors.push(`${type} is a cash operation: leave Giełda and Ticker empty and enter Kwota operacji.`);
    if (trimUpper(row.exchangeCode) === '' && bondType === '') errors.push('Missing stock exchange.');
    if (bondType === '' && columns.instrumentName && (row.name ?? '').trim() === '') errors.push('Missing instrument name.');
    if (bondType === '' && columns.assetClass && (row.assetClass ?? '').trim() === '') errors.push('Missing asset class.');
    const finite = [quantity, unitPrice, commission, accountRateValue, tradeRateValue].every(Number.isFinite);
    if (!finite || !(quantity > 0) || !(unitPrice > 0) || !(accountRateValue > 0) || !(tradeRateValue > 0)) errors.push('Invalid trade numbers.');
    if (account && !supports(account, accountCurrency)) errors.push(`Account does not support ${accountCurrency} account money.`);
    const sign = row.type === 'SELL' ? -1 : 1;
    calculated = round2((quantity * unitPrice + sign * commission) * tradeRateValue) * accountRateValue;
  }

  const warnings: string[] = [];
  const confirmed = verdict?.status === 'CONFIRMED';
  if (row.importWarning) {
    const dropped = confirmed && (row.importWarning === UNRECOGNISED_INSTRUMENT_WARNING || row.importWarning.startsWith('Ambiguous Bossa instrument. Select its listing: '));
    if (!dropped) warnings.push(row.importWarning);
  }
  if (bondType !== '') warnings.push(t('imports.retailBondRecognized', { type: bondType }));

  let difference = NaN;
  if ((row.sheetTotal ?? '').trim() !== '' && Number.isFinite(calculated)) {
    difference = num(row.sheetTotal) - round2(calculated);
    if (!cash && Math.abs(difference) >= 0.005) warnings.push(`Source total differs by ${fixed2(difference)} PLN.`);
  }

  const result: ImportPreviewRow = {
    ...row,
    currency,
    exchangeCode: cash || bondType !== '' ? '' : trimUpper(row.exchangeCode),
    ticker: cash ? 'Cash' : trimUpper(row.ticker),
    calculatedTotal: fixed2(calculated),
    totalDifference: fixed2(difference),
    errors,
    warnings,
  };
  if (bondType !== '') result.retailBondType = bondType;
  if (verdict) result.instrumentValidation = { status: verdict.status, reason: verdict.reason };
  else delete result.instrumentValidation;
  delete result.payload;

  if (errors.length === 0 && account) {
    if (cash) {
      result.payload = {
        type: row.type as TransactionPayload['type'],
        accountId: account.id,
        occurredAt: occurredAt(row.date),
        currency,
        amount: plainNumber(cashAmount),
        fxRateToBase: shortest(cashRate),
        comment: row.comment ?? '',
      };
    } else {
      const payload: TradePayload = {
        type: row.type as TransactionPayload['type'],
        accountId: account.id,
        occurredAt: occurredAt(row.date),
        currency: accountCurrency,
        fxRateToBase: shortest(accountRate),
        tradeFxRate: shortest(tradeRate),
        ticker: trimUpper(row.ticker),
        exchangeCode: bondType !== '' ? 'PL_RETAIL' : trimUpper(row.exchangeCode),
        instrumentCurrency: currency,
        quantity: plainNumber(quantity),
        unitPrice: plainNumber(unitPrice),
        commission: plainNumber(commission),
        comment: row.comment ?? '',
      };
      const isin = trimUpper(row.isin);
      if (isin !== '') payload.isin = isin;
      if (columns.instrumentName || isin !== '') payload.instrumentName = (row.name ?? '').trim();
      if (columns.assetClass) payload.assetClass = (row.assetClass ?? '').trim();
      if (bondType !== '') {
        payload.retailBondType = bondType;
        payload.retailBondDiscounted = bondType !== 'ROS' && bondType !== 'ROD' && unitPrice < 100;
      }
      result.payload = payload;
    }
  }
  return result;
}

// ------------------------------------------------------------------------------- duplicates

/** A saved transaction as GET /transactions answers it (the fields the duplicate check reads). */
export interface SavedTransaction {
  accountId?: string | null;
  occurredAt?: string | null;
  type?: string | null;
  currency?: string | null;
  fxRateToBase?: string | number | null;
  tradeFxRate?: string | number | null;
  exchangeCode?: string | null;
  ticker?: string | null;
  instrumentCurrency?: string | null;
  quantity?: string | number | null;
  unitPrice?: string | number | null;
  quotedUnitPrice?: string | number | null;
  accruedInterest?: string | number | null;
  commission?: string | number | null;
  comment?: string | null;
  cashAmount?: string | number | null;
  amount?: string | number | null;
  retailBondType?: string | null;
  instrument?: { exchangeCode?: string | null; ticker?: string | null; currency?: string | null; retailBondType?: string | null } | null;
}

function keyNumber(value: unknown, absolute = false): string {
  if (value === null || value === undefined) return '0';
  const text = String(value).trim().replace(/\s+/g, '').replace(',', '.');
  if (text === '') return '0';
  if (!/^[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?$/.test(text)) return '';
  const n = Number(text);
  return plainNumber(absolute ? Math.abs(n) : n);
}

const keyText = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const keyUpper = (value: unknown) => keyText(value).toUpperCase();
const CASH_KEY_TYPES = new Set(['DEPOSIT', 'WITHDRAWAL', 'DIVIDEND', 'INTEREST', 'COST']);

/** The 14-field key under which saved transactions and new payloads are compared. */
export function duplicateKey(tx: SavedTransaction | TransactionPayload): string {
  const t = tx as SavedTransaction;
  const type = keyUpper(t.type);
  const head = [keyText(t.accountId), keyText(t.occurredAt).slice(0, 10), type, keyUpper(t.currency), keyNumber(t.fxRateToBase)];
  if (CASH_KEY_TYPES.has(type)) {
    const amount = t.cashAmount !== undefined && t.cashAmount !== null ? t.cashAmount : t.amount;
    return [...head, '', '', '', '', keyNumber(amount, true), '', '', '', keyText(t.comment)].join('|');
  }
  const bondType = keyText(t.retailBondType) || keyText(t.instrument?.retailBondType);
  const exchange = bondType !== '' ? 'PL_RETAIL' : keyUpper(t.exchangeCode) || keyUpper(t.instrument?.exchangeCode);
  const ticker = keyUpper(t.ticker) || keyUpper(t.instrument?.ticker) || bondType.toUpperCase();
  const instrumentCurrency = keyUpper(t.instrumentCurrency) || keyUpper(t.instrument?.currency);
  const price = t.unitPrice !== undefined && t.unitPrice !== null ? t.unitPrice : t.quotedUnitPrice;
  return [
    ...head,
    keyNumber(t.tradeFxRate),
    exchange,
    ticker,
    instrumentCurrency,
    keyNumber(t.quantity),
    keyNumber(price),
    keyNumber(t.accruedInterest),
    keyNumber(t.commission),
    keyText(t.comment),
  ].join('|');
}

/** Marks rows matching a saved transaction ("SAVED") or an earlier row ("FILE"). */
export function markDuplicateRows(rows: readonly ImportPreviewRow[], saved: readonly SavedTransaction[]): ImportPreviewRow[] {
  const savedKeys = new Set(saved.map(duplicateKey));
  const seen = new Set<string>();
  return rows.map((row) => {
    const next: ImportPreviewRow = { ...row };
    let kind: ImportPreviewRow['duplicate'];
    if (row.payload) {
      const key = duplicateKey(row.payload);
      if (savedKeys.has(key)) kind = 'SAVED';
      else if (seen.has(key)) kind = 'FILE';
      seen.add(key);
    }
    if (kind) {
      if (row.duplicate !== kind) delete next.duplicateResolution;
      next.duplicate = kind;
    } else {
      delete next.duplicate;
      delete next.duplicateResolution;
    }
    return next;
  });
}

function allPayloads(rows: readonly ImportPreviewRow[]): boolean {
  return rows.every((row) => row.payload && row.errors.length === 0);
}

export interface WorkspaceRequest {
  workspaceId: string;
}

function workspaceOptions(request: WorkspaceRequest): { headers: Record<string, string> } {
  return { headers: { 'X-Workspace-Id': request.workspaceId } };
}

export interface MarkDuplicatesResult {
  rows: ImportPreviewRow[];
  /** Set when the saved transactions could not be read; the rows then stay unmarked. */
  error?: string;
}

/** Reads the saved transactions and marks duplicates; only when every row has a payload. */
export async function markDuplicates(rows: readonly ImportPreviewRow[], request: WorkspaceRequest, language: Language = 'en'): Promise<MarkDuplicatesResult> {
  if (rows.length === 0 || !allPayloads(rows)) return { rows: [...rows] };
  try {
    const saved = await api<SavedTransaction[]>('/transactions', workspaceOptions(request));
    return { rows: markDuplicateRows(rows, Array.isArray(saved) ? saved : []) };
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : translate(language, 'imports.duplicateCheckFailed');
    return { rows: [...rows], error: message };
  }
}

// ------------------------------------------------------------------------------- edits

export type EditableField = Exclude<
  keyof ImportPreviewRow,
  'line' | 'errors' | 'warnings' | 'payload' | 'bossaSource' | 'instrumentValidation' | 'duplicate' | 'duplicateResolution' | 'requiresApproval' | 'approved' | 'tradeFxIssue' | 'accountPrices'
>;

function clearDuplicates(row: ImportPreviewRow): ImportPreviewRow {
  const next = { ...row };
  delete next.duplicate;
  delete next.duplicateResolution;
  return next;
}

/** Sets one field of the row with the given line, clears every duplicate decision and evaluates the row again. */
export function editImportRow(
  rows: readonly ImportPreviewRow[],
  line: number,
  field: EditableField,
  value: string,
  context: EvaluationContext,
): ImportPreviewRow[] {
  return rows.map((original) => {
    const row = clearDuplicates(original);
    if (row.line !== line) return row;
    const edited = { ...row, [field]: value } as ImportPreviewRow;
    if (field === 'ticker' || field === 'exchangeCode' || field === 'currency' || field === 'type') delete edited.retailBondType;
    if (field === 'sheetTotal' && isCashTicker(row.ticker) && !isBossaTrade(row) && trimUpper(row.currency) !== 'PLN') {
      const amount = num(row.cashAmount);
      const total = num(value);
      if (amount > 0 && total > 0) edited.fxRate = plainNumber(total / amount);
    }
    if (field === 'fxRate' && row.tradeFxRate !== undefined && row.tradeFxRate !== '') edited.tradeFxRate = value;
    if (isBossaTrade(row)) {
      const source = { ...(row.bossaSource ?? {}) };
      if (field === 'currency' || field === 'date') edited.tradeFxRate = trimUpper(field === 'currency' ? value : row.currency) === 'PLN' ? '1' : '';
      if (field === 'unitPrice') delete source.unitPricePln;
      if (field === 'commission') delete source.commissionPln;
      edited.bossaSource = source;
    }
    if (edited.requiresApproval) edited.approved = false;
    return evaluateImportRow(edited, context);
  });
}

export function removeImportRow(rows: readonly ImportPreviewRow[], line: number): ImportPreviewRow[] {
  return rows.filter((row) => row.line !== line).map(clearDuplicates);
}

export function approveImportRow(rows: readonly ImportPreviewRow[], line: number, approved = true): ImportPreviewRow[] {
  return rows.map((row) => (row.line === line ? { ...row, approved } : row));
}

export function resolveDuplicate(rows: readonly ImportPreviewRow[], line: number, resolution: DuplicateResolution | null): ImportPreviewRow[] {
  return rows.map((row) => {
    if (row.line !== line) return row;
    const next = { ...row };
    if (resolution) next.duplicateResolution = resolution;
    else delete next.duplicateResolution;
    return next;
  });
}

export function setMetadataColumn(
  rows: readonly ImportPreviewRow[],
  column: keyof MetadataColumns,
  on: boolean,
  context: EvaluationContext,
): { rows: ImportPreviewRow[]; columns: MetadataColumns } {
  const columns = { ...(context.columns ?? { instrumentName: false, assetClass: false }), [column]: on };
  return { rows: rows.map((row) => evaluateImportRow(row, { ...context, columns })), columns };
}

/** Downloads the rate of the row's currency for the day before its date and applies it as an edit of the FX cell. */
export async function fetchRowFxRate(
  rows: readonly ImportPreviewRow[],
  line: number,
  context: EvaluationContext & WorkspaceRequest,
): Promise<{ rows: ImportPreviewRow[]; error?: string }> {
  const row = rows.find((r) => r.line === line);
  if (!row || !isIsoDate(row.date)) return { rows: [...rows] };
  const currency = isBossaTrade(row) ? trimUpper(row.currency) : trimUpper(row.accountCurrency) || trimUpper(row.currency);
  if (currency === '') return { rows: [...rows] };
  if (currency === 'PLN') return { rows: editImportRow(rows, line, 'fxRate', '1', context) };
  try {
    const query = new URLSearchParams({ currency, date: addDays(row.date, -1) });
    const answer = await api<{ rate?: string | number }>(`/fx-rates/yesterday?${query.toString()}`, workspaceOptions(context));
    const rate = answer?.rate;
    if (rate === undefined || rate === null || String(rate).trim() === '') throw new Error('');
    return { rows: editImportRow(rows, line, 'fxRate', String(rate), context) };
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : translate(context.language ?? 'en', 'errors.downloadFx');
    return { rows: [...rows], error: message };
  }
}

// ------------------------------------------------------------------------------- commit

export type CommitOutcome =
  | { status: 'refused'; rows: ImportPreviewRow[] }
  | { status: 'decisionsNeeded'; rows: ImportPreviewRow[] }
  | { status: 'nothingToImport'; rows: ImportPreviewRow[]; message: string }
  | { status: 'imported'; rows: ImportPreviewRow[]; message: string; count: number; earliestDate: string | null }
  | { status: 'failed'; rows: ImportPreviewRow[]; message: string };

/** True when the preview may be committed: rows exist, none has an error, an unapproved total or an open duplicate. */
export function canCommit(rows: readonly ImportPreviewRow[]): boolean {
  return (
    rows.length > 0 &&
    rows.every((row) => row.errors.length === 0 && (!row.requiresApproval || row.approved) && (!row.duplicate || row.duplicateResolution))
  );
}

/** Sends every accepted row in one import request. `onStatus` receives the status line. */
export async function commitImport(
  rows: readonly ImportPreviewRow[],
  request: WorkspaceRequest & { language?: Language; onStatus?: (text: string) => void },
): Promise<CommitOutcome> {
  const language = request.language ?? 'en';
  if (!canCommit(rows)) return { status: 'refused', rows: [...rows] };
  const marked = await markDuplicates(rows, request, language);
  const current = marked.error ? [...rows] : marked.rows;
  if (current.some((row) => !row.payload || (row.duplicate && !row.duplicateResolution))) return { status: 'decisionsNeeded', rows: current };
  const kept = current.filter((row) => row.duplicateResolution !== 'SKIP');
  if (kept.length === 0) return { status: 'nothingToImport', rows: current, message: translate(language, 'imports.allRowsMarkedAsDuplicates') };
  request.onStatus?.(translate(language, 'imports.importing'));
  try {
    await api('/transactions/import', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Workspace-Id': request.workspaceId },
      body: JSON.stringify({ transactions: kept.map((row) => row.payload) }),
    });
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : translate(language, 'imports.failed');
    return { status: 'failed', rows: current, message };
  }
  const dates = kept.map((row) => row.payload?.occurredAt.slice(0, 10) ?? '').filter((date) => date !== '').sort();
  return { status: 'imported', rows: current, message: translate(language, 'imports.complete'), count: kept.length, earliestDate: dates[0] ?? null };
}
