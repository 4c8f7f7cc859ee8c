import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isPurgedOnWithdrawal } from '../../platform/storage/storageKeys';
import { resetBrowserState } from '../../platform/storage/testSupport';
import type { FireProjectionInput } from '../../fire/engine';
import { FireSession, type FireWorkerLike } from '../../fire/session/session';
import type { FireSnapshot } from '../../fire/session';
import { I18nProvider } from '../../i18n/I18nProvider';

const puts: unknown[] = [];
/** What the server holds. */
let stored: unknown = null;
/** While set, the next PUT waits for it and then fails without storing anything. */
let refusal: Promise<void> | null = null;
vi.mock('../../api/client', () => ({
  api: vi.fn(async (path: string, init: RequestInit = {}) => {
    if (init.method === 'PUT' && path === '/fire-plan/scenarios') {
      const body = JSON.parse(String(init.body)) as { scenarioSettings: unknown };
      puts.push(body.scenarioSettings);
      if (refusal) {
        const held = refusal;
        refusal = null;
        await held;
        throw new Error('refused');
      }
      stored = body.scenarioSettings;
      return { scenarioSettings: stored };
    }
    if ((init.method ?? 'GET') === 'GET' && path === '/fire-plan') return { scenarioSettings: stored };
    throw new Error(`unexpected ${init.method ?? 'GET'} ${path}`);
  }),
}));

const { FireScenarios } = await import('./FireScenarios');

/** A worker that never answers: the scenarios stay queued. */
class SilentWorker implements FireWorkerLike {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onmessageerror: ((event: unknown) => void) | null = null;
  postMessage(): void {}
  terminate(): void {}
}

const input: FireProjectionInput = {
  startDate: '2026-01-15', currentValue: 100_000, annualReturnPercent: 6, annualInflationPercent: 2.5, withdrawalRatePercent: 4,
  monthlySpendingToday: 3000, months: 120, contributionPhases: [{ fromMonth: '2026-01', toMonth: '2035-12', monthlyAmount: 3000 }],
};

