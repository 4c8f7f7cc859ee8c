// "/fire/fire-history": the current plan recalculated with each past month's
// closing balances, as one "HISTORY" task of the FIRE session whose entries
// are cached per plan and input, so a second opening reads them at once.

import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { usePublicView } from '../../workspaces/publicView';
import { useAuth } from '../../auth/AuthProvider';
import { projectionInputHash, factsHash } from '../../fire/engine/canonical';
import { propertyIncomeSeries, type FireDefinition, type FirePropertyLike } from '../../fire/engine/planInputs';
import { monthIndexOf, monthText } from '../../fire/engine/util';
import type { FireProjectionInput } from '../../fire/engine';
import { useFireSessionValue, type FireSession, type FireSnapshot } from '../../fire/session';
import type { HistoryRecalculation } from '../../holdings/recalculation';
import {
  completeDateHistory, dateHistoryMonths, historyAxis, type FireDateHistoryEntry, type FireDateHistoryPart, type HistoryBookAccount,
  type HistoryContributionRow, type HistoryNetWorthRow,
} from '../../fire/timeline';
import { useI18n } from '../../i18n/I18nProvider';
import type { Language } from '../../platform/languages';
import { pickPlural } from '../../i18n/plural';
import { Button, Callout, Card, PageHeading, SegmentedControl } from '../../ui/basics';
import { instrumentWorker } from '../../platform/workerLog';
import { HistoryRecalculationBanner } from '../papers/HistoryRecalculationBanner';
import { monthYear, wholeMoney } from './format';

export interface FireDateHistoryProps {
  session: FireSession;
  snapshot: FireSnapshot;
  definition: FireDefinition | null;
  workspaceId: string;
  privateMode: boolean;
  netWorthHistory: { rows?: HistoryNetWorthRow[]; history?: HistoryRecalculation } | null | undefined;
  accountHistory: { rows?: HistoryContributionRow[] } | null | undefined;
  summaryHistory: readonly HistoryContributionRow[];
  properties: readonly FirePropertyLike[];
  includeRentalIncome: boolean;
  currency: string;
  onRetry: () => void;
}

const MONTH_WORDS: Record<Language, { one: string; few?: string; many: string; other?: string }> = {
  en: { one: 'month', many: 'months' },
  pl: { one: 'miesiąc', few: 'miesiące', many: 'miesięcy', other: 'miesiąca' },
  de: { one: 'Monat', many: 'Monate' },
  fr: { one: 'mois', many: 'mois' },
};

/** "no change", or a signed number of months with the language's plural. */
export function monthsChange(value: number | null, language: Language, noChange: string): string {
  if (value === null) return '—';
  if (value === 0) return noChange;
  const n = Math.abs(value);
  const words = MONTH_WORDS[language];
  const word = language === 'pl' && !Number.isInteger(n) ? words.other! : pickPlural(language, n, { one: words.one, few: words.few, many: words.many });
  return `${value > 0 ? '+' : '−'}${n} ${word}`;
}

let historyRequests = 0;

