// Bossa cash history CSV: cash movements, and trades rebuilt from their settlement titles.

import { findBossaCatalogInstruments } from '../../market/identity.ts';
import { BrokerImportError } from '../errors.ts';
import { bossaDomesticInstruments, UNRECOGNISED_INSTRUMENT_WARNING, validIsin, type DomesticInstrument } from '../listing.ts';
import { formatImportNumber, isoDateOf } from '../numbers.ts';
import { round2 } from '../retailBond.ts';
import { decodePolish, findHeaderRow, readCsv } from '../text.ts';
import type { BossaRow, ImportType, SkippedRow } from '../types.ts';
import { bytesOf, cellOf, guarded, skipRow, type ReaderInput } from './shared.ts';

const CODE = 'INVALID_BOSSA_CSV';
export const BOSSA_MISSING_COLUMNS = 'Expected Bossa CSV columns: Data, Tytuł przelewu or Tytuł operacji, Wartość.';
const INVALID_ROW = 'Missing or invalid Bossa date, operation title, or value.';
const INVALID_TRADE = 'The Bossa trade has an invalid quantity or execution price.';
const UNRECOGNISED = 'Unrecognised Bossa operation. Confirm or edit this row before import.';
export const BOSSA_INCONSISTENT = 'Settlement is inconsistent with the execution value. Confirm this row before import.';

export interface BossaResult {
  rows: BossaRow[];
  skipped: SkippedRow[];
}

type Field = 'date' | 'title' | 'amount';
const ALIASES: Record<Field, string[]> = {
  date: ['Data'],
  title: ['Tytuł przelewu', 'Tytul przelewu', 'Tytuł operacji', 'Tytul operacji'],
  amount: ['Wartość', 'Wartosc'],
};

const ORDER: ReadonlyMap<ImportType, number> = new Map([
  ['DEPOSIT', 0],
  ['BUY', 1],
  ['SELL', 2],
  ['DIVIDEND', 3],
  ['COST', 4],
  ['WITHDRAWAL', 5],
]);

const TRADE_TITLE = /rozliczenie transakcji (kupna|sprzedaży|sprzedazy)\s*:\s*(.+?)\s+(\d+(?:[.,]\d+)?)\s+x\s+(\d+(?:[.,]\d+)?)\s+pln/iu;

function cashType(title: string, amount: number): ImportType | null {
  const t = title.toLowerCase();
  if (/^przelew do dm bo[sś]/u.test(t) && amount > 0) return 'DEPOSIT';
  if (/^przelew z dm bo[sś]/u.test(t) && amount < 0) return 'WITHDRAWAL';
  if (/(?<![\p{L}\p{N}])wyp[łl]ata dywidendy(?![\p{L}\p{N}])/u.test(t) && amount > 0) return 'DIVIDEND';
  if (/(?<![\p{L}\p{N}])op[łl]ata za transfer(?![\p{L}\p{N}])/u.test(t) && amount < 0) return 'COST';
  return null;
}

interface Instrument {
  name: string;
  ticker: string;
  isin?: string;
  exchangeCode: string;
  instrumentCurrency: string;
  warning?: string;
}

const looksLikeTicker = (text: string) => /^[A-Za-z0-9][A-Za-z0-9._-]*$/.test(text);

/** Names the instrument of a trade title from the domestic list, else the broker catalogue. */
export function matchBossaInstrument(text: string): Instrument {
  const parts = /^(.*?)\s*\(([A-Za-z]{2}[A-Za-z0-9]{9}\d)\)(?:\s+(\S+))?\s*$/.exec(text.trim());
  const name = (parts ? parts[1] : text).trim();
  const isin = parts ? parts[2].toUpperCase() : '';
  const ticker = parts?.[3] ? parts[3].toUpperCase() : '';
  const matchName = name.toLowerCase().replace(/\s+/g, ' ');

  const entry: DomesticInstrument | undefined = bossaDomesticInstruments.find((candidate) => {
    if (ticker !== '' && candidate.ticker !== ticker) return false;
    if (isin !== '' && candidate.isin !== '') return candidate.isin === isin;
    return (
      candidate.match === matchName ||
      (isin === '' && ticker === '' && candidate.ticker.toLowerCase() === matchName) ||
      (candidate.match.length > 20 && matchName.includes(candidate.match))
    );
  });
  let found: Pick<DomesticInstrument, 'name' | 'ticker' | 'isin' | 'exchangeCode' | 'instrumentCurrency'> | undefined = entry;
  let warning: string | undefined;
  if (!found) {
    const hits = findBossaCatalogInstruments({ name, isin: validIsin(isin), ticker });
    if (hits.length === 1) found = hits[0];
    else if (hits.length > 1) {
      warning = `Ambiguous Bossa instrument. Select its listing: ${hits.map((hit) => `${hit.exchangeCode}:${hit.ticker}:${hit.instrumentCurrency}`).join(', ')}.`;
    } else warning = UNRECOGNISED_INSTRUMENT_WARNING;
  }
  const result: Instrument = {
    name: found?.name || name,
    ticker: ticker || found?.ticker || (looksLikeTicker(name) ? name.toUpperCase() : ''),
    exchangeCode: found?.exchangeCode ?? '',
    instrumentCurrency: found?.instrumentCurrency ?? '',
  };
  const knownIsin = isin || found?.isin || '';
  if (knownIsin !== '') result.isin = knownIsin;
  if (warning) result.warning = warning;
  return result;
}

