// The benchmark comparison: the portfolio's latest value against each selected
// benchmark under the same cash flows, the benchmark set ("Manage
// benchmarks"), and the weekly AI interpretation with its invitation.

import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type ReactNode } from 'react';
import { Link } from 'react-router';
import { api } from '../../api/client';
import { apiCached } from '../../api/readCache';
import { useApiResource } from '../../api/useApiResource';
import { useEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { usePublicView } from '../../workspaces/publicView';
import { useWorkspaceAccessToken } from '../../workspaces/accessToken';
import { readPreference, removeStoredKey, writePreference } from '../../platform/storage/consent';
import { PREFERENCE_PREFIXES } from '../../platform/storage/storageKeys';
import {
  compareLatest,
  dropIndex,
  historySeries,
  moveEntry,
  relativeBar,
  type ChartPoint,
  type PerformancePoint,
  type PerformanceSeries,
  type SelectedBenchmark,
} from '../../benchmarks/comparison';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { MISSING_VALUE } from '../../money/formatters';
import { Button, Callout, Field, PageHeading } from '../../ui/basics';
import { ColumnHeads, ColumnSettingsTable } from '../../ui/ColumnSettingsTable';
import { Modal } from '../../ui/Modal';
import { showToast } from '../../ui/toast';
import { useTableFreeze } from '../../ui/useTableFreeze';
import { readColumnSettings, visibleColumnIds } from '../../ui/columnSettings';
import { useMediaQuery } from '../../ui/dom';
import { normalizeWorkspaceList } from '../../workspaces/types';
import { apiMessage } from '../accounts/shared';
import { HistoryChart } from '../history/HistoryChart';
import { useHistoryFormat } from '../history/format';
import { benchmarkLabel } from '../history/labels';
import { useAiInvitationVisibility } from '../settings/aiSettings';
import './benchmarks.css';

export interface BenchmarkSet {
  available: Array<{ code: string; name: string }>;
  selected: SelectedBenchmark[];
}

interface Performance {
  points: PerformancePoint[];
  series: PerformanceSeries[];
}

interface Summary {
  chart?: ChartPoint[];
  baseCurrency?: string;
}

export interface BenchmarksPageProps {
  workspaceId: string;
  token: string | null;
  canEdit: boolean;
  privateWorkspace: boolean;
  shared: boolean;
  /** The standalone page carries the history chart; embedded, the analysis page heads it. */
  standalone?: boolean;
}

export function BenchmarksPage({ workspaceId, token, canEdit, privateWorkspace, shared, standalone = false }: BenchmarksPageProps) {
  const { t } = useI18n();
  const f = useHistoryFormat();
  const headers = useMemo(() => ({ 'X-Workspace-Id': workspaceId }), [workspaceId]);
  const summary = useApiResource<Summary>('/dashboard/summary', { headers, token });
  const setResource = useApiResource<BenchmarkSet>('/benchmarks', { headers, token });
  const performance = useApiResource<Performance>('/benchmarks/performance', { headers, token });
  const [managing, setManaging] = useState(false);

  const set = setResource.data;
  const selected = set?.selected ?? [];
  const chart = summary.data?.chart ?? [];
  const currency = summary.data?.baseCurrency ?? 'PLN';
  const comparison = set && performance.data ? compareLatest(chart, performance.data.points ?? [], performance.data.series ?? [], selected) : null;
  const loading = !summary.data || !set || !performance.data;
  const error = summary.error ?? setResource.error ?? performance.error;

  const reloadPerformance = () => performance.reload(true);

  let body;
  if (loading && error) {
    body = <Callout tone="danger">{apiMessage(error, t('benchmarks.loadFailed'))}</Callout>;
  } else if (loading) {
    body = <p className="muted">{t('benchmarks.loading')}</p>;
  } else if (!comparison) {
    body = (
      <section className="bench-empty">
        <h3>{t('benchmarks.emptyTitle')}</h3>
        <p className="muted">{t('benchmarks.emptyText')}</p>
        {canEdit ? <Link to="/transactions/new">{t('benchmarks.addFirst')}</Link> : null}
      </section>
    );
  } else {
    body = (
      <>
        <ComparisonTable comparison={comparison} currency={currency} format={f} canManage={canEdit && !shared} />
        {standalone ? <BenchmarkHistory chart={chart} points={performance.data?.points ?? []} series={performance.data?.series ?? []} selected={selected} currency={currency} /> : null}
        {!shared && !privateWorkspace ? <WeeklyInterpretation workspaceId={workspaceId} token={token} /> : null}
      </>
    );
  }

  return (
    <section className="bench-page" aria-label={t('benchmarks.heading')}>
      <header className="bench-head">
        <h2>{t('benchmarks.heading')}</h2>
        {canEdit && !shared && comparison ? (
          <Button variant="secondary" disabled={loading || Boolean(error)} onClick={() => setManaging(true)}>{t('benchmarks.manage')}</Button>
        ) : null}
      </header>
      {body}
      {managing && set ? (
        <ManageBenchmarks
          set={set}
          headers={headers}
          token={token}
          onSet={(next, performanceChanged) => {
            setResource.setData(next);
            if (performanceChanged) reloadPerformance();
          }}
          onClose={() => setManaging(false)}
        />
      ) : null}
    </section>
  );
}

// ---------------------------------------------------------------- comparison table

/** Below this width the comparison turns into a matrix with one column per row. */
export const NARROW_QUERY = '(max-width: 760px)';

type MetricId = 'value' | 'relative' | 'difference' | 'percent';

function ComparisonTable({ comparison, currency, format: f, canManage }: { comparison: NonNullable<ReturnType<typeof compareLatest>>; currency: string; format: ReturnType<typeof useHistoryFormat>; canManage: boolean }) {
  const { t } = useI18n();
  const freeze = useTableFreeze('benchmarks-comparison');
  const narrow = useMediaQuery(NARROW_QUERY);
  const columns = [
    { id: 'benchmark', label: t('benchmarks.colBenchmark'), configurable: false },
    { id: 'value', label: t('benchmarks.colValue') },
    { id: 'relative', label: t('benchmarks.colRelative') },
    { id: 'difference', label: t('benchmarks.colDifference') },
    { id: 'percent', label: t('benchmarks.colPercent') },
  ];
  const relatives = comparison.rows.map((row) => row.relative);
  const money0 = (value: number | null, signed = false) => {
    if (value === null) return MISSING_VALUE;
    if (f.hidden) return f.money(value, currency, signed);
    return `${signed && value > 0 ? '+' : ''}${f.number(value, 0)} ${currency}`;
  };
  // One entry per comparison row: its name cell and its metric cells.
  const entries: Array<{ key: string; code: string; name: ReactNode; metrics: Record<MetricId, ReactNode> }> = [
    {
      key: 'portfolio',
      code: 'portfolio',
      name: <><strong>{t('benchmarks.portfolio')}</strong><div className="muted">{t('benchmarks.baseline')}</div></>,
      metrics: { value: money0(comparison.portfolio), relative: MISSING_VALUE, difference: MISSING_VALUE, percent: MISSING_VALUE },
    },
    ...comparison.rows.map((row) => {
      const bar = relativeBar(row.relative, relatives);
      return {
        key: row.benchmark.id,
        code: row.benchmark.code,
        name: (
          <>
            <span className={`bench-tone bench-tone-${row.benchmark.tone ?? 'slate'}`} aria-hidden="true" />
            {benchmarkLabel(row.benchmark.code, row.benchmark.name, t)}
            {row.unavailable ? <div className="muted">{row.unavailable.message ?? t('benchmarks.seriesUnavailable')}</div> : null}
          </>
        ),
        metrics: {
          value: money0(row.value),
          relative: (
            <>
              <span className="bench-relative">
                {bar ? (
                  <span
                    className={`bench-relative-bar is-${bar.side}`}
                    data-width={bar.widthPercent}
                    style={bar.side === 'left' ? { right: '50%', width: `${bar.widthPercent}%` } : { left: '50%', width: `${bar.widthPercent}%` }}
                  />
                ) : null}
              </span>
              {row.relative === null ? MISSING_VALUE : f.percent(row.relative, 1, true)}
            </>
          ),
          difference: money0(row.difference, true),
          percent: row.percent === null ? MISSING_VALUE : f.percent(row.percent, 1, true),
        },
      };
    }),
  ];
  const metricIds: readonly MetricId[] = ['value', 'relative', 'difference', 'percent'];
  if (narrow) {
    // The metrics the wide table shows, in its remembered order.
    const shown = visibleColumnIds(readColumnSettings('benchmarks-comparison', columns)).filter((id): id is MetricId => (metricIds as readonly string[]).includes(id));
    return (
      <div className="bench-table" data-testid="benchmarks-comparison">
        {comparison.rows.length === 0 ? <p className="muted">{t(canManage ? 'benchmarks.noneSelected' : 'benchmarks.noneSelectedReadOnly')}</p> : null}
        <div className="table-card bench-matrix-card">
          {/* rd-table: the matrix keeps its own layout on narrow screens. */}
          <table className="rd-table bench-matrix" data-testid="benchmarks-matrix">
            <thead>
              <tr>
                <th scope="col"><span className="visually-hidden">{t('benchmarks.colBenchmark')}</span></th>
                {entries.map((entry) => <th key={entry.key} scope="col" data-code={entry.code}>{entry.name}</th>)}
              </tr>
            </thead>
            <tbody>
              {shown.map((id) => (
                <tr key={id} data-metric={id}>
                  <th scope="row">{columns.find((column) => column.id === id)?.label}</th>
                  {entries.map((entry) => <td key={entry.key} data-code={entry.code}>{entry.metrics[id]}</td>)}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <p className="muted bench-note">{t('benchmarks.note')}</p>
      </div>
    );
  }
  return (
    <div className="bench-table" data-testid="benchmarks-comparison">
      {freeze.controls}
      {comparison.rows.length === 0 ? <p className="muted">{t(canManage ? 'benchmarks.noneSelected' : 'benchmarks.noneSelectedReadOnly')}</p> : null}
      <div className="table-card">
        <ColumnSettingsTable storageKey="benchmarks-comparison" columns={columns} tableRef={freeze.tableRef} className={freeze.className} style={freeze.style}>
          <ColumnHeads columns={columns} />
          <tbody>
            {entries.map((entry) => (
              <tr key={entry.key} data-code={entry.code}>
                <td>{entry.name}</td>
                {metricIds.map((id) => <td key={id}>{entry.metrics[id]}</td>)}
              </tr>
            ))}
          </tbody>
        </ColumnSettingsTable>
      </div>
      <p className="muted bench-note">{t('benchmarks.note')}</p>
    </div>
  );
}

// ---------------------------------------------------------------- history chart (standalone)

export const BENCHMARK_HISTORY_RANGE_KEY = 'tallowmere.chart-range.benchmark-history';

function BenchmarkHistory({ chart, points, series: states, selected, currency }: { chart: readonly ChartPoint[]; points: readonly PerformancePoint[]; series: readonly PerformanceSeries[]; selected: readonly SelectedBenchmark[]; currency: string }) {
  const { t } = useI18n();
  const history = historySeries(chart, points, selected.map((benchmark) => benchmark.code), states);
  const series = [
    { id: 'portfolio', label: t('benchmarks.portfolio'), values: history.map((point) => point.portfolio) },
    ...selected.map((benchmark) => ({ id: benchmark.code, label: benchmarkLabel(benchmark.code, benchmark.name, t), values: history.map((point) => point.values[benchmark.code] ?? null) })),
  ].filter((entry) => entry.values.some((value) => value !== null));
  return (
    <HistoryChart
      title={t('benchmarks.historyTitle')}
      note={t('benchmarks.historyNote')}
      rangeKey={BENCHMARK_HISTORY_RANGE_KEY}
      dates={history.map((point) => point.date)}
      series={series}
      unit={{ currency }}
      testId="benchmark-history"
      comparePoints
      keepSingleSeries
    />
  );
}

// ---------------------------------------------------------------- managing the set

function ManageBenchmarks({ set, headers, token, onSet, onClose }: {
  set: BenchmarkSet;
  headers: Record<string, string>;
  token: string | null;
  onSet: (next: BenchmarkSet, performanceChanged: boolean) => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const [order, setOrder] = useState<SelectedBenchmark[]>(set.selected);
  const [choice, setChoice] = useState(set.available[0]?.code ?? '');
  const [busy, setBusy] = useState<{ kind: 'add' } | { kind: 'remove'; id: string } | { kind: 'order' } | null>(null);
  const dragged = useRef<number | null>(null);
  useEffect(() => setOrder(set.selected), [set.selected]);
  const code = set.available.some((entry) => entry.code === choice) ? choice : (set.available[0]?.code ?? '');
  const json = { ...headers, 'Content-Type': 'application/json' };

  const add = async () => {
    if (busy || !code) return;
    setBusy({ kind: 'add' });
    try {
      onSet(await api<BenchmarkSet>('/benchmarks', { method: 'POST', headers: json, body: JSON.stringify({ code }) }, token), true);
      showToast(t('benchmarks.added'));
    } catch (error) {
      showToast(apiMessage(error, t('benchmarks.loadFailed')), 'error');
    } finally {
      setBusy(null);
    }
  };

  const remove = async (benchmark: SelectedBenchmark) => {
    if (busy) return;
    setBusy({ kind: 'remove', id: benchmark.id });
    try {
      const answer = await api<BenchmarkSet | null>(`/benchmarks/${encodeURIComponent(benchmark.id)}`, { method: 'DELETE', headers }, token);
      const next = answer && Array.isArray(answer.selected) ? answer : await api<BenchmarkSet>('/benchmarks', { headers }, token);
      onSet(next, true);
      showToast(t('benchmarks.removed', { name: benchmarkLabel(benchmark.code, benchmark.name, t) }));
    } catch (error) {
      showToast(apiMessage(error, t('benchmarks.loadFailed')), 'error');
    } finally {
      setBusy(null);
    }
  };

  const reorder = async (from: number, to: number) => {
    if (busy || from === to) return;
    const previous = order;
    const next = moveEntry(order, from, to);
    setOrder(next);
    setBusy({ kind: 'order' });
    try {
      const answer = await api<BenchmarkSet | null>('/benchmarks/order', { method: 'PUT', headers: json, body: JSON.stringify({ benchmarkIds: next.map((entry) => entry.id) }) }, token);
      onSet(answer && Array.isArray(answer.selected) ? answer : { ...set, selected: next }, false);
      showToast(t('benchmarks.orderSaved'));
    } catch (error) {
      setOrder(previous);
      showToast(apiMessage(error, t('benchmarks.orderFailed')), 'error');
    } finally {
      setBusy(null);
    }
  };

  const onDrop = (index: number) => (event: DragEvent<HTMLLIElement>) => {
    event.preventDefault();
    const from = dragged.current;
    dragged.current = null;
    if (from === null) return;
    const box = event.currentTarget.getBoundingClientRect();
    void reorder(from, dropIndex(from, index, event.clientY < box.top + box.height / 2));
  };
  const onKey = (index: number) => (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowUp' && index > 0) {
      event.preventDefault();
      void reorder(index, index - 1);
    } else if (event.key === 'ArrowDown' && index < order.length - 1) {
      event.preventDefault();
      void reorder(index, index + 1);
    }
  };

  return (
    <Modal onClose={onClose} closeOnBackdrop title={t('benchmarks.setTitle')} subtitle={t('benchmarks.setText')}>
      <section className="bench-manage-add">
        <h3>{t('benchmarks.addComparison')}</h3>
        {set.available.length === 0 ? (
          <p className="muted">{t('benchmarks.allSelected')}</p>
        ) : (
          <div className="bench-manage-row">
            <Field compact hideLabel label={t('benchmarks.addComparison')}>
              <select value={code} onChange={(event) => setChoice(event.target.value)}>
                {set.available.map((entry) => <option key={entry.code} value={entry.code}>{benchmarkLabel(entry.code, entry.name, t)}</option>)}
              </select>
            </Field>
            <Button disabled={busy !== null} onClick={() => void add()}>{busy?.kind === 'add' ? t('benchmarks.saving') : t('benchmarks.add')}</Button>
          </div>
        )}
      </section>
      <section>
        <h3>{t('benchmarks.selectedTitle')}</h3>
        <p className="muted">{t('benchmarks.selectedText')}</p>
        {order.length === 0 ? <p className="muted">{t('benchmarks.noneYet')}</p> : null}
        <ol className="bench-manage-list" data-testid="benchmark-order">
          {order.map((benchmark, index) => (
            <li
              key={benchmark.id}
              data-id={benchmark.id}
              draggable={busy === null}
              onDragStart={() => { dragged.current = index; }}
              onDragOver={(event) => event.preventDefault()}
              onDrop={onDrop(index)}
            >
              <button
                type="button"
                className="bench-handle"
                disabled={busy !== null}
                aria-label={t('benchmarks.reorderHandle', { name: benchmarkLabel(benchmark.code, benchmark.name, t), position: index + 1, total: order.length })}
                onKeyDown={onKey(index)}
              >
                ⠿
              </button>
              <span>{benchmarkLabel(benchmark.code, benchmark.name, t)}</span>
              <Button variant="secondary" disabled={busy !== null} onClick={() => void remove(benchmark)}>
                {busy?.kind === 'remove' && busy.id === benchmark.id ? t('benchmarks.saving') : t('benchmarks.remove')}
              </Button>
            </li>
          ))}
        </ol>
      </section>
    </Modal>
  );
}

// ---------------------------------------------------------------- weekly interpretation

export interface WeeklyInterpretationAnswer {
  status?: string;
  report?: {
    version: string | number;
    periodStart: string;
    periodEnd: string;
    analysis: { relationship?: string; headline?: string; summary?: string; insights?: Array<{ tone?: string; headline?: string; text: string }> };
  } | null;
}

const dismissedKey = (workspaceId: string) => `${PREFERENCE_PREFIXES.benchmarksAiAnalysisDismissedVersion}${workspaceId}`;
const RELATIONSHIPS = ['AHEAD', 'BEHIND', 'MIXED'];

function WeeklyInterpretation({ workspaceId, token }: { workspaceId: string; token: string | null }) {
  const { t } = useI18n();
  const { isEnabled } = useEnvironmentFeatures();
  const invitation = useAiInvitationVisibility('benchmarks', workspaceId, token);
  const { setKnown } = invitation;
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const featureOn = isEnabled('AI_BENCHMARK_ANALYSIS');

  useEffect(() => {
    if (!featureOn) return undefined;
    let current = true;
    setEnabled(null);
    apiCached<unknown>('/workspaces', {}, token).then(
      (answer) => {
        if (!current) return;
        const record = normalizeWorkspaceList(answer).find((w) => w.id === workspaceId) as { aiBenchmarkAnalysisEnabled?: unknown; hideAiBenchmarkAnalysisInvitation?: unknown } | undefined;
        setKnown(record?.hideAiBenchmarkAnalysisInvitation === true);
        setEnabled(record?.aiBenchmarkAnalysisEnabled === true);
      },
      () => {
        if (current) setEnabled(false);
      },
    );
    return () => {
      current = false;
    };
  }, [featureOn, workspaceId, token, setKnown]);

  if (!featureOn || enabled === null) return null;
  if (enabled) return <WeeklyReport workspaceId={workspaceId} token={token} />;
  if (invitation.hidden) return null;
  return (
    <section className="bench-ai-invite" aria-label={t('benchmarks.aiInviteTitle')}>
      <div>
        <h3>{t('benchmarks.aiInviteTitle')}</h3>
        <p className="muted">{t('benchmarks.aiInviteText')}</p>
        <Link to="/settings/ai">{t('benchmarks.aiReview')}</Link>
      </div>
      <Button variant="ghost" disabled={invitation.saving} onClick={() => void invitation.save(true)}>{t('benchmarks.aiHide')}</Button>
    </section>
  );
}

function WeeklyReport({ workspaceId, token }: { workspaceId: string; token: string | null }) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const [state, setState] = useState<{ answer: WeeklyInterpretationAnswer | null; error: unknown; loading: boolean }>({ answer: null, error: null, loading: true });
  const [attempt, setAttempt] = useState(0);
  const [dismissed, setDismissed] = useState<string | null>(() => readPreference(dismissedKey(workspaceId)));

  useEffect(() => {
    let current = true;
    setState({ answer: null, error: null, loading: true });
    api<WeeklyInterpretationAnswer>('/benchmark-analysis/weekly', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Workspace-Id': workspaceId },
      body: JSON.stringify({ language }),
      invalidate: false,
    }, token).then(
      (answer) => current && setState({ answer, error: null, loading: false }),
      (error) => current && setState({ answer: null, error, loading: false }),
    );
    return () => {
      current = false;
    };
  }, [workspaceId, token, language, attempt]);

  const close = useCallback((version: string) => {
    writePreference(dismissedKey(workspaceId), version);
    setDismissed(version);
  }, [workspaceId]);
  const open = useCallback(() => {
    removeStoredKey(dismissedKey(workspaceId));
    setDismissed(null);
  }, [workspaceId]);

  const title = <h3>{t('benchmarks.aiTitle')}</h3>;
  if (state.loading) {
    return (
      <section className="bench-ai" aria-busy="true">
        {title}
        <p>{t('benchmarks.aiLoadingTitle')}</p>
        <p className="muted">{t('benchmarks.aiLoadingText')}</p>
      </section>
    );
  }
  if (state.error || !state.answer) {
    return (
      <section className="bench-ai">
        {title}
        <Callout tone="danger">
          <p>{apiMessage(state.error, t('benchmarks.aiFailed'))}</p>
          <Button variant="secondary" onClick={() => setAttempt((n) => n + 1)}>{t('benchmarks.tryAgain')}</Button>
        </Callout>
      </section>
    );
  }
  const report = state.answer.report;
  if (state.answer.status === 'EMPTY' || !report) {
    return (
      <section className="bench-ai">
        {title}
        <p className="muted">{t('benchmarks.aiEmpty')}</p>
      </section>
    );
  }
  const version = String(report.version);
  if (dismissed === version) {
    return (
      <section className="bench-ai is-collapsed" data-testid="benchmark-ai">
        {title}
        <Button variant="secondary" onClick={open}>{t('benchmarks.open')}</Button>
      </section>
    );
  }
  const relationship = RELATIONSHIPS.includes(report.analysis.relationship ?? '') ? report.analysis.relationship! : 'LIMITED';
  const day = (date: string) => new Date(`${date.slice(0, 10)}T12:00:00Z`).toLocaleDateString(dateLocale(locale), { dateStyle: 'medium', timeZone: 'UTC' });
  return (
    <section className="bench-ai" data-testid="benchmark-ai">
      <header className="bench-ai-head">
        <div>
          {title}
          <span className={`bench-ai-badge is-${relationship.toLowerCase()}`}>{t(`benchmarks.relationship.${relationship}` as 'benchmarks.relationship.AHEAD')}</span>
          <p className="muted">{t('benchmarks.aiPeriod', { period: `${day(report.periodStart)} – ${day(report.periodEnd)}` })}</p>
        </div>
        <Button variant="secondary" onClick={() => close(version)}>{t('benchmarks.close')}</Button>
      </header>
      {report.analysis.headline ? <h4>{report.analysis.headline}</h4> : null}
      {report.analysis.summary ? <p>{report.analysis.summary}</p> : null}
      <ul className="bench-ai-insights">
        {(report.analysis.insights ?? []).map((insight, index) => (
          <li key={index} className={`bench-ai-insight is-${String(insight.tone ?? '').toLowerCase()}`}>
            {insight.headline ? <strong>{insight.headline} </strong> : null}
            {insight.text}
          </li>
        ))}
      </ul>
      <p className="muted">{t('benchmarks.aiDisclaimer')}</p>
    </section>
  );
}

// ---------------------------------------------------------------- placements

/** The benchmarks inside the analysis page's benchmarks view, for the signed-in workspace or a shared view. */
export function AnalysisBenchmarks() {
  const view = usePublicView();
  const workspace = useSelectedWorkspace();
  const workspaceId = view ? view.workspace.id : (workspace?.id ?? null);
  const token = useWorkspaceAccessToken();
  if (!workspaceId) return null;
  return (
    <BenchmarksPage
      key={workspaceId}
      workspaceId={workspaceId}
      token={token}
      canEdit={!view && workspace?.role !== 'VIEWER'}
      privateWorkspace={!view && workspace?.storageMode === 'PRIVATE'}
      shared={Boolean(view)}
    />
  );
}

/** The standalone page of a shared view without history access: the analysis heading, the comparison and the history chart. */
export function StandaloneBenchmarksPage() {
  const { t } = useI18n();
  const view = usePublicView();
  if (!view) return null;
  return (
    <>
      <PageHeading title={t('history.analysisTitle')} subtitle={t('history.analysisSubtitle')} />
      <BenchmarksPage key={view.workspace.id} workspaceId={view.workspace.id} token={view.accessToken} canEdit={false} privateWorkspace={false} shared standalone />
    </>
  );
}
