import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { defaultPeriods, isoWeekOf, periodAllowed, periodRange } from './periods';
import { reportContent, type ReportSources } from './content';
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

describe('reportContent portfolio page', () => {
  const summary = {
    total: { accountValueBase: '31500', netDepositsBase: '30000' },
    accounts: [
      { accountId: 'a', account: 'Broker', accountValueBase: '25000' },
      { accountId: 'b', account: 'Pension', accountValueBase: '6500' },
    ],
    chart: [
      { date: '2026-10-31', accountValueBase: '9000', netDepositsBase: '10000' },
      { date: '2026-11-30', accountValueBase: '21000', netDepositsBase: '20000' },
      { date: '2026-12-16', accountValueBase: '31500', netDepositsBase: '30000' },
    ],
  };
  const accountHistory = {
    accountHistories: [
      { id: 'a', name: 'Broker', rows: [{ date: '2026-11-29', accountValueBase: '14000' }, { date: '2026-11-30', accountValueBase: '15000' }, { date: '2026-12-16', accountValueBase: '25000' }] },
      { id: 'b', name: 'Pension', rows: [{ date: '2026-11-30', accountValueBase: '6000' }, { date: '2026-12-16', accountValueBase: '6500' }] },
      // Opened after the period: not on the period's page.
      { id: 'c', name: 'Later', rows: [{ date: '2026-12-16', accountValueBase: '0' }] },
      { id: 'd', name: '', rows: [{ date: '2026-11-30', accountValueBase: '0' }] },
    ],
  };
  const portfolio = (period: string, sources: ReportSources) => {
    const page = reportContent({ type: 'MONTHLY', period, language: 'en', includePortfolio: true, includeNetWorth: false, includeFire: false }, sources)!.pages[0];
    if (page.kind !== 'portfolio') throw new Error('no portfolio page');
    return { metrics: page.metrics.map((m) => [m.value, m.tone ?? null]), accounts: page.accounts };
  };

  it.each([
    [
      'a past month takes value, deposits and accounts from its last point, not from today',
      '2026-11',
      [[21000, null], [20000, null], [1000, 'positive']],
      [{ name: 'Broker', value: 15000 }, { name: 'Pension', value: 6000 }],
    ],
    [
      'a month with a loss at its last point',
      '2026-10',
      [[9000, null], [10000, null], [-1000, 'negative']],
      [],
    ],
    [
      'a month without points falls back to the total and today\'s accounts',
      '2026-09',
      [[31500, null], [30000, null], [1500, 'positive']],
      [{ name: 'Broker', value: 25000 }, { name: 'Pension', value: 6500 }],
    ],
  ])('%s', (_name, period, metrics, accounts) => {
    expect(portfolio(period, { summary, accountHistory })).toEqual({ metrics, accounts });
  });

  it('lists at most 14 accounts on the date, naming an unnamed one "Account"', () => {
    const many = { accountHistories: Array.from({ length: 16 }, (_, i) => ({ id: `x${i}`, name: i === 0 ? '' : `A${i}`, rows: [{ date: '2026-11-30', accountValueBase: String(i + 1) }] })) };
    const { accounts } = portfolio('2026-11', { summary, accountHistory: many });
    expect(accounts.length).toBe(14);
    expect(accounts[0]).toEqual({ name: 'Account', value: 1 });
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
