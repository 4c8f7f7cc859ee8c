import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ETF_COUNT_EVENT } from '../../../app/shell/counters';
import { I18nProvider } from '../../../i18n/I18nProvider';

const sent: Array<{ path: string; body: any }> = [];
let reply: (path: string, body: any) => unknown = () => null;
vi.mock('../../../api/client', async (original) => ({
  ...(await original<object>()),
  api: async (path: string, init?: { body?: string }) => {
    const body = init?.body ? JSON.parse(init.body) : null;
    sent.push({ path, body });
    return reply(path, body);
  },
  downloadApiFile: async (path: string, init?: { body?: string }) => {
    sent.push({ path, body: init?.body ? JSON.parse(init.body) : null });
    return { blob: new Blob(['{}']), filename: 'tallowmere-etf-demand-2026-12-17.json' };
  },
}));
const saved: string[] = [];
vi.mock('../../../workspaces/setupDefaults', async (original) => ({ ...(await original<object>()), saveBlob: (_blob: Blob, name: string) => saved.push(name) }));

const { EtfCompositionPanel } = await import('./EtfCompositionPanel');
type Answer = Parameters<typeof EtfCompositionPanel>[0]['answer'];

afterEach(() => {
  cleanup();
  sent.length = 0;
});

const candidate = (n: number) => ({ instrumentId: `lst_${n}`, ticker: `ETF${n}`, name: `Fund ${n}`, marketplace: 'XETRA', hasSharedProfile: false, snapshotDate: null });

function answerWith(count: number): Answer {
  const candidates = Array.from({ length: count }, (_, i) => candidate(i + 1));
  return {
    etfCandidates: candidates,
    etfImports: candidates.slice(0, 1).map((c) => ({
      ...c, provider: 'REFERENCE_ETF_COMPOSITIONS', identityKey: `XETRA:${c.ticker}:EUR`, customerCount: 1, workspaceNames: ['Home'], status: 'HEALTHY' as const,
      snapshotDate: '2026-12-01', refreshAfter: null, terPercent: '0.20', terAsOfDate: '2026-01-01', terSource: 'Issuer factsheet', source: 'Provider composition',
      dimensions: { sectors: 1, holdings: 0, countries: 1, regions: 0, economicCurrencies: 0 }, lastFailure: null,
      lookThrough: { countries: [{ name: 'Poland', weightPercent: '100' }], regions: [], sectors: [{ name: 'Energy', weightPercent: '100' }], economicCurrencies: [], holdings: [] },
    })),
    etfImportTotals: { healthy: 1, stale: 0, missing: count - 1, incomplete: 0, failed: 0 },
  };
}

function show(answer: Answer) {
  const reloads: number[] = [];
  render(
    <I18nProvider>
      <EtfCompositionPanel answer={answer} reload={() => reloads.push(1)} />
    </I18nProvider>,
  );
  return reloads;
}

const queued = () => document.querySelectorAll('.etf-chip').length;

