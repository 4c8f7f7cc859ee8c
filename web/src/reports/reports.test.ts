import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { defaultPeriods, isoWeekOf, periodAllowed, periodRange } from './periods';
import { writeJpegPdf } from './pdf';

describe('report periods', () => {
  it.each([
    ['2026-W01', '2025-12-29', '2026-01-04'],
    ['2020-W53', '2020-12-28', '2021-01-03'],
    ['2025-W01', '2024-12-30', '2025-01-05'],
    ['2024-02', '2024-02-01', '2024-02-29'],
    ['2025-12', '2025-12-01', '2025-12-31'],
  ])('%s spans %s to %s', (period, start, end) => {
    expect(periodRange(period)).toEqual({ start, end });
  });

  it('refuses what is no period', () => {
    expect(['2025-W53', '2025-W00', '2025-13', '2025-1', 'x'].map(periodRange)).toEqual([null, null, null, null, null]);
  });

  it('defaults to the previous month and the week of the day a week ago, and allows only completed periods', () => {
    expect(defaultPeriods('2026-01-07')).toEqual({ month: '2025-12', week: '2026-W01' });
    expect(defaultPeriods('2026-03-01')).toEqual({ month: '2026-02', week: '2026-W08' });
    expect(isoWeekOf('2027-01-01')).toEqual({ year: 2026, week: 53 });
    expect(periodAllowed('2026-W01', 'WEEKLY', '2026-01-07')).toBe(true);
    expect(periodAllowed('2026-W02', 'WEEKLY', '2026-01-07')).toBe(false);
    expect(periodAllowed('2026-01', 'MONTHLY', '2026-01-07')).toBe(false);
    expect(periodAllowed('1999-12', 'MONTHLY', '2026-01-07')).toBe(false);
    expect(periodAllowed('2026-W01', 'MONTHLY', '2026-01-07')).toBe(false);
  });
});

const JPEG = new Uint8Array([0xff, 0xd8, 0x4a, 0x50, 0x45, 0x47, 0xff, 0xd9]);

describe('writeJpegPdf', () => {
  it('writes one page as five objects at fixed offsets', () => {
    const bytes = writeJpegPdf([JPEG]);
    const text = Buffer.from(bytes).toString('latin1');
    expect(text).toBe(
      '%PDF-1.4\n' +
        '1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n' +
        '2 0 obj\n<< /Type /Pages /Count 1 /Kids [3 0 R] >>\nendobj\n' +
        '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n' +
        '4 0 obj\n<< /Type /XObject /Subtype /Image /Width 1240 /Height 1754 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length 8 >>\nstream\n' +
        '\xff\xd8JPEG\xff\xd9\nendstream\nendobj\n' +
        '5 0 obj\n<< /Length 36 >>\nstream\nq 595.28 0 0 841.89 0 0 cm /Im0 Do Q\nendstream\nendobj\n' +
        'xref\n0 6\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n0000000115 00000 n \n0000000251 00000 n \n0000000426 00000 n \n' +
        'trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n512\n%%EOF',
    );
  });

  it('lists every page in the tree and is read by pdfinfo', () => {
    const bytes = writeJpegPdf([JPEG, JPEG, JPEG]);
    const text = Buffer.from(bytes).toString('latin1');
    expect(text).toContain('<< /Type /Pages /Count 3 /Kids [3 0 R 6 0 R 9 0 R] >>');
    expect(text).toContain('xref\n0 12\n');
    // Each cross-reference entry points at its object's first line.
    const entries = [...text.matchAll(/^(\d{10}) 00000 n $/gm)].map((m) => Number(m[1]));
    expect(entries.map((offset, i) => text.startsWith(`${i + 1} 0 obj\n`, offset))).toEqual(Array(11).fill(true));
    const startxref = Number(/startxref\n(\d+)\n%%EOF$/.exec(text)![1]);
    expect(text.startsWith('xref\n', startxref)).toBe(true);

    const dir = mkdtempSync(join(tmpdir(), 'pdf-'));
    try {
      const file = join(dir, 'report.pdf');
      writeFileSync(file, bytes);
      // The image bytes here are no real picture; the browser tests check real pages with qpdf and pdfimages too.
      const info = spawnSync('pdfinfo', [file], { encoding: 'utf8' });
      expect(info.stdout).toMatch(/Pages:\s+3/);
      expect(info.stdout).toMatch(/PDF version:\s+1\.4/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
