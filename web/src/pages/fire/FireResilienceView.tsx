// The resilience view: the Monte Carlo analysis of the shown projection,
// computed in the FIRE session worker (PRIVATE workspaces, unsaved plans) or
// asked of the server for a saved plan of a CLOUD workspace.

import { useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../../api/client';
import type { FireResilienceResult } from '../../fire/engine';
import type { FireTraceAccount } from '../../fire/engine/resilience';
import { resilienceAnalysisInput, resilienceCacheKey, resilienceVerdict, successfulFutures, type AccountHistoryLike } from '../../fire/resilienceView';
import {
  cachedResilience, runResilienceTask, useFireSessionValue, type FireSession, type FireSnapshot,
} from '../../fire/session';
import type { TranslationKey } from '../../i18n/dictionary';
import { useI18n } from '../../i18n/I18nProvider';
import { instrumentWorker } from '../../platform/workerLog';
import { Button, Callout, Card } from '../../ui/basics';
import { fixed, inMode, money, percent, wholeMoney, type ValueMode } from './format';
import { fireAccountName, reasonText } from '../../fire/reasonTexts';

/** The wait before asking again when the analysed projection is not the shown one. */
const POLL_MS = 5_000;
/** Seconds the server may hold a request while the analysis runs: it answers as soon as the analysis ends. */
const WAIT_SECONDS = 20;
/** The least time between two requests while the analysis runs (a server that answers at once is not flooded). */
const MIN_ASK_GAP_MS = 1_000;
/** Numbers the page's resilience requests; a worker answer must carry the number of its request. */
let resilienceRequests = 0;

export interface FireResilienceViewProps {
  session: FireSession;
  snapshot: FireSnapshot;
  projectionPending: boolean;
  projectionFailed: boolean;
  riskHistory: AccountHistoryLike | null;
  workspaceId: string;
  token: string | null;
  privateMode: boolean;
  /** Compute on this device instead of asking the server. */
  localOnly: boolean;
  entryComplete: boolean;
  valueMode: ValueMode;
  /** The server analysed another projection: load it again. */
  onAdoptProjection: () => void;
}

type ServerStatus = 'PENDING' | 'PROCESSING' | 'FAILED' | 'READY';
interface ServerAnswer {
  status?: ServerStatus | string;
  readiness?: { status?: string } | null;
  isCurrent?: boolean;
  result?: FireResilienceResult | null;
}

interface ViewState {
  result: FireResilienceResult | null;
  error: boolean;
  serverStatus: string | null;
  partial: boolean;
}

export function FireResilienceView(props: FireResilienceViewProps) {
  const { t } = useI18n();
  const { session, snapshot, workspaceId, privateMode } = props;
  const [retry, setRetry] = useFireSessionValue<number>(session, 'resilienceRetry', 0);
  const [state, setState] = useState<ViewState>({ result: null, error: false, serverStatus: null, partial: false });
  const ready = props.entryComplete && !props.projectionPending && !props.projectionFailed && snapshot.result.rows.length > 0;
  const key = useMemo(
    () => resilienceCacheKey({ workspaceId, privateMode, snapshot, history: props.riskHistory, retry }),
    [workspaceId, privateMode, snapshot, props.riskHistory, retry],
  );

  // On this device: the session worker, one detail task per key.
  useEffect(() => {
    if (!ready || !props.localOnly) return undefined;
    const cached = cachedResilience(key);
    if (cached) {
      setState({ result: cached, error: false, serverStatus: null, partial: false });
      return undefined;
    }
    setState((s) => ({ ...s, error: false }));
    resilienceRequests += 1;
    const generation = resilienceRequests;
    const input = resilienceAnalysisInput(snapshot, props.riskHistory);
    return runResilienceTask(
      key,
      { type: 'RESILIENCE', key, generation, input },
      () => instrumentWorker(session.createWorker('detail'), privateMode, 'FIRE_RESILIENCE', workspaceId),
      (outcome) => setState('result' in outcome
        ? { result: outcome.result, error: false, serverStatus: null, partial: false }
        : { result: null, error: true, serverStatus: null, partial: false }),
    );
  }, [ready, props.localOnly, key, snapshot, props.riskHistory, session, privateMode, workspaceId, retry]);

  // From the server: POST the first time, then GET until a current result matches. While the
  // analysis runs the server holds each request until it ends, so the next one follows at once.
  // A request still held when the view changes is left to end and its answer ignored (a GET of
  // the same path made meanwhile joins it).
  const posted = useRef<number | null>(null);
  const adopt = props.onAdoptProjection;
  useEffect(() => {
    if (!ready || props.localOnly || !props.token) return undefined;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const headers = { 'Content-Type': 'application/json', 'X-Workspace-Id': workspaceId };
    const path = `/fire-plan/resilience?wait=${WAIT_SECONDS}`;
    const ask = async () => {
      const first = posted.current !== retry;
      posted.current = retry;
      const asked = Date.now();
      let answer: ServerAnswer;
      try {
        answer = await api<ServerAnswer>(path, first
          ? { method: 'POST', headers, body: JSON.stringify({}), invalidate: false }
          : { method: 'GET', headers, invalidate: false }, props.token);
      } catch {
        if (!stopped) setState({ result: null, error: true, serverStatus: null, partial: false });
        return;
      }
      if (stopped) return;
      const result = answer.result ?? null;
      const matches = Boolean(result && result.assumptions.projectionInputHash === snapshot.inputHash);
      const partial = answer.readiness?.status !== undefined && answer.readiness.status !== 'READY';
      setState({ result: matches ? result : null, error: false, serverStatus: String(answer.status ?? ''), partial });
      const working = answer.status === 'PENDING' || answer.status === 'PROCESSING';
      if (answer.isCurrent && result && !matches && !working) adopt();
      if (working) timer = setTimeout(ask, Math.max(0, MIN_ASK_GAP_MS - (Date.now() - asked)));
      else if (answer.isCurrent && !matches) timer = setTimeout(ask, POLL_MS);
    };
    void ask();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
  }, [ready, props.localOnly, props.token, workspaceId, snapshot.inputHash, retry, adopt]);

  const serverWorking = state.serverStatus === 'PENDING' || state.serverStatus === 'PROCESSING';
  return (
    <div className="fire-resilience" data-testid="fire-resilience">
      <div className="fire-resilience-heading">
        <h2>{t('fire.resilience')}</h2>
        <Button variant="secondary" onClick={() => setRetry((n) => n + 1)}>
          {t(state.result ? 'fire.resilienceRecalculate' : 'fire.resilienceRun')}
        </Button>
      </div>
      {state.error ? <Callout tone="danger">{t('fire.resilienceFailed')}</Callout> : null}
      {!props.localOnly && serverWorking ? (
        <Callout tone="info" title={t('fire.resiliencePendingTitle')}>{t('fire.resiliencePendingText')}</Callout>
      ) : null}
      {!props.localOnly && state.serverStatus === 'FAILED' ? (
        <Callout tone="danger" title={t('fire.resilienceServerFailedTitle')}>{t('fire.resilienceServerFailedText')}</Callout>
      ) : null}
      {state.result && state.partial ? (
        <Callout tone="warning" title={t('fire.resiliencePartialTitle')}>{t('fire.resiliencePartialText')}</Callout>
      ) : null}
      {state.result ? <ResilienceResult result={state.result} mode={props.valueMode} currency={snapshot.input.baseCurrency ?? 'PLN'} /> : null}
      {!state.result && !state.error && state.serverStatus !== 'FAILED' ? <p role="status" className="fire-note">{t('fire.resilienceCalculating')}</p> : null}
    </div>
  );
}

const VERDICT_KEYS = { RESILIENT: 'fire.verdictResilient', MODERATE: 'fire.verdictModerate', FRAGILE: 'fire.verdictFragile' } as const;

function ResilienceResult({ result, mode, currency }: { result: FireResilienceResult; mode: ValueMode; currency: string }) {
  const { t, language } = useI18n();
  const mc = result.monteCarlo;
  const verdict = resilienceVerdict(result);
  const reached = mc.reachedFirePercent;
  const sustained = mc.reachedAndSustainedPercent;
  const trace = mc.withdrawalTrace;
  const firstFactor = trace?.firstInflationFactor ?? 1;
  const worst = result.sensitivity.find((s) => s.impactPercentagePoints < 0);
  const ending = mode === 'TODAY_PURCHASING_POWER' ? mc.endingValueTodayPercentiles : mc.endingValueNominalPercentiles;
  const years = (value: number | null) => fixed(value, language);
  const tk = (key: string, variables?: Record<string, string | number>) => t(key as TranslationKey, variables);

  return (
    <div className="fire-resilience-result">
      <section className={`fire-verdict fire-verdict-${verdict.toLowerCase()}`} data-testid="fire-resilience-verdict">
        <strong>{t(VERDICT_KEYS[verdict])}</strong>
        <span className="fire-verdict-percent">{percent(sustained, language)}</span>
        <p>{t('fire.resilienceFutures', { successful: successfulFutures(result), total: mc.simulations, years: result.assumptions.retirementYears })}</p>
        <div className="fire-outcome-bar" aria-hidden="true">
          <span className="ok" style={{ width: `${sustained}%` }} />
          <span className="ran-out" style={{ width: `${Math.max(0, reached - sustained)}%` }} />
          <span className="not-reached" style={{ width: `${Math.max(0, 100 - reached)}%` }} />
        </div>
        <ul className="fire-outcome-legend">
          <li>{t('fire.outcomeSucceeded')}: {percent(sustained, language)}</li>
          <li>{t('fire.outcomeRanOut')}: {percent(Math.max(0, reached - sustained), language)}</li>
          <li>{t('fire.outcomeNotReached')}: {percent(Math.max(0, 100 - reached), language)}</li>
        </ul>
      </section>

      {trace ? (
        <Card title={t('fire.withdrawalTrace')} className="fire-trace">
          <dl className="fire-assumption-list">
            <div><dt>{t('fire.gross')}</dt><dd>{money(inMode(trace.firstGrossWithdrawal, firstFactor, mode), currency, language)}</dd></div>
            <div><dt>{t('fire.taxOrCost')}</dt><dd>{trace.firstTaxOrCost === null ? '—' : money(inMode(trace.firstTaxOrCost, firstFactor, mode), currency, language)}</dd></div>
            <div><dt>{t('fire.net')}</dt><dd>{money(inMode(trace.firstNetWithdrawal, firstFactor, mode), currency, language)}</dd></div>
          </dl>
          <TraceAccountsTable accounts={trace.accounts} today={mode === 'TODAY_PURCHASING_POWER'} currency={currency} />
        </Card>
      ) : null}

      <div className="fire-resilience-grid">
        <Card title={t('fire.sequenceRisk')}>
          <dl className="fire-assumption-list">
            <div><dt>{t('fire.sequenceWeak')}</dt><dd>{percent(result.sequenceRisk.earlyWeakReturnsSustainedPercent, language)}</dd></div>
            <div><dt>{t('fire.sequenceStrong')}</dt><dd>{percent(result.sequenceRisk.earlyStrongReturnsSustainedPercent, language)}</dd></div>
            <div><dt>{t('fire.sequenceImpact')}</dt><dd>{result.sequenceRisk.impactPercentagePoints === null ? '—' : `${fixed(result.sequenceRisk.impactPercentagePoints, language)} pp`}</dd></div>
          </dl>
        </Card>
        <Card title={t('fire.timeToFire')}>
          <dl className="fire-assumption-list">
            <div><dt>P10</dt><dd>{years(mc.fireYearPercentiles.p10)}</dd></div>
            <div><dt>P50</dt><dd>{years(mc.fireYearPercentiles.p50)}</dd></div>
            <div><dt>P90</dt><dd>{years(mc.fireYearPercentiles.p90)}</dd></div>
          </dl>
        </Card>
        <Card title={t('fire.endingValue')}>
          <dl className="fire-assumption-list">
            <div><dt>P10</dt><dd>{wholeMoney(ending.p10, currency, language)}</dd></div>
            <div><dt>P50</dt><dd>{wholeMoney(ending.p50, currency, language)}</dd></div>
            <div><dt>P90</dt><dd>{wholeMoney(ending.p90, currency, language)}</dd></div>
          </dl>
        </Card>
      </div>

      <Card title={t('fire.stressScenarios')}>
        <table className="fire-scenarios">
          <tbody>
            {result.scenarios.map((scenario) => (
              <tr key={scenario.id}>
                <th scope="row">{tk(`fire.scenario.${scenario.id}`)}</th>
                <td>{percent(scenario.reachedAndSustainedPercent, language)}</td>
                <td>{scenario.id === 'BASE' ? '' : t('fire.versusBase', { value: fixed(scenario.changeVersusBasePercentagePoints, language) })}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {worst ? <p>{t('fire.largestRisk', { factor: tk(`fire.factor.${worst.factor}`), value: fixed(Math.abs(worst.impactPercentagePoints), language) })}</p> : null}
      </Card>

      <Card title={t('fire.historicalStress')}>
        {result.historicalStress.status === 'READY' ? (
          <p>{t('fire.historicalResult', { value: percent(result.historicalStress.reachedAndSustainedPercent, language), starts: result.historicalStress.testedStartDates })}</p>
        ) : (
          <>
            <strong>{t('fire.notEnoughHistory')}</strong>
            <p>{t('fire.historyAvailable', { current: result.historicalStress.observations, required: result.historicalStress.minimumRequired })}</p>
          </>
        )}
      </Card>
      <p className="fire-note">{t('fire.resilienceDisclaimer', { volatility: fixed(result.assumptions.annualVolatilityPercent, language), years: result.assumptions.retirementYears })}</p>
    </div>
  );
}

export interface TraceAccountsTableProps {
  accounts: readonly FireTraceAccount[];
  /** In today's purchasing power (else nominal). */
  today: boolean;
  currency: string;
}

/** The median path's withdrawals over the whole retirement, account by account, with each account's rule. */
export function TraceAccountsTable({ accounts, today, currency }: TraceAccountsTableProps) {
  const { t, language } = useI18n();
  return (
    <>
      <h3 className="fire-trace-accounts-title">{t('fire.traceWholeRetirement')}</h3>
      <div className="fire-table-scroll">
        <table className="fire-trace-accounts">
          <thead>
            <tr>
              <th scope="col">{t('fire.traceAccount')}</th>
              <th scope="col">{t('fire.traceNetWithdrawn')}</th>
              <th scope="col">{t('fire.tracePathEndingBalance')}</th>
              <th scope="col">{t('fire.traceGrossWithdrawn')}</th>
              <th scope="col">{t('fire.taxOrCost')}</th>
              <th scope="col">{t('fire.traceRule')}</th>
            </tr>
          </thead>
          <tbody>
            {accounts.map((account) => {
              const tax = today ? account.taxOrCostToday : account.taxOrCostNominal;
              return (
                <tr key={account.accountId}>
                  <th scope="row">{fireAccountName(t, account)}</th>
                  <td>{wholeMoney(today ? account.netWithdrawalToday : account.netWithdrawalNominal, currency, language)}</td>
                  <td>{wholeMoney(today ? account.endingBalanceToday : account.endingBalanceNominal, currency, language)}</td>
                  <td>{wholeMoney(today ? account.grossWithdrawalToday : account.grossWithdrawalNominal, currency, language)}</td>
                  <td>{tax === null ? '—' : wholeMoney(tax, currency, language)}</td>
                  <td className="fire-note">{reasonText(t, account)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </>
  );
}