export function FireDateHistory(props: FireDateHistoryProps) {
  const { t, language } = useI18n();
  const { session, snapshot, definition } = props;
  const [progress, setProgress] = useState<{ key: string; current: number; total: number; failed: boolean; done: boolean }>({ key: '', current: 0, total: 0, failed: false, done: false });
  const [retry, setRetry] = useState(0);
  const historyState = props.netWorthHistory?.history?.state;
  const building = typeof historyState === 'string' && historyState !== 'READY';
  // While the valuation history waits or is rebuilt, its notice heads the view (not in a shared view):
  // when it will run, and "Recalculate now" for editors.
  const view = usePublicView();
  const selected = useSelectedWorkspace();
  const { session: auth } = useAuth();
  const banner = building && !view ? (
    <HistoryRecalculationBanner
      record={props.netWorthHistory?.history}
      recalculate={selected?.role === 'VIEWER' ? null : { workspaceId: props.workspaceId, token: auth?.accessToken ?? null, onStarted: props.onRetry }}
    />
  ) : null;

  const prepared = useMemo(() => {
    if (!definition || building) return null;
    const base = definition.input;
    const months = dateHistoryMonths({
      netWorthRows: props.netWorthHistory?.rows ?? [],
      accountHistoryRows: props.accountHistory?.rows ?? [],
      summaryHistoryRows: props.summaryHistory,
      book: (base.initialAccountBalances ?? []) as HistoryBookAccount[],
      projectionStartMonth: base.startDate.slice(0, 7),
    });
    if (months === null) return { unavailable: true as const };
    const horizon = typeof base.months === 'number' ? base.months : 1800;
    const jobs = months.map((month) => {
      const input: FireProjectionInput = {
        ...base,
        startDate: month.startDate,
        factsAsOfDate: month.snapshotDate,
        factsRevision: month.factsRevision,
        currentValue: month.currentValue,
        currentContributions: month.currentContributions,
        initialAccountBalances: month.book as FireProjectionInput['initialAccountBalances'],
        yearToDateContributions: {},
        externalIncomeByMonth: propertyIncomeSeries({
          properties: props.properties, months: horizon, startDate: month.startDate,
          fallbackAnnualRentChange: base.annualInflationPercent ?? 0, includeRentalIncome: props.includeRentalIncome,
        }),
      };
      return { snapshotMonth: month.snapshotMonth, snapshotDate: month.snapshotDate, inputHash: projectionInputHash(input), input };
    });
    const planKey = factsHash({ plan: { ...base, factsRevision: null, startDate: null, currentValue: null, currentContributions: null, initialAccountBalances: null, externalIncomeByMonth: null } });
    const key = `history-accounts-v3:${factsHash({
      workspaceId: props.workspaceId, projection: snapshot.inputHash, state: historyState ?? null,
      accounts: props.accountHistory?.rows?.length ?? 0, netWorth: jobs.map((j) => j.inputHash), plan: planKey,
    })}`;
    return { unavailable: false as const, jobs, planKey, key };
  }, [definition, building, props.netWorthHistory, props.accountHistory, props.summaryHistory, props.properties, props.includeRentalIncome, props.workspaceId, snapshot.inputHash, historyState]);

  const jobs = prepared && !prepared.unavailable ? prepared.jobs : [];
  const planKey = prepared && !prepared.unavailable ? prepared.planKey : '';
  const key = prepared && !prepared.unavailable ? prepared.key : '';

  useEffect(() => {
    if (!key) return undefined;
    const missing = jobs.filter((job) => session.history(planKey, job.inputHash) === undefined);
    if (missing.length === 0) {
      setProgress({ key, current: jobs.length, total: jobs.length, failed: false, done: true });
      return undefined;
    }
    const generation = ++historyRequests;
    setProgress({ key, current: jobs.length - missing.length, total: jobs.length, failed: false, done: false });
    const worker = instrumentWorker(session.createWorker('detail'), props.privateMode, 'FIRE_HISTORY', props.workspaceId);
    let stopped = false;
    worker.onmessage = (event: { data: unknown }) => {
      const data = (event?.data ?? {}) as { type?: string; generation?: number; key?: string; snapshot?: FireDateHistoryPart & { projectionStartDate?: string } };
      if (stopped || data.generation !== generation || data.key !== key) return;
      if (data.type === 'HISTORY_PROGRESS' && data.snapshot) {
        session.history(planKey, data.snapshot.inputHash, data.snapshot);
        setProgress((p) => (p.key === key ? { ...p, current: Math.min(p.total, p.current + 1) } : p));
      } else if (data.type === 'HISTORY_COMPLETE') {
        stopped = true;
        worker.terminate();
        setProgress((p) => (p.key === key ? { ...p, current: p.total, done: true } : p));
      } else if (data.type === 'ERROR') {
        stopped = true;
        worker.terminate();
        setProgress((p) => (p.key === key ? { ...p, failed: true } : p));
      }
    };
    worker.onerror = () => {
      if (stopped) return;
      stopped = true;
      setProgress((p) => (p.key === key ? { ...p, failed: true } : p));
    };
    worker.postMessage({ type: 'HISTORY', generation, key, jobs: missing });
    return () => {
      stopped = true;
      worker.terminate();
    };
    // The key names the jobs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, session, retry]);

  const entries: FireDateHistoryEntry[] = useMemo(() => {
    if (!key || !progress.done || progress.key !== key) return [];
    const parts = jobs.map((job) => session.history<FireDateHistoryPart & { projectionStartDate?: string }>(planKey, job.inputHash)).filter((p): p is FireDateHistoryPart & { projectionStartDate?: string } => Boolean(p));
    const current: FireDateHistoryPart = {
      snapshotMonth: monthText((monthIndexOf(snapshot.input.startDate.slice(0, 7)) ?? 0)), snapshotDate: snapshot.input.startDate, capital: snapshot.input.currentValue ?? 0,
      modelVersion: snapshot.modelVersion, inputHash: snapshot.inputHash, fireDate: snapshot.result.fireDate, projectionStartDate: snapshot.input.startDate,
    };
    return completeDateHistory([...parts, current]);
  }, [key, progress.done, progress.key, jobs, planKey, session, snapshot]);
  const [lastShown, setLastShown] = useFireSessionValue<FireDateHistoryEntry[] | null>(session, 'dateHistoryShown', null);
  // The page's "Recalculating…" line covers the history while it computes.
  const computing = Boolean(key) && progress.key === key && !progress.done && !progress.failed;
  const [, setComputing] = useFireSessionValue<boolean>(session, 'dateHistoryComputing', false);
  useEffect(() => {
    setComputing(computing);
    return () => setComputing(false);
  }, [computing, setComputing]);
  useEffect(() => {
    if (entries.length > 0) setLastShown(entries);
  }, [entries, setLastShown]);

  // Whether the history has come to an end, shown or not (the FIRE page's entry progress waits for it).
  // A valuation history still being recalculated leaves nothing to compute yet: the entry panel does not wait for it.
  const settled = building || (Boolean(prepared?.unavailable) || (prepared !== null && jobs.length === 0) || (progress.failed && progress.key === key) || entries.length > 0);
  useEffect(() => session.write('dateHistorySettled', settled), [session, settled]);

  // While a history that was shown is calculated again, the last one stays with "Updating history…".
  const failed = progress.failed && progress.key === key;
  const updating = entries.length === 0 && !failed && !prepared?.unavailable && (building || !prepared || jobs.length > 0) && lastShown !== null;
  if (updating) return <HistoryView entries={lastShown} updating banner={banner} currency={props.currency} />;
  if (building) {
    return (
      <div className="fire-timeline">
        {banner}
        <Callout tone="info">{t('fire.dhWaiting')}</Callout>
      </div>
    );
  }
  if (prepared?.unavailable) return <Callout tone="warning">{t('fire.dhUnavailable')}</Callout>;
  if (!prepared) return <div className="fire-busy" role="status">{t('fire.loadingPlan')}</div>;
  if (jobs.length === 0) return <Callout tone="info">{t('fire.dhNotEnough')}</Callout>;
  if (failed) {
    return (
      <Callout tone="danger">
        <span>{t('fire.dhFailed')}</span>
        <Button variant="secondary" onClick={() => { setRetry((r) => r + 1); props.onRetry(); }}>{t('fire.retry')}</Button>
      </Callout>
    );
  }
  if (entries.length === 0) {
    return <div className="fire-busy" role="status" data-testid="fire-history-progress">{t('fire.dhCalculating', { current: progress.current, total: progress.total })}</div>;
  }
  return <HistoryView entries={entries} updating={false} banner={null} currency={props.currency} />;
}

function HistoryView({ entries, updating, banner, currency }: { entries: readonly FireDateHistoryEntry[]; updating: boolean; banner: ReactNode; currency: string }) {
  const { t, language } = useI18n();
  const [range, setRange] = useState<'12' | 'all'>('12');
  const latest = entries[entries.length - 1];
  const previous = entries.length > 1 ? entries[entries.length - 2] : null;
  const first = entries.find((e) => e.fireDate) ?? entries[0];
  const earliest = entries.filter((e) => e.fireDate).sort((a, b) => (a.fireDate as string).localeCompare(b.fireDate as string))[0] ?? null;
  const noChange = t('fire.dhNoChange');
  const shown = range === '12' ? entries.slice(-12) : entries;
  return (
    <div className="fire-timeline" data-testid="fire-history">
      <PageHeading title={t('fire.dhTitle')} subtitle={t('fire.dhIntro')} />
      {banner}
      {updating ? <div className="fire-busy" role="status" data-testid="fire-history-updating">{t('fire.dhWaiting')}</div> : null}
      <div className="fire-history-figures">
        <Card title={t('fire.dhSinceStart')}>
          <strong data-testid="fire-history-since-start">{monthsChange(latest.fireDateChangeFromStartMonths, language, noChange)}</strong>
          <small>{monthYear(first.fireDate, language)} → {monthYear(latest.fireDate, language)}</small>
        </Card>
        <Card title={t('fire.dhLatest')}>
          <strong>{monthsChange(latest.fireDateChangeMonths, language, noChange)}</strong>
          <small>{monthYear(previous?.fireDate, language)} → {monthYear(latest.fireDate, language)}</small>
        </Card>
        <Card title={t('fire.dhEarliest')}>
          <strong>{monthYear(earliest?.fireDate, language)}</strong>
          <small>{t('fire.dhWithBalances', { value1: earliest ? monthYear(earliest.snapshotDate, language) : '—' })}</small>
        </Card>
      </div>
      <Card title={t('fire.dhChart')} actions={(
        <SegmentedControl ariaLabel={t('fire.dhChart')} value={range} onChange={setRange} options={[{ value: '12', label: t('fire.dh12') }, { value: 'all', label: t('fire.dhAll') }]} />
      )}>
        <HistoryChart entries={shown} language={language} />
      </Card>
      <Card title={t('fire.dhTable')}>
        <div className="fire-table-scroll">
          <table className="fire-timeline-table" data-testid="fire-history-table">
            <thead>
              <tr>
                <th scope="col">{t('fire.lfMonth')}</th>
                <th scope="col">{t('fire.dhCapital')}</th>
                <th scope="col">{t('fire.dhDate')}</th>
                <th scope="col">{t('fire.dhChange')}</th>
                <th scope="col">{t('fire.dhSinceStartColumn')}</th>
                <th scope="col">{t('fire.dhMonthsTo')}</th>
              </tr>
            </thead>
            <tbody>
              {[...entries].reverse().map((entry) => (
                <tr key={entry.snapshotMonth + entry.inputHash}>
                  <th scope="row">{monthYear(entry.snapshotDate, language)}</th>
                  <td>{wholeMoney(entry.capital, currency, language)}</td>
                  <td>{entry.fireDate ? monthYear(entry.fireDate, language) : t('fire.dhBeyond')}</td>
                  <td>{monthsChange(entry.fireDateChangeMonths, language, noChange)}</td>
                  <td>{monthsChange(entry.fireDateChangeFromStartMonths, language, noChange)}</td>
                  <td>{entry.monthsUntilFire ?? '—'}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <p className="fire-note">{t('fire.dhMethod')}</p>
      </Card>
    </div>
  );
}

/** Below this width the chart is drawn in its compact layout rather than shrunk. */
export const HISTORY_COMPACT_WIDTH = 520;

function useWidth(): [(element: HTMLDivElement | null) => void, number | null] {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  const [width, setWidth] = useState<number | null>(null);
  useEffect(() => {
    if (!element) return undefined;
    setWidth(element.getBoundingClientRect().width);
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver((list) => setWidth(list[0]?.contentRect.width ?? null));
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return [setElement, width];
}

/** A month as "MM/YY", for the compact chart. */
const shortMonth = (index: number) => {
  const text = monthText(index);
  return `${text.slice(5, 7)}/${text.slice(2, 4)}`;
};

function HistoryChart({ entries, language }: { entries: readonly FireDateHistoryEntry[]; language: Language }) {
  const [measure, measured] = useWidth();
  const points = entries
    .map((e) => ({ x: monthIndexOf(e.snapshotMonth), y: e.fireDate ? monthIndexOf(e.fireDate.slice(0, 7)) : null, entry: e }))
    .filter((p): p is { x: number; y: number; entry: FireDateHistoryEntry } => p.x !== null && p.y !== null);
  if (points.length === 0) return null;
  const compact = measured !== null && measured > 0 && measured < HISTORY_COMPACT_WIDTH;
  const axis = historyAxis(Math.min(...points.map((p) => p.y)), Math.max(...points.map((p) => p.y)));
  // The compact layout is drawn at the width it is shown at, so that its text keeps its size.
  const width = compact ? Math.max(240, Math.round(measured as number)) : 640;
  const height = compact ? 200 : 220;
  const pad = compact ? { left: 48, right: 10, top: 12, bottom: 20 } : { left: 84, right: 16, top: 12, bottom: 28 };
  const xs = points.map((p) => p.x);
  const minX = Math.min(...xs);
  const spanX = Math.max(1, Math.max(...xs) - minX);
  const x = (v: number) => pad.left + (v - minX) / spanX * (width - pad.left - pad.right);
  const y = (v: number) => pad.top + (axis.high - v) / Math.max(1, axis.high - axis.low) * (height - pad.top - pad.bottom);
  const all: number[] = [];
  for (let v = axis.low; v <= axis.high; v += axis.step) all.push(v);
  // Compact: at most four labelled lines.
  const every = compact ? Math.ceil(all.length / 4) : 1;
  const ticks = all.filter((_, i) => i % every === 0);
  return (
    <div ref={measure} className="fire-history-chart-frame">
      <svg
        className={`fire-history-chart${compact ? ' compact' : ''}`}
        data-testid="fire-history-chart"
        data-layout={compact ? 'compact' : 'wide'}
        viewBox={`0 0 ${width} ${height}`}
        role="img"
        aria-label={points.map((p) => `${p.entry.snapshotMonth}: ${p.entry.fireDate}`).join(', ')}
      >
        {ticks.map((v) => (
          <g key={v}>
            <line x1={pad.left} x2={width - pad.right} y1={y(v)} y2={y(v)} className="fire-history-grid" />
            <text x={pad.left - 6} y={y(v) + 4} textAnchor="end" className="fire-history-tick">{compact ? shortMonth(v) : monthYear(monthText(v), language)}</text>
          </g>
        ))}
        <polyline points={points.map((p) => `${x(p.x)},${y(p.y)}`).join(' ')} className="fire-history-line" />
        {points.map((p) => <circle key={p.x} cx={x(p.x)} cy={y(p.y)} r={3.5} className="fire-history-dot" />)}
      </svg>
    </div>
  );
}
