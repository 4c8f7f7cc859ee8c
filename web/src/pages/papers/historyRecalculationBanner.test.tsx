import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import type { HistoryRecalculation } from '../../holdings/recalculation';
import { HistoryRecalculationBanner, useRefreshingStatus } from './HistoryRecalculationBanner';

let answer: { resolve: () => void; reject: (error: Error) => void } | null = null;
const calls: unknown[][] = [];
vi.mock('../accounts/shared', async (original) => ({
  ...(await original<object>()),
  workspaceCall: (...args: unknown[]) => {
    calls.push(args);
    return new Promise<void>((resolve, reject) => (answer = { resolve, reject }));
  },
}));

afterEach(() => {
  cleanup();
  calls.length = 0;
  answer = null;
  vi.useRealTimers();
});

const PENDING: HistoryRecalculation = { state: 'PENDING', affectedFrom: '2026-03-01', targetDate: '2026-03-09', scheduledFor: null };

function mount(record: HistoryRecalculation | null, onStarted = () => {}, editor = true) {
  const view = (next: HistoryRecalculation | null) => (
    <I18nProvider>
      <HistoryRecalculationBanner record={next} recalculate={editor ? { workspaceId: 'w1', token: 't', onStarted } : null} />
    </I18nProvider>
  );
  const result = render(view(record));
  return { rerender: (next: HistoryRecalculation | null) => result.rerender(view(next)) };
}

describe('HistoryRecalculationBanner', () => {
  it('starts one recalculation per press and hides the button until the record leaves PENDING', async () => {
    const onStarted = vi.fn();
    const { rerender } = mount(PENDING, onStarted);
    expect(screen.getByText('History update queued')).toBeTruthy();
    const button = screen.getByRole('button', { name: 'Recalculate now' });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(calls).toEqual([['w1', 'POST', '/account-history/recalculate', {}, 't']]);
    expect((screen.getByRole('button', { name: 'History is being recalculated' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer!.resolve());
    expect(onStarted).toHaveBeenCalledOnce();
    expect(screen.queryByRole('button')).toBeNull();

    rerender({ ...PENDING, state: 'RUNNING' });
    expect(screen.getByText(/Values from .* onward may change/)).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    rerender(PENDING);
    expect(screen.getByRole('button', { name: 'Recalculate now' })).toBeTruthy();
  });

  it('after a failed start keeps the notice and offers the button again for a new request', async () => {
    const onStarted = vi.fn();
    mount(PENDING, onStarted);
    fireEvent.click(screen.getByRole('button', { name: 'Recalculate now' }));
    await act(async () => answer!.reject(new Error('boom')));
    expect(onStarted).not.toHaveBeenCalled();
    expect(screen.getByText('History update queued')).toBeTruthy();
    const again = screen.getByRole('button', { name: 'Recalculate now' }) as HTMLButtonElement;
    expect(again.disabled).toBe(false);
    fireEvent.click(again);
    expect(calls).toHaveLength(2);
    await act(async () => answer!.resolve());
    expect(onStarted).toHaveBeenCalledOnce();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('offers no button to viewers and shows nothing once ready', () => {
    const { rerender } = mount(PENDING, () => {}, false);
    expect(screen.getByText('History update queued')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    rerender({ ...PENDING, state: 'READY' });
    expect(screen.queryByText('History update queued')).toBeNull();
  });

  it('names the planned time of a scheduled recalculation', () => {
    mount({ ...PENDING, scheduledFor: new Date(Date.now() + 3_600_000).toISOString() });
    expect(screen.getByText(/Automatic recalculation is scheduled\./)).toBeTruthy();
    expect(screen.getByText(/^Scheduled after .* if no more changes are made\.$/)).toBeTruthy();
  });
});

describe('useRefreshingStatus', () => {
  it('shows only refreshes that last 600 ms and keeps the status for at least 600 ms', () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ busy }) => useRefreshingStatus(busy), { initialProps: { busy: true } });
    act(() => vi.advanceTimersByTime(599));
    rerender({ busy: false });
    act(() => vi.advanceTimersByTime(1_000));
    expect(result.current).toBe(false);

    rerender({ busy: true });
    act(() => vi.advanceTimersByTime(600));
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(100));
    rerender({ busy: false });
    act(() => vi.advanceTimersByTime(499));
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe(false);
  });
});
