// "/allocation-plan/:tab?": the asset groups of the allocation plan with their
// targets per account plan, edited in place and saved automatically, and the
// shopping list that spends account cash towards the targets.

import { useCallback, useEffect, useId, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type ReactNode } from 'react';
import { Navigate, useLocation, useNavigate, useParams } from 'react-router';
import { api } from '../../api/client';
import { useApiResource } from '../../api/useApiResource';
import { useAuth } from '../../auth/AuthProvider';
import { FeatureRoute } from '../../app/guards';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { ContentLoadingSplash } from '../../app/shell/contentLoading';
import { usePublicView } from '../../workspaces/publicView';
import { GLOBAL_SCOPE_ID } from '../../allocation';
import {
  addGroup,
  barScale,
  deleteGroup,
  deleteScope,
  equalizeTargets,
  equalizePurchases,
  groupAction,
  groupInstruments,
  instrumentShares,
  isDraftValid,
  moveInstrument,
  renameGroup,
  reorderGroups,
  saveScope as saveScopeOf,
  setHistorical,
  setPurchasePercent,
  setTarget,
  shownAmount,
  stepTarget,
  targetsFromWeights,
  type DraftStructure,
  type Drop,
} from '../../allocation/editor';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout, Field, Kpi, PageHeading, SwitchRow } from '../../ui/basics';
import { useMediaQuery } from '../../ui/dom';
import { Modal } from '../../ui/Modal';
import { Tabs } from '../../ui/Tabs';
import { apiMessage } from '../accounts/shared';
import { useHistoryFormat } from '../history/format';
import { AutoSaver, type AutoSaveStatus } from './autoSave';
import { DeleteConfirm, ScopeDialog, SplitDialog } from './AllocationDialogs';
import { GROUP_COLOURS, draftOf, instrumentValues, outsideInstruments, scopeAnalysisOf, type AllocationPlan, type PlanInstrument } from './model';
import { ShoppingPanel } from './ShoppingPanel';
import './allocation.css';

type PlanTab = 'groups' | 'shopping';
const TABS: readonly PlanTab[] = ['groups', 'shopping'];

export function AllocationPlanRoute() {
  const { tab } = useParams();
  const { search, hash } = useLocation();
  const view = usePublicView();
  const workspace = useSelectedWorkspace();
  if (view) return <Navigate to="/dashboard" replace />;
  if (!TABS.includes(tab as PlanTab)) return <Navigate to={`/allocation-plan/groups${search}${hash}`} replace />;
  return (
    <FeatureRoute feature="ALLOCATION_PLAN">
      {workspace ? <AllocationPlanPage key={workspace.id} tab={tab as PlanTab} workspaceId={workspace.id} canEdit={workspace.role !== 'VIEWER'} /> : null}
    </FeatureRoute>
  );
}

const ERROR_STATUS: AutoSaveStatus = { saving: false, error: null, pending: false };

