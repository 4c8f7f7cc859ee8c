import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { PrivateVaultRoute } from '../../app/guards';
import { clearSelectedWorkspace, selectWorkspace } from '../../platform/selectedWorkspace';
import { I18nProvider } from '../../i18n/I18nProvider';
import type { Language } from '../../platform/languages';
import {
  createRequestLog,
  memoryRequestLogStorage,
  REQUEST_LOG_CHANGED_EVENT,
  type RequestLogInput,
  type RequestLogListOptions,
  type RequestLogPage,
} from '../../platform/requestLog';
import { createWorkerLog, type WorkerLogEntry, type WorkerLogStorage } from '../../platform/workerLog';
import { sentDataText } from './logView';
import { PrivateVaultLogPage, type RequestLogSource } from './PrivateVaultLogPage';
import { PrivateVaultWorkersPage } from './PrivateVaultWorkersPage';
import { translate } from '../../i18n/translate';

afterEach(() => {
  cleanup();
  clearSelectedWorkspace();
});

beforeEach(() => selectWorkspace('vault-1', 'Vault', 'PRIVATE', 'OWNER'));

function requestEntry(n: number, extra: Partial<RequestLogInput> = {}): RequestLogInput {
  return {
    workspaceId: 'vault-1',
    requestedAt: new Date(Date.UTC(2026, 0, 1) + n * 1000).toISOString(),
    method: 'GET',
    url: `/api/v1/market-reference/quote?n=${n}`,
    bodyKind: 'NONE',
    bodyFields: [],
    bodyBytes: null,
    bodyPreview: null,
    bodyTruncated: false,
    status: 200,
    durationMs: 12.4,
    outcome: 'SUCCESS',
    ...extra,
  };
}

async function filledLog(entries: RequestLogInput[]) {
  const log = createRequestLog(memoryRequestLogStorage());
  const pending = entries.map((e) => log.appendRequestLogEntry(e));
  await log.flushRequestLog();
  await Promise.all(pending);
  return log;
}

function page(element: React.ReactNode, path = '/private-vault-log', language: Language = 'en') {
  return render(
    <I18nProvider initialLanguage={language}>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/private-vault-log" element={<PrivateVaultRoute>{element}</PrivateVaultRoute>} />
          <Route path="/private-vault-workers" element={<PrivateVaultRoute>{element}</PrivateVaultRoute>} />
          <Route path="/settings" element={<p>settings page</p>} />
        </Routes>
      </MemoryRouter>
    </I18nProvider>,
  );
}

const statusOptions = () =>
  within(screen.getByRole('combobox')).getAllByRole('option').map((o) => (o as HTMLOptionElement).value);

describe('request log page', () => {
  it('opens only for a PRIVATE workspace; a CLOUD one lands on the settings', async () => {
    selectWorkspace('cloud-1', 'Cloud', 'CLOUD', 'OWNER');
    page(<PrivateVaultLogPage source={await filledLog([])} />);
    expect(screen.getByText('settings page')).toBeTruthy();
  });

  it('shows the empty state for an empty log, and the rows of a filled one', async () => {
    const { unmount } = page(<PrivateVaultLogPage source={await filledLog([])} />);
    expect(await screen.findByText('No requests sent to Brannoway yet')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Clear log' }) as HTMLButtonElement).disabled).toBe(true);
    unmount();

    const log = await filledLog([
      requestEntry(1, {
        method: 'POST',
        url: '/api/v1/market-reference/demand/fx',
        bodyKind: 'JSON',
        bodyFields: ['pairs'],
        bodyBytes: 1234,
        bodyPreview: '{\n  "pairs": []\n}',
        bodyTruncated: true,
      }),
      requestEntry(2, { status: null, outcome: 'ERROR', durationMs: 3000.6 }),
    ]);
    page(<PrivateVaultLogPage source={log} />);
    const rows = (await screen.findAllByRole('row')).slice(1);
    expect(rows).toHaveLength(2);
    expect(rows[0].textContent).toContain('Network error');
    expect(rows[0].textContent).toContain('3001 ms');
    expect(rows[1].textContent).toContain('POST /api/v1/market-reference/demand/fx');
    expect(rows[1].textContent).toContain('pairs · 1,234 bytes');
    expect(rows[1].textContent).toContain('The preview was shortened because the request body exceeds 128 KB.');
    expect(screen.getByText('Loaded entries: 2')).toBeTruthy();
  });

  it('keeps every status seen in the selection after filtering by one of them', async () => {
    const log = await filledLog([
      requestEntry(1, { status: 404, outcome: 'ERROR' }),
      requestEntry(2, { status: 500, outcome: 'ERROR' }),
      requestEntry(3),
    ]);
    page(<PrivateVaultLogPage source={log} />);
    await screen.findByText('Loaded entries: 3');
    expect(statusOptions()).toEqual(['ALL', 'ERROR', 'SUCCESS', 'NETWORK_ERROR', 'HTTP_200', 'HTTP_404', 'HTTP_500']);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'HTTP_404' } });
    await screen.findByText('Loaded entries: 1');
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'NETWORK_ERROR' } });
    expect(await screen.findByText('No entries match these filters.')).toBeTruthy();
    expect(statusOptions()).toEqual(['ALL', 'ERROR', 'SUCCESS', 'NETWORK_ERROR', 'HTTP_200', 'HTTP_404', 'HTTP_500']);

    const toggle = screen.getByRole('button', { name: 'Errors only' });
    fireEvent.click(toggle);
    await screen.findByText('Loaded entries: 2');
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(toggle);
    await screen.findByText('Loaded entries: 3');
  });

  it('loads further pages on request and appends only new entries', async () => {
    const log = await filledLog(Array.from({ length: 230 }, (_, n) => requestEntry(n)));
    page(<PrivateVaultLogPage source={log} />);
    await screen.findByText('Loaded entries: 100');
    fireEvent.click(screen.getByRole('button', { name: 'Load more' }));
    await screen.findByText('Loaded entries: 200');
    fireEvent.click(screen.getByRole('button', { name: 'Load more' }));
    await screen.findByText('Loaded entries: 230');
    expect(screen.queryByRole('button', { name: 'Load more' })).toBeNull();
  });

  it('a clearing discards the result of a load still in flight, and a failed clearing keeps the dialog open', async () => {
    const real = await filledLog([requestEntry(1)]);
    const held: { resolve: (page: RequestLogPage) => void; options?: RequestLogListOptions }[] = [];
    let failClear = true;
    const source: RequestLogSource = {
      listRequestLog: (workspaceId, options) =>
        held.length === 0 ? real.listRequestLog(workspaceId, options) : new Promise((resolve) => held.push({ resolve, options })),
      clearRequestLog: async (workspaceId) => {
        if (failClear) throw new Error('Private Vault log transaction failed.');
        await real.clearRequestLog(workspaceId);
      },
    };
    page(<PrivateVaultLogPage source={source} />);
    await screen.findByText('Loaded entries: 1');
    // The next load waits until released.
    held.push({ resolve: () => {} });
    act(() => void window.dispatchEvent(new CustomEvent(REQUEST_LOG_CHANGED_EVENT)));
    const inFlight = held[held.length - 1];

    fireEvent.click(screen.getByRole('button', { name: 'Clear log' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Clear the local Private Vault request log?')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Clear log' }));
    expect(await within(dialog).findByText('The local log could not be cleared. Try again.')).toBeTruthy();

    failClear = false;
    held.length = 0;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Clear log' }));
    await screen.findByText('No requests sent to Brannoway yet');
    expect(screen.queryByRole('dialog')).toBeNull();

    await act(async () => inFlight.resolve({ entries: [{ ...requestEntry(9), id: 'stale' }], nextCursor: null }));
    expect(screen.queryByText('Loaded entries: 1')).toBeNull();
    expect(screen.getByText('No requests sent to Brannoway yet')).toBeTruthy();
  });
});

