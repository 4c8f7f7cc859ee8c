// "/fire/scenarios": what-if scenarios of the saved plan. Each scenario's
// FIRE date is computed in the FIRE session worker and compared with the
// plan's; editors tune, add, duplicate, delete, reorder and group them, and
// the settings save themselves half a second after the last change.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import type { FireProjectionInput } from '../../fire/engine';
import type { FirePropertyLike } from '../../fire/engine/planInputs';
import { monthIndexOf } from '../../fire/engine/util';
import {
  addCustomScenario, deleteScenario, displayOrder, duplicateScenario, groupScenarios, listedScenarioIds, placeScenario, renameScenario,
  restoreDefaultScenarios, setMemberIncluded, wrapInComposite,
} from '../../fire/scenarioEdits';
import {
  compositeOptions, cutLabel, findCompositeScenario, findCustomScenario, FIRE_SCENARIO_CATALOGUE, isCatalogueScenario, newScenarioId, propertySaleEstimate,
  saleableProperties, scenarioInput, scenarioJob, scenarioOptions, type FireCatalogueScenarioId, type FireCompositeBlock, type FireScenarioJob,
  type FireScenarioContext, type FireScenarioOptions, type FireScenarioSettings, type FireScenarioType, type FireSaleProperty,
} from '../../fire/scenarios';
import type { FireSession, FireSnapshot } from '../../fire/session';
import type { TranslationKey } from '../../i18n/dictionary';
import { useI18n } from '../../i18n/I18nProvider';
import type { Language } from '../../platform/languages';
import { Button, Callout, Card, Field, PageHeading, SegmentedControl } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import { prefersReducedMotion } from '../../ui/dom';
import { showToast } from '../../ui/toast';
import { fixed, money, monthYear, wholeMoney, type ValueMode } from './format';
import { SpinInput } from './SpinInput';
import type { SpinField } from '../../fire/planConfig';
import { useScenarioResults, useScenarioSettings, type ScenarioState } from './useScenarioData';

export const SCENARIO_LABELS: Record<FireCatalogueScenarioId, TranslationKey> = {
  'higher-contributions': 'fire.scHigherContributions',
  'lower-contributions': 'fire.scLowerContributions',
  'higher-return': 'fire.scHigherReturn',
  'lower-return': 'fire.scLowerReturn',
  'lower-inflation': 'fire.scLowerInflation',
  'higher-inflation': 'fire.scHigherInflation',
  'extended-contributions': 'fire.scExtended',
  'shorter-contributions': 'fire.scShorter',
  'additional-contributions': 'fire.scAdditional',
  'contribution-pause': 'fire.scPause',
  'property-sale': 'fire.scSale',
};

const DESCRIPTIONS: Record<FireScenarioType, TranslationKey> = {
  'custom-income': 'fire.scIncomeText',
  'higher-contributions': 'fire.scHigherContributionsText',
  'lower-contributions': 'fire.scLowerContributionsText',
  'higher-return': 'fire.scHigherReturnText',
  'lower-return': 'fire.scLowerReturnText',
  'lower-inflation': 'fire.scLowerInflationText',
  'higher-inflation': 'fire.scHigherInflationText',
  'extended-contributions': 'fire.scExtendedText',
  'shorter-contributions': 'fire.scShorterText',
  'additional-contributions': 'fire.scAdditionalText',
  'contribution-pause': 'fire.scPauseText',
  'property-sale': 'fire.scSaleText',
};

const BLOCK_TEXTS: Record<FireCompositeBlock, TranslationKey> = {
  'no-members': 'fire.scNoMembers',
  'missing-member': 'fire.scNoMembers',
  'no-sale': 'fire.scSelectProperty',
  income: 'fire.scIncomeConflict',
  sale: 'fire.scSaleConflict',
};

const spin = (min: number, max: number, step: number, largeStep: number, precision: number): SpinField => ({ min, max, step, largeStep, precision });

const VALUE_SPINS: Partial<Record<FireScenarioType, { field: SpinField; unit: TranslationKey | null }>> = {
  'higher-contributions': { field: spin(0, 200, 1, 10, 0), unit: 'fire.scUnitPercent' },
  'lower-contributions': { field: spin(0, 100, 1, 10, 0), unit: 'fire.scUnitPercent' },
  'higher-return': { field: spin(0, 20, 0.1, 1, 1), unit: 'fire.scUnitPp' },
  'lower-return': { field: spin(0, 20, 0.1, 1, 1), unit: 'fire.scUnitPp' },
  'lower-inflation': { field: spin(0, 20, 0.1, 1, 1), unit: 'fire.scUnitPp' },
  'higher-inflation': { field: spin(0, 20, 0.1, 1, 1), unit: 'fire.scUnitPp' },
  'extended-contributions': { field: spin(0, 200, 1, 10, 0), unit: 'fire.scUnitLonger' },
  'shorter-contributions': { field: spin(0, 100, 1, 10, 0), unit: 'fire.scUnitSchedule' },
  'contribution-pause': { field: spin(1, 120, 1, 12, 0), unit: 'fire.scUnitMonths' },
  'custom-income': { field: spin(0, 1_000_000, 100, 1000, 0), unit: null },
};