export function AllocationPlanPage({ tab, workspaceId, canEdit }: { tab: PlanTab; workspaceId: string; canEdit: boolean }) {
  const { t } = useI18n();
  const f = useHistoryFormat();
  const { session } = useAuth();
  const token = session?.accessToken ?? null;
  const headers = useMemo(() => ({ 'X-Workspace-Id': workspaceId }), [workspaceId]);
  const resource = useApiResource<AllocationPlan>('/allocation-plan', { headers, token });

  const [plan, setPlan] = useState<AllocationPlan | null>(null);
  const [draft, setDraftState] = useState<DraftStructure | null>(null);
  const [savedJson, setSavedJson] = useState<string | null>(null);
  const [status, setStatus] = useState<AutoSaveStatus>(ERROR_STATUS);
  const [scopeId, setScopeId] = useState(GLOBAL_SCOPE_ID);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const draftJson = useRef<string | null>(null);
  const saverRef = useRef<AutoSaver | null>(null);

  const setDraft = useCallback((next: DraftStructure) => {
    draftJson.current = JSON.stringify(next);
    setDraftState(next);
  }, []);

  if (saverRef.current === null) {
    saverRef.current = new AutoSaver(
      async (json) => {
        const answer = await api<AllocationPlan>('/allocation-plan/structure', { method: 'PUT', headers: { 'Content-Type': 'application/json', ...headers }, body: json }, token);
        const returned = draftOf(answer.structure);
        const returnedJson = JSON.stringify(returned);
        setPlan(answer);
        setSavedJson(returnedJson);
        // The returned structure replaces the draft only when nothing was typed since it was sent.
        if (draftJson.current === json) setDraft(returned);
        return returnedJson;
      },
      setStatus,
      null,
    );
  }
  const saver = saverRef.current;

  // A loaded plan becomes the page's data unless the editor holds work not yet saved.
  const consumed = useRef<unknown>(null);
  useEffect(() => {
    const data = resource.data;
    if (!data || consumed.current === data || saver.busy) return;
    consumed.current = data;
    const loaded = draftOf(data.structure);
    const json = JSON.stringify(loaded);
    setPlan(data);
    setSavedJson(json);
    setDraft(loaded);
    saver.markSaved(json);
  }, [resource.data, saver, setDraft, status]);

  const accountIds = useMemo(() => (plan?.options.accounts ?? []).map((account) => account.id), [plan]);
  const instrumentIds = useMemo(() => (plan?.options.instruments ?? []).map((instrument) => instrument.id), [plan]);
  const valid = draft ? isDraftValid(draft, accountIds, instrumentIds) : false;
  const currentJson = draft ? JSON.stringify(draft) : null;
  const dirty = currentJson !== null && currentJson !== savedJson;

  useEffect(() => {
    if (!draft || !canEdit || !valid) return;
    saver.submit(JSON.stringify(draft));
  }, [draft, canEdit, valid, saver]);

  // Leaving sends a waiting draft at once; closing the tab asks first while work is unsaved.
  useEffect(() => () => {
    saver.flush();
  }, [saver]);
  const guard = canEdit && (dirty || status.saving);
  useEffect(() => {
    if (!guard) return undefined;
    const beforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', beforeUnload);
    return () => window.removeEventListener('beforeunload', beforeUnload);
  }, [guard]);

  if (!plan || !draft) {
    if (resource.error) {
      return (
        <>
          <PageHeading title={t('allocationPlan.title')} subtitle={t('allocationPlan.subtitle')} />
          <Callout tone="danger">
            <p>{apiMessage(resource.error, t('allocationPlan.loadFailed'))}</p>
            <Button variant="secondary" onClick={() => resource.reload(true)}>{t('allocationPlan.tryAgain')}</Button>
          </Callout>
        </>
      );
    }
    return <ContentLoadingSplash />;
  }

  const scope = draft.scopes.find((entry) => entry.id === scopeId) ?? draft.scopes.find((entry) => entry.id === GLOBAL_SCOPE_ID) ?? draft.scopes[0];
  const update = (change: (current: DraftStructure) => DraftStructure) => setDraft(change(draft));

  const statusLine = !canEdit ? null : status.saving ? t('allocationPlan.saving') : !valid ? t('allocationPlan.notSaved') : dirty ? null : t('allocationPlan.saved');
  const saveErrorText = status.error ? apiMessage(status.error, t('allocationPlan.saveError')) : null;

  return (
    <div className="alloc-page">
      <PageHeading
        title={t('allocationPlan.title')}
        subtitle={t('allocationPlan.subtitle')}
        actions={
          <span className="alloc-status" role="status" data-testid="allocation-save-status">
            {resource.refreshing ? t('allocationPlan.refreshing') : statusLine}
          </span>
        }
      />
      {canEdit && !valid ? <Callout tone="warning">{t('allocationPlan.invalidDraft')}</Callout> : null}
      {canEdit && saveErrorText && dirty ? (
        <Callout tone="danger">
          <p>{t('allocationPlan.saveFailed')} {saveErrorText}</p>
          <Button variant="secondary" onClick={() => saver.retry()}>{t('allocationPlan.tryAgain')}</Button>
        </Callout>
      ) : null}
      <Tabs
        idPrefix="allocation-tabs"
        links
        ariaLabel={t('allocationPlan.title')}
        value={tab}
        items={[
          { value: 'groups', label: t('allocationPlan.tabGroups'), to: '/allocation-plan/groups' },
          { value: 'shopping', label: t('allocationPlan.tabShopping'), to: '/allocation-plan/shopping' },
        ]}
      />
      <ScopeBar draft={draft} plan={plan} scopeId={scope?.id ?? GLOBAL_SCOPE_ID} canEdit={canEdit} onSelect={setScopeId} update={update} />
      {tab === 'groups' && scope ? (
        <GroupsView
          draft={draft}
          plan={plan}
          scopeId={scope.id}
          canEdit={canEdit}
          expanded={expanded}
          setExpanded={setExpanded}
          update={update}
          format={f}
        />
      ) : null}
      {tab === 'shopping' && scope ? (
        <ShoppingPanel
          workspaceId={workspaceId}
          token={token}
          plan={plan}
          draft={draft}
          scopeId={scope.id}
          canEdit={canEdit}
          saving={status.saving}
          valid={valid}
          unsaved={dirty}
          saveErrorText={saveErrorText}
          update={update}
          onChooseInstruments={() => {
            setExpanded(new Set(draft.groups.map((group) => group.id)));
          }}
        />
      ) : null}
    </div>
  );
}

