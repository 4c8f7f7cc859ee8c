// "/fire/timeline" and "/fire/life-on-fire": the plan along time. The
// timeline lists history and forecast (annual rows with milestones, or every
// month) with an export; life on FIRE simulates the months after the FIRE date
// in the FIRE session worker.

import { Fragment, useEffect, useMemo, useState } from 'react';
import type { FireProjectionInput, FireRetirementRow } from '../../fire/engine';
import { engineWithdrawalSources, type WorkingFirePlan } from '../../fire/engine/planInputs';
import { householdIncomeBenchmarks } from '../../fire/planView';
import type { FireSession, FireSnapshot } from '../../fire/session';
import {
  forecastChartRows, historyChartRows, historyPlannedContributions, lifeOnFireStartIndex, milestoneText, rowAmount, timelineCsv, timelineCsvName, timelineRows,
  type FireChartRow, type FireHistoryPointLike, type TimelineRow,
} from '../../fire/timeline';
import type { TranslationKey } from '../../i18n/dictionary';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout, Card, Field, PageHeading, SegmentedControl } from '../../ui/basics';
import { useStickyActions } from '../../ui/stickyActions';
import { instrumentWorker } from '../../platform/workerLog';
import { FireDateExplanation } from './FireDateExplanation';
import { FireTimelineChart } from './FireTimelineChart';
import { money, monthYear } from './format';
import { fireAccountName, reasonText } from '../../fire/reasonTexts';

const MONTHS_PER_PAGE = 120;

export interface FireTimelineProps {
  snapshot: FireSnapshot;
  fireIndex: number | null;
  draft: WorkingFirePlan;
  historyPoints: readonly FireHistoryPointLike[];
  currency: string;
  /** The selected scenario shown instead of the plan, or why it could not be. */
  scenario?: { label: string; failed: boolean } | null;
}

const round2 = (value: number) => Math.round(value * 100) / 100;