function readAmount(text: string): number {
  const cleaned = text.replace(/[\s\u00a0]/g, '').replace(',', '.');
  return cleaned === '' ? NaN : Number(cleaned);
}

function readDate(text: string): string {
  const match = /^(\d{2})\.(\d{2})\.(\d{4})$/.exec(text);
  return match ? isoDateOf(+match[3], +match[2], +match[1]) : '';
}

/** Reads a Bossa cash history: deposits, withdrawals, dividends, fees and the settled trades. */
export function parseBossaCsv(input: ReaderInput): BossaResult {
  return guarded(CODE, BOSSA_MISSING_COLUMNS, () => {
    // UTF-8, or Windows-1250 as a Polish spreadsheet program saves the export.
    const rows = readCsv(decodePolish(bytesOf(input)));
    const header = findHeaderRow(rows, ALIASES, ['date', 'title', 'amount']);
    if (!header) throw new BrokerImportError(CODE, BOSSA_MISSING_COLUMNS);
    const out: BossaRow[] = [];
    const skipped: SkippedRow[] = [];

    for (let index = header.index + 1; index < rows.length; index += 1) {
      const row = rows[index];
      const line = index + 1;
      const date = readDate(cellOf(row, header.columns, 'date'));
      const title = cellOf(row, header.columns, 'title');
      const amount = readAmount(cellOf(row, header.columns, 'amount'));
      if (date === '' || title === '' || !Number.isFinite(amount) || amount === 0) {
        skipRow(skipped, line, title, INVALID_ROW);
        continue;
      }
      const cash = (type: ImportType, warning?: string) => {
        const record: BossaRow = {
          sourceLine: line,
          date,
          type,
          exchangeCode: '',
          ticker: 'Cash',
          name: 'Cash',
          instrumentCurrency: 'PLN',
          quantity: '1',
          unitPricePln: '1',
          commissionPln: '0',
          amount: formatImportNumber(Math.abs(amount)),
          comment: title,
        };
        if (warning) record.warning = warning;
        out.push(record);
      };
      const known = cashType(title, amount);
      if (known) {
        cash(known);
        continue;
      }
      const trade = TRADE_TITLE.exec(title);
      if (!trade) {
        cash(amount > 0 ? 'DEPOSIT' : 'WITHDRAWAL', UNRECOGNISED);
        continue;
      }
      const quantity = Number(trade[3].replace(',', '.'));
      const price = Number(trade[4].replace(',', '.'));
      if (!(quantity > 0) || !(price > 0)) {
        skipRow(skipped, line, title, INVALID_TRADE);
        continue;
      }
      const type: ImportType = trade[1].toLowerCase() === 'kupna' ? 'BUY' : 'SELL';
      const value = Math.round(quantity * price * (1 + 4 * Number.EPSILON) * 100) / 100;
      const settled = Math.abs(amount);
      const implied = type === 'BUY' ? settled - value : value - settled;
      const instrument = matchBossaInstrument(trade[2]);
      const record: BossaRow = {
        sourceLine: line,
        date,
        type,
        exchangeCode: instrument.exchangeCode,
        ticker: instrument.ticker,
        name: instrument.name,
        instrumentCurrency: instrument.instrumentCurrency,
        quantity: formatImportNumber(quantity),
        unitPricePln: formatImportNumber(price),
        commissionPln: formatImportNumber(Math.max(0, round2(implied))),
        amount: formatImportNumber(settled),
        comment: title,
      };
      if (instrument.isin) record.isin = instrument.isin;
      const warning = implied < -0.005 ? BOSSA_INCONSISTENT : instrument.warning;
      if (warning) record.warning = warning;
      out.push(record);
    }

    out.sort((a, b) => (a.date !== b.date ? (a.date < b.date ? -1 : 1) : (ORDER.get(a.type) ?? 9) - (ORDER.get(b.type) ?? 9) || a.sourceLine - b.sourceLine));
    return { rows: out, skipped };
  });
}