// ---------------------------------------------------------------- account plans

function ScopeBar({ draft, plan, scopeId, canEdit, onSelect, update }: {
  draft: DraftStructure; plan: AllocationPlan; scopeId: string; canEdit: boolean; onSelect: (id: string) => void; update: (change: (d: DraftStructure) => DraftStructure) => void;
}) {
  const { t } = useI18n();
  const [dialog, setDialog] = useState<'add' | 'edit' | 'delete' | null>(null);
  const scope = draft.scopes.find((entry) => entry.id === scopeId);
  return (
    <div className="alloc-scope-bar">
      <Field label={t('allocationPlan.accountPlan')}>
        <select value={scopeId} onChange={(event) => onSelect(event.target.value)}>
          {draft.scopes.map((entry) => (
            <option key={entry.id} value={entry.id}>{entry.id === GLOBAL_SCOPE_ID ? t('allocationPlan.wholePortfolio') : entry.name}</option>
          ))}
        </select>
      </Field>
      {canEdit ? (
        <>
          <Button variant="secondary" onClick={() => setDialog('add')}>{t('allocationPlan.addAccountPlan')}</Button>
          {scopeId !== GLOBAL_SCOPE_ID ? <Button variant="secondary" onClick={() => setDialog('edit')}>{t('allocationPlan.editAccountPlan')}</Button> : null}
          {scopeId !== GLOBAL_SCOPE_ID ? <Button variant="secondary" onClick={() => setDialog('delete')}>{t('allocationPlan.deleteAccountPlan')}</Button> : null}
        </>
      ) : null}
      {dialog === 'add' || dialog === 'edit' ? (
        <ScopeDialog
          accounts={plan.options.accounts}
          initial={dialog === 'edit' && scope ? scope : null}
          onClose={() => setDialog(null)}
          onSave={(entry) => {
            update((current) => saveScopeOf(current, entry, scopeId));
            onSelect(entry.id);
            setDialog(null);
          }}
        />
      ) : null}
      {dialog === 'delete' && scope ? (
        <DeleteConfirm
          title={t('allocationPlan.deleteAccountPlan')}
          text={t('allocationPlan.deleteAccountPlanText')}
          onClose={() => setDialog(null)}
          onConfirm={() => {
            update((current) => deleteScope(current, scope.id));
            onSelect(GLOBAL_SCOPE_ID);
            setDialog(null);
          }}
        />
      ) : null}
    </div>
  );
}

// ---------------------------------------------------------------- the plan view

type Format = ReturnType<typeof useHistoryFormat>;