const SETTING_OF: Partial<Record<FireCatalogueScenarioId, keyof FireScenarioSettings>> = {
  'higher-contributions': 'contributionIncreasePercent',
  'lower-contributions': 'contributionDecreasePercent',
  'higher-return': 'returnIncreasePoints',
  'lower-return': 'returnDecreasePoints',
  'lower-inflation': 'inflationDecreasePoints',
  'higher-inflation': 'inflationIncreasePoints',
  'extended-contributions': 'contributionExtensionPercent',
  'shorter-contributions': 'contributionDurationPercent',
  'contribution-pause': 'pauseDurationMonths',
};

/** Dragging near the list's visible edge scrolls within this many pixels of it, by at most `SCENARIO_SCROLL_STEP` a frame. */
export const SCENARIO_SCROLL_ZONE = 64;
export const SCENARIO_SCROLL_STEP = 18;
export const SCENARIO_MOVE_MS = 160;

/** The scroll for one frame: negative near the top of the list's visible part, positive near its bottom. */
export function edgeScrollDelta(list: HTMLElement, y: number): number {
  const box = list.getBoundingClientRect();
  const top = Math.max(box.top, 0);
  const bottom = Math.min(box.bottom, window.innerHeight);
  if (bottom <= top) return 0;
  const step = (distance: number) => Math.max(1, Math.round(SCENARIO_SCROLL_STEP * (SCENARIO_SCROLL_ZONE - Math.max(0, distance)) / SCENARIO_SCROLL_ZONE));
  if (y < top + SCENARIO_SCROLL_ZONE) return -step(y - top);
  if (y > bottom - SCENARIO_SCROLL_ZONE) return step(bottom - y);
  return 0;
}

/** The nearest ancestor that scrolls vertically, else the document. */
function scrollContainerOf(element: HTMLElement): Element {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (/(auto|scroll)/.test(style.overflowY) && node.scrollHeight > node.clientHeight) return node;
  }
  return document.scrollingElement ?? document.documentElement;
}

/** Where each row of the list sits now. */
function rowTops(list: HTMLElement | null): Map<string, number> {
  const tops = new Map<string, number>();
  for (const row of list?.querySelectorAll<HTMLElement>('[data-scenario-id]') ?? []) tops.set(row.dataset.scenarioId as string, row.getBoundingClientRect().top);
  return tops;
}

export interface FireScenariosProps {
  session: FireSession;
  snapshot: FireSnapshot;
  fireIndex: number | null;
  stored: unknown;
  loaded: boolean;
  properties: readonly FirePropertyLike[];
  includeRentalIncome: boolean;
  referenceMonth: string;
  canEdit: boolean;
  privateMode: boolean;
  workspaceId: string;
  token: string | null;
  currency: string;
  mode: ValueMode;
  onSaved: (stored: unknown) => void;
}

type Row = {
  id: string;
  label: string;
  type: FireScenarioType | 'composite';
  options: FireScenarioOptions | null;
  block: FireCompositeBlock | null;
  members: string[];
};

