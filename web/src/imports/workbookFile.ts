// The one way the statement readers open a workbook, and the cell helpers they share.
//
// The workbook library unpacks zip containers itself and can spin for ever on a truncated or
// damaged one. So a zip container is checked here first, part by part (central directory,
// local headers, sizes, inflation and checksums), and the library is handed a stored copy of the
// checked parts: it never inflates anything, and a broken file is refused at once.

import * as XLSX from '@e965/xlsx';
import { inflateSync, zipSync } from 'fflate';
import { assertImportFileSize, BrokerImportError } from './errors.ts';

/** Largest unpacked size of all parts together; a workbook library cannot read a bigger part anyway. */
export const MAX_UNPACKED_WORKBOOK_BYTES = 512 * 1024 * 1024;

const ZIP_LOCAL = 0x04034b50;
const ZIP_CENTRAL = 0x02014b50;
const ZIP_END = 0x06054b50;
const ZIP64_END = 0x06064b50;
const ZIP64_LOCATOR = 0x07064b50;
const CFB_MAGIC = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

class ZipError extends Error {}

const u16 = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u32 = (b: Uint8Array, at: number) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
const u64 = (b: Uint8Array, at: number) => u32(b, at) + u32(b, at + 4) * 0x1_0000_0000;

function need(condition: boolean): void {
  if (!condition) throw new ZipError();
}

let crcTable: Uint32Array | null = null;

