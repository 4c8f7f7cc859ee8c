import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../../i18n/I18nProvider';
import { EOD_RECOVERY_MAX_BYTES } from './externalDataRules';
import type { Attempt, EodInstrument, Statistics } from './externalDataTypes';

const requests: Array<{ path: string; method: string }> = [];
let statistics: Statistics;
let preview: unknown = null;
vi.mock('../../../api/client', async (original) => ({
  ...(await original<object>()),
  api: async (path: string, init: RequestInit = {}) => {
    requests.push({ path, method: init.method ?? 'GET' });
    if (path === '/admin/filters') return { workspaces: [] };
    if (path.startsWith('/admin/quotes/eod/history-transfer/preview')) return preview;
    return statistics;
  },
}));

const { ExternalDataView } = await import('./ExternalDataView');

afterEach(() => {
  cleanup();
  requests.length = 0;
  preview = null;
});

const MINUTE = '2026-12-17T10:05:00.000Z';
const attempt = (id: string, startedAt: string, status: string, target = 'WSE:CDR:PLN'): Attempt => ({
  id, startedAt, completedAt: status === 'STARTED' ? null : startedAt, provider: 'MARKET_REFERENCE_EOD', providerLabel: 'Reference EOD prices', purpose: 'MARKET_QUOTES_EOD',
  origin: 'WORKER', status, errorMessage: null, operation: 'refresh', method: 'GET', host: 'market-data.stand-in', path: '/eod', target, workspaceName: null, ownerEmail: null,
  statusCode: null, durationMs: null,
});
const row = (ticker: string, lastStartedAt: string | null, demandAt: string | null = null): EodInstrument => ({
  key: `WSE:${ticker}:PLN`, globalInstrumentId: `lst_${ticker}`, ticker, name: ticker, marketplace: 'WSE', currency: 'PLN', provider: 'MARKET_REFERENCE_EOD',
  providerLabel: 'Reference EOD prices', sourceScope: 'WORKSPACE', customerCount: 1, workspaceNames: ['Main'], ownerEmails: ['a@example.com'], latestPriceDate: null,
  requestedFrom: null, demandStatus: null, demandLastRequestedAt: demandAt, demandError: null,
  lastRequest: lastStartedAt ? attempt(`r-${ticker}`, lastStartedAt, 'SUCCEEDED') : null, listingStatus: 'ACTIVE', listingLifecycle: { delistedAt: null },
  requiresAttention: false, canRefresh: true, syncEnabled: true, issues: [],
});

function answer(overrides: Partial<Statistics> = {}): Statistics {
  return {
    totals: { requests: 4, apiRequests: 0, workerRequests: 4, successes: 1, failures: 0, started: 3 },
    filterOptions: { providers: [{ value: 'MARKET_REFERENCE_EOD', label: 'Reference EOD prices' }], purposes: ['MARKET_QUOTES_EOD'], statuses: ['FAILED', 'STARTED', 'SUCCEEDED'] },
    providerGroups: [],
    buckets: [{ bucketStart: MINUTE, requestCount: 4, successCount: 1, failureCount: 0, startedCount: 3, totalDurationMs: 0 }],
    attempts: [
      attempt('1', '2026-12-17T10:05:01.000Z', 'STARTED', 'WSE:AAA:PLN'),
      attempt('2', '2026-12-17T10:05:20.000Z', 'SUCCEEDED', 'WSE:BBB:PLN'),
      attempt('3', '2026-12-17T10:05:40.000Z', 'STARTED', 'WSE:CCC:PLN'),
      attempt('4', '2026-12-17T10:05:59.000Z', 'STARTED', 'WSE:DDD:PLN'),
    ],
    audit: { note: '', shown: 4, limit: 500 },
    legacyTotals: { requests: 0, failures: 0 },
    failures: [],
    instruments: [],
    eodInstruments: [],
    ...overrides,
  };
}

async function show(section = 'market-quotes-eod') {
  render(
    <I18nProvider>
      <ExternalDataView area={{ kind: 'section', section }} />
    </I18nProvider>,
  );
  await screen.findByText('Request ledger');
}