/** Below this width a group is edited in a sheet rather than in its row. */
export const PHONE_QUERY = '(max-width: 720px)';

function instrumentLabel(instrument: PlanInstrument | undefined, id: string): string {
  return instrument ? `${instrument.ticker} · ${instrument.name} (${instrument.currency})` : id;
}

function GroupsView({ draft, plan, scopeId, canEdit, expanded, setExpanded, update, format: f }: {
  draft: DraftStructure; plan: AllocationPlan; scopeId: string; canEdit: boolean; expanded: ReadonlySet<string>;
  setExpanded: (next: ReadonlySet<string>) => void; update: (change: (d: DraftStructure) => DraftStructure) => void;
  format: Format;
}) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [newName, setNewName] = useState('');
  const [deleting, setDeleting] = useState<string | null>(null);
  const [splitting, setSplitting] = useState<string | null>(null);
  const [dragGroup, setDragGroup] = useState<number | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const phone = useMediaQuery(PHONE_QUERY);
  const refocus = useRef<string | null>(null);
  const listRef = useRef<HTMLOListElement>(null);
  useEffect(() => {
    // A group moved from the keyboard keeps the focus on its handle at its new place.
    const id = refocus.current;
    if (id === null) return;
    refocus.current = null;
    const rows = [...(listRef.current?.querySelectorAll<HTMLElement>('[data-group-id]') ?? [])];
    rows.find((row) => row.dataset.groupId === id)?.querySelector<HTMLButtonElement>('.alloc-group-handle')?.focus();
  });
  const scope = draft.scopes.find((entry) => entry.id === scopeId);
  const analysis = scopeAnalysisOf(draft, plan.holdings, scopeId);
  const values = instrumentValues(plan.holdings, scope?.accountIds ?? []);
  const byId = new Map(plan.options.instruments.map((instrument) => [instrument.id, instrument]));
  const currency = plan.baseCurrency;
  if (!scope || !analysis) return null;
  const targetText = (groupId: string) => scope.targets.find((target) => target.groupId === groupId)?.targetPercent ?? '0';
  const scale = barScale(analysis.groups.flatMap((group) => [group.currentPercent, group.targetPercent]));
  const targetSum = scope.targets.reduce((sum, target) => sum + (Number(String(target.targetPercent).replace(',', '.')) || 0), 0);
  const cash = analysis.cashValueBase;
  const outsideValue = Math.max(0, analysis.excludedValueBase - cash);
  const outside = outsideInstruments(draft, plan.options.instruments, values);

  const dropOn = (drop: Drop) => (event: DragEvent) => {
    event.preventDefault();
    const raw = event.dataTransfer.getData('application/x-allocation-instrument');
    if (!raw) return;
    const { instrumentId, fromGroupId } = JSON.parse(raw) as { instrumentId: string; fromGroupId: string | null };
    update((current) => moveInstrument(current, instrumentId, fromGroupId, drop));
  };
  const dragStart = (instrumentId: string, fromGroupId: string | null) => (event: DragEvent) => {
    event.dataTransfer.setData('application/x-allocation-instrument', JSON.stringify({ instrumentId, fromGroupId }));
    event.stopPropagation();
  };
  const moveGroup = (from: number, to: number) => {
    if (to < 0 || to >= draft.groups.length || from === to) return;
    update((current) => reorderGroups(current, from, to));
  };
  const onHandleKey = (index: number, groupId: string) => (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
    event.preventDefault();
    refocus.current = groupId;
    moveGroup(index, event.key === 'ArrowUp' ? index - 1 : index + 1);
  };
  // The sheet is a phone's editor: it goes away with the group or on a wider screen.
  const sheetIndex = canEdit && phone && editing !== null ? draft.groups.findIndex((group) => group.id === editing) : -1;
  const setTargetOf = (groupId: string, text: string) => update((current) => setTarget(current, scopeId, groupId, text));
  const targetInput = (groupId: string, name: string) => (
    <Field compact hideLabel label={t('allocationPlan.targetFor', { name })}>
      <input inputMode="decimal" value={targetText(groupId)} onChange={(event) => setTargetOf(groupId, event.target.value.replace(',', '.'))} />
    </Field>
  );
  // The instruments of a group with their purchase settings; `editable` adds the controls.
  const groupDetail = (index: number, editable: boolean) => {
    const draftGroup = draft.groups[index];
    const groupId = draftGroup.id;
    const members = groupInstruments(draft, groupId);
    const buying = new Map((draftGroup.purchases ?? []).map((purchase) => [purchase.instrumentId, purchase.percent]));
    const purchaseTotal = [...buying.values()].reduce((sum, percent) => sum + (Number(percent) || 0), 0);
    return (
      <div className="alloc-group-detail">
        <ul className="alloc-instruments">
          {members.map((instrumentId) => {
            const share = instrumentShares(draft, instrumentId).groups.get(groupId) ?? 0;
            const isSplit = !draftGroup.instrumentIds.includes(instrumentId);
            const instrument = byId.get(instrumentId);
            const buyingPercent = buying.get(instrumentId);
            return (
              <li
                key={instrumentId}
                draggable={editable}
                onDragStart={dragStart(instrumentId, groupId)}
                onDrop={(event) => { if (editable) { event.stopPropagation(); dropOn({ groupId: groupId, afterInstrumentId: instrumentId })(event); } }}
              >
                {editable ? <span className="alloc-handle" aria-hidden="true" title={t('allocationPlan.dragHandle', { name: instrument?.ticker ?? instrumentId })}>⠿</span> : null}
                <span>{instrumentLabel(instrument, instrumentId)}</span>
                {isSplit ? <span className="muted">{t('allocationPlan.ofInstrument', { percent: f.percent(share * 100) })}</span> : null}
                <span>{f.money(shownAmount((values.get(instrumentId) ?? 0) * share), currency)}</span>
                {editable ? (
                  <>
                    {moveSelect(instrumentId, groupId)}
                    <Button variant="secondary" onClick={() => setSplitting(instrumentId)}>{t('allocationPlan.splitButton')}</Button>
                    <SwitchRow
                      title={t('allocationPlan.historical')}
                      checked={buyingPercent === undefined}
                      onChange={(historical) => update((current) => setHistorical(current, groupId, instrumentId, historical))}
                    />
                    {buyingPercent !== undefined ? (
                      <Field compact className="alloc-budget-share" label={t('allocationPlan.groupBudget')}>
                        <input type="number" min={0.01} max={100} step={0.01} value={buyingPercent} onChange={(event) => update((current) => setPurchasePercent(current, groupId, instrumentId, event.target.value))} />
                      </Field>
                    ) : null}
                  </>
                ) : null}
              </li>
            );
          })}
        </ul>
        {buying.size > 0 ? (
          <p className="muted">
            {t('allocationPlan.purchaseSplit')}: {f.percent(purchaseTotal)}
            {editable && buying.size > 1 ? <> <Button variant="secondary" onClick={() => update((current) => equalizePurchases(current, groupId))}>{t('allocationPlan.splitBudgetEqually')}</Button></> : null}
          </p>
        ) : null}
      </div>
    );
  };
  const moveSelect = (instrumentId: string, fromGroupId: string | null) => (
    <Field compact hideLabel label={t('allocationPlan.moveTo')}>
      <select
        value={fromGroupId ?? ''}
        onChange={(event) => update((current) => moveInstrument(current, instrumentId, fromGroupId, event.target.value ? { groupId: event.target.value } : { outside: true }))}
      >
        {draft.groups.map((group) => <option key={group.id} value={group.id}>{group.name}</option>)}
        <option value="">{t('allocationPlan.outsidePlan')}</option>
      </select>
    </Field>
  );

  return (
    <section className="alloc-groups" aria-label={t('allocationPlan.tabGroups')}>
      <div className="alloc-kpis">
        <Kpi label={t('allocationPlan.inPlan')} value={f.money(shownAmount(analysis.totalValueBase), currency)} meta={t('allocationPlan.groupCount', { count: draft.groups.length })} />
        <Kpi
          label={t('allocationPlan.cashToInvest')}
          value={f.money(shownAmount(cash), currency)}
          meta={<a href="/allocation-plan/shopping" onClick={(event) => { event.preventDefault(); navigate('/allocation-plan/shopping'); }}>{t('allocationPlan.whatToBuy')}</a>}
        />
        <Kpi label={t('allocationPlan.outsidePlan')} value={f.money(shownAmount(outsideValue), currency)} meta={t('allocationPlan.outsideNote')} />
      </div>
      {canEdit ? (
        <div className="alloc-toolbar">
          <form
            onSubmit={(event) => {
              event.preventDefault();
              if (!newName.trim()) return;
              update((current) => addGroup(current, newName, crypto.randomUUID()));
              setNewName('');
            }}
          >
            <Field hideLabel label={t('allocationPlan.groupName')}>
              <input value={newName} maxLength={120} onChange={(event) => setNewName(event.target.value)} />
            </Field>
            <Button type="submit" disabled={!newName.trim()}>{t('allocationPlan.addGroup')}</Button>
          </form>
          {draft.groups.length > 0 ? <Button variant="secondary" onClick={() => update((current) => equalizeTargets(current, scopeId))}>{t('allocationPlan.equalize')}</Button> : null}
          {analysis.groups.some((group) => group.currentValueBase > 0) ? (
            <Button variant="secondary" onClick={() => update((current) => targetsFromWeights(current, scopeId, analysis.groups.map((group) => group.currentPercent)))}>{t('allocationPlan.useCurrent')}</Button>
          ) : null}
        </div>
      ) : null}
      <p className="muted alloc-legend">
        {t('allocationPlan.legendBar')} · {t('allocationPlan.legendScale', { scale })} · {t('allocationPlan.targetTotal')} {f.percent(targetSum)}
      </p>
      <ol className="alloc-group-list" ref={listRef}>
        {analysis.groups.map((group, index) => {
          const members = groupInstruments(draft, group.groupId);
          const action = groupAction(group.currentPercent, group.targetPercent);
          const open = expanded.has(group.groupId);
          const colour = GROUP_COLOURS[index % GROUP_COLOURS.length];
          const draftGroup = draft.groups[index];
          const editInRow = canEdit && !phone;
          return (
            <li
              key={group.groupId}
              className="alloc-group"
              data-group-id={group.groupId}
              draggable={canEdit}
              onDragStart={(event) => { if (canEdit) { setDragGroup(index); event.dataTransfer.setData('application/x-allocation-group', String(index)); } }}
              onDragOver={(event) => event.preventDefault()}
              onDrop={(event) => {
                if (event.dataTransfer.getData('application/x-allocation-group') !== '' && dragGroup !== null) {
                  event.preventDefault();
                  update((current) => reorderGroups(current, dragGroup, index));
                  setDragGroup(null);
                  return;
                }
                if (canEdit) dropOn({ groupId: group.groupId })(event);
              }}
            >
              <div className={canEdit ? 'alloc-group-row has-handle' : 'alloc-group-row'}>
                {canEdit ? (
                  <button
                    type="button"
                    className="alloc-group-handle"
                    aria-label={t('allocationPlan.groupHandle', { name: group.name, position: index + 1, total: draft.groups.length })}
                    onKeyDown={onHandleKey(index, group.groupId)}
                  >
                    ⠿
                  </button>
                ) : null}
                <span className="alloc-dot" style={{ background: colour }} aria-hidden="true" />
                <button
                  type="button"
                  className="alloc-expand"
                  aria-expanded={open}
                  aria-label={t('allocationPlan.expand', { name: group.name })}
                  onClick={() => {
                    const next = new Set(expanded);
                    if (open) next.delete(group.groupId);
                    else next.add(group.groupId);
                    setExpanded(next);
                  }}
                >
                  {open ? '▾' : '▸'}
                </button>
                {editInRow ? (
                  <Field compact hideLabel className="alloc-group-name" label={t('allocationPlan.groupName')}>
                    <input value={draftGroup.name} maxLength={120} onChange={(event) => update((current) => renameGroup(current, group.groupId, event.target.value))} />
                  </Field>
                ) : (
                  <strong className="alloc-group-name">{group.name}</strong>
                )}
                <span className="muted">{t('allocationPlan.instrumentCount', { count: members.length })}</span>
                <span className="alloc-target">
                  {editInRow ? targetInput(group.groupId, group.name) : f.percent(group.targetPercent)}
                </span>
                <span className="alloc-bar alloc-bar-scaled" aria-hidden="true">
                  <span className="alloc-band" style={{ left: `${(Math.max(0, group.targetPercent - 1) / scale) * 100}%`, width: `${(Math.min(scale, group.targetPercent + 1) - Math.max(0, group.targetPercent - 1)) / scale * 100}%` }} />
                  <span className="alloc-bar-fill" style={{ width: `${Math.min(100, (group.currentPercent / scale) * 100)}%`, background: colour }} />
                  <i className="alloc-bar-marker" style={{ left: `${Math.min(100, (group.targetPercent / scale) * 100)}%` }} />
                </span>
                <span className="alloc-current" data-testid="current">{f.percent(group.currentPercent)}</span>
                <span>{f.money(shownAmount(group.currentValueBase), currency)}</span>
                <span>{t('allocationPlan.percentPoints', { value: f.number(group.currentPercent - group.targetPercent, 2) })}</span>
                <span className={`alloc-action alloc-action-${action}`}>
                  {action === 'onTarget' ? t('allocationPlan.onTarget') : `${t(action === 'buy' ? 'allocationPlan.buy' : 'allocationPlan.overweight')} ${f.money(Math.abs(shownAmount(group.deviationValueBase)), currency)}`}
                </span>
                {editInRow ? <Button variant="secondary" onClick={() => setDeleting(group.groupId)}>{t('allocationPlan.delete')}</Button> : null}
                {canEdit && phone ? (
                  <Button variant="secondary" className="alloc-edit-group" onClick={() => setEditing(group.groupId)}>
                    {t('allocationPlan.editGroup', { name: group.name })}
                  </Button>
                ) : null}
              </div>
              {open ? groupDetail(index, !phone) : null}
            </li>
          );
        })}
      </ol>
      <p className="alloc-total-row">
        <strong>{t('allocationPlan.total')}</strong> {f.percent(targetSum)} · {f.percent(analysis.totalValueBase > 0 ? 100 : 0)} · {f.money(shownAmount(analysis.totalValueBase), currency)}
      </p>
      <section className="alloc-outside" aria-label={t('allocationPlan.outsidePlan')} onDragOver={(event) => event.preventDefault()} onDrop={canEdit ? dropOn({ outside: true }) : undefined}>
        <h3>{t('allocationPlan.outsidePlan')} · {f.money(shownAmount(outsideValue), currency)}</h3>
        <ul className="alloc-instruments">
          {outside.valued.map((entry) => (
            <li key={entry.id} draggable={canEdit} onDragStart={dragStart(entry.id, null)}>
              <span>{instrumentLabel(byId.get(entry.id), entry.id)}</span>
              {entry.share < 1 ? <span className="muted">{t('allocationPlan.ofInstrument', { percent: f.percent(entry.share * 100) })}</span> : null}
              <span>{f.money(shownAmount(entry.value), currency)}</span>
              {canEdit ? moveSelect(entry.id, null) : null}
              {canEdit ? <Button variant="secondary" onClick={() => setSplitting(entry.id)}>{t('allocationPlan.splitButton')}</Button> : null}
            </li>
          ))}
        </ul>
        {outside.zero.length > 0 ? (
          <>
            <h4>{t('allocationPlan.zeroValue')}</h4>
            <ul className="alloc-instruments">
              {outside.zero.map((id) => (
                <li key={id} draggable={canEdit} onDragStart={dragStart(id, null)}>
                  <span>{instrumentLabel(byId.get(id), id)}</span>
                  {canEdit ? moveSelect(id, null) : null}
                </li>
              ))}
            </ul>
          </>
        ) : null}
        <p className="muted">{t('allocationPlan.cashLabel')} {f.money(shownAmount(cash), currency)}</p>
      </section>
      {sheetIndex >= 0 ? (
        <GroupSheet
          name={draft.groups[sheetIndex].name}
          position={sheetIndex + 1}
          total={draft.groups.length}
          target={targetText(draft.groups[sheetIndex].id)}
          onRename={(name) => update((current) => renameGroup(current, draft.groups[sheetIndex].id, name))}
          onTarget={(text) => setTargetOf(draft.groups[sheetIndex].id, text)}
          onMove={(step) => moveGroup(sheetIndex, sheetIndex + step)}
          onDelete={() => {
            setDeleting(draft.groups[sheetIndex].id);
            setEditing(null);
          }}
          onClose={() => setEditing(null)}
        >
          {groupDetail(sheetIndex, true)}
        </GroupSheet>
      ) : null}
      {deleting ? (
        <DeleteConfirm
          title={t('allocationPlan.deleteGroupTitle', { name: draft.groups.find((group) => group.id === deleting)?.name ?? '' })}
          text={t('allocationPlan.deleteGroupText')}
          onClose={() => setDeleting(null)}
          onConfirm={() => {
            update((current) => deleteGroup(current, deleting));
            setDeleting(null);
          }}
        />
      ) : null}
      {splitting ? (
        <SplitDialog
          draft={draft}
          instrumentId={splitting}
          label={instrumentLabel(byId.get(splitting), splitting)}
          value={values.get(splitting) ?? 0}
          currency={currency}
          onClose={() => setSplitting(null)}
          onApply={(next) => {
            update(() => next);
            setSplitting(null);
          }}
        />
      ) : null}
    </section>
  );
}