export function FireScenarios(props: FireScenariosProps) {
  const { t, language } = useI18n();
  const [params, setParams] = useSearchParams();
  const selected = params.get('scenario');
  const select = (id: string | null) => {
    const next = new URLSearchParams(params);
    if (id) next.set('scenario', id);
    else next.delete('scenario');
    setParams(next, { replace: true });
  };
  const { settings, change } = useScenarioSettings({
    session: props.session,
    workspaceId: props.workspaceId,
    token: props.token,
    stored: props.stored,
    loaded: props.loaded,
    canEdit: props.canEdit,
    referenceMonth: props.referenceMonth,
    defaultLabel: t('fire.scIncomeLabel'),
    onSaved: props.onSaved,
    onSaveFailed: () => showToast(t('fire.scSaveFailed'), 'error'),
  });
  const context = useMemo(() => ({ referenceMonth: props.referenceMonth, properties: props.properties as FireSaleProperty[] }), [props.referenceMonth, props.properties]);
  const [sort, setSort] = useState<'impact' | 'order'>('impact');
  const [dialog, setDialog] = useState<{ compositeId: string | null } | null>(null);
  const [confirm, setConfirm] = useState<string | null>(null);
  const [retry, setRetry] = useState(0);

  const labelOf = (id: string, s: FireScenarioSettings | null = settings): string => {
    if (!s) return id;
    if (isCatalogueScenario(id)) return s.scenarioLabels[id] ?? t(SCENARIO_LABELS[id]);
    return findCustomScenario(s, id)?.label ?? findCompositeScenario(s, id)?.label ?? id;
  };

  const rows: Row[] = useMemo(() => {
    if (!settings) return [];
    return listedScenarioIds(settings, context).map((id) => {
      const composite = findCompositeScenario(settings, id);
      if (composite) {
        const state = compositeOptions(composite, settings, context);
        return { id, label: composite.label, type: 'composite', options: state.options, block: state.block, members: composite.scenarioIds };
      }
      const custom = findCustomScenario(settings, id);
      const options = scenarioOptions(id, settings, context);
      const saleType = id === 'property-sale' || custom?.scenarioType === 'property-sale';
      const block: FireCompositeBlock | null = saleType && (options?.sales ?? []).length === 0 ? 'no-sale' : null;
      return { id, label: '', type: custom ? custom.scenarioType : (id as FireScenarioType), options, block, members: [] };
    });
  }, [settings, context]);

  const planInput = props.snapshot.input as FireProjectionInput;
  const jobs: FireScenarioJob[] = useMemo(() => {
    const list: FireScenarioJob[] = [];
    for (const row of rows) {
      if (!row.options || row.block) continue;
      const input = scenarioInput(planInput, row.options, { properties: props.properties, includeRentalIncome: props.includeRentalIncome });
      if (input) list.push(scenarioJob(row.id, input));
    }
    return list;
  }, [rows, planInput, props.properties, props.includeRentalIncome]);
  const states = useScenarioResults({ session: props.session, jobs, enabled: jobs.length > 0, privateMode: props.privateMode, workspaceId: props.workspaceId, retry });

  // Whether every scenario has its result (the FIRE page's entry progress waits for it).
  const settled = settings !== null && jobs.every((job) => {
    const state = states[job.scenarioId];
    return state?.inputHash === job.inputHash && (state.status === 'READY' || state.status === 'CACHED' || state.status === 'ERROR');
  });
  useEffect(() => props.session.write('scenariosSettled', settled), [props.session, settled]);

  const planFire = props.fireIndex;
  const stateOf = (id: string): ScenarioState | null => {
    const job = jobs.find((j) => j.scenarioId === id);
    if (!job) return null;
    const state = states[id];
    return state && state.inputHash === job.inputHash ? state : { status: 'QUEUED', inputHash: job.inputHash, result: null };
  };
  const diffOf = (id: string): number | null => {
    const state = stateOf(id);
    const index = state?.result?.fireMonthIndex;
    return state && (state.status === 'READY' || state.status === 'CACHED') && index !== null && index !== undefined && planFire !== null ? index - planFire : null;
  };
  const order = settings ? displayOrder(settings, context) : [];
  const maxAbs = Math.max(1, ...rows.map((r) => Math.abs(diffOf(r.id) ?? 0)));
  const mainRows = order.map((id) => rows.find((r) => r.id === id)).filter((r): r is Row => Boolean(r));
  const sorted = sort === 'order' ? mainRows : [...mainRows].sort((a, b) => {
    const da = diffOf(a.id);
    const db = diffOf(b.id);
    if (da === null && db === null) return 0;
    if (da === null) return 1;
    if (db === null) return -1;
    return db - da;
  });

  const statusLine = (row: Row): string => {
    const state = stateOf(row.id);
    if (!state) {
      if (row.type === 'composite') return t(row.block && row.block !== 'no-members' && row.block !== 'missing-member' ? BLOCK_TEXTS[row.block] : 'fire.scAddSubscenarios');
      return t('fire.scSelectProperty');
    }
    if (state.status === 'QUEUED' || state.status === 'CALCULATING') return t('fire.scWaiting');
    if (state.status === 'ERROR') return t('fire.scFailed');
    const diff = diffOf(row.id);
    if (diff === null) return t('fire.scNoComparable');
    if (diff === 0) return t('fire.scNoChange');
    const months = Math.abs(diff);
    if (planFire !== null && planFire > 0) {
      const pct = fixed(months / planFire * 100, language, 1);
      return t(diff < 0 ? 'fire.scEarlierShorter' : 'fire.scLaterLonger', { months, percent: pct });
    }
    return t(diff < 0 ? 'fire.scEarlier' : 'fire.scLater', { months });
  };

  // Dragging: pointer drag starts after 5 pixels; dropping on a row's middle groups, on its edges places before or after.
  const drag = useRef<{ id: string; x: number; y: number; active: boolean } | null>(null);
  const [dragging, setDragging] = useState<{ id: string; over: string | null; zone: 'before' | 'after' | 'group' | 'start' | 'end' | null } | null>(null);
  const dropAt = (x: number, y: number) => {
    const element = document.elementFromPoint(x, y)?.closest<HTMLElement>('[data-drop]') ?? null;
    if (!element) return { over: null, zone: null } as const;
    const id = element.dataset.drop as string;
    if (id === '__start' || id === '__end') return { over: id, zone: id === '__start' ? 'start' : 'end' } as const;
    const box = element.getBoundingClientRect();
    const share = (y - box.top) / Math.max(1, box.height);
    return { over: id, zone: share < 0.25 ? 'before' : share > 0.75 ? 'after' : 'group' } as const;
  };
  const listRef = useRef<HTMLOListElement | null>(null);
  const moved = useRef<Map<string, number> | null>(null);
  const onHandleDown = (event: ReactPointerEvent, id: string) => {
    if (!props.canEdit || event.button !== 0) return;
    drag.current = { id, x: event.clientX, y: event.clientY, active: false };
    const pointer = { x: event.clientX, y: event.clientY };
    let frame: number | null = null;
    // Near the list's visible edge the page scrolls, faster the closer the pointer is to it.
    const scroll = () => {
      frame = null;
      const d = drag.current;
      const list = listRef.current;
      if (!d?.active || !list) return;
      const delta = edgeScrollDelta(list, pointer.y);
      if (delta !== 0) {
        scrollContainerOf(list).scrollBy(0, delta);
        setDragging({ id: d.id, ...dropAt(pointer.x, pointer.y) });
      }
      frame = requestAnimationFrame(scroll);
    };
    const move = (e: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      pointer.x = e.clientX;
      pointer.y = e.clientY;
      if (!d.active && Math.hypot(e.clientX - d.x, e.clientY - d.y) < 5) return;
      d.active = true;
      setDragging({ id: d.id, ...dropAt(e.clientX, e.clientY) });
      if (frame === null) frame = requestAnimationFrame(scroll);
    };
    const end = (e: PointerEvent | KeyboardEvent) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('keydown', onKey);
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      const d = drag.current;
      drag.current = null;
      setDragging(null);
      if (!d?.active || !('clientX' in e)) return;
      const target = dropAt(e.clientX, e.clientY);
      if (!target.over || target.over === d.id) return;
      moved.current = rowTops(listRef.current);
      change((s) => {
        if (target.zone === 'start' || target.zone === 'end') return placeScenario(s, d.id, target.zone, context);
        if (target.zone === 'group') return groupScenarios(s, d.id, target.over as string, labelOf(target.over as string, s), context);
        return placeScenario(s, d.id, { id: target.over as string, after: target.zone === 'after' }, context);
      });
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      drag.current = null;
      end(e);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('keydown', onKey);
  };

  // A move by drag slides the rows from their old places to the new ones.
  useLayoutEffect(() => {
    const before = moved.current;
    if (!before) return;
    moved.current = null;
    if (prefersReducedMotion()) return;
    for (const [id, top] of rowTops(listRef.current)) {
      const old = before.get(id);
      const row = listRef.current?.querySelector<HTMLElement>(`[data-scenario-id="${CSS.escape(id)}"]`);
      if (old === undefined || old === top || !row || typeof row.animate !== 'function') continue;
      row.animate([{ transform: `translateY(${old - top}px)` }, { transform: 'none' }], { duration: SCENARIO_MOVE_MS, easing: 'ease-out' });
    }
  });

  if (!settings) {
    return <div className="fire-skeleton" aria-busy="true"><div className="fire-skeleton-block" /><span>{t('fire.loadingPlan')}</span></div>;
  }
  const hiddenCount = settings.hiddenDefaultScenarioIds.length;
  const planRow = planFire !== null ? props.snapshot.result.rows[planFire] : null;

  const env: EditorEnv = {
    props, settings, change, labelOf, context, select, planRow,
    openDialog: (compositeId) => setDialog({ compositeId }), askDelete: (id) => setConfirm(id),
  };

  const renderRow = (row: Row, member = false) => {
    const state = stateOf(row.id);
    const diff = diffOf(row.id);
    const width = diff === null ? 0 : Math.min(50, Math.abs(diff) / maxAbs * 50);
    const label = row.type === 'composite' ? row.label : labelOf(row.id);
    const isSelected = selected === row.id;
    const dropClass = dragging && dragging.over === row.id ? ` fire-drop-${dragging.zone}` : '';
    return (
      <li
        key={row.id}
        className={`fire-scenario-row${isSelected ? ' selected' : ''}${member ? ' member' : ''}${dragging?.id === row.id ? ' dragging' : ''}${dropClass}`}
        data-drop={row.id}
        data-testid="fire-scenario"
        data-scenario-id={row.id}
      >
        <div className="fire-scenario-main" role="button" tabIndex={0} onClick={() => select(isSelected ? null : row.id)} onKeyDown={(e) => (e.key === 'Enter' ? select(isSelected ? null : row.id) : undefined)}>
          {props.canEdit ? <span className="fire-drag-handle" aria-label={t('fire.scDrag')} onPointerDown={(e) => onHandleDown(e, row.id)} onClick={(e) => e.stopPropagation()}>⋮⋮</span> : null}
          <div className="fire-scenario-text">
            <strong data-testid="fire-scenario-label">{label}</strong>
            <small>{describeOptions(row.options, language, props.currency)}</small>
            <span className="fire-scenario-status" data-testid="fire-scenario-status">{statusLine(row)}</span>
          </div>
          <div className="fire-scenario-change">
            {!state ? '—' : state.status === 'ERROR' ? (
              <Button variant="link" onClick={(e) => { e.stopPropagation(); setRetry((r) => r + 1); }}>{t('fire.retry')}</Button>
            ) : state.status === 'QUEUED' || state.status === 'CALCULATING' ? t('fire.scCalculating')
              : diff === null ? t('fire.scNoDate') : diff === 0 ? t('fire.scNoChangeShort')
                : `${diff > 0 ? '+' : '−'}${Math.abs(diff)} ${t('fire.scMo')} · ${monthYear(state.result?.fireDate, language)}`}
          </div>
          <div className="fire-impact" aria-hidden="true" data-testid="fire-impact">
            <span className="fire-impact-axis" />
            {width > 0 ? <span className={`fire-impact-bar ${diff! < 0 ? 'earlier' : 'later'}`} style={{ left: `${diff! > 0 ? 50 : 50 - width}%`, width: `${width}%` }} /> : null}
          </div>
        </div>
        {row.type === 'composite' ? (
          <ul className="fire-scenario-members">
            {row.members.map((id) => {
              const memberRow = rows.find((r) => r.id === id);
              return memberRow ? renderRow(memberRow, true) : null;
            })}
          </ul>
        ) : null}
        {isSelected ? <ScenarioEditor env={env} row={row} state={state} /> : null}
      </li>
    );
  };

  return (
    <div className="fire-scenarios-view" data-testid="fire-scenarios-view">
      <PageHeading title={t('fire.scTitle')} subtitle={t('fire.scSubtitle')} actions={(
        <SegmentedControl ariaLabel={t('fire.scSort')} value={sort} onChange={setSort} options={[{ value: 'impact', label: t('fire.scByImpact') }, { value: 'order', label: t('fire.scCustomOrder') }]} />
      )} />
      <Card title={t('fire.scCardTitle')} subtitle={t('fire.scCardSubtitle')} actions={props.canEdit ? (
        <>
          {hiddenCount > 0 ? <Button variant="secondary" onClick={() => change(restoreDefaultScenarios)}>{t('fire.scRestore')}</Button> : null}
          <Button onClick={() => setDialog({ compositeId: null })}>{t('fire.scAdd')}</Button>
        </>
      ) : undefined}>
        <div className="fire-scenario-legend" aria-hidden="true">
          <span className="fire-scenario-legend-change">{t('fire.scChangeNewDate')}</span>
          <span className="fire-scenario-legend-impact"><span>{t('fire.scEarlierArrow')}</span><span>{t('fire.scLaterArrow')}</span></span>
        </div>
        <ol className="fire-scenario-list" ref={listRef}>
          {props.canEdit ? <li className={`fire-detach${dragging ? ' visible' : ''}${dragging?.zone === 'start' ? ' active' : ''}`} data-drop="__start" aria-hidden={!dragging}>{t('fire.scDetach')}</li> : null}
          {sorted.map((row) => renderRow(row))}
          {props.canEdit ? <li className={`fire-detach${dragging ? ' visible' : ''}${dragging?.zone === 'end' ? ' active' : ''}`} data-drop="__end" aria-hidden={!dragging}>{t('fire.scDetach')}</li> : null}
        </ol>
      </Card>
      {dialog ? (
        <NewScenarioDialog
          currency={props.currency}
          onClose={() => setDialog(null)}
          onCreate={(type, name, amount) => {
            let created = '';
            change((current) => {
              const added = addCustomScenario(current, {
                type, label: name, amount, compositeId: dialog.compositeId,
                defaultLabel: type === 'custom-income' ? t('fire.scIncomeLabel') : isCatalogueScenario(type) ? t(SCENARIO_LABELS[type]) : t('fire.scCustomLabel'),
              });
              created = added.scenarioId;
              return added.settings;
            });
            setDialog(null);
            if (!dialog.compositeId) select(created);
          }}
        />
      ) : null}
      {confirm ? (
        <Modal onClose={() => setConfirm(null)} closeOnBackdrop title={t('fire.scDeleteTitle')} footer={(
          <>
            <Button variant="secondary" data-autofocus onClick={() => setConfirm(null)}>{t('fire.scCancel')}</Button>
            <Button variant="danger" onClick={() => {
              change((current) => deleteScenario(current, confirm));
              if (selected === confirm) select(null);
              setConfirm(null);
            }}>{t('fire.scDelete')}</Button>
          </>
        )}>
          <p>{t('fire.scDeleteText', { name: confirm.startsWith('composite-') ? findCompositeScenario(settings, confirm)?.label ?? '' : labelOf(confirm) })}</p>
        </Modal>
      ) : null}
      {settings && Object.keys(states).length === 0 && jobs.length === 0 ? <Callout tone="info">{t('fire.scNothing')}</Callout> : null}
    </div>
  );
}