export function FireTimeline({ snapshot, fireIndex, draft, historyPoints, currency, scenario }: FireTimelineProps) {
  const { t, language } = useI18n();
  const [annual, setAnnual] = useState<'annual' | 'monthly'>('annual');
  const [showHistory, setShowHistory] = useState(false);
  const [shown, setShown] = useState(MONTHS_PER_PAGE);
  const [year, setYear] = useState('all');
  const mode = draft.valueDisplayMode;
  const withdrawalRate = Number(draft.safeWithdrawalRate) || 0;
  const history = useMemo(() => historyChartRows(historyPoints, withdrawalRate), [historyPoints, withdrawalRate]);
  const plannedHistory = useMemo(() => {
    const planned = historyPlannedContributions(history, draft.contributionPhases);
    return new Map(history.map((row, i) => [row, planned[i]]));
  }, [history, draft.contributionPhases]);
  const planned = (row: FireChartRow) => (row.status === 'History' ? plannedHistory.get(row) ?? null : rowAmount(row, 'contributions', mode));
  const forecast = useMemo(() => forecastChartRows(snapshot.result.rows, fireIndex), [snapshot, fireIndex]);
  const benchmarks = useMemo(() => householdIncomeBenchmarks(draft.withdrawalStrategySettings.monthlyTargetMode === 'GROSS' ? 'GROSS' : 'NET', draft.householdSize)
    .map((b) => ({ id: b.id, amount: b.household })), [draft.withdrawalStrategySettings.monthlyTargetMode, draft.householdSize]);
  const rows = useMemo(
    () => timelineRows(history, forecast, { showHistory, annual: annual === 'annual', mode, benchmarks }),
    [history, forecast, showHistory, annual, mode, benchmarks],
  );
  const years = useMemo(() => [...new Set(rows.map((r) => r.row.date.slice(0, 4)))], [rows]);
  const shownYear = year !== 'all' && years.includes(year) ? year : 'all';
  const inYear = shownYear === 'all' ? rows : rows.filter((r) => r.row.date.startsWith(shownYear));
  const paged = annual === 'monthly' && shownYear === 'all';
  const visible = paged ? inYear.slice(0, shown) : inYear;
  // "To FIRE date": loads the rows up to the FIRE row when needed, then scrolls to it once it is drawn.
  const fireRowAt = rows.findIndex((r) => r.kind === 'fire');
  const [jump, setJump] = useState(0);
  const toFire = () => {
    if (fireRowAt < 0) return;
    if (shownYear !== 'all' && !rows[fireRowAt].row.date.startsWith(shownYear)) setYear('all');
    if (annual === 'monthly') setShown((n) => Math.max(n, Math.ceil((fireRowAt + 1) / MONTHS_PER_PAGE) * MONTHS_PER_PAGE));
    setJump((n) => n + 1);
  };
  useEffect(() => {
    if (jump === 0) return;
    document.querySelector('[data-timeline-kind="fire"]')?.scrollIntoView({ block: 'center' });
  }, [jump]);
  const chartRows = useMemo(
    () => timelineRows(history, forecast, { showHistory, annual: false, mode, benchmarks }),
    [history, forecast, showHistory, mode, benchmarks],
  );
  const withRent = rows.some((r) => Math.abs(r.row.rentalIncome) > 0.005);
  const withAdditional = rows.some((r) => Math.abs(r.row.additionalIncome) > 0.005);
  const withHistory = showHistory && history.length > 0;
  const benchmarkLabel = (id: string) => t(`fire.benchmark.${id}` as TranslationKey);
  const milestone = (row: TimelineRow) => milestoneText([...(row.kind === 'fire' ? [t('fire.tlFire')] : []), ...row.milestones.map(benchmarkLabel)]);
  const when = (row: TimelineRow) => (row.kind === 'today' ? `${row.label} · ${t('fire.tlToday')}` : row.label);

  const columns: Array<{ title: string; hint?: string; value: (row: TimelineRow) => number | null }> = [
    { title: t('fire.tlValue'), value: (r) => rowAmount(r.row, 'value', mode) },
    { title: t('fire.tlPlanned'), value: (r) => planned(r.row) },
    ...(withHistory ? [
      { title: t('fire.tlActual'), value: (r: TimelineRow) => r.row.actualContributions },
      { title: t('fire.tlDifference'), hint: t('fire.tlDifferenceHint'), value: (r: TimelineRow) => {
        const plan = planned(r.row);
        return r.row.actualContributions === null || plan === null ? null : r.row.actualContributions - plan;
      } },
    ] : []),
    ...(withRent ? [{ title: t('fire.tlRent'), value: (r: TimelineRow) => rowAmount(r.row, 'rentalIncome', mode) }] : []),
    ...(withAdditional ? [{ title: t('fire.tlAdditional'), value: (r: TimelineRow) => rowAmount(r.row, 'additionalIncome', mode) }] : []),
    { title: t('fire.tlIncome'), value: (r) => rowAmount(r.row, 'monthlyIncome', mode) },
  ];

  const exportCsv = () => {
    const text = timelineCsv(
      [t('fire.tlWhen'), t('fire.tlMilestone'), ...columns.map((c) => c.title)],
      rows.map((r) => [when(r), milestone(r), ...columns.map((c) => c.value(r))]),
    );
    const url = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = timelineCsvName(currency);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  };

  const last = history.length > 0 ? history[history.length - 1] : null;

  return (
    <div className="fire-timeline" data-testid="fire-timeline">
      <PageHeading title={t('fire.timeline')} subtitle={annual === 'annual' ? t('fire.tlAnnualNote') : undefined} actions={(
        <SegmentedControl ariaLabel={t('fire.timeline')} value={annual} onChange={(v) => { setAnnual(v); setShown(MONTHS_PER_PAGE); }}
          options={[{ value: 'annual', label: t('fire.tlAnnual') }, { value: 'monthly', label: t('fire.tlMonthly') }]} />
      )} />
      {scenario ? <Callout tone={scenario.failed ? 'danger' : 'info'}>{scenario.failed ? t('fire.tlScenarioFailed') : t('fire.tlScenario', { name: scenario.label })}</Callout> : null}
      {last ? <PlanComparison difference={last.actualContributions === null || planned(last) === null ? null : last.actualContributions - (planned(last) as number)} currency={currency} /> : null}
      <FireTimelineChart rows={chartRows} value={(r) => rowAmount(r.row, 'value', mode)} planned={(r) => planned(r.row)} milestone={milestone} currency={currency} />
      <Card title={t('fire.tlTable')} className="fire-timeline-table-card" actions={(
        <>
          <label className="fire-config-inline"><input type="checkbox" checked={showHistory} onChange={(e) => setShowHistory(e.target.checked)} />{t('fire.tlShowHistory')}</label>
          <Field compact label={t('fire.tlYear')}>
            <select value={shownYear} onChange={(e) => setYear(e.target.value)} data-testid="fire-timeline-year">
              <option value="all">{t('fire.tlAllYears')}</option>
              {years.map((y) => <option key={y} value={y}>{y}</option>)}
            </select>
          </Field>
          {fireRowAt >= 0 ? <Button variant="ghost" onClick={toFire}>{t('fire.tlToFire')}</Button> : null}
          <Button variant="secondary" onClick={exportCsv} data-testid="fire-timeline-export">{t('fire.tlExport')}</Button>
        </>
      )}>
        <div className="fire-table-scroll">
          <table className="fire-timeline-table">
            <thead>
              <tr>
                <th scope="col">{t('fire.tlWhen')}</th>
                <th scope="col">{t('fire.tlMilestone')}</th>
                {columns.map((c) => <th key={c.title} scope="col" title={c.hint}>{c.title}</th>)}
              </tr>
            </thead>
            <tbody>
              {visible.map((r) => (
                <tr key={`${r.row.status}:${r.row.date}`} data-timeline-kind={r.kind} className={r.kind === 'fire' ? 'fire-row-fire' : undefined}>
                  <th scope="row">{when(r)}</th>
                  <td>{milestone(r)}</td>
                  {columns.map((c) => <td key={c.title}>{money(c.value(r), currency, language)}</td>)}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        {paged && shown < inYear.length ? (
          <Button variant="secondary" onClick={() => setShown((n) => n + MONTHS_PER_PAGE)}>{t('fire.tlMore')}</Button>
        ) : null}
      </Card>
      <Card>
        <FireDateExplanation snapshot={snapshot} fireIndex={fireIndex} currency={currency} />
      </Card>
    </div>
  );
}

function PlanComparison({ difference, currency }: { difference: number | null; currency: string }) {
  const { t, language } = useI18n();
  if (difference === null) return null;
  const value = round2(difference);
  const key: TranslationKey = value > 0.5 ? 'fire.tlAhead' : value < -0.5 ? 'fire.tlBehind' : 'fire.tlOnPlan';
  return <Callout tone={value < -0.5 ? 'warning' : 'info'}><strong data-testid="fire-plan-comparison">{t(key)}</strong> · {money(value, currency, language)}</Callout>;
}

// ---------------------------------------------------------------- life on FIRE

const QUALITY_TEXTS: Record<string, TranslationKey> = {
  EXACT: 'fire.lfQualityExact',
  ESTIMATE: 'fire.lfQualityEstimate',
  REQUIRES_VERIFICATION: 'fire.lfQualityVerify',
  MISSING: 'fire.lfQualityMissing',
};

const RETIREMENT_CACHE_LIMIT = 6;
const retirementCache = new Map<string, FireRetirementRow[]>();
let retirementRequests = 0;

export interface FireLifeProps {
  session: FireSession;
  snapshot: FireSnapshot;
  fireIndex: number | null;
  draft: WorkingFirePlan;
  currency: string;
  privateMode: boolean;
  workspaceId: string;
}

export function FireLifeOnFire({ session, snapshot, fireIndex, draft, currency, privateMode, workspaceId }: FireLifeProps) {
  const { t, language } = useI18n();
  const [chosen, setChosen] = useState('');
  const [state, setState] = useState<{ key: string; rows: FireRetirementRow[] | null; error: boolean }>({ key: '', rows: null, error: false });
  const [annual, setAnnual] = useState<'annual' | 'monthly'>('annual');
  const [shown, setShown] = useState(MONTHS_PER_PAGE);
  const paging = useStickyActions<HTMLDivElement>();
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const rows = snapshot.result.rows;
  const startIndex = lifeOnFireStartIndex(rows, fireIndex, chosen || null);
  const key = startIndex === null ? '' : `${snapshot.inputHash}:${startIndex}`;
  const input = snapshot.input as FireProjectionInput;

  useEffect(() => {
    if (!key || startIndex === null) return undefined;
    const hit = retirementCache.get(key);
    if (hit) {
      retirementCache.delete(key);
      retirementCache.set(key, hit);
      setState({ key, rows: hit, error: false });
      return undefined;
    }
    const generation = ++retirementRequests;
    setState({ key, rows: null, error: false });
    const worker = instrumentWorker(session.createWorker('detail'), privateMode, 'FIRE_RETIREMENT', workspaceId);
    let done = false;
    worker.onmessage = (event: { data: unknown }) => {
      const data = (event?.data ?? {}) as { type?: string; generation?: number; key?: string; rows?: FireRetirementRow[] };
      if (data.generation !== generation || data.key !== key || done) return;
      done = true;
      worker.terminate();
      if (data.type === 'RETIREMENT_COMPLETE' && Array.isArray(data.rows)) {
        retirementCache.set(key, data.rows);
        while (retirementCache.size > RETIREMENT_CACHE_LIMIT) retirementCache.delete(retirementCache.keys().next().value as string);
        setState({ key, rows: data.rows, error: false });
      } else {
        setState({ key, rows: null, error: true });
      }
    };
    worker.onerror = () => {
      if (done) return;
      done = true;
      setState({ key, rows: null, error: true });
    };
    worker.postMessage({
      type: 'RETIREMENT', key, generation,
      input: {
        projectionInput: input,
        startIndex,
        annualReturnPercent: input.annualReturnPercent ?? 0,
        withdrawalRatePercent: input.withdrawalRatePercent ?? 0,
        withdrawalStrategy: input.withdrawalStrategy,
        withdrawalSourceSettings: engineWithdrawalSources(draft.withdrawalSourceSettings),
        withdrawalTargetMode: draft.withdrawalStrategySettings.monthlyTargetMode,
      },
    });
    return () => {
      done = true;
      worker.terminate();
    };
    // The key names the input.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, session, privateMode, workspaceId]);

  if (fireIndex === null) return <Callout tone="info">{t('fire.lfNoFire')}</Callout>;
  const mode = draft.valueDisplayMode;
  const factor = (row: FireRetirementRow) => (mode === 'TODAY_PURCHASING_POWER' && row.inflationFactor > 0 ? row.inflationFactor : 1);
  const forecastRow = (row: FireRetirementRow) => rows.find((r) => r.date === row.date);
  const all = state.key === key && state.rows ? state.rows : null;
  const listed = all ? (annual === 'annual'
    ? all.filter((row, i) => i === 0 || i === all.length - 1 || row.date.slice(5, 7) === '12')
    : all.slice(0, shown)) : [];
  return (
    <div className="fire-timeline" data-testid="fire-life">
      <PageHeading title={t('fire.lfTitle')} subtitle={`${t('fire.lfSubtitle')} ${currency}`} actions={(
        <SegmentedControl ariaLabel={t('fire.lfTitle')} value={annual} onChange={(v) => { setAnnual(v); setShown(MONTHS_PER_PAGE); }}
          options={[{ value: 'annual', label: t('fire.tlAnnual') }, { value: 'monthly', label: t('fire.tlMonthly') }]} />
      )} />
      <Field className="fire-month" label={t('fire.lfStart')}>
        <input type="text" placeholder={rows[fireIndex]?.date.slice(0, 7)} value={chosen} onChange={(e) => setChosen(e.target.value.trim())} data-testid="fire-life-start" />
      </Field>
      {state.error && state.key === key ? <Callout tone="danger">{t('fire.lfFailed')}</Callout> : null}
      {!all && !(state.error && state.key === key) ? <div className="fire-busy" role="status">{t('fire.lfCalculating')}</div> : null}
      {all ? (
        <Card title={monthYear(all[0]?.date, language)}>
          <div className="fire-table-scroll">
            <table className="fire-timeline-table" data-testid="fire-life-table">
              <thead>
                <tr>
                  {(['lfMonth', 'tlValue', 'lfTarget', 'tlRent', 'lfPensions', 'lfGross', 'lfTax', 'lfFromPortfolio', 'lfBalance', 'lfTotal', 'lfSources'] as const).map((k) => (
                    <th key={k} scope="col">{t(`fire.${k}` as TranslationKey)}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {listed.map((row) => {
                  const f = factor(row);
                  const source = forecastRow(row);
                  const rent = source ? (mode === 'TODAY_PURCHASING_POWER' ? source.externalIncomeToday - source.recurringIncomeToday : source.externalIncome - source.recurringIncome) : 0;
                  const other = source ? (mode === 'TODAY_PURCHASING_POWER' ? source.recurringIncomeToday : source.recurringIncome) : 0;
                  const open = expanded.has(row.date);
                  return (
                    <Fragment key={row.date}>
                    <tr>
                      <th scope="row">{row.date.slice(0, 7)}</th>
                      <td>{money(row.value / f, currency, language)}</td>
                      <td>{money(row.targetIncome / f, currency, language)}</td>
                      <td>{money(rent, currency, language)}</td>
                      <td>{money(other, currency, language)}</td>
                      <td>{money(row.grossWithdrawal / f, currency, language)}</td>
                      <td>{money(row.taxOrCost / f, currency, language)}</td>
                      <td>{money(row.withdrawalFromPortfolio / f, currency, language)}</td>
                      <td>{money(row.balanceAfterWithdrawal / f, currency, language)}</td>
                      <td>{money(row.totalIncome / f, currency, language)}</td>
                      <td>
                        {row.withdrawalAllocations.length > 0 ? (
                          <Button variant="ghost" aria-expanded={open} data-testid="fire-life-sources-toggle"
                            onClick={() => setExpanded((set) => { const next = new Set(set); if (open) next.delete(row.date); else next.add(row.date); return next; })}>
                            {open ? '▾' : '▸'} {t('fire.lfAccounts', { count: row.withdrawalAllocations.length })}
                          </Button>
                        ) : '—'}
                      </td>
                    </tr>
                    {open ? (
                      <tr className="fire-life-sources">
                        <td colSpan={11}>
                          <table className="fire-timeline-table" data-testid="fire-life-sources">
                            <thead>
                              <tr>
                                {(['lfAccount', 'lfGross', 'lfTax', 'lfNet', 'lfBalance', 'lfLots', 'lfReason', 'lfQuality'] as const).map((k) => (
                                  <th key={k} scope="col">{t(`fire.${k}` as TranslationKey)}</th>
                                ))}
                              </tr>
                            </thead>
                            <tbody>
                              {row.withdrawalAllocations.map((a) => (
                                <tr key={a.accountId}>
                                  <th scope="row">{a.accountType} · {fireAccountName(t, a)}</th>
                                  <td>{money(a.grossWithdrawal / f, currency, language)}</td>
                                  <td>{money(a.taxOrCost / f, currency, language)}</td>
                                  <td>{money(a.netWithdrawal / f, currency, language)}</td>
                                  <td>{money(a.balanceAfter / f, currency, language)}</td>
                                  <td>
                                    {a.disposedTaxLots.length}
                                    {a.disposedTaxLots.slice(0, 3).map((lot) => (
                                      <div key={lot.id} className="fire-note">{t('fire.lfLot', {
                                        value1: lot.acquiredAt.slice(0, 10),
                                        value2: money(lot.grossWithdrawal / f, currency, language),
                                        value3: money(lot.tax / f, currency, language),
                                      })}</div>
                                    ))}
                                  </td>
                                  <td className="fire-note">{reasonText(t, a)}</td>
                                  <td>{t(QUALITY_TEXTS[a.quality] ?? 'fire.lfQualityMissing')}</td>
                                </tr>
                              ))}
                            </tbody>
                          </table>
                        </td>
                      </tr>
                    ) : null}
                    </Fragment>
                  );
                })}
              </tbody>
            </table>
          </div>
          {annual === 'monthly' ? (
            <div ref={paging} className="fire-config-actions">
              <span className="fire-note">{t('fire.lfShowing', { current: Math.min(shown, all.length), total: all.length })}</span>
              {shown < all.length ? <Button variant="secondary" onClick={() => setShown((n) => n + MONTHS_PER_PAGE)}>{t('fire.lfMore')}</Button> : null}
            </div>
          ) : null}
        </Card>
      ) : null}
    </div>
  );
}
