// Keeps the desktop widgets of one scope (user, workspace, storage mode, FIRE
// access) up to date: loads the dashboard's data, computes the FIRE progress
// the dashboard shows and the results by period, and publishes the snapshot
// once an hour and after every relevant change. Nothing is published while a
// PRIVATE workspace's vault is locked or a recalculation is running.

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { apiCachedSettled, subscribeApiWorkspaceWrites } from '../api/readCache';
import { useApiResource } from '../api/useApiResource';
import { useSelectedWorkspace } from '../platform/selectedWorkspace';
import { onSessionReset } from '../platform/sessionReset';
import { useAuth } from '../auth/AuthProvider';
import { dashboardFireProjection, type DashboardFireProjection } from '../dashboard/fireProjection';
import { inTimeText } from '../dashboard/inTime';
import { summaryPeriodResults, type SummaryForPeriods } from '../dashboard/periods';
import { fireFundingSummary } from '../fire/engine';
import type { FireHouseholdPerson, FirePlanRecord } from '../fire/engine/planInputs';
import { fireDraftOf, type FirePlanReads } from '../fire/planView';
import { fireSession, fireSessionScope, useFireProjections, useFireSessionGeneration, type FireSnapshot } from '../fire/session';
import { useI18n } from '../i18n/I18nProvider';
import type { TranslationKey } from '../i18n/dictionary';
import { isAmountsHidden, useAmountsHidden } from '../money/amountPrivacy';
import { getValueFormatState, subscribeValueFormat } from '../money/valueFormat';
import { useDashboardSummary } from '../dashboard/summaryLoader';
import { isNativeVaultUnlocked, NATIVE_VAULT_UNLOCKED_EVENT } from '../vault/nativeClient';
import { publishWidgetSnapshot } from './widgetPublisher';
import {
  buildWidgetPeriods, buildWidgetSnapshot, WIDGET_LABEL_FIELDS, type PeriodResults, type PeriodRowKey, type WidgetLabels, type WidgetSnapshot,
} from './widgetSnapshot';

export const WIDGET_TICK_MS = 3_600_000;
const WIDGET_PERIODS: readonly PeriodRowKey[] = ['today', 'yesterday', 'week', 'month', 'year'];

interface WidgetSummary extends SummaryForPeriods {
  baseCurrency?: string | null;
  recalculation?: { state?: string | null; affectedFrom?: string | null; revision?: unknown } | null;
}

interface Prepared extends DashboardFireProjection {
  /** Whether a saved plan asked for a projection. */
  projected: boolean;
  currency: string;
  periods: PeriodResults | undefined;
  fireAccess: boolean;
  forceTag: string;
}

const settled = (summary: WidgetSummary | null | undefined) => !summary?.recalculation || summary.recalculation.state === 'READY';

export function widgetLabels(t: (key: TranslationKey) => string): WidgetLabels {
  return Object.fromEntries(WIDGET_LABEL_FIELDS.map((field) => [field, t(`widgets.fire.${field}` as TranslationKey)])) as WidgetLabels;
}

/** Amounts hidden: every value text goes, and a row without a percentage has no tone. */
function withoutAmounts(periods: PeriodResults): PeriodResults {
  return { ...periods, rows: periods.rows.map((row) => ({ ...row, valueText: null, tone: row.percentText === null ? 0 : row.tone })) };
}