interface EditorEnv {
  props: FireScenariosProps;
  settings: FireScenarioSettings;
  change: (update: (settings: FireScenarioSettings) => FireScenarioSettings) => void;
  labelOf: (id: string, settings?: FireScenarioSettings | null) => string;
  context: FireScenarioContext;
  select: (id: string | null) => void;
  openDialog: (compositeId: string | null) => void;
  askDelete: (id: string) => void;
  planRow: { date: string } | null;
}

function ScenarioEditor({ env, row, state }: { env: EditorEnv; row: Row; state: ScenarioState | null }) {
  const { t, language } = useI18n();
  const { props, settings, change, labelOf, context, select, planRow } = env;
  const navigate = useNavigate();
  const setDialog = (value: { compositeId: string | null }) => env.openDialog(value.compositeId);
  const setConfirm = env.askDelete;
  const s = settings as FireScenarioSettings;
  const custom = findCustomScenario(s, row.id);
  const composite = findCompositeScenario(s, row.id);
  const [name, setName] = useState(row.type === 'composite' ? row.label : labelOf(row.id));
  const result = state?.result ?? null;
  const inMoney = (value: number | null | undefined, factor: number | null | undefined) =>
    value === null || value === undefined ? null : props.mode === 'TODAY_PURCHASING_POWER' && factor ? value / factor : value;
  const valueType: FireScenarioType | null = composite ? null : custom ? custom.scenarioType : (row.id as FireScenarioType);
  const value = custom ? (custom.scenarioType === 'custom-income' ? custom.requiredMonthlyIncome : custom.scenarioValue ?? 0)
    : isCatalogueScenario(row.id) && SETTING_OF[row.id] ? (s[SETTING_OF[row.id] as keyof FireScenarioSettings] as number) : 0;
  const setValue = (v: number) => change((current) => {
    if (custom) {
      return { ...current, customIncomeScenarios: current.customIncomeScenarios.map((c) => (c.id !== custom.id ? c
        : c.scenarioType === 'custom-income' ? { ...c, requiredMonthlyIncome: v } : { ...c, scenarioValue: v })) };
    }
    const key = SETTING_OF[row.id as FireCatalogueScenarioId];
    return key ? { ...current, [key]: v } : current;
  });
  const pauseStart = custom?.pauseStartMonth ?? s.pauseStartMonth;
  const periods = custom?.additionalContributions ?? s.additionalContributions;
  const sales = custom?.propertySales ?? s.propertySales;
  const setPeriods = (next: typeof periods) => change((current) => (custom
    ? { ...current, customIncomeScenarios: current.customIncomeScenarios.map((c) => (c.id === custom.id ? { ...c, additionalContributions: next } : c)) }
    : { ...current, additionalContributions: next }));
  const setSales = (next: typeof sales) => change((current) => (custom
    ? { ...current, customIncomeScenarios: current.customIncomeScenarios.map((c) => (c.id === custom.id ? { ...c, propertySales: next } : c)) }
    : { ...current, propertySales: next }));
  const saleable = saleableProperties(props.properties as FireSaleProperty[]);
  const addChange = () => {
    if (composite) setDialog({ compositeId: row.id });
    else {
      let compositeId = '';
      change((current) => {
        const wrapped = wrapInComposite(current, row.id, labelOf(row.id, current), context);
        compositeId = wrapped.compositeId;
        return wrapped.settings;
      });
      setDialog({ compositeId });
      select(compositeId);
    }
  };
  const commitName = () => {
    if (name.trim() && name !== (row.type === 'composite' ? row.label : labelOf(row.id))) change((current) => renameScenario(current, row.id, name));
  };
  return (
    <div className="fire-scenario-editor" data-testid="fire-scenario-editor">
      <div className="fire-scenario-editor-head">
        {props.canEdit ? (
          <Field hideLabel label={t('fire.scName')}>
            <input
              value={name}
              maxLength={80}
              onChange={(e) => setName(cutLabel(e.target.value))}
              onBlur={commitName}
              onKeyDown={(e) => {
                if (e.key === 'Enter') commitName();
                if (e.key === 'Escape') setName(row.type === 'composite' ? row.label : labelOf(row.id));
              }}
            />
          </Field>
        ) : <strong>{name}</strong>}
        <span className="fire-chip">{t('fire.scSelected')}</span>
        {(custom?.createdBy ?? composite?.createdBy) ? <span className="fire-chip">{t('fire.scByAi', { client: (custom?.createdBy ?? composite?.createdBy)!.client })}</span> : null}
        <Button variant="link" disabled={!result?.fireDate} onClick={() => navigate(`/fire/timeline?scenario=${encodeURIComponent(row.id)}`)}>{t('fire.scShowOnTimeline')}</Button>
        {props.canEdit ? (
          <>
            <Button variant="secondary" onClick={() => change((current) => duplicateScenario(current, row.id, (id) => labelOf(id, current), context).settings)}>{t('fire.scDuplicate')}</Button>
            <Button variant="danger" onClick={() => setConfirm(row.id)}>{t('fire.scDelete')}</Button>
          </>
        ) : null}
      </div>
      <p className="fire-note">{t(row.type === 'composite' ? (row.block ? 'fire.scCompositeBlocked' : 'fire.scCompositeText') : DESCRIPTIONS[row.type])}</p>
      {props.canEdit && valueType && VALUE_SPINS[valueType] ? (
        <SpinInput
          label={labelOf(row.id)}
          value={value}
          spin={custom?.scenarioType === 'additional-contributions' ? spin(0, 10_000_000, 100, 1000, 0) : VALUE_SPINS[valueType]!.field}
          language={language}
          unit={VALUE_SPINS[valueType]!.unit ? t(VALUE_SPINS[valueType]!.unit!) : `${props.currency} ${t('fire.scPerMonth')}`}
          onChange={setValue}
          testId="fire-scenario-value"
        />
      ) : null}
      {props.canEdit && valueType === 'contribution-pause' ? (
        <Field className="fire-month" label={t('fire.scPauseStart')}>
          <input defaultValue={pauseStart} placeholder="YYYY-MM" onBlur={(e) => {
            const month = e.target.value.trim();
            if (monthIndexOf(month) === null) return;
            change((current) => (custom
              ? { ...current, customIncomeScenarios: current.customIncomeScenarios.map((c) => (c.id === custom.id ? { ...c, pauseStartMonth: month } : c)) }
              : { ...current, pauseStartMonth: month }));
          }} />
        </Field>
      ) : null}
      {props.canEdit && valueType === 'additional-contributions' ? (
        <div className="fire-config-section">
          {periods.map((period, index) => (
            <div key={period.id} className="fire-config-row">
              <Field className="fire-month" label={t('fire.scStart')}>
                <input defaultValue={period.startMonth} placeholder="YYYY-MM" onBlur={(e) => {
                  const month = e.target.value.trim();
                  if (monthIndexOf(month) === null || month < props.referenceMonth) return;
                  setPeriods(periods.map((p, i) => (i === index ? { ...p, startMonth: month } : p)));
                }} />
              </Field>
              <SpinInput label={t('fire.scDuration')} value={period.durationMonths} spin={spin(1, 1200, 1, 12, 0)} language={language} unit={t('fire.scUnitMonths')} onChange={(v) => setPeriods(periods.map((p, i) => (i === index ? { ...p, durationMonths: v } : p)))} />
              <SpinInput label={t('fire.scAmount')} value={period.monthlyAmount} spin={spin(0, 10_000_000, 100, 1000, 0)} language={language} onChange={(v) => setPeriods(periods.map((p, i) => (i === index ? { ...p, monthlyAmount: v } : p)))} />
              {periods.length > 1 ? <Button variant="ghost" onClick={() => setPeriods(periods.filter((_, i) => i !== index))}>{t('fire.cfgRemove')}</Button> : null}
            </div>
          ))}
          <Button variant="secondary" onClick={() => setPeriods([...periods, { id: newScenarioId('contribution'), startMonth: props.referenceMonth, durationMonths: 12, monthlyAmount: 1000 }])}>{t('fire.scAddPeriod')}</Button>
        </div>
      ) : null}
      {props.canEdit && valueType === 'property-sale' ? (
        <div className="fire-config-section">
          {saleable.length === 0 ? <p className="fire-note">{t('fire.scSelectProperty')}</p> : null}
          {sales.map((sale, index) => {
            const property = saleable.find((p) => p.id === sale.propertyId);
            const months = Math.max(0, (monthIndexOf(sale.saleMonth) ?? 0) - (monthIndexOf(props.referenceMonth) ?? 0));
            const estimate = property ? propertySaleEstimate(property, months, props.referenceMonth) : null;
            return (
              <div key={sale.id} className="fire-config-row">
                <Field className="fire-month" label={t('fire.scProperty')}>
                  <select value={sale.propertyId} onChange={(e) => setSales(sales.map((x, i) => (i === index ? { ...x, propertyId: e.target.value } : x)))}>
                    <option value="">{t('fire.scProperty')}</option>
                    {saleable.map((p) => <option key={p.id} value={p.id}>{String((p as { name?: unknown }).name ?? p.id)}</option>)}
                  </select>
                </Field>
                <Field className="fire-month" label={t('fire.scSaleMonth')}>
                  <input defaultValue={sale.saleMonth} placeholder="YYYY-MM" onBlur={(e) => {
                    const month = e.target.value.trim();
                    if (monthIndexOf(month) !== null) setSales(sales.map((x, i) => (i === index ? { ...x, saleMonth: month } : x)));
                  }} />
                </Field>
                <SpinInput label={t('fire.scNetProceeds')} value={sale.netProceedsOverride ?? estimate?.netProceeds ?? 0} spin={spin(0, Number.MAX_SAFE_INTEGER, 1000, 10000, 0)} language={language}
                  onChange={(v) => setSales(sales.map((x, i) => (i === index ? { ...x, netProceedsOverride: v } : x)))} />
                <span className="fire-note">{sale.netProceedsOverride === null ? t('fire.scEstimate') : t('fire.scManual')}</span>
                <Button variant="ghost" onClick={() => setSales(sales.filter((_, i) => i !== index))}>{t('fire.cfgRemove')}</Button>
              </div>
            );
          })}
          {saleable.length > 0 ? (
            <Button variant="secondary" onClick={() => setSales([...sales, { id: newScenarioId('sale'), propertyId: saleable[0].id, saleMonth: props.referenceMonth, netProceedsOverride: null }])}>{t('fire.scAddSale')}</Button>
          ) : null}
        </div>
      ) : null}
      {composite ? (
        <div className="fire-scenario-members-editor">
          <h4>{t('fire.scChanges')}</h4>
          {composite.scenarioIds.map((id) => {
            const included = !(composite.disabledScenarioIds ?? []).includes(id);
            return (
              <div key={id} className="fire-config-row">
                <strong>{labelOf(id)}</strong>
                {props.canEdit ? (
                  <label className="fire-config-inline">
                    <input type="checkbox" checked={included} onChange={(e) => change((current) => setMemberIncluded(current, row.id, id, e.target.checked))} />
                    {t('fire.scInclude')}
                  </label>
                ) : null}
                {!included ? <span className="fire-note">{t('fire.scExcluded')}</span> : null}
                {props.canEdit ? <Button variant="ghost" onClick={() => change((current) => deleteScenario(current, id))}>{t('fire.cfgRemove')}</Button> : null}
              </div>
            );
          })}
        </div>
      ) : null}
      {props.canEdit ? <Button variant="secondary" onClick={addChange}>{t(composite ? 'fire.scAddSubscenario' : 'fire.scAddChange')}</Button> : null}
      <dl className="fire-scenario-compare">
        <div><dt>{t('fire.scPlanDate')}</dt><dd>{planRow ? monthYear(planRow.date, language) : '—'}</dd></div>
        <div><dt>{t('fire.scScenarioDate')}</dt><dd>{result?.fireDate ? monthYear(result.fireDate, language) : '—'}</dd></div>
        <div><dt>{t('fire.scContributions')}</dt><dd>{wholeMoney(inMoney(result?.fireContributions, result?.fireInflationFactor), props.currency, language)}</dd></div>
        <div><dt>{t('fire.scCapital')}</dt><dd>{wholeMoney(inMoney(result?.fireCapital, result?.fireInflationFactor), props.currency, language)}</dd></div>
      </dl>
      <h4>{t('fire.scSources')}</h4>
      {result?.withdrawalSnapshot ? (
        <ul className="fire-scenario-sources">
          {result.withdrawalSnapshot.allocations.map((a) => (
            <li key={a.accountId}>{a.accountName ?? a.accountId}: {money(inMoney(a.netAmount ?? 0, result.withdrawalSnapshot!.inflationFactor), props.currency, language)}</li>
          ))}
        </ul>
      ) : <p className="fire-note">{t('fire.scSourcesLater')}</p>}
    </div>
  );
}


