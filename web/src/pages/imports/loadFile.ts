// Reads a chosen file with the source's reader and loader, and words the status line of the
// result. The readers and the workbook library run in a worker of their own (readInWorker.ts).

import type { TranslationKey } from '../../i18n/dictionary';
import type { Language } from '../../platform/languages';
import { translate } from '../../i18n/translate';
import {
  loadBossa,
  loadBrokerStatement,
  loadCryptoStatement,
  loadPkoBonds,
  loadSpreadsheet,
  loadTrading212,
  loadXtbRows,
  requestXtbPreview,
  type MissingAccount,
} from '../../imports/loaders';
import { evaluateImportRow } from '../../imports/pipeline';
import { checkTemplateRows, mapTemplateRows, splitTemplateCsv, TEMPLATE_COLUMNS } from '../../imports/template';
import type { ImportAccount, ImportPreviewRow, ImportRow } from '../../imports/types';
import type { ReaderName, ReaderOptions } from '../../imports/readTask';
import { readInWorker } from './readInWorker';
import { isXlsxFile, type ImportSource } from './sources';

export interface LoadRequest {
  source: ImportSource;
  file: File;
  bytes: Uint8Array;
  account: ImportAccount | null;
  /** The XTB account currency, or the universal template's account money. */
  currency: string;
  pkoDeposits: boolean;
  accounts: readonly ImportAccount[];
  assetClasses: readonly string[];
  baseCurrency: string;
  workspaceId: string;
  language: Language;
  /** The status line while the load runs. */
  onStatus: (text: string) => void;
  /** Ends the read (and its worker) when the user cancels. */
  signal?: AbortSignal;
}

export interface LoadResult {
  rows: ImportPreviewRow[];
  /** The status line of the preview as it stands: it follows edits, approvals and identity answers. */
  describe: (rows: readonly ImportPreviewRow[]) => string;
  /** The status line right after the load. */
  status: string;
  /** Rows a template file held, kept to map again when the account money changes. */
  templateRows?: string[][];
  missingAccounts?: MissingAccount[];
  missingAssetClasses?: string[];
}

/** A refusal worded for the status line; the preview stays empty. */
export class LoadFailure extends Error {}

const hasErrors = (rows: readonly ImportPreviewRow[]) => rows.some((row) => row.errors.length > 0);

function done(rows: ImportPreviewRow[], describe: LoadResult['describe'], extra: Partial<LoadResult> = {}): LoadResult {
  return { ...extra, rows, describe, status: describe(rows) };
}

function readerMessage(error: unknown, fallback: string): string {
  if (error instanceof LoadFailure) return error.message;
  if (error instanceof Error && error.message && !(error instanceof TypeError)) return error.message;
  return fallback;
}

/** The rows of a universal template (CSV or a one-sheet workbook), checked. */
export async function templateRowsOf(file: File, bytes: Uint8Array, language: Language, signal?: AbortSignal): Promise<string[][]> {
  const t = (key: TranslationKey, vars?: Record<string, string | number>) => translate(language, key, vars);
  let rows: string[][];
  if (isXlsxFile(file)) {
    const sheets = await readInWorker({ reader: 'universalXlsx', bytes }, { signal });
    if (sheets.length !== 1) throw new LoadFailure(t('imports.universalOneSheet'));
    const [sheet] = sheets;
    rows = sheet.rows.slice(Math.max(0, sheet.suggestedHeaderRow));
  } else {
    rows = splitTemplateCsv(new TextDecoder().decode(bytes)).rows;
  }
  const checked = checkTemplateRows(rows);
  if (!checked.ok) {
    throw new LoadFailure(checked.reason === 'NOT_TEMPLATE' ? t('imports.universalNotTemplate', { value1: TEMPLATE_COLUMNS.join(', ') }) : t('imports.universalEmpty'));
  }
  return checked.dataRows;
}