beforeEach(() => {
  vi.useFakeTimers();
  resetBrowserState();
  puts.length = 0;
  stored = null;
  refusal = null;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function view(session: FireSession, fireIndex: number | null, scenario: string | null, settings: unknown = null) {
  return (
    <I18nProvider initialLanguage="en">
      <MemoryRouter initialEntries={[`/fire/scenarios${scenario ? `?scenario=${scenario}` : ''}`]}>
        <FireScenarios
          session={session}
          snapshot={{ input, result: { rows: [] } } as unknown as FireSnapshot}
          fireIndex={fireIndex}
          stored={settings}
          loaded
          properties={[]}
          includeRentalIncome={false}
          referenceMonth="2026-01"
          canEdit
          privateMode={false}
          workspaceId="w1"
          token="t"
          currency="PLN"
          mode="FUTURE_NOMINAL_VALUE"
          onSaved={() => {}}
        />
      </MemoryRouter>
    </I18nProvider>
  );
}

describe('FIRE scenario editor keeps what is typed', () => {
  it('a typed value keeps its field and focus, and the whole number is what gets saved', async () => {
    const session = new FireSession('cloud:w1', () => new SilentWorker());
    render(view(session, 40, 'higher-contributions'));
    const field = screen.getByTestId('fire-scenario-value') as HTMLInputElement;
    field.focus();
    fireEvent.change(field, { target: { value: '1' } });
    fireEvent.change(screen.getByTestId('fire-scenario-value'), { target: { value: '15' } });
    expect(screen.getByTestId('fire-scenario-value')).toBe(field);
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('15');
    await act(async () => { await vi.advanceTimersByTimeAsync(600); });
    expect(puts.at(-1)).toMatchObject({ contributionIncreasePercent: 15 });
  });

  it('a half-typed name survives a value change; the new-scenario name survives a re-render', () => {
    const session = new FireSession('cloud:w1', () => new SilentWorker());
    const { rerender } = render(view(session, 40, 'higher-contributions'));
    const name = screen.getByLabelText('Name') as HTMLInputElement;
    fireEvent.change(name, { target: { value: 'Bigger sav' } });
    fireEvent.click(within(screen.getByTestId('fire-scenario-value').parentElement!).getAllByRole('button')[1]);
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('Bigger sav');

    fireEvent.click(screen.getByRole('button', { name: '+ Add scenario' }));
    fireEvent.change(screen.getByTestId('fire-scenario-name'), { target: { value: 'Side job' } });
    rerender(view(session, 41, 'higher-contributions'));
    expect((screen.getByTestId('fire-scenario-name') as HTMLInputElement).value).toBe('Side job');
  });
});

describe('FIRE scenario saves', () => {
  const valueField = () => screen.getByTestId('fire-scenario-value') as HTMLInputElement;
  const plus = () => within(valueField().parentElement!).getAllByRole('button')[1];

  it('a change made just before the view closes is still stored', async () => {
    const session = new FireSession('cloud:w1', () => new SilentWorker());
    const { unmount } = render(view(session, 40, 'higher-return'));
    fireEvent.click(plus());
    unmount();
    await act(async () => { await vi.advanceTimersByTimeAsync(600); });
    expect(puts).toHaveLength(1);
    expect(stored).toMatchObject({ returnIncreasePoints: 1.1 });
  });

  it('a local copy left unsaved on top of the stored settings is taken up and saved on the next visit; one on older settings is not', async () => {
    const first = new FireSession('cloud:w1', () => new SilentWorker());
    const { unmount } = render(view(first, 40, 'higher-return'));
    fireEvent.click(plus());
    unmount(); // the window closed: the timer never ran
    vi.clearAllTimers();
    expect(puts).toHaveLength(0);
    // The copy and its base are kept under the scenarios' own prefix, which consent withdrawal purges.
    const kept = Object.keys(localStorage).filter((key) => key.includes('fire.scenarios'));
    expect(kept).toHaveLength(2);
    for (const key of kept) expect(isPurgedOnWithdrawal(key)).toBe(true);

    // Another writer stored something meanwhile: the copy rests on older settings and stays unused.
    const other = { returnIncreasePoints: 3 };
    const second = render(view(new FireSession('cloud:w1', () => new SilentWorker()), 40, 'higher-return', other));
    await act(async () => { await vi.advanceTimersByTimeAsync(600); });
    expect(puts).toHaveLength(0);
    expect(valueField().value).toBe('3');
    second.unmount();

    render(view(new FireSession('cloud:w1', () => new SilentWorker()), 40, 'higher-return', null));
    expect(valueField().value).toBe('1.1');
    await act(async () => { await vi.advanceTimersByTimeAsync(600); });
    expect(stored).toMatchObject({ returnIncreasePoints: 1.1 });
  });

  it('an AI scenario written before the page saves is kept: the draft is carried over on reload and at the save', async () => {
    const session = new FireSession('cloud:w1', () => new SilentWorker());
    const { rerender } = render(view(session, 40, 'higher-return', null));
    fireEvent.click(plus());
    // The AI stores a scenario (whole settings) before the page's timer fires.
    const ai = {
      customIncomeScenarios: [{ id: 'custom-scenario-ai', label: 'Side income', requiredMonthlyIncome: 2000, scenarioType: 'custom-income', createdBy: { kind: 'ai', source: 'local-mcp', client: 'Helper', at: '2026-01-01T00:00:00Z' } }],
    };
    stored = ai;
    rerender(view(session, 40, 'higher-return', ai));
    expect(screen.getAllByText('Side income').length).toBeGreaterThan(0);
    expect(valueField().value).toBe('1.1');
    await act(async () => { await vi.advanceTimersByTimeAsync(600); });
    expect(stored).toMatchObject({ returnIncreasePoints: 1.1, customIncomeScenarios: [{ id: 'custom-scenario-ai', label: 'Side income' }] });
  });

  it.each([
    ['while it runs, is sent once', true],
    ['after it failed, sends it again', false],
  ])('a failed save: a view of the same session opened %s; the next edit stores it', async (_when, duringSave) => {
    const session = new FireSession('cloud:w1', () => new SilentWorker());
    let refuse!: () => void;
    refusal = new Promise((resolve) => { refuse = resolve; });
    const first = render(view(session, 40, 'higher-return'));
    fireEvent.click(plus());
    await act(async () => { await vi.advanceTimersByTimeAsync(600); });
    expect(puts).toHaveLength(1);
    if (!duringSave) await act(async () => { refuse(); });
    // The view is shown anew (the entry panel giving way to the page, a view switch).
    first.unmount();
    const again = render(view(session, 40, 'higher-return'));
    await act(async () => { refuse(); await vi.advanceTimersByTimeAsync(600); });
    expect(puts).toHaveLength(duringSave ? 1 : 2);
    expect(stored).toEqual(duringSave ? null : expect.objectContaining({ returnIncreasePoints: 1.1 }));
    // The page's plan takes what a save stored.
    again.rerender(view(session, 40, 'higher-return', stored));
    expect(valueField().value).toBe('1.1');

    fireEvent.click(plus());
    await act(async () => { await vi.advanceTimersByTimeAsync(600); });
    expect(puts).toHaveLength(duringSave ? 2 : 3);
    expect(stored).toMatchObject({ returnIncreasePoints: 1.2 });
  });

  it('the save reads the stored settings at its turn, so a write not yet seen by the page is kept', async () => {
    const session = new FireSession('cloud:w1', () => new SilentWorker());
    render(view(session, 40, 'higher-return', null));
    fireEvent.click(plus());
    stored = { scenarioLabels: { 'lower-return': 'Careful path' } };
    await act(async () => { await vi.advanceTimersByTimeAsync(600); });
    expect(stored).toMatchObject({ returnIncreasePoints: 1.1, scenarioLabels: { 'lower-return': 'Careful path' } });
  });
});