function NewScenarioDialog({ currency, onClose, onCreate }: { currency: string; onClose: () => void; onCreate: (type: FireScenarioType, name: string, amount?: number) => void }) {
  const { t, language } = useI18n();
  const [type, setType] = useState<FireScenarioType>('custom-income');
  const [name, setName] = useState('');
  const [amount, setAmount] = useState(0);
  return (
    <Modal onClose={onClose} closeOnBackdrop title={t('fire.scNewTitle')} footer={(
      <>
        <Button variant="secondary" onClick={onClose}>{t('fire.scCancel')}</Button>
        <Button onClick={() => onCreate(type, name, type === 'custom-income' ? amount : undefined)} disabled={type === 'custom-income' && !(Number.isFinite(amount) && amount >= 0)}>{t('fire.scCreate')}</Button>
      </>
    )}>
      <div className="fire-config-section">
        <Field className="fire-month" label={t('fire.scType')}>
          <select value={type} onChange={(e) => setType(e.target.value as FireScenarioType)} data-testid="fire-scenario-type">
            <option value="custom-income">{t('fire.scIncomeLabel')}</option>
            {FIRE_SCENARIO_CATALOGUE.map((id) => <option key={id} value={id}>{t(SCENARIO_LABELS[id])}</option>)}
          </select>
        </Field>
        <Field className="fire-month" label={t('fire.scName')}><input value={name} maxLength={80} onChange={(e) => setName(e.target.value)} data-testid="fire-scenario-name" /></Field>
        {type === 'custom-income' ? (
          <SpinInput label={t('fire.scWithdrawal')} value={amount} spin={VALUE_SPINS['custom-income']!.field} language={language} unit={`${currency} ${t('fire.scPerMonth')}`} onChange={setAmount} />
        ) : null}
      </div>
    </Modal>
  );
}