describe('ETF fetch queue', () => {
  it('with 120 candidates select-all reads 100 and queues the first 100, after which nothing more can be added', async () => {
    show(answerWith(120));
    fireEvent.click(screen.getByRole('button', { name: 'Select all (100)' }));
    expect(queued()).toBe(100);
    expect(screen.getByRole('button', { name: 'Fetch selected (100)' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('ETF to add'), { target: { value: 'lst_120' } });
    expect((screen.getByRole('button', { name: 'Add to queue' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('a batch of 5 with 2 failures keeps those 2 queued, shows both messages and fires the count event', async () => {
    const reloads = show(answerWith(5));
    const events: Event[] = [];
    window.addEventListener(ETF_COUNT_EVENT, (e) => events.push(e));
    reply = (_path, body) => ({
      requested: 5, succeeded: 3, cached: 1, failed: 2,
      results: body.instrumentIds.map((id: string) => ({
        instrumentId: id, cached: id === 'lst_1', status: id === 'lst_2' || id === 'lst_4' ? 'FAILED' : 'HEALTHY',
        message: id === 'lst_2' ? 'ETF2: issuer unreachable' : null,
      })),
    });
    fireEvent.click(screen.getByRole('button', { name: 'Select all (5)' }));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Fetch selected (5)' }));
    });
    expect(sent.map((s) => s.path)).toEqual(['/admin/etfs/fetch']);
    expect([...document.querySelectorAll('.etf-chip')].map((c) => c.getAttribute('data-id'))).toEqual(['lst_2', 'lst_4']);
    expect(screen.getByText('ETF2: issuer unreachable · lst_4: import failed')).toBeTruthy();
    expect(screen.getByText('3/5 ETF imports completed · 1 from cache · 2 failed.')).toBeTruthy();
    expect([reloads.length, events.length]).toEqual([1, 1]);
  });
});

describe('snapshot transfer', () => {
  const choose = async (file: File) => {
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    await act(async () => {
      fireEvent.change(input, { target: { files: [file] } });
    });
  };

  it('step 2 shows the command of the preparation script that ships with the project', () => {
    show(answerWith(1));
    const command = screen.getByTestId('etf-prepare-command').textContent ?? '';
    const script = /node (scripts\/\S+\.mjs)/.exec(command)?.[1];
    expect(script).toBe('scripts/etf-snapshot-prepare.mjs');
    expect(command).toContain('--demand tallowmere-etf-demand.json');
    const path = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../..', script ?? '');
    expect(existsSync(path), path).toBe(true);
  });

  it('once the demand file is exported, the command names the file as it was saved', async () => {
    show(answerWith(1));
    fireEvent.click(screen.getByRole('button', { name: 'Select all (1)' }));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Export selected/ }));
    });
    expect(saved).toEqual(['tallowmere-etf-demand-2026-12-17.json']);
    expect(screen.getByTestId('etf-prepare-command').textContent).toContain('--demand tallowmere-etf-demand-2026-12-17.json ');
  });

  it('refuses a batch over 10 MiB before any request; a preview without importable items cannot be imported', async () => {
    show(answerWith(2));
    await choose(new File([new Uint8Array(10 * 1024 * 1024 + 1)], 'big.json'));
    expect(screen.getByText('The snapshot batch cannot exceed 10 MB.')).toBeTruthy();
    expect(sent).toEqual([]);

    reply = () => ({
      importable: 0, total: 2, skipped: 1, failed: 0, invalid: 1,
      items: [
        { identityKey: 'XETRA:ETF1:EUR', ticker: 'ETF1', action: 'SKIP', snapshotDate: '2026-11-01', holdingCount: 3, sectorCount: 2, terPercent: '0.2', message: 'The stored profile is as new or newer.', performanceYears: null },
        { identityKey: 'XETRA:ETF2:EUR', ticker: 'ETF2', action: 'INVALID', snapshotDate: null, holdingCount: 0, sectorCount: 0, terPercent: null, message: 'Every weight in countries must be a decimal number.', performanceYears: null },
      ],
    });
    await choose(new File([JSON.stringify({ items: [] })], 'batch.json', { type: 'application/json' }));
    expect(sent.map((s) => s.path)).toEqual(['/admin/etfs/transfer/preview']);
    const preview = within(screen.getByTestId('etf-snapshot-preview'));
    expect(preview.getByText('2026-11-01 · 3 holdings · 2 sectors · TER 0.2%')).toBeTruthy();
    expect(preview.getByText('Every weight in countries must be a decimal number.')).toBeTruthy();
    expect((preview.getByRole('button', { name: 'Import 0 snapshots' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('manual ETF profile', () => {
  it('clearing the TER sends the TER, its date and source as null; a malformed line stays in the dialog with its number', async () => {
    show(answerWith(1));
    reply = () => ({});
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    const dialog = within(screen.getByRole('dialog'));
    fireEvent.change(dialog.getByLabelText('Countries'), { target: { value: 'Poland | 60\nGermany 40' } });
    await act(async () => {
      fireEvent.click(dialog.getByRole('button', { name: 'Save ETF profile' }));
    });
    expect(dialog.getByText('Countries, line 2: use “Name | percentage”.')).toBeTruthy();
    expect(sent).toEqual([]);

    fireEvent.change(dialog.getByLabelText('Countries'), { target: { value: 'Poland | 60\nGermany | 40' } });
    fireEvent.change(dialog.getByLabelText('TER (%)'), { target: { value: '  ' } });
    fireEvent.change(dialog.getByLabelText('Sectors'), { target: { value: '' } });
    await act(async () => {
      fireEvent.click(dialog.getByRole('button', { name: 'Save ETF profile' }));
    });
    expect(sent).toHaveLength(1);
    expect(sent[0]!.path).toBe('/admin/etfs/lst_1');
    expect(sent[0]!.body).toMatchObject({ terPercent: null, terAsOfDate: null, terSource: null, snapshotDate: '2026-12-01' });
    expect(sent[0]!.body.lookThrough.sectors).toEqual([]);
    expect(sent[0]!.body.lookThrough.countries).toEqual([{ name: 'Poland', weightPercent: '60' }, { name: 'Germany', weightPercent: '40' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
