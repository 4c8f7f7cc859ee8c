import { describe, expect, it } from 'vitest';
import { recalculationMarker, recalculationNotice } from './recalculation';

const NOW = Date.parse('2026-03-09T12:00:00Z');
const FUTURE = '2026-03-09T12:05:00Z';
const PAST = '2026-03-09T11:00:00Z';

describe('recalculationNotice', () => {
  it('shows nothing without a record or once the history is ready', () => {
    expect(recalculationNotice(null, NOW)).toBeNull();
    expect(recalculationNotice({ state: 'READY', affectedFrom: '2026-03-01' }, NOW)).toBeNull();
  });

  it.each([
    ['running wins over waiting', { state: 'RUNNING', waitingForMarketData: true, scheduledFor: FUTURE }, 'running', 'warning', null],
    ['waiting for market data keeps the planned time', { state: 'PENDING', waitingForMarketData: true, scheduledFor: FUTURE }, 'waitingForMarketData', 'warning', FUTURE],
    ['pending with a future plan', { state: 'PENDING', scheduledFor: FUTURE }, 'scheduled', 'info', FUTURE],
    ['pending with a past plan is only queued', { state: 'PENDING', scheduledFor: PAST }, 'queued', 'info', null],
    ['pending without a plan', { state: 'PENDING', scheduledFor: null }, 'queued', 'info', null],
    ['a malformed plan counts as none', { state: 'PENDING', scheduledFor: 'soon' }, 'queued', 'info', null],
  ])('%s', (_name, record, kind, tone, scheduledFor) => {
    expect(recalculationNotice({ affectedFrom: '2026-03-01', targetDate: '2026-03-09', ...record }, NOW)).toEqual({ kind, tone, date: '2026-03-01', scheduledFor });
  });

  it('falls back to the target date when the affected start is unknown', () => {
    expect(recalculationNotice({ state: 'PENDING', affectedFrom: null, targetDate: '2026-03-09' }, NOW)?.date).toBe('2026-03-09');
  });
});

describe('recalculationMarker', () => {
  it.each([
    ['a waiting instrument while running', { state: 'RUNNING', affectedFrom: '2026-03-01' }, 'i1', ['i1'], { running: true, date: '2026-03-01' }],
    ['a waiting instrument while pending, dated by the target', { state: 'PENDING', affectedFrom: null, targetDate: '2026-03-09' }, 'i1', ['i1'], { running: false, date: '2026-03-09' }],
    ['an instrument that does not wait', { state: 'PENDING', affectedFrom: '2026-03-01' }, 'i2', ['i1'], null],
    ['no record', null, 'i1', ['i1'], null],
  ])('%s', (_name, record, id, waiting, expected) => {
    expect(recalculationMarker(record, id, waiting)).toEqual(expected);
  });
});
