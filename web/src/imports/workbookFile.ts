// The one way the statement readers open a workbook, and the cell helpers they share.
//
// The workbook library unpacks zip containers itself and can spin for ever on a truncated or
// damaged one. So a zip container is checked here first, part by part (central directory,
// local headers, sizes, inflation and checksums), and the library is handed a stored copy of the
// checked parts: it never inflates anything, and a broken file is refused at once.

import * as XLSX from '@e965/xlsx';
import { inflateSync, zipSync } from 'fflate';
import { assertImportFileSize, BrokerImportError } from './errors.ts';

/**
 * Largest unpacked size of all parts together. A statement of 100,000 rows unpacks to about
 * 30 MB; a bigger file is refused before the library spends seconds and gigabytes on it.
 */
export const MAX_UNPACKED_WORKBOOK_BYTES = 64 * 1024 * 1024;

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
 * declared size with the declared checksum, and at most MAX_UNPACKED_WORKBOOK_BYTES (or the
 * given cap) in all.
 * Anything else throws.
 */
export function unpackZip(bytes: Uint8Array, options: { maxUnpackedBytes?: number } = {}): Record<string, Uint8Array> {
  const entries = centralDirectory(bytes);
  need(entries.reduce((sum, entry) => sum + entry.size, 0) <= (options.maxUnpackedBytes ?? MAX_UNPACKED_WORKBOOK_BYTES));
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

// ------------------------------------------------------------------------------- parts

/** The last row and column a sheet can address (XFD1048576), 0-based. */
export const MAX_SHEET_ROWS = 1_048_576;
export const MAX_SHEET_COLUMNS = 16_384;

const utf8 = new TextDecoder('utf-8', { fatal: false });
const encoder = new TextEncoder();
const ascii = (text: string) => Uint8Array.from(text, (ch) => ch.charCodeAt(0));

function lastIndexOfBytes(bytes: Uint8Array, needle: Uint8Array): number {
  for (let at = bytes.length - needle.length; at >= 0; at -= 1) {
    let i = 0;
    while (i < needle.length && bytes[at + i] === needle[i]) i += 1;
    if (i === needle.length) return at;
  }
  return -1;
}

const XML_ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function attributes(tag: string): Map<string, string> {
  const found = new Map<string, string>();
  for (const match of tag.matchAll(/([\w.:-]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) {
    const value = (match[2] ?? match[3] ?? '').replace(/&(#x[0-9a-fA-F]+|#\d+|amp|lt|gt|quot|apos);/g, (whole, ref: string) => {
      if (ref[0] !== '#') return XML_ENTITIES[ref];
      const code = ref[1] === 'x' ? parseInt(ref.slice(2), 16) : parseInt(ref.slice(1), 10);
      return code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    });
    if (!found.has(match[1])) found.set(match[1], value);
  }
  return found;
}

/** The relationships of a part: type (its last path segment) and resolved target. */
function relations(files: Record<string, Uint8Array>, part: string): { id: string; type: string; target: string }[] {
  const slash = part.lastIndexOf('/');
  const dir = part.slice(0, slash + 1);
  const rels = files[`${dir}_rels/${part.slice(slash + 1)}.rels`];
  if (!rels) return [];
  const out: { id: string; type: string; target: string }[] = [];
  for (const match of utf8.decode(rels).matchAll(/<(?:[\w.-]+:)?Relationship\b([^>]*)>/g)) {
    const attrs = attributes(match[1]);
    const target = attrs.get('Target') ?? '';
    if (attrs.get('TargetMode') === 'External' || target === '') continue;
    const segments: string[] = [];
    for (const segment of (target.startsWith('/') ? target.slice(1) : dir + target).split('/')) {
      if (segment === '..') segments.pop();
      else if (segment !== '.' && segment !== '') segments.push(segment);
    }
    out.push({ id: attrs.get('Id') ?? '', type: (attrs.get('Type') ?? '').split('/').pop() ?? '', target: segments.join('/') });
  }
  return out;
}

interface BookParts {
  /** Worksheet name to part path, as the workbook lists them. */
  sheets: Map<string, string>;
  styles: string | null;
}

function bookParts(files: Record<string, Uint8Array>): BookParts {
  const parts: BookParts = { sheets: new Map(), styles: null };
  const book = relations(files, '').find((rel) => rel.type === 'officeDocument')?.target;
  if (!book || !files[book]) return parts;
  const rels = relations(files, book);
  parts.styles = rels.find((rel) => rel.type === 'styles')?.target ?? null;
  const worksheets = new Map(rels.filter((rel) => rel.type === 'worksheet').map((rel) => [rel.id, rel.target]));
  for (const match of utf8.decode(files[book]).matchAll(/<(?:[\w.-]+:)?sheet\b([^>]*)>/g)) {
    const attrs = attributes(match[1]);
    const id = [...attrs].find(([key]) => key.endsWith(':id'))?.[1] ?? '';
    const path = worksheets.get(id);
    const name = attrs.get('name');
    if (path && name !== undefined && !parts.sheets.has(name)) parts.sheets.set(name, path);
  }
  return parts;
}

const SHEET_DATA = ascii('sheetData');

// What follows the cells and carries nothing a reader uses, but can make the library build a cell
// for every address a range covers (a hyperlink over A1:XFD1048576 never finishes).
const UNUSED_SHEET_PARTS = /<((?:[\w.-]+:)?(?:hyperlinks|mergeCells|dataValidations|legacyDrawing|legacyDrawingHF|conditionalFormatting))\b(?:[^>]*\/>|[^>]*>[\s\S]*?<\/\1\s*>)/g;
const COMMENT_PART = /(^|\/)(comments[^/]*|threadedComment[^/]*|[^/]*\.vml)$/i;

/** A sheet part without what follows its cells that no reader uses. */
function withoutUnusedParts(sheet: Uint8Array): Uint8Array {
  const at = lastIndexOfBytes(sheet, SHEET_DATA);
  if (at < 0) return sheet;
  const end = sheet.indexOf(0x3e, at);
  if (end < 0) return sheet;
  const tail = utf8.decode(sheet.subarray(end + 1));
  const kept = tail.replace(UNUSED_SHEET_PARTS, '');
  if (kept === tail) return sheet;
  const keptBytes = encoder.encode(kept);
  const out = new Uint8Array(end + 1 + keptBytes.length);
  out.set(sheet.subarray(0, end + 1));
  out.set(keptBytes, end + 1);
  return out;
}

/** The styles part with one more cell format that shows a date; its index, or null. */
function withDateStyle(styles: Uint8Array): { bytes: Uint8Array; index: number } | null {
  const text = utf8.decode(styles);
  const block = /<((?:[\w.-]+:)?)cellXfs\b[^>]*>([\s\S]*?)<\/\1cellXfs\s*>/.exec(text);
  if (!block) return null;
  const prefix = block[1];
  const index = [...block[2].matchAll(new RegExp(`<${prefix.replace('.', '\\.')}xf\\b`, 'g'))].length;
  const close = block.index + block[0].lastIndexOf('</');
  const xf = `<${prefix}xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>`;
  return { bytes: encoder.encode(text.slice(0, close) + xf + text.slice(close)), index };
}

/** A sheet part whose ISO date cells (t="d") take the given date style, whatever style they had. */
function withDateCells(text: string, style: number): Uint8Array {
  return encoder.encode(
    text.replace(/<((?:[\w.-]+:)?c)(\s[^>]*?)(\/?)>/g, (whole, name: string, attrs: string, close: string) => {
      if (!/\st\s*=\s*["']d["']/.test(attrs)) return whole;
      return `<${name}${attrs.replace(/\ss\s*=\s*(?:"[^"]*"|'[^']*')/, '')} s="${style}"${close}>`;
    }),
  );
}

/**
 * Prepares checked parts for the library: comments, hyperlinks, merges, validations and
 * conditional formats are left out, and ISO date cells are given a date format so that they read
 * as dates in the workbook's date system.
 */
function prepareParts(files: Record<string, Uint8Array>, parts: BookParts): void {
  for (const path of Object.keys(files)) if (COMMENT_PART.test(path)) delete files[path];
  const sheets = new Set([...parts.sheets.values(), ...Object.keys(files).filter((path) => /(^|\/)worksheets\/[^/]+\.xml$/i.test(path))]);
  let dateStyle: number | null | undefined;
  for (const path of sheets) {
    const sheet = files[path];
    if (!sheet) continue;
    files[path] = withoutUnusedParts(sheet);
    const text = utf8.decode(files[path]);
    if (!text.includes('t="d"') && !text.includes("t='d'")) continue;
    if (dateStyle === undefined) {
      const styled = parts.styles && files[parts.styles] ? withDateStyle(files[parts.styles]) : null;
      dateStyle = styled ? styled.index : null;
      if (styled && parts.styles) files[parts.styles] = styled.bytes;
    }
    if (dateStyle !== null) files[path] = withDateCells(text, dateStyle);
  }
}

/**
 * Whether the library read every worksheet whole: it drops a sheet it fails on (a shared string
 * past the list, a damaged part) or reads none of its cells, and takes addresses past XFD1048576.
 */
function sheetsReadWhole(book: XLSX.WorkBook, files: Record<string, Uint8Array>, parts: BookParts): boolean {
  for (const [name, path] of parts.sheets) {
    const sheet = book.Sheets[name];
    if (!sheet) return false;
    const data = sheet['!data'] as Cell[][] | undefined;
    if (!Array.isArray(data) || data.length > MAX_SHEET_ROWS) return false;
    let cells = false;
    for (const row of data) {
      if (!Array.isArray(row)) continue;
      if (row.length > MAX_SHEET_COLUMNS) return false;
      cells = true;
    }
    if (!cells && files[path] && /<(?:[\w.-]+:)?c[\s>/]/.test(utf8.decode(files[path]))) return false;
  }
  return true;
}

/**
 * Whether a zip container is an XML workbook as the readers take it. The library would also
 * read an OpenDocument or Numbers package, and a binary workbook (or a sheet part named .bin)
 * record by record; those formats repeat rows and cover ranges that none of the checks above
 * bound, so a few kilobytes can ask for millions of cells. They are refused.
 */
function xmlWorkbook(files: Record<string, Uint8Array>): boolean {
  const paths = Object.keys(files).map((path) => path.toLowerCase());
  if (!paths.includes('[content_types].xml')) return false;
  if (paths.some((path) => path === 'meta-inf/manifest.xml' || path === 'objectdata.xml' || path.endsWith('.iwa') || path.endsWith('workbook.bin'))) return false;
  const types = utf8.decode(files[Object.keys(files)[paths.indexOf('[content_types].xml')]]);
  // Only overrides name parts; a default for the .bin extension is written by some XML writers too.
  const binary = /application\/vnd\.ms-excel\.(?:sheet\.binary\.macroEnabled\.main|worksheet|chartsheet|macrosheet|dialogsheet)["'\s;]/i;
  for (const match of types.matchAll(/<(?:[\w.-]+:)?Override\b[^>]*>/g)) if (binary.test(match[0])) return false;
  const book = relations(files, '').find((rel) => rel.type === 'officeDocument')?.target ?? '';
  if (book.toLowerCase().endsWith('.bin')) return false;
  return relations(files, book).every((rel) => !/sheet$/i.test(rel.type) || !rel.target.toLowerCase().endsWith('.bin'));
}

export interface WorkbookReadOptions {
  /** Also accept the older binary workbook format (a compound file). */
  xls?: boolean;
  /** Largest unpacked size of all parts together (MAX_UNPACKED_WORKBOOK_BYTES when not given). */
  maxUnpackedBytes?: number;
}

/**
 * Reads workbook bytes with the workbook library after checking the container; any failure,
 * and any file that is neither a zip container nor (when allowed) a compound file, is a
 * `BrokerImportError` "INVALID_XLSX" with the reader's message. Sheets come back dense, with
 * number formats and without formatted texts (the readers write their own). A worksheet the
 * library could not read whole, or with a cell past XFD1048576, refuses the file.
 */
export function readWorkbook(input: Uint8Array | ArrayBuffer, unreadable: string, options: WorkbookReadOptions = {}): XLSX.WorkBook {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  assertImportFileSize(bytes.byteLength);
  const refuse = () => new BrokerImportError('INVALID_XLSX', unreadable);
  let source: Uint8Array;
  let checked: { files: Record<string, Uint8Array>; parts: BookParts } | null = null;
  if (startsWith(bytes, [0x50, 0x4b, 0x03, 0x04]) || startsWith(bytes, [0x50, 0x4b, 0x05, 0x06])) {
    try {
      const files = unpackZip(bytes, { maxUnpackedBytes: options.maxUnpackedBytes });
      need(xmlWorkbook(files));
      const parts = bookParts(files);
      prepareParts(files, parts);
      checked = { files, parts };
      source = zipSync(files, { level: 0 });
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
  if (checked && !sheetsReadWhole(book, checked.files, checked.parts)) throw refuse();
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

/**
 * A serial day of the workbook's date system as YYYY-MM-DD (UTC), or null outside
 * 1900-01-01..9999-12-31. The 1900 system counts a 29 February 1900 (serial 60) that never was:
 * serials below it are not shifted by it, and serial 60 names no day. A serial below 1 is a time
 * of day or a duration in either system, not a day.
 */
export function serialDateText(serial: number, date1904: boolean): string | null {
  if (typeof serial !== 'number' || !Number.isFinite(serial) || serial < 1) return null;
  if (!date1904 && serial >= 60 && serial < 61) return null;
  const epoch = date1904 ? EPOCH_1904 : serial < 60 ? EPOCH_1900 + 86_400_000 : EPOCH_1900;
  const ms = epoch + Math.round(serial * 86_400_000);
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
