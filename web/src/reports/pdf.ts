// A PDF 1.4 file of full-page JPEG images, written byte by byte: a catalogue,
// a page tree, and per page a page, an image and a drawing. Every byte but the
// JPEG data is fixed, so two runs over the same images give the same file.

const encoder = new TextEncoder();
const PAGE_WIDTH = 1240;
const PAGE_HEIGHT = 1754;
const DRAW = 'q 595.28 0 0 841.89 0 0 cm /Im0 Do Q';

export const PDF_MEDIA_TYPE = 'application/pdf';

/** The PDF of the page images (JPEG bytes of 1240 × 1754 pixels each). */
export function writeJpegPdf(pages: readonly Uint8Array[]): Uint8Array<ArrayBuffer> {
  const parts: Uint8Array[] = [];
  const offsets: number[] = [];
  let length = 0;
  const put = (bytes: Uint8Array) => {
    parts.push(bytes);
    length += bytes.length;
  };
  const line = (text: string) => put(encoder.encode(`${text}\n`));
  const object = (number: number) => {
    offsets[number] = length;
    line(`${number} 0 obj`);
  };

  const count = pages.length;
  const objects = 2 + 3 * count;
  line('%PDF-1.4');
  object(1);
  line('<< /Type /Catalog /Pages 2 0 R >>');
  line('endobj');
  object(2);
  const kids = pages.map((_, k) => `${3 + 3 * k} 0 R`).join(' ');
  line(`<< /Type /Pages /Count ${count} /Kids [${kids}] >>`);
  line('endobj');
  pages.forEach((jpeg, k) => {
    const page = 3 + 3 * k;
    object(page);
    line(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /XObject << /Im0 ${page + 1} 0 R >> >> /Contents ${page + 2} 0 R >>`);
    line('endobj');
    object(page + 1);
    line(
      `<< /Type /XObject /Subtype /Image /Width ${PAGE_WIDTH} /Height ${PAGE_HEIGHT} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>`,
    );
    line('stream');
    put(jpeg);
    line('');
    line('endstream');
    line('endobj');
    object(page + 2);
    line(`<< /Length ${DRAW.length} >>`);
    line('stream');
    line(DRAW);
    line('endstream');
    line('endobj');
  });
  const xref = length;
  line('xref');
  line(`0 ${objects + 1}`);
  line('0000000000 65535 f ');
  for (let n = 1; n <= objects; n += 1) line(`${String(offsets[n]).padStart(10, '0')} 00000 n `);
  line('trailer');
  line(`<< /Size ${objects + 1} /Root 1 0 R >>`);
  line('startxref');
  line(String(xref));
  put(encoder.encode('%%EOF'));

  const out = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
