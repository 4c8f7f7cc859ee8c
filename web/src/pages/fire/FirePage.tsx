// "/fire/:tab?": the FIRE plan page. It loads the saved plan and the workspace
// facts, computes the projection in the FIRE session worker and shows the
// estimated independence date with the indicators that lead to it. Its state
// lives in the FIRE session of the workspace, so coming back shows it at once.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Navigate, useLocation, useNavigate, useParams } from 'react-router';
import { perfMerge } from '../../platform/perf';
import { useEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { usePublicView } from '../../workspaces/publicView';
import { useWorkspaceAccessToken } from '../../workspaces/accessToken';
import type { FireHouseholdPerson, FirePlanRecord, WorkingFirePlan } from '../../fire/engine/planInputs';
import { compareWithdrawals, withdrawalComparisonInputs } from '../../fire/withdrawalComparison';
import { fireDraftOf, firePlanDefinition, fireRowIndex, isCompletePlan, returnVariant, type FirePlanReads } from '../../fire/planView';
import {
  entryProgressDescription, fireEntryPresence, fireEntryProgress, fireSession, fireSessionScope, useFireProjections, useFireSessionGeneration, useFireSessionValue,
  type FireSnapshot,
} from '../../fire/session';
import type { TranslationKey } from '../../i18n/dictionary';
import { useI18n } from '../../i18n/I18nProvider';
import { api } from '../../api/client';
import { firePlanProblem, firePlanSaveBody } from '../../fire/planConfig';
import { Button, Callout } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import { showToast } from '../../ui/toast';
import { DataEmptyState, EmptyStateAction } from '../../ui/EmptyState';
import { useWorkspaceAccounts, useWorkspacePeople } from '../../workspaces/hooks';
import { FireConfiguration, planCheckContext, type FireAccountLike, type FireSaveState } from './FireConfiguration';
import { FireOverview } from './FireOverview';
import { FireScenarios, SCENARIO_LABELS } from './FireScenarios';
import { useScenarioDraftSettings } from './useScenarioData';
import { FireLifeOnFire, FireTimeline } from './FireTimeline';
import { FireDateHistory } from './FireDateHistory';
import {
  compositeOptions, findCompositeScenario, findCustomScenario, isCatalogueScenario, scenarioInput, scenarioOptions, scenarioReferenceMonth,
} from '../../fire/scenarios';
import { projectionInputHash } from '../../fire/engine/canonical';
import type { FireProjectionResult } from '../../fire/engine';
import { instrumentWorker } from '../../platform/workerLog';
import { FireResilienceView } from './FireResilienceView';
import { FireStrip } from './FireStrip';
import { beginFireSave, useFireData } from './useFireData';
import './fire.css';

export const FIRE_SEGMENTS = ['plan', 'configuration', 'scenarios', 'resilience', 'timeline', 'life-on-fire', 'fire-history'] as const;
export type FireSegment = (typeof FIRE_SEGMENTS)[number];
const isSegment = (value: unknown): value is FireSegment => (FIRE_SEGMENTS as readonly unknown[]).includes(value);

const planImage = (background: string, line: string, target: string) =>
  `data:image/svg+xml;utf8,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 120"><rect width="200" height="120" rx="16" fill="${background}"/><path d="M20 62 H180" stroke="${target}" stroke-width="3" stroke-dasharray="6 6"/><path d="M20 102 C60 98 90 86 120 66 S165 30 180 24" stroke="${line}" stroke-width="6" fill="none" stroke-linecap="round"/><circle cx="123" cy="63" r="7" fill="${line}"/></svg>`)}`;
const PLAN_LIGHT = planImage('#e8effb', '#3d6fd6', '#9aa9c4');
const PLAN_DARK = planImage('#1b2c4f', '#a9c1ff', '#6b7fa6');

/** Months after the start within which the analysis views are available. */
const ANALYSIS_HORIZON_MONTHS = 1200;
const DEBOUNCE_MS = 250;

function useDebounced<T>(value: T, delay: number): T {
  const [debounced, setDebounced] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setDebounced(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return debounced;
}

/** The address without the `tab` and `configure` query parameters. */
function queryWithout(search: string, names: readonly string[]): string {
  const params = new URLSearchParams(search);
  for (const name of names) params.delete(name);
  const text = params.toString();
  return text ? `?${text}` : '';
}

export default function FirePage() {
  const { tab } = useParams();
  const location = useLocation();
  const query = new URLSearchParams(location.search);
  const queryTab = query.get('tab');
  if (queryTab !== null) {
    const target = isSegment(queryTab) ? queryTab : 'plan';
    return <Navigate to={`/fire/${target}${queryWithout(location.search, ['tab'])}`} replace />;
  }
  if (!isSegment(tab)) return <Navigate to={`/fire/plan${location.search}`} replace />;
  return <FirePlanScreen segment={tab} />;
}

function FirePlanScreen({ segment }: { segment: FireSegment }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const location = useLocation();
  const selected = useSelectedWorkspace();
  const view = usePublicView();
  const { isEnabled } = useEnvironmentFeatures();
  const workspaceId = view ? view.workspace.id : selected?.id ?? null;
  const token = useWorkspaceAccessToken();
  const privateMode = !view && selected?.storageMode === 'PRIVATE';
  const canEdit = !view && selected?.role !== 'VIEWER';
  const storage = privateMode ? 'private' : 'cloud';
  const scope = fireSessionScope({ privateMode, workspaceId, publicBasePath: view?.basePath ?? null });
  // A reset disposes the sessions: the next generation gets a fresh one.
  const generation = useFireSessionGeneration();
  const session = useMemo(() => fireSession(scope), [scope, generation]);
  const people = useWorkspacePeople<FireHouseholdPerson>();
  const accounts = useWorkspaceAccounts<Record<string, unknown>>();

  const [draft, setDraft] = useFireSessionValue<WorkingFirePlan | null>(session, 'draft', null);
  const [savedDraft, setSavedDraft] = useFireSessionValue<WorkingFirePlan | null>(session, 'savedDraft', null);
  const dirty = draft !== null && savedDraft !== null && JSON.stringify(draft) !== JSON.stringify(savedDraft);
  const { loads, reload, adopt } = useFireData(
    { session, scope, workspaceId, token, privateMode, shared: Boolean(view), ready: Boolean(view) || !people.loading },
    { pauseFocusReload: segment === 'configuration' || dirty },
  );
  const [, setEntryTab] = useFireSessionValue<string>(session, 'entryTab', 'plan');
  useEffect(() => setEntryTab(segment), [segment, setEntryTab]);

  const plan = (loads.values.plan as FirePlanRecord | null | undefined) ?? null;
  const configuring = segment === 'configuration' && canEdit;
  const [lastView, setLastView] = useFireSessionValue<FireSegment>(session, 'lastView', 'plan');
  useEffect(() => {
    if (segment !== 'configuration') setLastView(segment);
  }, [segment, setLastView]);
  const additionalName = t('fire.additionalInflow');
  // The saved plan becomes the draft unless the draft holds edits of its own.
  useEffect(() => {
    if (!plan) return;
    const next = fireDraftOf(plan, people.list, additionalName);
    const unchanged = draft === null || savedDraft === null || JSON.stringify(draft) === JSON.stringify(savedDraft);
    if (JSON.stringify(next) !== JSON.stringify(savedDraft)) setSavedDraft(next);
    if (unchanged && JSON.stringify(next) !== JSON.stringify(draft)) setDraft(next);
  }, [plan, people.list, additionalName, draft, savedDraft, setDraft, setSavedDraft]);

  // "configure=1" opens the configuration once the plan is there and the user may edit.
  useEffect(() => {
    if (new URLSearchParams(location.search).get('configure') !== '1' || !plan || !canEdit) return;
    navigate(`/fire/configuration${queryWithout(location.search, ['configure', 'tab'])}`, { replace: true });
  }, [location.search, plan, canEdit, navigate]);

  const savedProjection = (loads.values['saved-projection'] as FireSnapshot | null | undefined) ?? null;
  const reads: FirePlanReads = useMemo(() => ({
    summary: (loads.values.portfolio as FirePlanReads['summary']) ?? null,
    accounts: accounts.list as unknown as FirePlanReads['accounts'],
    plan,
    properties: (loads.values.properties as FirePlanReads['properties']) ?? [],
    netWorth: (loads.values['fire-net-worth'] as FirePlanReads['netWorth']) ?? null,
    savedProjection,
  }), [loads.values, accounts.list, plan, savedProjection]);
  const debouncedDraft = useDebounced(draft, DEBOUNCE_MS);
  const draftCurrent = debouncedDraft === draft;
  const inputsReady = loads.loaded && loads.failures.length === 0 && !accounts.loading && draft !== null
    && Boolean(reads.summary) && plan !== null && reads.netWorth !== null;
  const definition = useMemo(
    () => (inputsReady && debouncedDraft ? firePlanDefinition(reads, debouncedDraft) : null),
    [inputsReady, reads, debouncedDraft],
  );
  const jobs = useMemo(() => (definition ? [definition] : []), [definition]);
  const projection = useFireProjections(`fire:${workspaceId ?? 'none'}:${storage}`, jobs, privateMode, inputsReady && draftCurrent, session);
  const computed = definition && !projection.pending && !projection.error ? projection.snapshots[0] ?? null : null;
  // While the inputs are read again (re-entry, reloads), or a refresh failed, the last shown result stays;
  // the data-quality notice says when it could not be refreshed.
  const [lastShown, setLastShown] = useFireSessionValue<FireSnapshot | null>(session, 'shownSnapshot', null);
  const fresh: FireSnapshot | null = savedProjection?.readiness && !dirty ? savedProjection : computed;
  const shown: FireSnapshot | null = fresh ?? (projection.error ? null : lastShown);
  useEffect(() => {
    if (fresh && fresh !== lastShown) setLastShown(fresh);
  }, [fresh, lastShown, setLastShown]);

  const variantJobs = useMemo(() => (definition && computed ? [returnVariant(definition, -1), returnVariant(definition, 1)] : []), [definition, computed]);
  const variants = useFireProjections(`variants:${workspaceId ?? 'none'}:${storage}`, variantJobs, privateMode, variantJobs.length > 0, session);
  const withdrawalJobs = useMemo(
    () => (configuring && definition && computed ? withdrawalComparisonInputs(definition.input).map((input) => ({ ...definition, input })) : []),
    [configuring, definition, computed],
  );
  const withdrawals = useFireProjections(`withdrawals:${workspaceId ?? 'none'}:${storage}`, withdrawalJobs, privateMode, withdrawalJobs.length > 0, session);
  const withdrawalComparison = withdrawalJobs.length === 0 || withdrawals.error ? null
    : withdrawals.pending || withdrawals.snapshots.length !== 3 ? 'pending' as const : compareWithdrawals(withdrawals.snapshots);

  const currency = (typeof (loads.values.portfolio as { baseCurrency?: unknown } | undefined)?.baseCurrency === 'string'
    ? (loads.values.portfolio as { baseCurrency: string }).baseCurrency : null) ?? 'PLN';
  const problem = draft && !people.loading && !accounts.loading
    ? firePlanProblem(draft, planCheckContext(people.list, accounts.list as FireAccountLike[], currency, canEdit))
    : null;
  const complete = isCompletePlan(draft, problem);

  // Saving the plan: one request; its answer becomes the saved plan (and the draft when it did not change meanwhile).
  const [saveState, setSaveState] = useFireSessionValue<FireSaveState>(session, 'saveState', 'idle');
  const [saveError, setSaveError] = useFireSessionValue<string | null>(session, 'saveError', null);
  const saveGeneration = useRef(0);
  const editDraft = useCallback((update: (d: WorkingFirePlan | null) => WorkingFirePlan | null) => {
    setDraft(update);
    setSaveState('idle');
  }, [setDraft, setSaveState]);
  const save = async () => {
    if (!draft || !workspaceId || problem || saveState === 'saving') return;
    const generation = ++saveGeneration.current;
    const sent = draft;
    setSaveState('saving');
    setSaveError(null);
    const end = beginFireSave(session);
    try {
      const answer = await api<FirePlanRecord>('/fire-plan', {
        method: 'PUT', headers: { 'Content-Type': 'application/json', 'X-Workspace-Id': workspaceId }, body: JSON.stringify(firePlanSaveBody(sent)),
      }, token);
      end();
      if (generation !== saveGeneration.current || session.isDisposed) return;
      const next = fireDraftOf(answer, people.list, additionalName);
      const unchanged = session.read<WorkingFirePlan | null>('draft', null) === sent;
      adopt('plan', answer);
      setSavedDraft(next);
      if (unchanged) setDraft(next);
      setSaveState(unchanged ? 'saved' : 'idle');
      showToast(t('fire.cfgSaved'));
      if (!privateMode && !view) reload();
    } catch (error) {
      end();
      if (generation !== saveGeneration.current) return;
      setSaveState('error');
      setSaveError(error instanceof Error && error.message ? error.message : null);
    }
  };

  // Unsaved changes on the configuration view: the browser's leave confirmation, held link clicks and view switches.
  const guardActive = configuring && dirty;
  const [held, setHeld] = useState<string | null>(null);
  useEffect(() => {
    if (!guardActive) return undefined;
    const beforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    const onClick = (event: MouseEvent) => {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
      const anchor = (event.target instanceof Element ? event.target.closest('a[href]') : null) as HTMLAnchorElement | null;
      if (!anchor || anchor.hasAttribute('download') || (anchor.target && anchor.target !== '_self')) return;
      const url = new URL(anchor.href, window.location.href);
      const here = window.location;
      if (url.origin === here.origin && url.pathname === here.pathname && url.search === here.search) return;
      event.preventDefault();
      event.stopPropagation();
      setHeld(url.origin === here.origin ? `${url.pathname}${url.search}${url.hash}` : url.href);
    };
    window.addEventListener('beforeunload', beforeUnload);
    window.addEventListener('click', onClick, true);
    return () => {
      window.removeEventListener('beforeunload', beforeUnload);
      window.removeEventListener('click', onClick, true);
    };
  }, [guardActive]);
  const go = (path: string) => (guardActive ? setHeld(path) : navigate(path));
  const discardAndLeave = () => {
    const target = held;
    setHeld(null);
    setDraft(savedDraft);
    setSaveState('idle');
    if (!target) return;
    if (/^[a-z][a-z0-9+.-]*:/i.test(target)) window.location.assign(target);
    else navigate(target);
  };
  const fireIndex = fireRowIndex(shown);
  const analysisAvailable = complete && fireIndex !== null && fireIndex < ANALYSIS_HORIZON_MONTHS;
  const resilienceOn = isEnabled('FIRE_RESILIENCE');

  // Entry progress: the first screen of the session is the projection and its variants.
  // A stored snapshot may show first, but the first screen is ready only once the plan's own projection and its variants are in.
  const firstScreenReady = Boolean(shown && (shown.result.rows.length > 0 || !complete)) && (variantJobs.length === 0 || !variants.pending)
    && (!inputsReady || projection.error !== null || (computed !== null && !variants.pending));
  const dataDone = loads.loaded;
  const projectionDone = Boolean(shown) || projection.error !== null;
  // The views of the first screen: a step whose feature is off or whose view is unavailable counts as done
  // once the projection has answered; the others run from the page while the entry panel shows.
  const scenariosOn = isEnabled('FIRE_SCENARIOS');
  const timelineOn = isEnabled('FIRE_TIMELINE');
  const scenariosAvailable = scenariosOn && complete && Boolean(shown) && Boolean(draft?.persisted) && Boolean(workspaceId);
  const historyAvailable = timelineOn && analysisAvailable && Boolean(shown) && Boolean(draft) && Boolean(workspaceId);
  const [scenariosSettled] = useFireSessionValue<boolean>(session, 'scenariosSettled', false);
  const [historySettled] = useFireSessionValue<boolean>(session, 'dateHistorySettled', false);
  // The draft follows the loaded plan a render later: until then no view counts as unavailable.
  const draftPending = plan !== null && draft === null;
  const scenariosDone = projectionDone && !draftPending && (!scenariosAvailable || scenariosSettled);
  const timelineDone = projectionDone;
  const historyDone = projectionDone && !draftPending && (!historyAvailable || historySettled);
  const [entryComplete, setEntryComplete] = useFireSessionValue<boolean>(session, 'entryComplete', false);
  // Leaving ends the session's first visit: coming back shows the kept state without the entry panel.
  useEffect(() => fireEntryPresence(session), [session]);
  useEffect(() => {
    if (entryComplete || !loads.loaded) return;
    if (!((firstScreenReady && scenariosDone && historyDone) || projection.error || loads.failures.length > 0 || (plan && !draftPending && !complete))) return;
    setEntryComplete(true);
    perfMerge({ name: `fire-tab-ready:${segment}`, durationMs: Date.now() - session.read<number>('entryStarted', Date.now()) });
  }, [entryComplete, loads.loaded, firstScreenReady, scenariosDone, historyDone, projection.error, loads.failures.length, plan, draftPending, complete, setEntryComplete, segment, session]);
  const [clock, setClock] = useState(() => Date.now());
  const progress = fireEntryProgress(session, [
    { label: 'fire.sessionData', done: dataDone },
    { label: 'nav.firePlan', done: projectionDone },
    { label: 'fire.scenarios', done: scenariosDone },
    { label: 'fire.timeline', done: timelineDone },
    { label: 'fire.dateHistory', done: historyDone },
  ], clock);
  useEffect(() => {
    if (!progress.visible) return undefined;
    const timer = setTimeout(() => setClock(Date.now()), progress.remainingMs + 1);
    return () => clearTimeout(timer);
  }, [progress.visible, progress.remainingMs]);

  const [historyComputing] = useFireSessionValue<boolean>(session, 'dateHistoryComputing', false);
  const busy = useDelayedBusy(projection.pending || variants.pending || historyComputing);

  const chartDates = (Array.isArray(reads.summary?.chart) ? reads.summary.chart : []).map((point) => point?.date).filter((d): d is string => typeof d === 'string').sort();
  const referenceMonth = scenarioReferenceMonth(chartDates);
  // The timeline of the scenario selected with "scenario" in the address, computed as a timeline task.
  const scenarioParam = segment === 'timeline' ? new URLSearchParams(location.search).get('scenario') : null;
  const scenarioSettings = useScenarioDraftSettings(session);
  const scenarioTimelineInput = useMemo(() => {
    if (!scenarioParam || !scenarioSettings || !shown) return null;
    const context = { referenceMonth, properties: (reads.properties ?? []) as never };
    const composite = findCompositeScenario(scenarioSettings, scenarioParam);
    const options = composite ? compositeOptions(composite, scenarioSettings, context).options : scenarioOptions(scenarioParam, scenarioSettings, context);
    if (!options) return null;
    const input = scenarioInput(shown.input, options, { properties: reads.properties ?? [], includeRentalIncome: draft?.includePropertyIncome !== false });
    if (!input) return null;
    const label = composite ? composite.label : findCustomScenario(scenarioSettings, scenarioParam)?.label
      ?? (isCatalogueScenario(scenarioParam) ? scenarioSettings.scenarioLabels[scenarioParam] ?? t(SCENARIO_LABELS[scenarioParam]) : scenarioParam);
    return { input, hash: projectionInputHash(input), label };
  }, [scenarioParam, scenarioSettings, shown, referenceMonth, reads.properties, draft?.includePropertyIncome, t]);
  const [scenarioTimeline, setScenarioTimeline] = useState<{ key: string; result: FireProjectionResult | null; failed: boolean } | null>(null);
  useEffect(() => {
    if (!scenarioTimelineInput || !workspaceId) return undefined;
    const { input, hash } = scenarioTimelineInput;
    setScenarioTimeline({ key: hash, result: null, failed: false });
    const worker = instrumentWorker(session.createWorker('timeline'), privateMode, 'SCENARIO_TIMELINE', workspaceId);
    let done = false;
    worker.onmessage = (event: { data: unknown }) => {
      const data = (event?.data ?? {}) as { key?: string; result?: FireProjectionResult; error?: unknown };
      if (done || data.key !== hash) return;
      done = true;
      worker.terminate();
      setScenarioTimeline({ key: hash, result: data.result ?? null, failed: !data.result });
    };
    worker.onerror = () => {
      if (done) return;
      done = true;
      setScenarioTimeline({ key: hash, result: null, failed: true });
    };
    worker.postMessage({ key: hash, input });
    return () => {
      done = true;
      worker.terminate();
    };
  }, [scenarioTimelineInput, session, privateMode, workspaceId]);
  const scenarioState = scenarioTimelineInput && scenarioTimeline?.key === scenarioTimelineInput.hash ? scenarioTimeline : null;
  const scenarioSnapshot: FireSnapshot | null = scenarioState?.result && shown && scenarioTimelineInput
    ? { ...shown, input: scenarioTimelineInput.input, inputHash: scenarioTimelineInput.hash, result: scenarioState.result }
    : null;

  const scenariosElement = (snapshot: FireSnapshot, workspace: string) => (
  <FireScenarios
    session={session}
    snapshot={snapshot}
    fireIndex={fireIndex}
    stored={plan ? plan.scenarioSettings ?? null : undefined}
    loaded={loads.loaded}
    properties={reads.properties ?? []}
    includeRentalIncome={draft?.includePropertyIncome !== false}
    referenceMonth={referenceMonth}
    canEdit={canEdit}
    privateMode={privateMode}
    workspaceId={workspace}
    token={token}
    currency={currency}
    mode={draft?.valueDisplayMode ?? 'TODAY_PURCHASING_POWER'}
    onSaved={(stored) => adopt('plan', (current: unknown) => ({ ...((current as FirePlanRecord | null | undefined) ?? {}), scenarioSettings: stored }))}
  />
  );
  const historyElement = (snapshot: FireSnapshot, plan: WorkingFirePlan, workspace: string) => (
  <FireDateHistory
    session={session}
    snapshot={snapshot}
    definition={definition}
    workspaceId={workspace}
    privateMode={privateMode}
    netWorthHistory={loads.values['fire-net-worth-history'] as never}
    accountHistory={loads.values['fire-risk-history'] as never}
    summaryHistory={(reads.summary?.chart ?? []) as never}
    properties={reads.properties ?? []}
    includeRentalIncome={plan.includePropertyIncome}
    currency={currency}
    onRetry={reload}
  />
  );

  if (progress.visible) {
    return (
      <div className="fire-page" data-testid="fire-entry-progress">
        <div className="fire-entry-panel" role="status">
          <span className="fire-spinner" aria-hidden="true" />
          <h2>{t('fire.entryTitle')}</h2>
          <p>{entryProgressDescription(progress.steps, (key) => t(key as TranslationKey))}</p>
        </div>
        {/* The scenarios and the date history of the first screen compute while the panel shows. */}
        <div hidden aria-hidden="true" data-testid="fire-entry-work">
          {scenariosAvailable && shown && workspaceId && !scenariosSettled ? scenariosElement(shown, workspaceId) : null}
          {historyAvailable && shown && draft && workspaceId && !historySettled ? historyElement(shown, draft, workspaceId) : null}
        </div>
      </div>
    );
  }

  const missingBasics = !loads.loaded || (!reads.summary && !loads.failures.includes('portfolio')) || (!plan && !loads.failures.includes('plan'));
  const retryFailed = () => {
    if (projection.error) projection.retry();
    if (variants.error) variants.retry();
  };
  const resilienceView = segment === 'resilience' && resilienceOn && analysisAvailable;
  const scenariosView = segment === 'scenarios' && scenariosOn && complete && Boolean(shown) && Boolean(draft?.persisted);
  const timelineView = segment === 'timeline' && timelineOn && complete && Boolean(shown) && fireIndex !== null;
  const lifeView = segment === 'life-on-fire' && timelineOn && analysisAvailable && Boolean(shown);
  const historyView = segment === 'fire-history' && timelineOn && analysisAvailable && Boolean(shown);


  return (
    <div className="fire-page" data-testid="fire-page" data-input-hash={computed?.inputHash ?? ''} data-shown-hash={shown?.inputHash ?? ''}>
      {busy ? <div className="fire-busy" role="status">{t('fire.recalculating')}</div> : null}
      <FireViewTabs
        segment={configuring ? 'configuration' : resilienceView ? 'resilience' : scenariosView ? 'scenarios' : timelineView ? 'timeline' : lifeView ? 'life-on-fire' : historyView ? 'fire-history' : 'plan'}
        resilience={resilienceOn}
        scenarios={scenariosOn}
        timeline={timelineOn}
        configuration={canEdit}
        available={analysisAvailable}
        saved={Boolean(draft?.persisted)}
        hasFireRow={fireIndex !== null}
        go={go}
      />
      {held !== null ? (
        <Modal
          onClose={() => setHeld(null)}
          closeOnBackdrop
          title={t('fire.cfgLeaveTitle')}
          footer={(
            <>
              <Button variant="secondary" data-autofocus onClick={() => setHeld(null)}>{t('fire.cfgStay')}</Button>
              <Button variant="danger" onClick={discardAndLeave}>{t('fire.cfgDiscard')}</Button>
            </>
          )}
        >
          <p>{t('fire.cfgLeaveText')}</p>
        </Modal>
      ) : null}
      {projection.error ? (
        <Callout tone="danger" className="fire-retry">
          <span>{t('fire.calculationFailed')}</span>
          <Button variant="secondary" onClick={retryFailed}>{t('fire.retry')}</Button>
        </Callout>
      ) : null}
      {configuring && draft && plan ? (
        <FireConfiguration
          session={session}
          draft={draft}
          setDraft={editDraft}
          savedDraft={savedDraft}
          dirty={dirty}
          problem={problem}
          people={people.list as never}
          accounts={accounts.list as FireAccountLike[]}
          currency={currency}
          saveState={saveState}
          saveError={saveError}
          onSave={() => void save()}
          onBack={() => go(`/fire/${lastView === 'configuration' ? 'plan' : lastView}`)}
          onPeopleSettings={() => go('/settings/people')}
          snapshot={shown}
          withdrawalComparison={withdrawalComparison}
        />
      ) : missingBasics ? (
        <div className="fire-skeleton" aria-busy="true">
          <div className="fire-skeleton-block" />
          <div className="fire-skeleton-block" />
          <span>{t('fire.loadingPlan')}</span>
        </div>
      ) : !complete ? (
        <DataEmptyState
          title={t('fire.incompleteTitle')}
          description={t('fire.incompleteText')}
          lightImage={PLAN_LIGHT}
          darkImage={PLAN_DARK}
          actions={canEdit ? <EmptyStateAction to="/fire/configuration" icon="manage">{t('fire.configurePlan')}</EmptyStateAction> : undefined}
        />
      ) : scenariosView && shown && workspaceId ? (
        <>
        <FireStrip snapshot={shown} fireIndex={fireIndex} />
        {scenariosElement(shown, workspaceId)}
        </>
      ) : timelineView && shown && draft ? (
        <>
        <FireStrip snapshot={shown} fireIndex={fireIndex} />
        <FireTimeline
          snapshot={scenarioSnapshot ?? shown}
          fireIndex={scenarioSnapshot ? scenarioSnapshot.result.fireMonthIndex : fireIndex}
          draft={draft}
          historyPoints={(reads.summary?.chart ?? []) as never}
          currency={currency}
          scenario={scenarioTimelineInput ? { label: scenarioTimelineInput.label, failed: Boolean(scenarioState?.failed) } : null}
        />
        </>
      ) : lifeView && shown && draft && workspaceId ? (
        <>
        <FireStrip snapshot={shown} fireIndex={fireIndex} />
        <FireLifeOnFire session={session} snapshot={shown} fireIndex={fireIndex} draft={draft} currency={currency} privateMode={privateMode} workspaceId={workspaceId} />
        </>
      ) : historyView && shown && draft && workspaceId ? (
        <>
        <FireStrip snapshot={shown} fireIndex={fireIndex} />
        {historyElement(shown, draft, workspaceId)}
        </>
      ) : resilienceView && shown ? (
        <>
        <FireStrip snapshot={shown} fireIndex={fireIndex} />
        <FireResilienceView
          session={session}
          snapshot={shown}
          projectionPending={projection.pending}
          projectionFailed={Boolean(projection.error)}
          riskHistory={loads.values['fire-risk-history'] as never}
          workspaceId={workspaceId ?? 'none'}
          token={token}
          privateMode={privateMode}
          localOnly={privateMode || dirty || !savedProjection?.readiness}
          entryComplete={entryComplete}
          valueMode={draft?.valueDisplayMode ?? 'TODAY_PURCHASING_POWER'}
          onAdoptProjection={reload}
        />
        </>
      ) : (
        <FireOverview
          draft={draft as WorkingFirePlan}
          setDraft={setDraft}
          snapshot={shown}
          variants={variants.snapshots.length === 2 && !variants.pending ? variants.snapshots : null}
          fireIndex={fireIndex}
          loads={loads}
          reads={reads}
          canEdit={canEdit}
          owner={selected?.role === 'OWNER' && !view}
          privateMode={privateMode}
          shared={Boolean(view)}
          workspaceId={workspaceId}
          token={token}
          accounts={accounts.list}
          onRetry={reload}
        />
      )}
    </div>
  );
}

/** True once work has run for 600 ms, then for at least 600 ms. */
function useDelayedBusy(working: boolean): boolean {
  const [shown, setShown] = useState(false);
  const [since, setSince] = useState(0);
  useEffect(() => {
    if (working && !shown) {
      const timer = setTimeout(() => {
        setShown(true);
        setSince(Date.now());
      }, 600);
      return () => clearTimeout(timer);
    }
    if (!working && shown) {
      const timer = setTimeout(() => setShown(false), Math.max(0, since + 600 - Date.now()));
      return () => clearTimeout(timer);
    }
    return undefined;
  }, [working, shown, since]);
  return shown;
}

function FireViewTabs(props: {
  segment: FireSegment; resilience: boolean; scenarios: boolean; timeline: boolean; configuration: boolean;
  available: boolean; saved: boolean; hasFireRow: boolean;
  go: (path: string) => void;
}) {
  const { t } = useI18n();
  const views: Array<{ id: FireSegment; label: TranslationKey }> = [{ id: 'plan', label: 'fire.overview' }];
  if (props.configuration) views.push({ id: 'configuration', label: 'fire.configuration' });
  if (props.scenarios) views.push({ id: 'scenarios', label: 'fire.scenarios' });
  if (props.resilience) views.push({ id: 'resilience', label: 'fire.resilience' });
  if (props.timeline) views.push({ id: 'timeline', label: 'fire.timeline' }, { id: 'life-on-fire', label: 'fire.lifeOnFire' }, { id: 'fire-history', label: 'fire.fireHistory' });
  if (views.length < 2) return null;
  const reason = !props.saved ? t('fire.viewNeedsSavedPlan') : !props.hasFireRow ? t('fire.beyondHorizonTitle') : t('fire.viewNeedsNearerDate');
  return (
    <nav className="fire-view-tabs view-tabs" aria-label={t('fire.views')}>
      {views.map(({ id, label }) => {
        const disabled = ((id === 'resilience' || id === 'life-on-fire' || id === 'fire-history') && !props.available) || ((id === 'scenarios' || id === 'timeline') && (!props.saved || !props.hasFireRow && id === 'timeline'));
        return (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={props.segment === id}
            className={props.segment === id ? 'active' : undefined}
            disabled={disabled}
            title={disabled ? reason : undefined}
            onClick={() => (props.segment === id ? undefined : props.go(`/fire/${id}`))}
          >
            {t(label)}
          </button>
        );
      })}
    </nav>
  );
}