describe('external data statistics', () => {
  it('a minute with no failed but three unfinished requests counts three failures and opens its error log', async () => {
    statistics = answer();
    await show('market-quotes-live');
    const minute = screen.getByRole('button', { name: /3 failed · view/ });
    expect(screen.queryByRole('region', { name: 'External request error log' })).toBeNull();
    fireEvent.click(minute);
    const log = screen.getByRole('region', { name: 'External request error log' });
    expect(within(log).getAllByRole('listitem').map((item) => item.getAttribute('data-attempt-id'))).toEqual(['1', '3', '4']);
    fireEvent.click(within(log).getByRole('button', { name: 'Close error log' }));
    expect(screen.queryByRole('region', { name: 'External request error log' })).toBeNull();
    // The totals show the unfinished requests in a negative tone.
    expect(screen.getByText('Not finalized', { selector: '.admin-metric-label' }).closest('.admin-metric')?.className).toContain('admin-metric-negative');
  });

  it('the coverage lists the newest last request first and rows without one last', async () => {
    statistics = answer({
      eodInstruments: [row('OLD', '2026-12-10T08:00:00.000Z'), row('NONE', null), row('NEW', '2026-12-16T08:00:00.000Z'), row('MID', null, '2026-12-12T08:00:00.000Z')],
    });
    await show();
    const order = () => [...document.querySelectorAll('.ext-coverage-table tbody tr')].map((tr) => tr.getAttribute('data-key'));
    expect(order()).toEqual(['WSE:NEW:PLN', 'WSE:MID:PLN', 'WSE:OLD:PLN', 'WSE:NONE:PLN']);
    fireEvent.click(screen.getByRole('button', { name: /^Last request/ }));
    expect(order()).toEqual(['WSE:OLD:PLN', 'WSE:MID:PLN', 'WSE:NEW:PLN', 'WSE:NONE:PLN']);

    // A cancelled rebuild confirmation sends nothing.
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const before = requests.length;
    const newest = document.querySelector('tr[data-key="WSE:NEW:PLN"]') as HTMLElement;
    fireEvent.click(within(newest).getByRole('button', { name: 'Fetch full history again' }));
    expect(confirm).toHaveBeenCalledWith('Fetch the complete EOD history for NEW again and replace the currently stored values?');
    expect(requests.slice(before)).toEqual([]);
    confirm.mockRestore();
  });

  it('refuses a recovery file of 11 MiB plus one byte before any request', async () => {
    statistics = answer();
    await show();
    const before = requests.length;
    const big = new File([new Uint8Array(EOD_RECOVERY_MAX_BYTES + 1)], 'observations.json', { type: 'application/json' });
    await act(async () => fireEvent.change(screen.getByLabelText('Prepared JSON file'), { target: { files: [big] } }));
    expect(await screen.findByText('The file cannot exceed 11 MB.')).toBeTruthy();
    expect(requests.slice(before)).toEqual([]);
  });

  it('a preview with one conflict keeps "Import observations" disabled even with 500 importable rows', async () => {
    statistics = answer();
    preview = {
      importable: 500, total: 501, skipped: 0, conflicts: 1, invalid: 0,
      rows: [
        ...Array.from({ length: 500 }, (_, i) => ({ identityKey: 'WSE:CDR:PLN', date: `2026-01-${String((i % 28) + 1).padStart(2, '0')}`, action: 'IMPORT', price: '1', source: 'X', quality: 'VERIFIED', message: null })),
        { identityKey: 'WSE:CDR:PLN', date: '2026-02-02', action: 'CONFLICT', price: '2', source: 'X', quality: 'VERIFIED', message: 'A different value is stored: 3.' },
      ],
    };
    await show();
    const file = new File([JSON.stringify({ observations: [] })], 'observations.json', { type: 'application/json' });
    await act(async () => fireEvent.change(screen.getByLabelText('Prepared JSON file'), { target: { files: [file] } }));
    await screen.findByText('500 ready to import');
    expect(screen.getByText('Resolve conflicting or invalid rows before importing.')).toBeTruthy();
    const rows = screen.getByTestId('eod-preview').querySelectorAll('.ext-preview-rows li');
    expect([rows.length, rows[0]!.getAttribute('data-action')]).toEqual([40, 'CONFLICT']);
    // The quality reads in the page's words, the source as the file gave it.
    expect(rows[0]!.textContent).toContain('2 · X · verified · ');
    expect(screen.getByText('Showing the first 40 rows.')).toBeTruthy();
    await waitFor(() => expect((screen.getByRole('button', { name: 'Import observations' }) as HTMLButtonElement).disabled).toBe(true));
    expect(requests.filter((r) => r.path.includes('/import'))).toEqual([]);
  });

  it('shows the stand-in’s coded messages in the page’s language and keeps an uncoded one as sent', async () => {
    const failed = { ...attempt('9', '2026-12-17T10:05:30.000Z', 'FAILED', 'WSE:CDR:PLN'), errorMessage: 'The source did not deliver EOD prices for WSE:CDR:PLN.', errorCode: 'MARKET_SOURCE_NOT_DELIVERED' };
    const other = { ...attempt('8', '2026-12-17T10:05:10.000Z', 'FAILED', 'WSE:XYZ:PLN'), errorMessage: 'Socket closed.', errorCode: null };
    statistics = answer({
      buckets: [{ bucketStart: MINUTE, requestCount: 2, successCount: 0, failureCount: 2, startedCount: 0, totalDurationMs: 0 }],
      attempts: [failed, other],
      eodInstruments: [
        { ...row('CDR', failed.startedAt), lastRequest: failed, requiresAttention: true, demandStatus: 'FAILED', demandError: 'The EOD quotes of CDR (WSE) could not be fetched.', demandErrorCode: 'EOD_SOURCE_UNAVAILABLE',
          issues: [{ id: 'i1', status: 'OPEN', code: 'EOD_SOURCE_UNAVAILABLE', summary: 'The EOD quotes of CDR (WSE) could not be fetched.', workspaceName: null, ownerEmail: null, failureCount: 1, lastOccurredAt: failed.startedAt }] },
      ],
    });
    render(
      <I18nProvider initialLanguage="pl">
        <ExternalDataView area={{ kind: 'section', section: 'market-quotes-eod' }} />
      </I18nProvider>,
    );
    await screen.findByText("Rejestr żądań", { exact: false });
    const ledger = document.querySelector(".ext-ledger") as HTMLElement;
    expect(within(ledger).getByText('Źródło danych rynkowych nie dostarczyło cen dla tego notowania.')).toBeTruthy();
    expect(within(ledger).getByText('Socket closed.')).toBeTruthy();
    expect(screen.queryByText(/did not deliver|could not be fetched/)).toBeNull();
    const coverage = document.querySelector('tr[data-key="WSE:CDR:PLN"]') as HTMLElement;
    expect(within(coverage).getAllByText('Nie udało się pobrać notowań EOD tego instrumentu.').length).toBe(2);
  });
});