// ---------------------------------------------------------------- one-line descriptions

const WORDS: Record<Language, Record<string, string>> = {
  en: { contributions: 'Contributions', period: 'Contribution period', return: 'Return', inflation: 'Inflation', pause: 'Contribution pause', withdrawal: 'Monthly withdrawal', additional: 'Additional contributions', sale: 'Property sale', mo: 'mo.', pp: 'pp', from: 'from' },
  pl: { contributions: 'Wpłaty', period: 'Okres wpłat', return: 'Stopa zwrotu', inflation: 'Inflacja', pause: 'Przerwa we wpłatach', withdrawal: 'Miesięczna wypłata', additional: 'Dodatkowe wpłaty', sale: 'Sprzedaż nieruchomości', mo: 'mies.', pp: 'pp', from: 'od' },
  de: { contributions: 'Einzahlungen', period: 'Einzahlungszeitraum', return: 'Rendite', inflation: 'Inflation', pause: 'Einzahlungspause', withdrawal: 'Monatliche Entnahme', additional: 'Zusätzliche Einzahlungen', sale: 'Immobilienverkauf', mo: 'Mon.', pp: 'Pp.', from: 'ab' },
  fr: { contributions: 'Versements', period: 'Période de versements', return: 'Rendement', inflation: 'Inflation', pause: 'Pause des versements', withdrawal: 'Retrait mensuel', additional: 'Versements supplémentaires', sale: 'Vente immobilière', mo: 'mois', pp: 'pt', from: 'dès' },
};

