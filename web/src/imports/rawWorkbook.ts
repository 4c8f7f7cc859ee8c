// Builds XLSX containers from hand-written part XML, as another program might write them, for the
// tests and benchmarks of the workbook readers.

import { strToU8, zipSync } from 'fflate';

const NS = 'http://schemas.openxmlformats.org';

export interface RawWorkbookParts {
  /** The children of `<sheetData>`: `<row>` elements. */
  rows: string;
  /** Elements after `<sheetData>` (hyperlinks, merges, validations). */
  after?: string;
  /** The `<si>` items of the shared strings, or the whole part when it starts with "<?xml" or "<sst". */
  strings?: string;
  /** Number formats by style index (index 0 is the general format). */
  formats?: string[];
  date1904?: boolean;
  /** Extra parts by path, and relationships of the sheet to them. */
  parts?: Record<string, string>;
  sheetRelations?: string;
  /** The sheet part as written, in place of one built from `rows` and `after`. */
  sheet?: string;
}

export function rawWorkbook(parts: RawWorkbookParts): Uint8Array {
  const formats = parts.formats ?? [];
  const custom = formats.map((code, i) => `<numFmt numFmtId="${164 + i}" formatCode="${code.replace(/"/g, '&quot;')}"/>`).join('');
  const xfs = ['<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>', ...formats.map((_code, i) => `<xf numFmtId="${164 + i}" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>`)];
  const strings = parts.strings ?? '';
  const sst = /^<(\?xml|sst)/.test(strings) ? strings : `<?xml version="1.0" encoding="UTF-8"?><sst xmlns="${NS}/spreadsheetml/2006/main">${strings}</sst>`;
  const sheet =
    parts.sheet ?? `<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="${NS}/spreadsheetml/2006/main" xmlns:r="${NS}/officeDocument/2006/relationships"><sheetData>${parts.rows}</sheetData>${parts.after ?? ''}</worksheet>`;
  const relation = (id: string, kind: string, target: string) => `<Relationship Id="${id}" Type="${NS}/officeDocument/2006/relationships/${kind}" Target="${target}"/>`;
  const files: Record<string, Uint8Array> = {
    '[Content_Types].xml': strToU8(
      `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="${NS}/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>`,
    ),
    '_rels/.rels': strToU8(`<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${NS}/package/2006/relationships">${relation('rId1', 'officeDocument', 'xl/workbook.xml')}</Relationships>`),
    'xl/workbook.xml': strToU8(
      `<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="${NS}/spreadsheetml/2006/main" xmlns:r="${NS}/officeDocument/2006/relationships">${parts.date1904 ? '<workbookPr date1904="1"/>' : ''}<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    ),
    'xl/_rels/workbook.xml.rels': strToU8(
      `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${NS}/package/2006/relationships">${relation('rId1', 'worksheet', 'worksheets/sheet1.xml')}${relation('rId2', 'styles', 'styles.xml')}${relation('rId3', 'sharedStrings', 'sharedStrings.xml')}</Relationships>`,
    ),
    'xl/styles.xml': strToU8(
      `<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="${NS}/spreadsheetml/2006/main"><numFmts count="${formats.length}">${custom}</numFmts><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="${xfs.length}">${xfs.join('')}</cellXfs></styleSheet>`,
    ),
    'xl/sharedStrings.xml': strToU8(sst),
    'xl/worksheets/sheet1.xml': strToU8(sheet),
  };
  if (parts.sheetRelations) files['xl/worksheets/_rels/sheet1.xml.rels'] = strToU8(`<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${NS}/package/2006/relationships">${parts.sheetRelations}</Relationships>`);
  for (const [path, text] of Object.entries(parts.parts ?? {})) files[path] = strToU8(text);
  return zipSync(files, { level: 6 });
}