describe('sent data text', () => {
  const t = (language: Language) => (key: Parameters<typeof translate>[1], v?: Parameters<typeof translate>[2]) => translate(language, key, v);
  it.each([
    ['en', { bodyKind: 'FORM', bodyFields: [], bodyBytes: 2048 }, 'FORM · 2,048 bytes'],
    ['en', { bodyKind: 'NONE', bodyFields: [], bodyBytes: null }, 'No request body'],
    ['en', { bodyKind: 'JSON', bodyFields: ['a', 'b'], bodyBytes: null }, 'a, b'],
    ['de', { bodyKind: 'BINARY', bodyFields: [], bodyBytes: 1_048_576 }, 'BINARY · 1.048.576 Byte'],
  ] as const)('%s %j', (language, entry, expected) => {
    expect(sentDataText({ ...entry, bodyFields: [...entry.bodyFields] }, t(language), language)).toBe(expected);
  });
});

describe('workers page', () => {
  function workerLogWith(entries: Partial<WorkerLogEntry>[]) {
    const data = new Map<string, string>();
    const storage: WorkerLogStorage = { read: (k) => data.get(k) ?? null, write: (k, v) => void data.set(k, v) };
    const log = createWorkerLog({ storage });
    log.writeWorkerLog(
      'vault-1',
      entries.map((e, n) => ({
        id: `e${n}`,
        workerId: `worker-${n}-abcdefgh`,
        workspaceId: 'vault-1',
        kind: 'FIRE_PROJECTION',
        startedAt: '2026-03-01T10:00:00.000Z',
        finishedAt: null,
        durationMs: null,
        status: 'COMPLETE',
        inputKey: '0000000a',
        jobCount: 1,
        ...e,
      })),
    );
    return log;
  }

  it('counts repeat runs across all statuses while the filter shows only errors', () => {
    const log = workerLogWith([
      { status: 'ERROR', durationMs: 1500 },
      { status: 'COMPLETE' },
      { status: 'CANCELLED' },
      { kind: 'VAULT_HISTORY_WRITE', inputKey: '0000000b', status: 'ERROR', jobCount: 3 },
    ]);
    page(<PrivateVaultWorkersPage source={log} />, '/private-vault-workers');
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'ERROR' } });
    const rows = screen.getAllByRole('row').slice(1);
    expect(rows.map((row) => [...row.querySelectorAll('td')].slice(1).map((td) => td.textContent))).toEqual([
      ['FIRE planworker-0', 'Error', '1,500 ms', '0000000a', '3', '1'],
      ['History: saving valuations to vaultworker-3', 'Error', '—', '0000000b', '1', '3'],
    ]);
  });

  it('follows changes of the log, filters to nothing with a note, and clears', () => {
    const log = workerLogWith([{ status: 'COMPLETE' }]);
    page(<PrivateVaultWorkersPage source={log} />, '/private-vault-workers');
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'RUNNING' } });
    expect(screen.getByText('No runs yet. Logging begins when this feature is installed.')).toBeTruthy();
    act(() => void log.logPhase('vault-1', 'PORTFOLIO_ANALYSIS', null, () => new Promise(() => {})));
    expect(screen.getAllByRole('row')).toHaveLength(2);
    expect(screen.getByText('Running', { selector: '.ui-badge' })).toBeTruthy();
    act(() => screen.getByRole('button', { name: 'Clear log' }).click());
    expect(log.readWorkerLog('vault-1')).toEqual([]);
    expect((screen.getByRole('button', { name: 'Clear log' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
