// Which notice the history recalculation record calls for: nothing when the
// history is current, else a title and body chosen by the record's state.

export interface HistoryRecalculation {
  state?: string | null;
  affectedFrom?: string | null;
  targetDate?: string | null;
  scheduledFor?: string | null;
  waitingForMarketData?: boolean | null;
}

export type RecalculationNoticeKind = 'running' | 'waitingForMarketData' | 'scheduled' | 'queued';

export interface RecalculationNotice {
  kind: RecalculationNoticeKind;
  tone: 'warning' | 'info';
  /** The start of the affected period (`affectedFrom`, else `targetDate`). */
  date: string | null;
  /** The planned start while it lies in the future and the record is still pending. */
  scheduledFor: string | null;
}

/** The notice of a recalculation record at `nowMs`; null without a record or once the history is ready. */
export function recalculationNotice(record: HistoryRecalculation | null | undefined, nowMs: number): RecalculationNotice | null {
  if (!record || !record.state || record.state === 'READY') return null;
  const pending = record.state === 'PENDING';
  const planned = pending && typeof record.scheduledFor === 'string' ? Date.parse(record.scheduledFor) : Number.NaN;
  const future = Number.isFinite(planned) && planned > nowMs;
  const waiting = record.waitingForMarketData === true;
  const kind: RecalculationNoticeKind = record.state === 'RUNNING' ? 'running' : waiting ? 'waitingForMarketData' : future ? 'scheduled' : 'queued';
  return {
    kind,
    tone: waiting ? 'warning' : 'info',
    date: record.affectedFrom || record.targetDate || null,
    scheduledFor: future ? (record.scheduledFor as string) : null,
  };
}

/** The marker of a position whose instrument waits for the history update; null when it does not. */
export function recalculationMarker(
  record: HistoryRecalculation | null | undefined,
  instrumentId: string | null | undefined,
  waiting: readonly string[] | null | undefined,
): { running: boolean; date: string | null } | null {
  if (!record || !instrumentId || !waiting?.includes(instrumentId)) return null;
  return { running: record.state === 'RUNNING', date: record.affectedFrom || record.targetDate || null };
}
