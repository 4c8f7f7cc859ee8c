import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decideConsent } from '../../platform/storage/consent';
import { I18nProvider } from '../../i18n/I18nProvider';
import { AssetStructureSection, pendingRetryDelay, type AssetStructureAnswer } from './AssetStructureAnalysis';

// Each request waits in this list until the test answers it.
interface Call { path: string; options: { method?: string; body?: string }; resolve: (value: unknown) => void; reject: (error: Error) => void }
const calls: Call[] = [];
let workspaces: unknown = [];
vi.mock('../../api/client', async (original) => ({
  ...(await original<object>()),
  api: (path: string, options: Call['options']) => new Promise((resolve, reject) => calls.push({ path, options, resolve, reject })),
}));
vi.mock('../../api/readCache', async (original) => ({
  ...(await original<object>()),
  apiCached: () => (workspaces instanceof Error ? Promise.reject(workspaces) : Promise.resolve(workspaces)),
}));

const MARKER = 'tallowmere.ai-invitation.hidden:assets:w1';
const DISMISSED = 'tallowmere.assets.ai-analysis.dismissed-version:w1';

beforeEach(() => {
  localStorage.clear();
  decideConsent(true);
});
afterEach(() => {
  cleanup();
  calls.length = 0;
  vi.useRealTimers();
});

async function open(flags: Record<string, boolean> | Error) {
  workspaces = flags instanceof Error ? flags : [{ id: 'w1', name: 'Home', ...flags }];
  render(
    <MemoryRouter>
      <I18nProvider>
        <AssetStructureSection workspaceId="w1" token="t" />
      </I18nProvider>
    </MemoryRouter>,
  );
  await act(async () => {});
}
const analysisCalls = () => calls.filter((call) => call.path === '/asset-structure-analysis/current');
const answer = async (value: AssetStructureAnswer) => act(async () => analysisCalls().at(-1)!.resolve(value));