function crc32(data: Uint8Array): number {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n += 1) {
      let c = n;
      for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  const table = crcTable;
  let crc = 0xffffffff;
  for (let i = 0; i < data.length; i += 1) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

interface ZipEntry {
  name: string;
  method: number;
  crc: number;
  packed: number;
  size: number;
  offset: number;
}

/** The entries of the central directory, with ZIP64 sizes and offsets resolved. */
function centralDirectory(bytes: Uint8Array): ZipEntry[] {
  const length = bytes.length;
  let end = length - 22;
  while (end >= 0 && u32(bytes, end) !== ZIP_END) {
    need(length - end <= 22 + 0xffff);
    end -= 1;
  }
  need(end >= 0);
  let count = u16(bytes, end + 10);
  let offset = u32(bytes, end + 16);
  const locator = end - 20;
  if (locator >= 0 && u32(bytes, locator) === ZIP64_LOCATOR) {
    const record = u64(bytes, locator + 8);
    need(record + 56 <= locator && u32(bytes, record) === ZIP64_END);
    count = u64(bytes, record + 32);
    offset = u64(bytes, record + 48);
  }
  const decoder = new TextDecoder('utf-8', { fatal: false });
  const entries: ZipEntry[] = [];
  let at = offset;
  for (let i = 0; i < count; i += 1) {
    need(at + 46 <= length && u32(bytes, at) === ZIP_CENTRAL);
    const flags = u16(bytes, at + 8);
    const nameLength = u16(bytes, at + 28);
    const extraLength = u16(bytes, at + 30);
    const commentLength = u16(bytes, at + 32);
    const next = at + 46 + nameLength + extraLength + commentLength;
    need(next <= length && (flags & 1) === 0);
    const nameBytes = bytes.subarray(at + 46, at + 46 + nameLength);
    let name = '';
    if (flags & 0x800) name = decoder.decode(nameBytes);
    else for (const byte of nameBytes) name += String.fromCharCode(byte);
    const entry: ZipEntry = {
      name,
      method: u16(bytes, at + 10),
      crc: u32(bytes, at + 16),
      packed: u32(bytes, at + 20),
      size: u32(bytes, at + 24),
      offset: u32(bytes, at + 42),
    };
    // ZIP64: the values written as all ones follow in the extended-information field, in this order.
    if (entry.size === 0xffffffff || entry.packed === 0xffffffff || entry.offset === 0xffffffff) {
      let field = at + 46 + nameLength;
      const fieldsEnd = field + extraLength;
      while (field + 4 <= fieldsEnd && u16(bytes, field) !== 1) field += 4 + u16(bytes, field + 2);
      need(field + 4 <= fieldsEnd);
      let value = field + 4;
      for (const key of ['size', 'packed', 'offset'] as const) {
        if (entry[key] !== 0xffffffff) continue;
        need(value + 8 <= fieldsEnd);
        entry[key] = u64(bytes, value);
        value += 8;
      }
    }
    entries.push(entry);
    at = next;
  }
  return entries;
}

/** The unpacked size a zip container declares for all its parts, or null for anything that is no readable zip. */
export function declaredUnpackedSize(bytes: Uint8Array): number | null {
  try {
    return centralDirectory(bytes).reduce((sum, entry) => sum + entry.size, 0);
  } catch {
    return null;
  }
}

/**
 * Every part of a zip container, checked: a readable central directory, a local header where
 * each entry points, stored or deflated data inside the file that inflates to exactly the
 * declared size with the declared checksum, and at most MAX_UNPACKED_WORKBOOK_BYTES in all.
 * Anything else throws.
 */
export function unpackZip(bytes: Uint8Array, maxUnpackedBytes = MAX_UNPACKED_WORKBOOK_BYTES): Record<string, Uint8Array> {
  const entries = centralDirectory(bytes);
  need(entries.reduce((sum, entry) => sum + entry.size, 0) <= maxUnpackedBytes);
  const files: Record<string, Uint8Array> = Object.create(null) as Record<string, Uint8Array>;
  for (const entry of entries) {
    const at = entry.offset;
    need(at + 30 <= bytes.length && u32(bytes, at) === ZIP_LOCAL);
    const start = at + 30 + u16(bytes, at + 26) + u16(bytes, at + 28);
    need(start + entry.packed <= bytes.length);
    const packed = bytes.subarray(start, start + entry.packed);
    let data: Uint8Array;
    if (entry.method === 0) data = packed.slice();
    // Deflate cannot expand data more than 1032 times: a bigger declared size is a lie.
    else if (entry.method === 8 && entry.size <= entry.packed * 1032) data = inflateSync(packed, { out: new Uint8Array(entry.size) });
    else throw new ZipError();
    need(data.length === entry.size && crc32(data) === entry.crc);
    if (entry.name.endsWith('/') && entry.size === 0) continue;
    files[entry.name] = data;
  }
  return files;
}

const startsWith = (bytes: Uint8Array, magic: readonly number[]) => bytes.length >= magic.length && magic.every((byte, i) => bytes[i] === byte);

export interface WorkbookReadOptions {
  /** Also accept the older binary workbook format (a compound file). */
  xls?: boolean;
  /** A smaller cap on the unpacked size than MAX_UNPACKED_WORKBOOK_BYTES (a server reading files of many users). */
  maxUnpackedBytes?: number;
}

/**
 * Reads workbook bytes with the workbook library after checking the container; any failure,
 * and any file that is neither a zip container nor (when allowed) a compound file, is a
 * `BrokerImportError` "INVALID_XLSX" with the reader's message. Sheets come back dense, with
 * number formats and without formatted texts (the readers write their own).
 */
export function readWorkbook(input: Uint8Array | ArrayBuffer, unreadable: string, options: WorkbookReadOptions = {}): XLSX.WorkBook {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  assertImportFileSize(bytes.byteLength);
  const refuse = () => new BrokerImportError('INVALID_XLSX', unreadable);
  let source: Uint8Array;
  if (startsWith(bytes, [0x50, 0x4b, 0x03, 0x04]) || startsWith(bytes, [0x50, 0x4b, 0x05, 0x06])) {
    try {
      source = zipSync(unpackZip(bytes, options.maxUnpackedBytes), { level: 0 });
    } catch {
      throw refuse();
    }
  } else if (options.xls && startsWith(bytes, CFB_MAGIC)) {
    source = bytes;
  } else {
    throw refuse();
  }
  let book: XLSX.WorkBook;
  try {
    book = XLSX.read(source, { type: 'array', dense: true, sheetStubs: true, cellDates: false, cellNF: true, cellText: false });
  } catch {
    throw refuse();
  }
  if (!book.SheetNames || book.SheetNames.length === 0) throw refuse();
  return book;
}

// ------------------------------------------------------------------------------- cells

export type Cell = XLSX.CellObject | undefined;

export interface SheetRow {
  /** 0-based row index in the sheet. */
  index: number;
  /** Cells by 0-based column (a sparse list). */
  cells: Cell[];
}

/**
 * The rows of a sheet that hold at least one cell, in order. Only cells that exist are visited:
 * the declared dimension is ignored, whether it overstates the grid or understates the rows.
 */
export function sheetRows(sheet: XLSX.WorkSheet | undefined): SheetRow[] {
  const data = sheet?.['!data'] as Cell[][] | undefined;
  const rows: SheetRow[] = [];
  if (!Array.isArray(data)) return rows;
  data.forEach((cells, index) => {
    if (!Array.isArray(cells)) return;
    let any = false;
    cells.forEach((cell) => {
      if (cell) any = true;
    });
    if (any) rows.push({ index, cells });
  });
  return rows;
}

/** Whether the workbook counts its serial days from 1904-01-01. */
export function usesDate1904(book: XLSX.WorkBook): boolean {
  return book.Workbook?.WBProps?.date1904 === true;
}

const EPOCH_1900 = Date.UTC(1899, 11, 30);
const EPOCH_1904 = Date.UTC(1904, 0, 1);
const FIRST_DAY = Date.UTC(1900, 0, 1);
const LAST_DAY_END = Date.UTC(10000, 0, 1);

/** A serial day of the workbook's date system as YYYY-MM-DD (UTC), or null outside 1900-01-01..9999-12-31. */
export function serialDateText(serial: number, date1904: boolean): string | null {
  if (typeof serial !== 'number' || !Number.isFinite(serial)) return null;
  const ms = (date1904 ? EPOCH_1904 : EPOCH_1900) + Math.round(serial * 86_400_000);
  if (!(ms >= FIRST_DAY && ms < LAST_DAY_END)) return null;
  return new Date(ms).toISOString().slice(0, 10);
}

/** A number cell whose number format shows a date. */
export function isDateCell(cell: XLSX.CellObject): boolean {
  return cell.t === 'n' && typeof cell.z === 'string' && XLSX.SSF.is_date(cell.z);
}

const ERROR_TEXTS: ReadonlyMap<number, string> = new Map([
  [0x00, '#NULL!'],
  [0x07, '#DIV/0!'],
  [0x0f, '#VALUE!'],
  [0x17, '#REF!'],
  [0x1d, '#NAME?'],
  [0x24, '#NUM!'],
  [0x2a, '#N/A'],
  [0x2b, '#GETTING_DATA'],
]);

/**
 * A cell as text: a date cell (a date value, or a number with a date format) as YYYY-MM-DD in the
 * workbook's date system, or as its number when it names no calendar day; other numbers through
 * `numberText`; booleans as TRUE or FALSE; errors by their code; text trimmed.
 */
export function workbookCellText(cell: Cell, date1904: boolean, numberText: (value: number) => string): string {
  if (!cell || cell.v === undefined || cell.v === null) return cell?.t === 'e' ? (ERROR_TEXTS.get(cell.v as number) ?? '') : '';
  switch (cell.t) {
    case 'n': {
      const value = cell.v as number;
      if (isDateCell(cell)) return serialDateText(value, date1904) ?? numberText(value);
      return numberText(value);
    }
    case 'd': {
      const value = cell.v instanceof Date ? cell.v : new Date(String(cell.v));
      return Number.isFinite(value.getTime()) && value.getTime() >= FIRST_DAY && value.getTime() < LAST_DAY_END ? value.toISOString().slice(0, 10) : String(cell.v).trim();
    }
    case 'b':
      return cell.v ? 'TRUE' : 'FALSE';
    case 'e':
      return ERROR_TEXTS.get(cell.v as number) ?? '';
    case 'z':
      return '';
    default:
      return String(cell.v).trim();
  }
}
