import { describe, expect, it, vi } from 'vitest';
import { inTimeText } from '../dashboard/inTime';
import type { Language } from '../platform/languages';
import { WidgetSnapshotPublisher } from './widgetPublisher';
import { buildWidgetPeriods, buildWidgetSnapshot, type WidgetLabels, type WidgetSnapshot } from './widgetSnapshot';

const labels = { shortTitle: 'To FIRE', capitalOf: 'Capital {capital} of {target}' } as unknown as WidgetLabels;
const now = new Date('2026-12-17T11:30:45.678Z');
const input = { date: '2028-02-01', capitalPercent: 42.5, capital: 1_250_000, target: 3_000_000, currency: 'PLN' };
const build = (over: Partial<Omit<typeof input, 'date'> & { date: string | null }> | null, language: Language = 'en', hide = false) =>
  buildWidgetSnapshot(language, 'Home', labels, over === null ? null : { ...input, ...over }, hide, (y, m) => inTimeText(language, y, m), now);

describe('buildWidgetSnapshot', () => {
  it.each([
    [99.9, 99],
    [100.4, 100],
    [-3, 0],
    [Number.NaN, 0],
    [42.5, 42],
  ])('capital percentage %s gives %s', (capitalPercent, percent) => {
    expect(build({ capitalPercent }).fire!.percent).toBe(percent);
  });

  it('describes a FIRE date with whole-second time, dates and the time left', () => {
    const snapshot = build({});
    expect(snapshot.generatedAt).toBe('2026-12-17T11:30:45Z');
    expect(snapshot).toMatchObject({ version: 1, locale: 'en', workspaceName: 'Home', labels });
    expect(snapshot.fire).toMatchObject({
      status: 'ready',
      percentText: '42%',
      dateShort: 'Feb 2028',
      dateLong: 'February 2028',
      remaining: 'in 1 year and 2 months',
    });
    expect(snapshot.fire!.capitalText).toMatch(/1\.25M/);
    expect(snapshot.fire!.targetText).toMatch(/3M/);
    expect(build({ date: '2026-12-31' }).fire!.remaining).toBeNull();
    expect(build({ date: '2026-01-31' }).fire!.remaining).toBeNull();
  });

  it('covers no plan, a date beyond the horizon and hidden or unusable amounts', () => {
    expect(build(null).fire).toEqual({
      status: 'unconfigured', percent: 0, percentText: '', dateShort: null, dateLong: null, remaining: null, capitalText: null, targetText: null,
    });
    expect(build({ date: null }).fire).toMatchObject({ status: 'beyondHorizon', percent: 42, dateShort: null, remaining: null });
    expect(build({}, 'en', true).fire).toMatchObject({ capitalText: null, targetText: null, percent: 42 });
    expect(build({ target: 0 }).fire).toMatchObject({ capitalText: null, targetText: null });
  });

  it.each<[Language, number, number, string]>([
    ['pl', 2, 5, 'za 2 lata i 5 mies.'],
    ['pl', 12, 0, 'za 12 lat i 0 mies.'],
    ['pl', 22, 1, 'za 22 lata i 1 mies.'],
    ['pl', 1, 3, 'za 1 rok i 3 mies.'],
    ['de', 1, 1, 'in 1 Jahr und 1 Monat'],
    ['fr', 2, 1, 'dans 2 ans et 1 mois'],
    ['en', 0, 1, 'in 0 years and 1 month'],
  ])('in-time text %s %s/%s', (language, years, months, text) => {
    expect(inTimeText(language, years, months)).toBe(text);
  });
});

describe('buildWidgetPeriods', () => {
  it('signs amounts and percentages, hides amounts and takes the tone from the percent first', () => {
    const rows = [
      { key: 'today' as const, label: 'Today', value: 120.5, percent: 0.25 },
      { key: 'yesterday' as const, label: 'Yesterday', value: -30, percent: null },
      { key: 'week' as const, label: 'Week', value: 0, percent: 0 },
      { key: 'month' as const, label: 'Month', value: null, percent: Number.NaN },
    ];
    const shown = buildWidgetPeriods('en', 'Results by period', '2026-12-16', 'USD', false, rows);
    expect(shown.rows.map((r) => [r.valueText, r.percentText, r.tone])).toEqual([
      ['+120.50 USD', '+0.25%', 1],
      ['−30.00 USD', null, -1],
      ['0.00 USD', '0.00%', 0],
      [null, null, 0],
    ]);
    const hidden = buildWidgetPeriods('en', 'Results by period', '2026-12-16', 'USD', true, rows);
    expect(hidden.rows.map((r) => [r.valueText, r.tone])).toEqual([[null, 1], [null, 0], [null, 0], [null, 0]]);
  });
});

describe('WidgetSnapshotPublisher', () => {
  const snapshot = (generatedAt: string, name = 'Home') => ({ ...build({}), generatedAt, workspaceName: name }) as WidgetSnapshot;

  function setup() {
    let clock = 0;
    const calls: string[] = [];
    let failNext = false;
    const call = vi.fn(async (command: string) => {
      calls.push(command.replace('plugin:widgets|', ''));
      if (failNext) {
        failNext = false;
        throw new Error('container unavailable');
      }
    });
    const publisher = new WidgetSnapshotPublisher(call, () => clock);
    return { publisher, calls, tick: (ms: number) => (clock += ms), fail: () => (failNext = true) };
  }

  it('writes the same content once an hour unless forced; a new time alone is the same content', async () => {
    const { publisher, calls, tick } = setup();
    await publisher.publish(snapshot('a'));
    tick(59 * 60_000);
    await publisher.publish(snapshot('b'));
    expect(calls).toEqual(['set_snapshot']);
    await publisher.publish(snapshot('c'), true);
    expect(calls).toHaveLength(2);
    await publisher.publish(snapshot('c', 'Other'));
    expect(calls).toHaveLength(3);
    tick(60 * 60_000);
    await publisher.publish(snapshot('d', 'Other'));
    expect(calls).toHaveLength(4);
  });

  it('drops a publish queued before a clear', async () => {
    const { publisher, calls } = setup();
    const first = publisher.publish(snapshot('a'));
    const second = publisher.publish(snapshot('b', 'Other'));
    const cleared = publisher.clear();
    await Promise.all([first, second, cleared]);
    expect(calls).toEqual(['clear_snapshot']);
    await publisher.publish(snapshot('a'));
    expect(calls).toEqual(['clear_snapshot', 'set_snapshot']);
  });

  it('passes a failure to its caller only and forgets the last content', async () => {
    const { publisher, calls, fail } = setup();
    await publisher.publish(snapshot('a'));
    fail();
    await expect(publisher.publish(snapshot('b'), true)).rejects.toThrow('container unavailable');
    await publisher.publish(snapshot('c'));
    expect(calls).toEqual(['set_snapshot', 'set_snapshot', 'set_snapshot']);
  });
});
