// Text decoding, the delimiter-guessing CSV reader and the header finders.

/** Strict UTF-8, falling back to Windows-1250 when the bytes are not valid UTF-8. */
export function decodePolish(input: string | Uint8Array | ArrayBuffer): string {
  if (typeof input === 'string') return stripBom(input);
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  try {
    return stripBom(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    return stripBom(new TextDecoder('windows-1250').decode(bytes));
  }
}

/** UTF-8 with invalid sequences replaced. */
export function decodeLenient(input: string | Uint8Array | ArrayBuffer): string {
  if (typeof input === 'string') return stripBom(input);
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  return stripBom(new TextDecoder('utf-8').decode(bytes));
}

export function stripBom(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

export type Delimiter = ',' | ';' | '\t';

function countFields(line: string, delimiter: string): number {
  let count = 1;
  let quoted = false;
  for (const ch of line) {
    if (ch === '"') quoted = !quoted;
    else if (ch === delimiter && !quoted) count += 1;
  }
  return count;
}

/** The delimiter giving the most fields on the first non-blank line (comma, then semicolon on a tie). */
export function guessDelimiter(text: string): Delimiter {
  const first = text.split(/\r\n|\r|\n/).find((line) => line.trim() !== '') ?? '';
  let best: Delimiter = ',';
  let bestCount = countFields(first, ',');
  for (const candidate of [';', '\t'] as const) {
    const count = countFields(first, candidate);
    if (count > bestCount) {
      best = candidate;
      bestCount = count;
    }
  }
  return best;
}

/** Rows of trimmed cells; quoted cells may hold delimiters, doubled quotes and line breaks. */
export function readCsv(input: string, delimiter?: string): string[][] {
  const text = stripBom(input);
  const sep = delimiter ?? guessDelimiter(text);
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  const endRow = () => {
    row.push(cell.trim());
    cell = '';
    if (row.some((c) => c !== '')) rows.push(row);
    row = [];
  };
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          cell += '"';
          i += 1;
        } else quoted = false;
      } else cell += ch;
    } else if (ch === '"') {
      quoted = true;
    } else if (ch === sep) {
      row.push(cell.trim());
      cell = '';
    } else if (ch === '\r' || ch === '\n') {
      if (ch === '\r' && text[i + 1] === '\n') i += 1;
      endRow();
    } else cell += ch;
  }
  if (cell !== '' || row.length > 0) endRow();
  return rows;
}

/** The fields of one line, split at the delimiter outside double quotes ("" inside quotes is a quote), trimmed. */
export function splitCsvLine(line: string, delimiter: string): string[] {
  const fields: string[] = [];
  let current = '';
  let quoted = false;
  for (let i = 0; i < line.length; i += 1) {
    const ch = line[i];
    if (quoted) {
      if (ch === '"' && line[i + 1] === '"') {
        current += '"';
        i += 1;
      } else if (ch === '"') quoted = false;
      else current += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === delimiter) {
      fields.push(current.trim());
      current = '';
    } else current += ch;
  }
  fields.push(current.trim());
  return fields;
}

/** Header cell as compared by the finders: no BOM, trimmed, lower case, without blanks and _ ( ) / . - */
export function normaliseHeader(cell: unknown): string {
  return stripBom(String(cell ?? '')).trim().toLowerCase().replace(/[\s_()/.-]/g, '');
}

export interface HeaderMatch<F extends string> {
  index: number;
  columns: Map<F, number>;
}

/** The first of the first 40 rows in which every required field has a column. */
export function findHeaderRow<F extends string>(
  rows: readonly (readonly unknown[])[],
  aliases: ReadonlyMap<F, readonly string[]> | Readonly<Record<F, readonly string[]>>,
  required: readonly NoInfer<F>[],
): HeaderMatch<F> | null {
  const entries: [F, string[]][] = (aliases instanceof Map ? [...aliases.entries()] : (Object.entries(aliases) as [F, readonly string[]][])).map(
    ([field, names]) => [field, names.map(normaliseHeader)],
  );
  const limit = Math.min(rows.length, 40);
  for (let index = 0; index < limit; index += 1) {
    const cells = rows[index].map(normaliseHeader);
    const columns = new Map<F, number>();
    for (const [field, names] of entries) {
      const column = cells.findIndex((cell) => cell !== '' && names.includes(cell));
      if (column >= 0) columns.set(field, column);
    }
    if (required.every((field) => columns.has(field))) return { index, columns };
  }
  return null;
}

function normaliseHeaderName(cell: unknown): string {
  return normaliseHeader(cell).replace(/&/g, '');
}

/** Index of the first of the first `limit` rows whose cells hold every name, or -1. */
export function findHeaderByNames(rows: readonly (readonly unknown[])[], names: readonly string[], limit: number): number {
  const wanted = names.map(normaliseHeaderName);
  const end = Math.min(rows.length, limit);
  for (let index = 0; index < end; index += 1) {
    const cells = new Set(rows[index].map(normaliseHeaderName));
    if (wanted.every((name) => cells.has(name))) return index;
  }
  return -1;
}