/** A group's editor on a phone: a sheet over the list with the name, the target stepper, the position and the instruments. */
function GroupSheet({ name, position, total, target, onRename, onTarget, onMove, onDelete, onClose, children }: {
  name: string; position: number; total: number; target: string; onRename: (name: string) => void; onTarget: (text: string) => void;
  onMove: (step: 1 | -1) => void; onDelete: () => void; onClose: () => void; children: ReactNode;
}) {
  const { t } = useI18n();
  const targetId = useId();
  return (
    <Modal
      onClose={onClose}
      closeOnBackdrop
      className="alloc-sheet"
      backdropClassName="alloc-sheet-backdrop"
      title={name || t('allocationPlan.groupName')}
      footer={
        <>
          <Button variant="secondary" onClick={onDelete}>{t('allocationPlan.delete')}</Button>
          <Button onClick={onClose}>{t('allocationPlan.done')}</Button>
        </>
      }
    >
      <Field label={t('allocationPlan.groupName')}>
        <input value={name} maxLength={120} onChange={(event) => onRename(event.target.value)} />
      </Field>
      <Field label={t('allocationPlan.target')} htmlFor={targetId}>
        <span className="alloc-stepper">
          <button type="button" aria-label={t('allocationPlan.decreaseTarget', { name })} onClick={() => onTarget(stepTarget(target, -1))}>−</button>
          <input id={targetId} aria-label={t('allocationPlan.targetFor', { name })} inputMode="decimal" value={target} onChange={(event) => onTarget(event.target.value.replace(',', '.'))} />
          <button type="button" aria-label={t('allocationPlan.increaseTarget', { name })} onClick={() => onTarget(stepTarget(target, 1))}>+</button>
        </span>
      </Field>
      <div className="alloc-sheet-position">
        <span>{t('allocationPlan.position', { position, total })}</span>
        <Button variant="secondary" disabled={position <= 1} onClick={() => onMove(-1)}>{t('allocationPlan.moveUp')}</Button>
        <Button variant="secondary" disabled={position >= total} onClick={() => onMove(1)}>{t('allocationPlan.moveDown')}</Button>
      </div>
      {children}
    </Modal>
  );
}