export default function NativeFireWidgetPublisher() {
  const { t, language } = useI18n();
  const { session } = useAuth();
  const selected = useSelectedWorkspace();
  const workspaceId = selected?.id ?? null;
  const workspaceName = selected?.name ?? '';
  const storageMode = selected?.storageMode ?? null;
  const privateMode = storageMode === 'PRIVATE';
  const fireAccess = selected?.fireAccess === true;
  const token = session?.accessToken ?? null;
  const userId = session?.user.id ?? null;
  const amountsHidden = useAmountsHidden();
  const formatVersion = useSyncExternalStore(subscribeValueFormat, () => getValueFormatState().version, () => 0);
  const headers = useMemo<Record<string, string>>(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : ({} as Record<string, string>)), [workspaceId]);
  const enabled = Boolean(workspaceId && token);
  const summary = useDashboardSummary({ workspaceId, token, privateWorkspace: privateMode });
  const accounts = useApiResource<unknown[]>('/accounts', { headers, token, enabled, refreshOnWorkspaceWrite: true });

  const [tick, setTick] = useState(0);
  const [paused, setPaused] = useState(false);
  const [prepared, setPrepared] = useState<Prepared | null>(null);
  const lastForceTag = useRef('');

  useEffect(() => {
    const timer = setInterval(() => setTick((n) => n + 1), WIDGET_TICK_MS);
    const stopReset = onSessionReset(() => {
      setPaused(true);
      setPrepared(null);
    });
    const unlocked = () => {
      setPaused(false);
      setTick((n) => n + 1);
    };
    window.addEventListener(NATIVE_VAULT_UNLOCKED_EVENT, unlocked);
    return () => {
      clearInterval(timer);
      stopReset();
      window.removeEventListener(NATIVE_VAULT_UNLOCKED_EVENT, unlocked);
    };
  }, []);

  useEffect(() => {
    if (!workspaceId) return undefined;
    return subscribeApiWorkspaceWrites({ headers }, (detail) => {
      if (detail.source === 'history-result') setTick((n) => n + 1);
    }, ['history']);
  }, [workspaceId, headers]);

  const loadedSummary = summary.data as WidgetSummary | null;
  useEffect(() => {
    setPrepared(null);
    if (!loadedSummary || !token || !workspaceId || accounts.loading || paused || !settled(loadedSummary)) return undefined;
    let live = true;
    void (async () => {
      if (privateMode && (!userId || !(await isNativeVaultUnlocked(userId)))) return;
      const read = <T,>(path: string) => apiCachedSettled<T>(path, { headers }, token, { force: true });
      const [plan, netWorth, properties, people, fresh, accountList] = await Promise.all([
        fireAccess ? read<FirePlanRecord & { persisted?: boolean }>('/fire-plan?eod=true') : Promise.resolve(null),
        fireAccess ? read<FirePlanReads['netWorth']>('/net-worth?eod=true') : Promise.resolve(null),
        fireAccess ? read<unknown[]>('/properties') : Promise.resolve([]),
        fireAccess ? read<FireHouseholdPerson[]>(`/workspaces/${encodeURIComponent(workspaceId)}/people`) : Promise.resolve([]),
        read<WidgetSummary>('/dashboard/summary?eod=true'),
        read<unknown[]>('/accounts'),
      ]);
      if (!live || !settled(fresh)) return;
      const revision = fresh.recalculation?.revision;
      const forceTag = `${tick}:${revision === undefined || revision === null ? '' : String(revision)}`;
      const currency = fresh.baseCurrency ?? 'PLN';
      const hide = privateMode || isAmountsHidden();
      let periods: PeriodResults | undefined;
      if (fresh.asOfDate) {
        const results = new Map(summaryPeriodResults(fresh, WIDGET_PERIODS.slice(1)).map((result) => [result.key, result]));
        const number = (value: unknown) => (value === null || value === undefined || value === '' ? null : Number(value));
        periods = buildWidgetPeriods(language, t('dashboard.tile.periodResults.name'), fresh.asOfDate, currency, hide, WIDGET_PERIODS.map((key) => ({
          key,
          label: t(`dashboard.period.${key}` as TranslationKey),
          value: key === 'today' ? number(fresh.dailyChangeBase) : results.get(key)?.value ?? null,
          percent: key === 'today' ? number(fresh.dailyChangePercent) : results.get(key)?.percent ?? null,
        })));
      }
      const base = { currency, periods, fireAccess, forceTag };
      if (!plan || plan.persisted !== true) {
        setPrepared({ trusted: null, definition: null, projected: false, ...base });
        return;
      }
      const server = privateMode ? null : await read<unknown>('/fire-plan/projection?detail=summary');
      if (!live) return;
      const reads: FirePlanReads = {
        summary: fresh as FirePlanReads['summary'],
        accounts: (Array.isArray(accountList) ? accountList : []) as FirePlanReads['accounts'],
        plan,
        properties: (Array.isArray(properties) ? properties : []) as FirePlanReads['properties'],
        netWorth,
      };
      const draft = fireDraftOf(plan, Array.isArray(people) ? people : [], t('fire.additionalInflow'));
      setPrepared({ ...dashboardFireProjection(reads, draft, server, { privateMode, shared: false }), projected: true, ...base });
    })().catch(() => undefined);
    return () => {
      live = false;
    };
    // The value format and amount privacy change the texts built here.
  }, [loadedSummary, accounts.data, accounts.loading, headers, token, workspaceId, userId, storageMode, privateMode, fireAccess, paused, tick, language, amountsHidden, formatVersion, t]);

  const generation = useFireSessionGeneration();
  const scope = fireSessionScope({ privateMode, workspaceId });
  const fire = useMemo(() => fireSession(scope), [scope, generation]);
  const jobs = useMemo(() => (prepared?.definition ? [prepared.definition] : []), [prepared]);
  const lane = useFireProjections(`widget:${workspaceId}:${privateMode ? 'private' : 'cloud'}`, jobs, privateMode, jobs.length > 0, fire);
  const laneBusy = jobs.length > 0 && (lane.pending || lane.error !== null);
  const computed: FireSnapshot | null = jobs.length > 0 && !laneBusy ? lane.snapshots[0] ?? null : null;

  useEffect(() => {
    if (!prepared || paused || laneBusy) return;
    const snapshot = prepared.trusted ?? computed;
    if (prepared.projected && !snapshot) return;
    if (snapshot?.readiness && snapshot.readiness.status !== 'READY') return;
    const hide = privateMode || isAmountsHidden();
    let input = null;
    if (snapshot) {
      const funding = fireFundingSummary(snapshot);
      input = {
        date: snapshot.result?.fireDate ?? null,
        capitalPercent: funding.capitalFundingPercent,
        capital: snapshot.input.currentValue ?? Number.NaN,
        target: funding.simpleCapitalTarget ?? Number.NaN,
        currency: prepared.currency,
      };
    }
    const built: WidgetSnapshot = buildWidgetSnapshot(language, workspaceName, widgetLabels(t), input, hide, (years, months) => inTimeText(language, years, months));
    if (!prepared.fireAccess) built.fire = null;
    if (prepared.periods) built.periods = hide ? withoutAmounts(prepared.periods) : prepared.periods;
    const force = prepared.forceTag !== lastForceTag.current;
    lastForceTag.current = prepared.forceTag;
    void publishWidgetSnapshot(built, force);
  }, [prepared, paused, laneBusy, computed, language, workspaceName, privateMode, amountsHidden, storageMode, tick, t]);

  return null;
}