describe('asset structure invitation', () => {
  it('hides the invitation on the server and forgets the device marker', async () => {
    localStorage.setItem(MARKER, 'false');
    await open({ aiAssetAnalysisEnabled: false, hideAiAssetAnalysisInvitation: false });
    expect(screen.getByText('See the structure behind your assets')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Review AI settings' }).getAttribute('href')).toBe('/settings/ai');
    fireEvent.click(screen.getByRole('button', { name: 'Hide AI box' }));
    expect(calls).toHaveLength(1);
    expect(calls[0].path).toBe('/workspaces/w1/ai-invitation-preferences');
    expect(JSON.parse(calls[0].options.body!)).toEqual({ hideAiAssetAnalysisInvitation: true });
    await act(async () => calls[0].resolve({ hideAiAssetAnalysisInvitation: true }));
    expect(screen.queryByTestId('assets-ai-invitation')).toBeNull();
    expect(localStorage.getItem(MARKER)).toBeNull();
  });

  it('keeps the invitation when hiding fails', async () => {
    await open({ aiAssetAnalysisEnabled: false });
    fireEvent.click(screen.getByRole('button', { name: 'Hide AI box' }));
    await act(async () => calls[0].reject(new Error('Nope')));
    expect(screen.getByTestId('assets-ai-invitation')).toBeTruthy();
  });

  it('moves an older device marker to the server, and drops it once the server keeps the flag', async () => {
    localStorage.setItem(MARKER, 'true');
    await open({ aiAssetAnalysisEnabled: false, hideAiAssetAnalysisInvitation: false });
    expect(calls.map((call) => [call.path, call.options.body])).toEqual([['/workspaces/w1/ai-invitation-preferences', '{"hideAiAssetAnalysisInvitation":true}']]);
    cleanup();
    calls.length = 0;
    await open({ aiAssetAnalysisEnabled: false, hideAiAssetAnalysisInvitation: true });
    expect(calls).toHaveLength(0);
    expect(screen.queryByTestId('assets-ai-invitation')).toBeNull();
    expect(localStorage.getItem(MARKER)).toBeNull();
  });

  it('treats an unreadable workspaces list as not enabled', async () => {
    await open(new Error('offline'));
    expect(screen.getByTestId('assets-ai-invitation')).toBeTruthy();
    expect(analysisCalls()).toHaveLength(0);
  });
});

describe('asset structure report', () => {
  const REPORT: AssetStructureAnswer = {
    status: 'READY',
    report: {
      version: 7,
      analysis: { verdict: 'PARTIALLY_BALANCED', headline: 'Mostly global ETFs', summary: 'Two funds carry most of the value.', insights: [{ tone: 'WARNING', headline: 'Cash', text: 'Cash is 30%.' }] },
    },
  };

  it('asks in the interface language and shows the verdict, insights and note; Close keeps it folded for that version', async () => {
    await open({ aiAssetAnalysisEnabled: true });
    expect(screen.getByText('Analysing the asset structure…')).toBeTruthy();
    const [call] = analysisCalls();
    expect(call.options.method).toBe('POST');
    expect(JSON.parse(call.options.body!)).toEqual({ language: 'en' });
    await answer(REPORT);
    const verdict = document.querySelector('[data-verdict]')!;
    expect(verdict.textContent).toBe('Partly balanced');
    expect(verdict.className).toContain('assets-ai-verdict-partially-balanced');
    expect(document.querySelector('.assets-ai-insight-warning')?.textContent).toContain('Cash is 30%.');
    expect(screen.getByText(/is not investment advice/)).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(localStorage.getItem(DISMISSED)).toBe('7');
    expect(document.querySelector('[data-analysis-state]')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    expect(localStorage.getItem(DISMISSED)).toBeNull();
    expect(document.querySelector('[data-analysis-state="report"]')).not.toBeNull();
  });

  it('shows an unknown verdict as missing metadata and an empty workspace as such', async () => {
    await open({ aiAssetAnalysisEnabled: true });
    await answer({ ...REPORT, report: { version: 1, analysis: { verdict: 'SOMETHING_NEW', headline: 'H' } } });
    expect(document.querySelector('[data-verdict]')!.textContent).toBe('Not enough metadata');
    cleanup();
    calls.length = 0;
    await open({ aiAssetAnalysisEnabled: true });
    await answer({ status: 'EMPTY' });
    expect(screen.getByText('Add a position or cash balance before generating an asset structure analysis.')).toBeTruthy();
  });

  it('shows the failure and asks again on "Try again"', async () => {
    await open({ aiAssetAnalysisEnabled: true });
    await act(async () => analysisCalls()[0].reject(new Error('AI service unavailable')));
    expect(screen.getByText('AI service unavailable')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(analysisCalls()).toHaveLength(2);
  });

  it('asks again for a scheduled analysis at once when its moment has passed, else 1 s after it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], now: Date.parse('2026-03-01T12:00:00Z') });
    await open({ aiAssetAnalysisEnabled: true });
    await answer({ status: 'PENDING', nextGenerationAt: '2026-03-01T11:00:00Z' });
    expect(screen.getByText('A new analysis is scheduled')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(0));
    expect(analysisCalls()).toHaveLength(2);
    await answer({ status: 'PENDING', nextGenerationAt: '2026-03-01T12:10:00Z' });
    await act(async () => vi.advanceTimersByTime(600_999));
    expect(analysisCalls()).toHaveLength(2);
    await act(async () => vi.advanceTimersByTime(1));
    expect(analysisCalls()).toHaveLength(3);
    await answer(REPORT);
    expect(document.querySelector('[data-analysis-state="report"]')).not.toBeNull();
  });

  it('caps the wait for a far-away generation', () => {
    expect(pendingRetryDelay('2100-01-01T00:00:00Z', Date.parse('2026-01-01T00:00:00Z'))).toBe(2_147_000_000);
  });
});
