import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AutoSaver, type AutoSaveStatus } from './autoSave';

function harness(saved = '"s0"') {
  const sent: string[] = [];
  const answers: Array<{ resolve: () => void; reject: (e: unknown) => void }> = [];
  let running = 0;
  let overlap = false;
  const statuses: AutoSaveStatus[] = [];
  const saver = new AutoSaver(
    (json) => {
      sent.push(json);
      running += 1;
      if (running > 1) overlap = true;
      return new Promise<void>((resolve, reject) => answers.push({ resolve: () => { running -= 1; resolve(); }, reject: (e) => { running -= 1; reject(e); } }));
    },
    (status) => statuses.push(status),
    saved,
  );
  return { saver, sent, answers, statuses, overlap: () => overlap };
}

describe('auto-save', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('debounces drafts and skips one equal to the saved structure', async () => {
    const h = harness();
    h.saver.submit('"a"');
    await vi.advanceTimersByTimeAsync(100);
    h.saver.submit('"ab"');
    await vi.advanceTimersByTimeAsync(149);
    expect(h.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.sent).toEqual(['"ab"']);
    h.answers[0].resolve();
    await vi.runAllTimersAsync();
    h.saver.submit('"ab"');
    await vi.runAllTimersAsync();
    expect(h.sent).toEqual(['"ab"']);
    expect(h.saver.busy).toBe(false);
  });

  it('sends the newest draft typed during a save right after it, never two at once', async () => {
    const h = harness();
    h.saver.submit('"1"');
    await vi.advanceTimersByTimeAsync(150);
    h.saver.submit('"12"');
    await vi.advanceTimersByTimeAsync(150);
    h.saver.submit('"123"');
    await vi.advanceTimersByTimeAsync(150);
    expect(h.sent).toEqual(['"1"']);
    h.answers[0].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent).toEqual(['"1"', '"123"']);
    h.answers[1].resolve();
    await vi.runAllTimersAsync();
    expect(h.sent).toHaveLength(2);
    expect(h.overlap()).toBe(false);
    expect(h.statuses.at(-1)).toEqual({ saving: false, error: null, pending: false });
  });

  it('keeps a failed draft pending, resends it on retry and sends a waiting draft at once on leave', async () => {
    const h = harness();
    h.saver.submit('"x"');
    await vi.advanceTimersByTimeAsync(150);
    h.answers[0].reject(new Error('down'));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.statuses.at(-1)?.error).toBeInstanceOf(Error);
    expect(h.saver.busy).toBe(true);
    h.saver.retry();
    expect(h.sent).toEqual(['"x"', '"x"']);
    h.answers[1].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.statuses.at(-1)).toEqual({ saving: false, error: null, pending: false });

    h.saver.submit('"y"');
    h.saver.flush();
    expect(h.sent).toEqual(['"x"', '"x"', '"y"']);
  });
});
