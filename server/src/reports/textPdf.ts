// The server's report as a PDF 1.4 file of text pages (one per section), in
// the standard Helvetica font: a catalogue, the page tree, the font, and per
// page the page and its drawing.

export interface TextLine {
  text: string;
  size: number;
  bold?: boolean;
  x: number;
  /** From the top of the page, in points. */
  y: number;
  align?: 'left' | 'right';
}

const PAGE_W = 595.28;
const PAGE_H = 841.89;

/** The text in the font's single-byte encoding (Latin-1 letters as they are, other letters without their marks, the rest as "?"). */
function encodeText(text: string): string {
  let out = '';
  for (const raw of text.replace(/[\u2013\u2014]/g, '-').replace(/[\u202f]/g, ' ')) {
    let c = raw;
    let code = c.codePointAt(0) ?? 63;
    if (!((code >= 32 && code < 127) || (code >= 160 && code < 256))) {
      c = c === 'ł' ? 'l' : c === 'Ł' ? 'L' : (c.normalize('NFD')[0] ?? '?');
      code = c.codePointAt(0) ?? 63;
      if (!((code >= 32 && code < 127) || (code >= 160 && code < 256))) c = '?';
    }
    out += c === '(' || c === ')' || c === '\\' ? `\\${c}` : c;
  }
  return out;
}

/** A rough width of Helvetica text, for right alignment. */
const widthOf = (text: string, size: number) => text.length * size * 0.55;

export function writeTextPdf(pages: readonly TextLine[][]): Buffer {
  const chunks: Buffer[] = [];
  const offsets: number[] = [];
  let length = 0;
  const put = (text: string) => {
    const bytes = Buffer.from(text, 'latin1');
    chunks.push(bytes);
    length += bytes.length;
  };
  const object = (n: number, body: string) => {
    offsets[n] = length;
    put(`${n} 0 obj\n${body}\nendobj\n`);
  };
  const count = pages.length;
  // 1 catalogue, 2 pages, 3 regular font, 4 bold font, then a page and its contents per page.
  const total = 4 + 2 * count;
  put('%PDF-1.4\n');
  object(1, '<< /Type /Catalog /Pages 2 0 R >>');
  object(2, `<< /Type /Pages /Count ${count} /Kids [${pages.map((_, k) => `${5 + 2 * k} 0 R`).join(' ')}] >>`);
  object(3, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  object(4, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>');
  pages.forEach((lines, k) => {
    const page = 5 + 2 * k;
    object(page, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${PAGE_W} ${PAGE_H}] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents ${page + 1} 0 R >>`);
    const drawing = lines
      .map((line) => {
        const text = encodeText(line.text);
        const x = line.align === 'right' ? line.x - widthOf(text, line.size) : line.x;
        return `BT /${line.bold ? 'F2' : 'F1'} ${line.size} Tf ${x.toFixed(2)} ${(PAGE_H - line.y).toFixed(2)} Td (${text}) Tj ET`;
      })
      .join('\n');
    object(page + 1, `<< /Length ${Buffer.byteLength(drawing, 'latin1')} >>\nstream\n${drawing}\nendstream`);
  });
  const xref = length;
  put(`xref\n0 ${total + 1}\n0000000000 65535 f \n`);
  for (let n = 1; n <= total; n += 1) put(`${String(offsets[n]).padStart(10, '0')} 00000 n \n`);
  put(`trailer\n<< /Size ${total + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return Buffer.concat(chunks);
}