export async function loadImportFile(request: LoadRequest): Promise<LoadResult> {
  const { source, file, bytes, account, language } = request;
  const t = (key: TranslationKey, vars?: Record<string, string | number>) => translate(language, key, vars);
  const evaluation = { accounts: request.accounts, language };
  const read = <N extends ReaderName>(reader: N, options?: ReaderOptions<N>) => readInWorker({ reader, bytes, options }, { signal: request.signal });
  const context = account
    ? { account, accounts: request.accounts, baseCurrency: request.baseCurrency, language, onRatesLoading: (count: number) => request.onStatus(t('dashboard.loadingHistoricalFxRatesForValueTransactionDates', { value1: count })) }
    : null;

  switch (source.loader) {
    case 'spreadsheet': {
      request.onStatus(t('imports.readingInwestomatXlsx'));
      try {
        const xlsx = isXlsxFile(file);
        const sheetRows = await read(xlsx ? 'inwestomatXlsx' : 'inwestomatCsv');
        if (sheetRows.length === 0) throw new LoadFailure(t(xlsx ? 'imports.inwestomatEmpty' : 'imports.emptyCsv'));
        const load = loadSpreadsheet(sheetRows, { accounts: request.accounts, assetClasses: request.assetClasses, language });
        // The plural ending of the texts that take one; the other languages word them without it.
        const plural = (count: number, languages: readonly string[]) => (count !== 1 && languages.includes(language) ? 's' : '');
        const combined = load.combined > 0 ? t('imports.inwestomatCombined', { value1: load.combined, value2: plural(load.combined, ['en']) }) : '';
        const describe = (rows: readonly ImportPreviewRow[]) => {
          const awaiting = rows.filter((row) => row.requiresApproval && !row.approved).length;
          if (hasErrors(rows)) return t('imports.fixListed');
          if (awaiting > 0) return t('imports.inwestomatApprove', { value1: awaiting, value2: plural(awaiting, ['en', 'fr']) });
          return t('imports.inwestomatReady', { value1: rows.length, value2: combined });
        };
        return done(load.rows, describe, { missingAccounts: load.missingAccounts, missingAssetClasses: load.missingAssetClasses });
      } catch (error) {
        throw new LoadFailure(readerMessage(error, t('errors.readInwestomatXlsx')));
      }
    }
    case 'universal': {
      request.onStatus(t('imports.universalReading'));
      try {
        const templateRows = await templateRowsOf(file, bytes, language, request.signal);
        const rows = mapTemplateRows(templateRows, account ?? { name: '' }, request.currency);
        const evaluated = rows.map((row) => evaluateImportRow(row, evaluation));
        return done(evaluated, (now) => t('imports.universalReady', { value1: now.length }), { templateRows });
      } catch (error) {
        throw new LoadFailure(readerMessage(error, t('imports.universalFailed')));
      }
    }
    case 'xtb': {
      if (!account || request.currency === '') throw new LoadFailure(t('imports.xtbNoAccount'));
      request.onStatus(t('imports.xtbReading', { currency: request.currency }));
      try {
        const answer = await requestXtbPreview(file, account.id, request.currency, request.workspaceId);
        const rows = loadXtbRows(answer, evaluation);
        return done(rows, (now) => (hasErrors(now) ? t('imports.fixListed') : t('imports.xtbReady', { value1: now.length, value2: answer.account })));
      } catch (error) {
        throw new LoadFailure(readerMessage(error, t('imports.xtbFailed')));
      }
    }
    case 'pko': {
      if (!account || !account.currencies.some((code) => code.toUpperCase() === 'PLN')) throw new LoadFailure(t('imports.pkoNoAccount'));
      request.onStatus(t('imports.pkoReading'));
      try {
        const result = await read('pkoXls');
        const rows = loadPkoBonds(result.rows, request.pkoDeposits, { account, accounts: request.accounts, language });
        const format = t(result.source === 'ORDER_HISTORY' ? 'imports.pkoOrderHistory' : 'imports.pkoAccountState');
        return done(rows, (now) => t('imports.pkoReady', { count: now.length, format }));
      } catch (error) {
        throw new LoadFailure(readerMessage(error, t('imports.pkoFailed')));
      }
    }
    case 'bossa': {
      if (!account || !context) throw new LoadFailure(t('imports.bossaNoAccount'));
      if (!account.currencies.some((code) => code.toUpperCase() === 'PLN')) throw new LoadFailure(t('imports.bossaNeedsPln'));
      request.onStatus(t('imports.bossaReading'));
      try {
        const result = await read('bossaCsv');
        if (result.rows.length === 0) throw new LoadFailure(t('imports.bossaEmpty', { count: result.skipped.length }));
        const rows = await loadBossa(result.rows, context);
        return done(rows, (now) => (hasErrors(now) ? t('imports.fixListed') : t('imports.bossaReady', { count: now.length, account: account.name, skipped: result.skipped.length })));
      } catch (error) {
        throw new LoadFailure(readerMessage(error, t('imports.bossaFailed')));
      }
    }
    case 'trading212': {
      if (!account || !context) throw new LoadFailure(t('imports.t212NoAccount'));
      request.onStatus(t('imports.t212Reading'));
      try {
        const result = await read('trading212Csv');
        if (result.rows.length === 0) throw new LoadFailure(t('imports.t212Empty', { count: result.skipped.length }));
        const rows = await loadTrading212(result.rows, context);
        return done(rows, (now) => (hasErrors(now) ? t('imports.fixIndicated') : t('imports.t212Ready', { count: now.length, account: account.name, skipped: result.skipped.length })));
      } catch (error) {
        throw new LoadFailure(readerMessage(error, t('imports.t212Failed')));
      }
    }
    case 'broker': {
      const broker = source.name;
      if (!account || !context) throw new LoadFailure(t('imports.brokerNoAccount', { broker }));
      request.onStatus(t('imports.brokerReading', { broker }));
      try {
        const readStatement = (): Promise<{ rows: ImportRow[]; skipped: unknown[] }> => {
          switch (source.id) {
            case 'mbankCsv':
              return read('mbankCsv', { fileName: file.name });
            case 'ersteCsv':
            case 'ibkrReport':
            case 'revolutCsv':
            case 'tradeRepublicCsv':
            case 'saxoCsv':
              return read(source.id);
            case 'etoroStatement':
              return read('etoroStatement', { accountCurrency: account.currencies.length === 1 ? account.currencies[0] : null });
            default:
              throw new LoadFailure(t('imports.brokerFailed', { broker }));
          }
        };
        const result = await readStatement();
        if (result.rows.length === 0) throw new LoadFailure(t('imports.brokerEmpty', { broker, count: result.skipped.length }));
        const rows = await loadBrokerStatement(result.rows, context);
        return done(rows, (now) =>
          hasErrors(now) ? t('imports.fixIndicated') : t('imports.brokerReady', { count: now.length, broker, account: account.name, skipped: result.skipped.length }),
        );
      } catch (error) {
        throw new LoadFailure(readerMessage(error, t('imports.brokerFailed', { broker })));
      }
    }
    case 'crypto': {
      if (!account || !context) throw new LoadFailure(t('imports.cryptoNoAccount'));
      request.onStatus(t('imports.cryptoReading', { value1: source.name }));
      try {
        const result = await read(source.id === 'binanceCsv' || source.id === 'coinbaseCsv' || source.id === 'krakenCsv' ? source.id : 'revolutCryptoCsv');
        if (result.rows.length === 0) {
          throw new LoadFailure(result.skipped.length > 0 ? t('imports.cryptoNoSpotSkipped', { value1: result.skipped.length }) : t('imports.cryptoNoSpot'));
        }
        const rows = await loadCryptoStatement(result.rows, context);
        return done(rows, (now) => {
          if (hasErrors(now)) return t('imports.fixIndicated');
          const verify = now.filter((row) => row.warnings.length > 0).length;
          return t('imports.cryptoReady', {
            value1: now.length,
            value2: source.name,
            value3: result.skipped.length > 0 ? t('imports.cryptoSkippedNote', { value1: result.skipped.length }) : '',
            value4: verify > 0 ? t('imports.cryptoVerifyNote', { value1: verify }) : '',
          });
        });
      } catch (error) {
        throw new LoadFailure(readerMessage(error, t('imports.cryptoFailed', { value1: file.name })));
      }
    }
  }
}