const signed = (value: number, language: Language, digits = 0) => `${value > 0 ? '+' : value < 0 ? '−' : ''}${fixed(Math.abs(value), language, digits)}`;

/** One line naming what the options change, in the interface language. */
export function describeOptions(options: FireScenarioOptions | null, language: Language, currency: string): string {
  if (!options) return '';
  const w = WORDS[language];
  const parts: string[] = [];
  if (options.contributionMultiplier !== undefined) parts.push(`${w.contributions} ${signed((options.contributionMultiplier - 1) * 100, language)}%`);
  if (options.contributionDurationMultiplier !== undefined) parts.push(`${w.period} ${signed((options.contributionDurationMultiplier - 1) * 100, language)}%`);
  if (options.returnDelta !== undefined) parts.push(`${w.return} ${signed(options.returnDelta, language, 1)} ${w.pp}`);
  if (options.inflationDelta !== undefined) parts.push(`${w.inflation} ${signed(options.inflationDelta, language, 1)} ${w.pp}`);
  const pauses = [...(options.contributionPause ? [options.contributionPause] : []), ...(options.contributionPauses ?? [])];
  for (const pause of pauses) parts.push(`${w.pause} ${pause.durationMonths} ${w.mo} ${w.from} +${pause.startMonthIndex} ${w.mo}`);
  if (options.requiredMonthlyIncome !== undefined) parts.push(`${w.withdrawal} ${money(options.requiredMonthlyIncome, currency, language)}`);
  if (options.additionalContributions?.length) {
    parts.push(`${w.additional} ${options.additionalContributions.map((a) => `${money(a.monthlyAmount, currency, language)} × ${a.durationMonths}`).join(' + ')}`);
  }
  if (options.sales?.length) parts.push(`${w.sale} ${options.sales.map((s) => money(s.netProceeds, currency, language)).join(' + ')}`);
  return parts.join(' · ');
}
