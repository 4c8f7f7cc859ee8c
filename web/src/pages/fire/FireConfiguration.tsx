// "/fire/configuration": the editor of the workspace's FIRE plan in five
// sections. It edits the page's draft (the projection follows live) and saves
// the whole plan with one request.

import { useMemo, useRef, useState, type DragEvent, type ReactNode } from 'react';
import { equalSurplusWeights } from '../../fire/engine';
import type { FireHouseholdPerson, WorkingFirePlan, WorkingRoutingEntry } from '../../fire/engine/planInputs';
import { monthIndexOf, monthText } from '../../fire/engine/util';
import { firePlanProblem, phaseMonths, SPIN_FIELDS, type FirePlanProblem } from '../../fire/planConfig';
import { contributionFlow, type FlowLimitKind } from '../../fire/contributionFlow';
import type { WithdrawalComparisonResult } from '../../fire/withdrawalComparison';
import type { FireProjectionInput } from '../../fire/engine';
import type { FireSession, FireSnapshot } from '../../fire/session';
import { useFireSessionValue } from '../../fire/session';
import type { TranslationKey } from '../../i18n/dictionary';
import { contributionYearsOf, withdrawalFactsOf, withdrawalSourceQuality } from '../../fire/withdrawalSourceQuality';
import { useI18n } from '../../i18n/I18nProvider';
import { pluralKey } from '../../i18n/plural';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { Button, Callout, Card, Field, PageHeading, SegmentedControl, SwitchRow } from '../../ui/basics';
import { useStickyActions } from '../../ui/stickyActions';
import { money, monthYear, percent } from './format';
import { SpinInput } from './SpinInput';
import { dateLocale } from '../../platform/languages';

export type FireSaveState = 'idle' | 'saving' | 'saved' | 'error';

export const CONFIG_SECTIONS = ['assumptions', 'income', 'schedule', 'accounts', 'withdrawals'] as const;
type Section = (typeof CONFIG_SECTIONS)[number];

const SECTION_TITLES: Record<Section, TranslationKey> = {
  assumptions: 'fire.cfgSectionAssumptions',
  income: 'fire.cfgSectionIncome',
  schedule: 'fire.cfgSectionSchedule',
  accounts: 'fire.cfgSectionAccounts',
  withdrawals: 'fire.cfgSectionWithdrawals',
};

export const PROBLEM_TEXTS: Record<FirePlanProblem, TranslationKey> = {
  phaseOrder: 'fire.cfgPhaseOrder',
  phaseOverlap: 'fire.cfgPhaseOverlap',
  phaseTooLong: 'fire.cfgPhaseTooLong',
  householdMissingPerson: 'fire.cfgHouseholdMissing',
  householdNoneSelected: 'fire.cfgHouseholdNone',
  householdNoPeople: 'fire.cfgHouseholdNoPeople',
  routingCurrency: 'fire.cfgRoutingCurrency',
  routingShares: 'fire.cfgRoutingShares',
  routingOwner: 'fire.cfgRoutingOwner',
};

export interface FireAccountLike {
  id?: unknown;
  name?: unknown;
  investmentAccountType?: unknown;
  ownerPersonId?: unknown;
  ownerName?: unknown;
  includeInFire?: unknown;
  kind?: unknown;
  archived?: unknown;
}

type Person = FireHouseholdPerson & { birthMonth?: string | null };

export interface FireConfigurationProps {
  session: FireSession;
  draft: WorkingFirePlan;
  setDraft: (update: (draft: WorkingFirePlan | null) => WorkingFirePlan | null) => void;
  savedDraft: WorkingFirePlan | null;
  dirty: boolean;
  problem: FirePlanProblem | null;
  people: readonly Person[];
  accounts: readonly FireAccountLike[];
  currency: string;
  saveState: FireSaveState;
  saveError: string | null;
  onSave: () => void;
  onBack: () => void;
  onPeopleSettings: () => void;
  /** The live projection of the draft, for the contribution flow and the withdrawal comparison. */
  snapshot?: FireSnapshot | null;
  /** The withdrawal comparison of the draft ('pending' while it runs; null when unavailable). */
  withdrawalComparison?: WithdrawalComparisonResult | 'pending' | null;
}

const num = (value: unknown, fallback = 0): number => {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : fallback;
};

const currentMonth = () => {
  const now = new Date();
  return monthText(now.getFullYear() * 12 + now.getMonth());
};

const WRAPPED = new Set(['IKE', 'IKZE', 'OIPE', 'PPK']);
const accountType = (account: FireAccountLike) => (typeof account.investmentAccountType === 'string' ? account.investmentAccountType : 'OTHER');
const isIncluded = (account: FireAccountLike) => account.includeInFire !== false && account.archived !== true && (account.kind === undefined || account.kind === 'INVESTMENT');

/** The check context of a draft in this workspace. */
export function planCheckContext(people: readonly { id: string }[], accounts: readonly FireAccountLike[], currency: string, checkHousehold: boolean) {
  const accountOwners: Record<string, string | null> = {};
  for (const account of accounts) if (typeof account.id === 'string') accountOwners[account.id] = typeof account.ownerPersonId === 'string' ? account.ownerPersonId : null;
  return { personIds: people.map((p) => p.id), checkHousehold, currency, accountOwners };
}

export { firePlanProblem };

/** Drag to reorder a list by its handles: the handle's and the item's properties for each position. */
function useDragReorder(move: (from: number, to: number) => void, label: string) {
  const from = useRef<number | null>(null);
  return (index: number) => ({
    handle: {
      draggable: true,
      className: 'fire-drag-handle',
      title: label,
      'aria-hidden': true,
      onDragStart: (event: DragEvent<HTMLElement>) => {
        from.current = index;
        event.dataTransfer.effectAllowed = 'move';
        event.dataTransfer.setData('text/plain', String(index));
      },
      onDragEnd: () => {
        from.current = null;
      },
    },
    item: {
      onDragOver: (event: DragEvent<HTMLElement>) => {
        if (from.current !== null) event.preventDefault();
      },
      onDrop: (event: DragEvent<HTMLElement>) => {
        event.preventDefault();
        const start = from.current;
        from.current = null;
        if (start !== null && start !== index) move(start, index);
      },
    },
  });
}

function newRoutingEntry(account: FireAccountLike): WorkingRoutingEntry {
  const type = accountType(account);
  const owner = typeof account.ownerPersonId === 'string' && account.ownerPersonId ? account.ownerPersonId
    : typeof account.ownerName === 'string' && account.ownerName.trim() ? account.ownerName.trim() : String(account.id);
  return {
    accountId: String(account.id), accountName: String(account.name ?? ''), accountType: type, ownerKey: owner, enabled: true,
    mode: type === 'PPK' ? 'PPK_PAYROLL' : type === 'IKE' || type === 'IKZE' || type === 'OIPE' ? 'STATUTORY_LIMIT' : 'FIXED_ANNUAL',
    annualAmountToday: 0, grossMonthlyIncomeToday: 0, incomePercent: 0, ppkAnnualStateSubsidyToday: 0, ikzeBusinessLimit: false,
    ppkEmployeePercent: 2, ppkEmployerPercent: 1.5,
  };
}

export function FireConfiguration(props: FireConfigurationProps) {
  const { t, language } = useI18n();
  const hidden = useAmountsHidden();
  const [section, setSection] = useFireSessionValue<Section>(props.session, 'configSection', 'assumptions');
  const { draft, currency } = props;
  const update = (patch: (d: WorkingFirePlan) => WorkingFirePlan) => props.setDraft((d) => (d ? patch(d) : d));
  const set = <K extends keyof WorkingFirePlan>(key: K, value: WorkingFirePlan[K]) => update((d) => ({ ...d, [key]: value }));
  const canSave = props.dirty && props.problem === null && props.saveState !== 'saving';
  const phaseTotal = draft.contributionPhases.reduce((sum, p) => sum + Math.max(0, phaseMonths(p) ?? 0), 0);
  const actions = useStickyActions<HTMLDivElement>();

  return (
    <div className="fire-config" data-testid="fire-configuration">
      <PageHeading title={t('fire.cfgTitle')} subtitle={t('fire.cfgSubtitle')} />
      <Card title={t('fire.cfgGlance')} className="fire-config-glance">
        <dl className="fire-assumption-list">
          <div><dt>{t('fire.expectedReturn')}</dt><dd>{percent(num(draft.expectedAnnualReturn), language)}</dd></div>
          <div><dt>{t('fire.inflation')}</dt><dd>{percent(num(draft.annualInflation), language)}</dd></div>
          <div><dt>{t('fire.withdrawalRate')}</dt><dd>{percent(num(draft.safeWithdrawalRate), language)}</dd></div>
          <div><dt>{t('fire.monthlySpending')}</dt><dd>{hidden ? '•••' : money(num(draft.desiredMonthlySpending), currency, language)}</dd></div>
          <div><dt>{t('fire.contributions')}</dt><dd>{t(pluralKey('fire.contributionPeriods', language, draft.contributionPhases.length), { value1: draft.contributionPhases.length })}</dd></div>
        </dl>
      </Card>
      <nav className="fire-view-tabs fire-config-tabs" role="tablist" aria-label={t('fire.cfgTitle')}>
        {CONFIG_SECTIONS.map((id) => (
          <button key={id} type="button" role="tab" aria-selected={section === id} className={section === id ? 'active' : undefined} onClick={() => setSection(id)}>
            {t(SECTION_TITLES[id])}
          </button>
        ))}
      </nav>
      <div className="fire-config-body">
        {section === 'assumptions' ? <Assumptions {...props} set={set} update={update} hidden={hidden} /> : null}
        {section === 'income' ? <FutureIncome {...props} update={update} set={set} hidden={hidden} /> : null}
        {section === 'schedule' ? <Schedule {...props} update={update} hidden={hidden} total={phaseTotal} /> : null}
        {section === 'accounts' ? <Accounts {...props} update={update} hidden={hidden} /> : null}
        {section === 'withdrawals' ? <Withdrawals {...props} update={update} hidden={hidden} /> : null}
      </div>
      {props.problem ? <Callout tone="danger" className="fire-config-problem"><span data-testid="fire-config-problem">{t(PROBLEM_TEXTS[props.problem])}</span></Callout> : null}
      {props.saveState === 'error' ? <Callout tone="danger"><span data-testid="fire-save-error">{props.saveError ?? t('fire.cfgSaveFailed')}</span></Callout> : null}
      <div ref={actions} className="fire-config-actions">
        <Button variant="secondary" onClick={props.onBack}>{t('fire.cfgBack')}</Button>
        <Button onClick={props.onSave} disabled={!canSave} data-testid="fire-save">
          {props.saveState === 'saving' ? t('fire.cfgSaving') : t('fire.cfgSave')}
        </Button>
      </div>
    </div>
  );
}

type SectionProps = FireConfigurationProps & {
  update: (patch: (d: WorkingFirePlan) => WorkingFirePlan) => void;
  set?: <K extends keyof WorkingFirePlan>(key: K, value: WorkingFirePlan[K]) => void;
  hidden: boolean;
};

function Fieldset({ title, children, note }: { title: string; children: ReactNode; note?: ReactNode }) {
  return (
    <fieldset className="fire-config-set">
      <legend>{title}</legend>
      {children}
      {note ? <p className="fire-note">{note}</p> : null}
    </fieldset>
  );
}

function MonthInput({ label, value, onChange, min, testId }: { label: string; value: string; onChange: (value: string) => void; min?: string; testId?: string }) {
  const [text, setText] = useState(value);
  const [focused, setFocused] = useState(false);
  const shown = focused ? text : value;
  return (
    <Field className="fire-month" label={label}>
      <input
        type="text"
        inputMode="numeric"
        placeholder="YYYY-MM"
        data-testid={testId}
        value={shown}
        onFocus={() => { setText(value); setFocused(true); }}
        onBlur={() => setFocused(false)}
        onChange={(event) => {
          setText(event.target.value);
          const month = event.target.value.trim();
          if (monthIndexOf(month) !== null && (!min || month >= min)) onChange(month);
          else if (month === '' && value !== '') onChange('');
        }}
      />
    </Field>
  );
}

function Assumptions({ draft, set, update, people, onPeopleSettings, hidden, savedDraft, currency }: SectionProps) {
  const { t, language: lang } = useI18n();
  const strategy = draft.withdrawalStrategySettings;
  const setStrategy = (patch: Partial<typeof strategy>) => update((d) => ({ ...d, withdrawalStrategySettings: { ...d.withdrawalStrategySettings, ...patch } }));
  const spending = num(draft.desiredMonthlySpending);
  const today = new Date().toISOString().slice(0, 10);
  const setSpending = (value: number) => update((d) => {
    const same = savedDraft && num(savedDraft.desiredMonthlySpending) === value;
    return { ...d, desiredMonthlySpending: value, desiredMonthlySpendingBaseDate: same ? savedDraft.desiredMonthlySpendingBaseDate : today };
  });
  const togglePerson = (id: string, on: boolean) => update((d) => {
    const ids = on ? [...d.householdPersonIds.filter((x) => x !== id), id] : d.householdPersonIds.filter((x) => x !== id);
    const ordered = people.map((p) => p.id).filter((x) => ids.includes(x));
    const members = ordered.map((personId) => d.retirementIncomeSettings.members.find((m) => m.personId === personId)
      ?? { personId, name: people.find((p) => p.id === personId)?.name ?? '', startMonth: '', initialMonthlyAmount: 0 });
    return { ...d, householdPersonIds: ordered, householdSize: Math.max(1, ordered.length), retirementIncomeSettings: { ...d.retirementIncomeSettings, members } };
  });
  const strategies = [
    ['FIXED_REAL', 'fire.cfgStrategyFixed', 'fire.cfgStrategyFixedText'],
    ['PERCENT_OF_PORTFOLIO', 'fire.cfgStrategyPercent', 'fire.cfgStrategyPercentText'],
    ['GUARDRAILS', 'fire.cfgStrategyGuardrails', 'fire.cfgStrategyGuardrailsText'],
    ['PENSION_BRIDGE', 'fire.cfgStrategyBridge', 'fire.cfgStrategyBridgeText'],
  ] as const;
  return (
    <div className="fire-config-section">
      <Fieldset title={t('fire.cfgSectionAssumptions')}>
        <div className="fire-config-grid">
          <SpinInput label={t('fire.cfgReturn')} value={num(draft.expectedAnnualReturn)} spin={SPIN_FIELDS.annualReturn} onChange={(v) => set!('expectedAnnualReturn', v)} language={lang} unit="%" testId="fire-cfg-return" />
          <SpinInput label={t('fire.cfgInflation')} value={num(draft.annualInflation)} spin={SPIN_FIELDS.annualInflation} onChange={(v) => set!('annualInflation', v)} language={lang} unit="%" />
          <SpinInput label={t('fire.cfgWithdrawalRate')} value={num(draft.safeWithdrawalRate, 4)} spin={SPIN_FIELDS.withdrawalRate} onChange={(v) => set!('safeWithdrawalRate', v)} language={lang} unit="%" />
        </div>
      </Fieldset>
      <Fieldset title={t('fire.cfgStrategy')} note={t('fire.cfgStrategyNote')}>
        <div className="fire-config-choices" role="radiogroup" aria-label={t('fire.cfgStrategy')}>
          {strategies.map(([value, label, text]) => (
            <label key={value} className="fire-config-choice">
              <input type="radio" name="fire-strategy" checked={strategy.strategy === value} onChange={() => setStrategy({ strategy: value })} />
              <span><strong>{t(label)}</strong><small>{t(text)}</small></span>
            </label>
          ))}
        </div>
        {strategy.strategy === 'GUARDRAILS' ? (
          <div className="fire-config-grid">
            <SpinInput label={t('fire.cfgGuardrailLower')} value={strategy.guardrailLowerRatePercent} spin={SPIN_FIELDS.guardrailThreshold} onChange={(v) => setStrategy({ guardrailLowerRatePercent: v })} language={lang} unit="%" />
            <SpinInput label={t('fire.cfgGuardrailUpper')} value={strategy.guardrailUpperRatePercent} spin={SPIN_FIELDS.guardrailThreshold} onChange={(v) => setStrategy({ guardrailUpperRatePercent: v })} language={lang} unit="%" />
            <SpinInput label={t('fire.cfgGuardrailStep')} value={strategy.guardrailAdjustmentPercent} spin={SPIN_FIELDS.guardrailAdjustment} onChange={(v) => setStrategy({ guardrailAdjustmentPercent: v })} language={lang} unit="%" />
          </div>
        ) : null}
      </Fieldset>
      <Fieldset title={t('fire.cfgGoal')} note={t('fire.cfgSpendingHint', { value1: draft.desiredMonthlySpendingBaseDate })}>
        <div className="fire-config-grid">
          <SpinInput label={t('fire.cfgSpending')} value={spending} spin={SPIN_FIELDS.monthlyAmount} onChange={setSpending} language={lang} unit={`${currency} ${t(strategy.monthlyTargetMode === 'GROSS' ? 'fire.cfgGrossUnit' : 'fire.cfgNetUnit')}`} masked={hidden} />
          <div className="fire-config-choices" role="radiogroup" aria-label={t('fire.cfgTargetMode')}>
            <span className="fire-config-label">{t('fire.cfgTargetMode')}</span>
            {(['NET', 'GROSS'] as const).map((mode) => (
              <label key={mode} className="fire-config-inline">
                <input type="radio" name="fire-target-mode" checked={strategy.monthlyTargetMode === mode} onChange={() => setStrategy({ monthlyTargetMode: mode })} />
                {t(mode === 'NET' ? 'fire.cfgNet' : 'fire.cfgGross')}
              </label>
            ))}
          </div>
          <MonthInput label={t('fire.cfgEndMonth')} value={draft.projectionEndMonth} min={currentMonth()} onChange={(v) => set!('projectionEndMonth', v)} />
          <div className="fire-config-choices" data-testid="fire-cfg-value-display">
            <span className="fire-config-label">{t('fire.valueDisplay')}</span>
            <SegmentedControl
              className="fire-value-display"
              ariaLabel={t('fire.valueDisplay')}
              value={draft.valueDisplayMode}
              onChange={(value) => update((d) => ({ ...d, valueDisplayMode: value }))}
              options={[
                { value: 'TODAY_PURCHASING_POWER', label: t('fire.todayMoney') },
                { value: 'FUTURE_NOMINAL_VALUE', label: t('fire.nominalMoney') },
              ]}
            />
          </div>
        </div>
      </Fieldset>
      <Fieldset title={t('fire.cfgPeople')}>
        {people.length === 0 ? (
          <p className="fire-note">{t('fire.cfgNoPeople')} <Button variant="link" onClick={onPeopleSettings}>{t('fire.cfgPeopleSettings')}</Button></p>
        ) : (
          <ul className="fire-config-people">
            {people.map((person) => (
              <li key={person.id}>
                <label className="fire-config-inline">
                  <input type="checkbox" checked={draft.householdPersonIds.includes(person.id)} onChange={(e) => togglePerson(person.id, e.target.checked)} />
                  <span>{person.name || person.displayName || person.id}</span>
                  <small>{person.birthMonth ? person.birthMonth : t('fire.cfgNoBirth')}</small>
                </label>
              </li>
            ))}
          </ul>
        )}
      </Fieldset>
    </div>
  );
}

function FutureIncome({ draft, update, hidden }: SectionProps) {
  const { t, language } = useI18n();
  const retirement = draft.retirementIncomeSettings;
  const sources = draft.additionalIncomeSettings.sources;
  const setSources = (next: typeof sources) => update((d) => ({ ...d, additionalIncomeSettings: { sources: next } }));
  return (
    <div className="fire-config-section">
      <Fieldset title={t('fire.cfgPensions')}>
        <SwitchRow title={t('fire.cfgPensionsSwitch')} checked={retirement.enabled} onChange={(on: boolean) => update((d) => ({ ...d, retirementIncomeSettings: { ...d.retirementIncomeSettings, enabled: on } }))} />
        {retirement.enabled ? retirement.members.map((member, index) => (
          <div key={member.personId ?? index} className="fire-config-row">
            <strong>{member.name}</strong>
            <MonthInput label={t('fire.cfgFromMonth')} value={member.startMonth} onChange={(v) => update((d) => ({ ...d, retirementIncomeSettings: { ...d.retirementIncomeSettings, members: d.retirementIncomeSettings.members.map((m, i) => (i === index ? { ...m, startMonth: v } : m)) } }))} />
            <SpinInput label={t('fire.cfgBenefit')} value={member.initialMonthlyAmount} spin={SPIN_FIELDS.monthlyAmount} language={language} masked={hidden}
              onChange={(v) => update((d) => ({ ...d, retirementIncomeSettings: { ...d.retirementIncomeSettings, members: d.retirementIncomeSettings.members.map((m, i) => (i === index ? { ...m, initialMonthlyAmount: v } : m)) } }))} />
          </div>
        )) : null}
      </Fieldset>
      <Fieldset title={t('fire.cfgAdditional')}>
        {sources.map((source, index) => {
          const patch = (p: Partial<typeof source>) => setSources(sources.map((s, i) => (i === index ? { ...s, ...p } : s)));
          return (
            <div key={source.id} className="fire-config-row">
              <Field className="fire-month" label={t('fire.cfgIncomeName')}><input value={source.name} maxLength={80} onChange={(e) => patch({ name: e.target.value.slice(0, 80) })} /></Field>
              <MonthInput label={t('fire.cfgFromMonth')} value={source.startMonth} onChange={(v) => patch({ startMonth: v })} />
              <MonthInput label={t('fire.cfgThrough')} value={source.endMonth} min={source.startMonth || undefined} onChange={(v) => patch({ endMonth: v })} />
              <SpinInput label={t('fire.cfgInflow')} value={source.monthlyAmount} spin={SPIN_FIELDS.monthlyAmount} language={language} masked={hidden} onChange={(v) => patch({ monthlyAmount: v })} />
              <Button variant="ghost" onClick={() => setSources(sources.filter((_, i) => i !== index))}>{t('fire.cfgRemove')}</Button>
            </div>
          );
        })}
        <Button variant="secondary" onClick={() => setSources([...sources, { id: `additional-income-${Date.now()}`, name: t('fire.additionalInflow'), startMonth: '', endMonth: '', monthlyAmount: 0 }])}>{t('fire.cfgAddIncome')}</Button>
      </Fieldset>
      <Fieldset title={t('fire.cfgPropertyIncome')}>
        <SwitchRow title={t('fire.cfgPropertyIncomeSwitch')} description={t('fire.cfgPropertyIncomeText')} checked={draft.includePropertyIncome} onChange={(on: boolean) => update((d) => ({ ...d, includePropertyIncome: on }))} />
      </Fieldset>
    </div>
  );
}

function Schedule({ draft, update, hidden, total, problem }: SectionProps & { total: number }) {
  const { t, language } = useI18n();
  const phases = draft.contributionPhases;
  const setPhases = (next: typeof phases) => update((d) => ({ ...d, contributionPhases: next }));
  const addPhase = () => {
    const ends = phases.map((p) => monthIndexOf(p.toMonth)).filter((m): m is number => m !== null);
    const start = ends.length > 0 ? Math.max(...ends) + 1 : monthIndexOf(currentMonth())!;
    const amount = phases.length > 0 ? num(phases[phases.length - 1].monthlyAmount) : 0;
    setPhases([...phases, { fromMonth: monthText(start), toMonth: monthText(start + 11), monthlyAmount: amount }]);
  };
  const scheduleProblem = problem && problem.startsWith('phase') ? problem : null;
  return (
    <div className="fire-config-section">
      <Fieldset title={t('fire.cfgSectionSchedule')}>
        {phases.map((phase, index) => {
          const patch = (p: Partial<typeof phase>) => setPhases(phases.map((x, i) => (i === index ? { ...x, ...p } : x)));
          return (
            <div key={index} className="fire-config-row" data-testid="fire-phase">
              <MonthInput label={t('fire.cfgFrom')} value={phase.fromMonth} onChange={(v) => patch({ fromMonth: v })} testId={`fire-phase-from-${index}`} />
              <MonthInput label={t('fire.cfgTo')} value={phase.toMonth} onChange={(v) => patch({ toMonth: v })} testId={`fire-phase-to-${index}`} />
              <SpinInput label={t('fire.cfgPerMonth')} value={num(phase.monthlyAmount)} spin={SPIN_FIELDS.monthlyAmount} language={language} masked={hidden} onChange={(v) => patch({ monthlyAmount: v })} />
              <Button variant="ghost" onClick={() => setPhases(phases.filter((_, i) => i !== index))}>{t('fire.cfgRemove')}</Button>
            </div>
          );
        })}
        <Button variant="secondary" onClick={addPhase}>{`+ ${t('fire.cfgAddPhase')}`}</Button>
        <p className="fire-note" data-testid="fire-schedule-footer">
          {scheduleProblem ? t(PROBLEM_TEXTS[scheduleProblem]) : t('fire.cfgScheduleTotal', { value1: (Math.round(total / 1.2) / 10).toLocaleString(language) })}
        </p>
      </Fieldset>
    </div>
  );
}

function Accounts({ draft, update, accounts, people, hidden, snapshot, currency }: SectionProps) {
  const { t, language } = useI18n();
  const routing = draft.contributionRoutingSettings;
  const setRouting = (patch: Partial<typeof routing>) => update((d) => ({ ...d, contributionRoutingSettings: { ...d.contributionRoutingSettings, ...patch } }));
  const included = accounts.filter(isIncluded);
  const standard = included.filter((a) => accountType(a) === 'STANDARD');
  const queued = new Set(routing.entries.map((e) => e.accountId));
  const addable = included.filter((a) => accountType(a) !== 'STANDARD' && !queued.has(String(a.id)));
  const selectedPeople = new Set(draft.householdPersonIds);
  const nameOf = (id: string) => people.find((p) => p.id === id)?.name ?? null;
  const toggle = (on: boolean) => {
    if (!on) return setRouting({ enabled: false });
    const entries = routing.entries.length > 0 ? routing.entries : included.filter((a) => WRAPPED.has(accountType(a))).map(newRoutingEntry);
    const standardAccountIds = routing.standardAccountIds.length > 0 ? routing.standardAccountIds : standard.map((a) => String(a.id));
    setRouting({ enabled: true, entries, standardAccountIds });
  };
  const patchEntry = (index: number, patch: Partial<WorkingRoutingEntry>) => setRouting({ entries: routing.entries.map((e, i) => (i === index ? { ...e, ...patch } : e)) });
  const move = (index: number, by: number) => {
    const next = [...routing.entries];
    const [entry] = next.splice(index, 1);
    next.splice(Math.max(0, Math.min(next.length, index + by)), 0, entry);
    setRouting({ entries: next });
  };
  const queueDrag = useDragReorder((from, to) => move(from, to - from), t('fire.cfgDrag'));
  const custom = routing.standardAccountAllocations.length > 0;
  const toggleStandard = (id: string, on: boolean) => {
    const ids = on ? [...routing.standardAccountIds, id] : routing.standardAccountIds.filter((x) => x !== id);
    setRouting({ standardAccountIds: ids, standardAccountAllocations: custom ? equalSurplusWeights(ids) : [] });
  };
  const limits = (draft.contributionRoutingContext.limitRules ?? []) as Array<{ accountType?: string; variant?: string; amount?: unknown; sourceUrl?: string; year?: number }>;
  const year = new Date().getFullYear();
  const currentLimits = limits.filter((rule) => !rule.year || rule.year === year);
  // What the accounts received this year so far, as the routing context counts it.
  const registered = (draft.contributionRoutingContext.yearToDateContributions ?? {}) as Record<string, unknown>;
  const limitName = (rule: { accountType?: string; variant?: string }) => `${rule.accountType ?? ''}${rule.variant === 'BUSINESS' ? ` ${t('fire.cfgBusiness')}` : ''}`;
  return (
    <div className="fire-config-section">
      <Fieldset title={t('fire.cfgRouting')}>
        <SwitchRow title={t('fire.cfgRoutingSwitch')} checked={routing.enabled} onChange={toggle} data-testid="fire-routing-switch" />
      </Fieldset>
      <Fieldset title={t('fire.cfgLimits')} note={t('fire.cfgLimitsNote')}>
        {currentLimits.length === 0 ? <p className="fire-note">{t('fire.cfgNoLimits')}</p> : (
          <ul className="fire-config-limits">
            {currentLimits.map((rule, i) => (
              <li key={i}>
                {rule.sourceUrl ? <a href={rule.sourceUrl} target="_blank" rel="noreferrer">{limitName(rule)}</a> : limitName(rule)}
                {' · '}{money(num(rule.amount), 'PLN', language)}
              </li>
            ))}
          </ul>
        )}
      </Fieldset>
      {routing.enabled ? (
        <>
          <Fieldset title={t('fire.cfgQueue')}>
            <ol className="fire-config-queue">
              {routing.entries.map((entry, index) => {
                const owner = nameOf(entry.ownerKey);
                const wrapped = entry.accountType === 'IKE' || entry.accountType === 'IKZE' || entry.accountType === 'OIPE';
                const modes = entry.accountType === 'PPK' ? [] : wrapped ? ['STATUTORY_LIMIT', 'FIXED_ANNUAL', 'PERCENT_OF_INCOME'] : ['FIXED_ANNUAL', 'PERCENT_OF_INCOME'];
                const drag = queueDrag(index);
                return (
                  <li key={entry.accountId} className="fire-config-queue-card" data-testid="fire-queue-entry" {...drag.item}>
                    <div className="fire-config-queue-head">
                      <span {...drag.handle}>⋮⋮</span>
                      <span className="fire-config-position">{index + 1}</span>
                      <strong>{entry.accountType} · {entry.accountName}</strong>
                      <span>{owner ?? t('fire.cfgNoOwner')}</span>
                      <Button variant="ghost" aria-label={t('fire.cfgMoveUp')} disabled={index === 0} onClick={() => move(index, -1)}>↑</Button>
                      <Button variant="ghost" aria-label={t('fire.cfgMoveDown')} disabled={index === routing.entries.length - 1} onClick={() => move(index, 1)}>↓</Button>
                      <Button variant="ghost" onClick={() => setRouting({ entries: routing.entries.filter((_, i) => i !== index) })}>{t('fire.cfgRemove')}</Button>
                    </div>
                    {owner && !selectedPeople.has(entry.ownerKey) ? <p className="fire-note">{t('fire.cfgOwnerOutside')}</p> : null}
                    <label className="fire-config-inline"><input type="checkbox" checked={entry.enabled} onChange={(e) => patchEntry(index, { enabled: e.target.checked })} />{t('fire.cfgUseInQueue')}</label>
                    {modes.length > 0 ? (
                      <Field className="fire-month" hideLabel label={t('fire.cfgFunding')}>
                        <select value={entry.mode} onChange={(e) => patchEntry(index, { mode: e.target.value })}>
                          {modes.map((mode) => <option key={mode} value={mode}>{t(mode === 'STATUTORY_LIMIT' ? 'fire.cfgModeLimit' : mode === 'FIXED_ANNUAL' ? 'fire.cfgModeFixed' : 'fire.cfgModePercent')}</option>)}
                        </select>
                      </Field>
                    ) : null}
                    <div className="fire-config-grid">
                      {entry.mode === 'FIXED_ANNUAL' ? <SpinInput label={t('fire.cfgAnnualAmount')} value={entry.annualAmountToday} spin={SPIN_FIELDS.routingAnnualAmount} language={language} masked={hidden} onChange={(v) => patchEntry(index, { annualAmountToday: v })} /> : null}
                      {entry.mode === 'PERCENT_OF_INCOME' ? (
                        <>
                          <SpinInput label={t('fire.cfgGrossIncome')} value={entry.grossMonthlyIncomeToday} spin={SPIN_FIELDS.routingIncome} language={language} masked={hidden} onChange={(v) => patchEntry(index, { grossMonthlyIncomeToday: v })} />
                          <SpinInput label={t('fire.cfgIncomePercent')} value={entry.incomePercent} spin={SPIN_FIELDS.routingIncomePercent} language={language} unit="%" onChange={(v) => patchEntry(index, { incomePercent: v })} />
                        </>
                      ) : null}
                      {entry.accountType === 'IKZE' && entry.mode === 'STATUTORY_LIMIT' ? (
                        <label className="fire-config-inline"><input type="checkbox" checked={entry.ikzeBusinessLimit} onChange={(e) => patchEntry(index, { ikzeBusinessLimit: e.target.checked })} />{t('fire.cfgIkzeBusiness')}</label>
                      ) : null}
                      {entry.mode === 'PPK_PAYROLL' ? (
                        <>
                          <SpinInput label={t('fire.cfgSalary')} value={entry.grossMonthlyIncomeToday} spin={SPIN_FIELDS.routingIncome} language={language} masked={hidden} onChange={(v) => patchEntry(index, { grossMonthlyIncomeToday: v })} />
                          <SpinInput label={t('fire.cfgPpkEmployee')} value={entry.ppkEmployeePercent} spin={SPIN_FIELDS.ppkPercent} language={language} unit="%" onChange={(v) => patchEntry(index, { ppkEmployeePercent: v })} />
                          <SpinInput label={t('fire.cfgPpkEmployer')} value={entry.ppkEmployerPercent} spin={SPIN_FIELDS.ppkPercent} language={language} unit="%" onChange={(v) => patchEntry(index, { ppkEmployerPercent: v })} testId="fire-ppk-employer" />
                          <SpinInput label={t('fire.cfgPpkSubsidy')} value={entry.ppkAnnualStateSubsidyToday} spin={SPIN_FIELDS.ppkStateSubsidy} language={language} masked={hidden} onChange={(v) => patchEntry(index, { ppkAnnualStateSubsidyToday: v })} />
                        </>
                      ) : null}
                    </div>
                    {wrapped ? (
                      <p className="fire-note" data-testid="fire-queue-registered">
                        {t('fire.cfgRegistered', { year })}: {money(num(registered[entry.accountId]), 'PLN', language)}
                      </p>
                    ) : null}
                    {wrapped ? <p className="fire-note">{t('fire.cfgSharedLimit')}</p> : null}
                    {entry.accountType === 'PPK' ? <p className="fire-note">{t('fire.cfgPpkNote')}</p> : null}
                  </li>
                );
              })}
            </ol>
            {addable.length > 0 ? (
              <Field className="fire-month" hideLabel label={t('fire.cfgAddToQueue')}>
                <select value="" onChange={(e) => {
                  const account = addable.find((a) => String(a.id) === e.target.value);
                  if (account) setRouting({ entries: [...routing.entries, newRoutingEntry(account)] });
                }}>
                  <option value="">{t('fire.cfgAddToQueue')}</option>
                  {addable.map((a) => <option key={String(a.id)} value={String(a.id)}>{accountType(a)} · {String(a.name ?? '')}</option>)}
                </select>
              </Field>
            ) : null}
          </Fieldset>
          <Fieldset title={t('fire.cfgSurplus')}>
            {standard.length === 0 ? <p className="fire-note">{t('fire.cfgNoStandard')}</p> : (
              <>
                {standard.map((account) => {
                  const id = String(account.id);
                  const selected = routing.standardAccountIds.includes(id);
                  const weight = routing.standardAccountAllocations.find((a) => a.accountId === id)?.weight ?? 0;
                  return (
                    <div key={id} className="fire-config-row">
                      <label className="fire-config-inline"><input type="checkbox" checked={selected} onChange={(e) => toggleStandard(id, e.target.checked)} />{String(account.name ?? id)}</label>
                      {custom && selected ? (
                        <SpinInput label={t('fire.cfgShare')} value={weight} spin={SPIN_FIELDS.surplusShare} language={language} unit="%" testId={`fire-share-${id}`}
                          onChange={(v) => setRouting({ standardAccountAllocations: routing.standardAccountAllocations.map((a) => (a.accountId === id ? { ...a, weight: v } : a)) })} />
                      ) : null}
                    </div>
                  );
                })}
                <div className="fire-config-choices" role="radiogroup" aria-label={t('fire.cfgSplit')}>
                  <label className="fire-config-inline"><input type="radio" name="fire-split" checked={!custom} onChange={() => setRouting({ standardAccountAllocations: [] })} />{t('fire.cfgEqually')}</label>
                  <label className="fire-config-inline">
                    <input type="radio" name="fire-split" checked={custom} disabled={routing.standardAccountIds.length < 2} onChange={() => setRouting({ standardAccountAllocations: equalSurplusWeights(routing.standardAccountIds) })} />
                    {t('fire.cfgCustomShares')}
                  </label>
                </div>
              </>
            )}
          </Fieldset>
        </>
      ) : null}
      <ContributionFlow snapshot={snapshot ?? null} accounts={accounts} currency={currency} hidden={hidden} />
    </div>
  );
}

const FLOW_KIND_TEXTS: Record<FlowLimitKind, TranslationKey> = {
  NO_LIMIT: 'fire.cfgFlowNoLimit',
  STATUTORY: 'fire.cfgFlowStatutory',
  PAYROLL_TARGET: 'fire.cfgFlowPayroll',
  CONFIGURED_TARGET: 'fire.cfgFlowTarget',
  SURPLUS: 'fire.cfgFlowSurplus',
};

const FLOW_QUALITY_TEXTS: Record<string, TranslationKey> = {
  PUBLISHED: 'fire.cfgFlowPublished',
  ESTIMATE: 'fire.cfgFlowEstimate',
  NOT_APPLICABLE: 'fire.cfgFlowNotApplicable',
};

function ContributionFlow({ snapshot, accounts, currency, hidden }: { snapshot: FireSnapshot | null; accounts: readonly FireAccountLike[]; currency: string; hidden: boolean }) {
  const { t, language } = useI18n();
  const years = useMemo(() => (snapshot ? contributionFlow(snapshot.input as FireProjectionInput, snapshot.result.rows) : null), [snapshot]);
  if (!snapshot) return null;
  const amount = (value: number | null) => (hidden ? '•••' : money(value, currency, language));
  const nameOf = (id: string) => String(accounts.find((a) => String(a.id) === id)?.name ?? id);
  return (
    <details className="fire-collapsible fire-config-flow" data-testid="fire-contribution-flow">
      <summary>{t('fire.cfgFlowTitle')}{years && years.length > 0 ? ` · ${t('fire.cfgFlowYears', { count: years.length })}` : ''}</summary>
      {years === null ? <p className="fire-note">{t('fire.cfgFlowEmpty')}</p> : years.map((year) => (
        <section key={year.year} className="fire-config-flow-year" data-testid="fire-flow-year">
          <h4>{year.year} · {t('fire.cfgFlowPlanned')}: {amount(year.planned)}{year.unassigned > 0.005 ? ` · ${t('fire.cfgFlowUnassigned')}: ${amount(year.unassigned)}` : ''}</h4>
          {year.unassigned > 0.005 && year.accounts.length === 0 ? <p className="fire-note">{t('fire.cfgFlowNoReceiver')} {amount(year.unassigned)}</p> : null}
          {year.accounts.length > 0 ? (
            <div className="fire-table-scroll">
              <table className="fire-timeline-table">
                <thead>
                  <tr>
                    <th scope="col">{t('fire.cfgFlowAccount')}</th>
                    <th scope="col">{t('fire.cfgFlowLimit')}</th>
                    <th scope="col">{t('fire.cfgFlowUsed')}</th>
                    <th scope="col">{t('fire.cfgFlowRemaining')}</th>
                    <th scope="col">{t('fire.cfgFlowBalance')}</th>
                    <th scope="col">{t('fire.cfgFlowQuality')}</th>
                  </tr>
                </thead>
                <tbody>
                  {year.accounts.map((a) => (
                    <tr key={a.accountId}>
                      <th scope="row">{a.accountType} · {nameOf(a.accountId)}</th>
                      <td>{a.limit === null ? t(FLOW_KIND_TEXTS[a.kind]) : `${amount(a.limit)} (${t(FLOW_KIND_TEXTS[a.kind])})`}</td>
                      <td>{amount(a.used)}</td>
                      <td>{a.remaining === null ? '—' : amount(a.remaining)}</td>
                      <td>{a.yearEndBalance === null ? '—' : amount(a.yearEndBalance)}</td>
                      <td>{t(FLOW_QUALITY_TEXTS[a.quality] ?? 'fire.cfgFlowNotApplicable')}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          ) : null}
        </section>
      ))}
    </details>
  );
}

function Withdrawals({ draft, update, hidden, withdrawalComparison, currency, people }: SectionProps) {
  const { t, language } = useI18n();
  const sources = draft.withdrawalSourceSettings;
  const set = (patch: Partial<typeof sources>) => update((d) => ({ ...d, withdrawalSourceSettings: { ...d.withdrawalSourceSettings, ...patch } }));
  const patchEntry = (index: number, patch: Partial<(typeof sources.entries)[number]>) => set({ entries: sources.entries.map((e, i) => (i === index ? { ...e, ...patch } : e)) });
  const ruleText = (type: string) => {
    if (type === 'IKE' || type === 'OIPE') return t('fire.cfgRuleIke');
    if (type === 'IKZE') return t('fire.cfgRuleIkze');
    if (type === 'PPK') return t(sources.ppkPreferredPayoutMode === 'INSTALLMENTS_120' ? 'fire.cfgPayoutInstalments' : 'fire.cfgPayoutLump');
    if (type === 'STANDARD') return t('fire.cfgRuleStandard');
    return t('fire.cfgRuleNone');
  };
  const move = (index: number, by: number) => {
    const next = [...sources.entries];
    const [entry] = next.splice(index, 1);
    next.splice(Math.max(0, Math.min(next.length, index + by)), 0, entry);
    set({ entries: next });
  };
  const sourceDrag = useDragReorder((from, to) => move(from, to - from), t('fire.cfgDrag'));
  return (
    <div className="fire-config-section">
      <Fieldset title={t('fire.cfgSourceMethod')}>
        <div className="fire-config-choices" role="radiogroup" aria-label={t('fire.cfgSourceMethod')}>
          <label className="fire-config-inline"><input type="radio" name="fire-source-mode" checked={sources.mode === 'TAX_OPTIMAL'} onChange={() => set({ mode: 'TAX_OPTIMAL' })} />{t('fire.cfgOptimal')}</label>
          <label className="fire-config-inline"><input type="radio" name="fire-source-mode" checked={sources.mode === 'MANUAL'} onChange={() => set({ mode: 'MANUAL' })} />{t('fire.cfgManual')}</label>
        </div>
        <SwitchRow title={t('fire.cfgEarly')} checked={sources.allowEarlyWithdrawals} onChange={(on: boolean) => set({ allowEarlyWithdrawals: on })} />
        <SpinInput label={t('fire.cfgIkzeRate')} value={sources.estimatedIkzeEarlyTaxRatePercent} spin={SPIN_FIELDS.ikzeEarlyTaxRate} language={language} unit="%" onChange={(v) => set({ estimatedIkzeEarlyTaxRatePercent: v })} />
        <Field className="fire-month" label={t('fire.cfgPpkPayout')}>
          <select value={sources.ppkPreferredPayoutMode} onChange={(e) => set({ ppkPreferredPayoutMode: e.target.value as typeof sources.ppkPreferredPayoutMode })}>
            <option value="LUMP_SUM_25_AND_INSTALLMENTS_120">{t('fire.cfgPayoutLump')}</option>
            <option value="INSTALLMENTS_120">{t('fire.cfgPayoutInstalments')}</option>
          </select>
        </Field>
      </Fieldset>
      <Fieldset title={`${t('fire.cfgSources')} (${t('fire.cfgAccountCount', { count: sources.entries.length })})`}>
        <ol className="fire-config-queue">
          {sources.entries.map((entry, index) => (
            <li key={entry.accountId} className="fire-config-queue-card" data-testid="fire-source-entry" {...(sources.mode === 'MANUAL' ? sourceDrag(index).item : {})}>
              <div className="fire-config-queue-head">
                {sources.mode === 'MANUAL' ? <span {...sourceDrag(index).handle}>⋮⋮</span> : null}
                <span className="fire-config-position">{index + 1}</span>
                <strong>{entry.accountType} · {entry.accountName}</strong>
                <span>{people.find((p) => p.id === entry.ownerPersonId)?.name ?? t('fire.cfgNoOwner')}</span>
                {sources.mode === 'MANUAL' ? (
                  <>
                    <Button variant="ghost" aria-label={t('fire.cfgMoveUp')} disabled={index === 0} onClick={() => move(index, -1)}>↑</Button>
                    <Button variant="ghost" aria-label={t('fire.cfgMoveDown')} disabled={index === sources.entries.length - 1} onClick={() => move(index, 1)}>↓</Button>
                  </>
                ) : null}
              </div>
              <p className="fire-note">{ruleText(entry.accountType)}</p>
              {(() => {
                const facts = withdrawalFactsOf(draft.withdrawalAccountContext, entry.accountId);
                const years = contributionYearsOf(facts);
                return (
                  <p className="fire-note" data-testid="fire-source-facts">
                    {t('fire.cfgSourceQuality', { value1: withdrawalSourceQuality(entry.accountType, facts, sources.allowEarlyWithdrawals) })}
                    {' · '}
                    {t('fire.cfgSourceYears', { value1: years.length > 0 ? years.join(', ') : '—' })}
                  </p>
                );
              })()}
              <label className="fire-config-inline"><input type="checkbox" checked={entry.enabled} onChange={(e) => patchEntry(index, { enabled: e.target.checked })} />{t('fire.cfgEnabled')}</label>
              {entry.accountType !== 'STANDARD' ? (
                <label className="fire-config-inline"><input type="checkbox" checked={entry.blockBeforePreferredAccess} onChange={(e) => patchEntry(index, { blockBeforePreferredAccess: e.target.checked })} />{t('fire.cfgBlockEarly')}</label>
              ) : null}
              <SpinInput label={t('fire.cfgLimitFrom', { value1: entry.accountName })} value={entry.monthlyLimit} spin={SPIN_FIELDS.monthlyAmount} language={language} masked={hidden} onChange={(v) => patchEntry(index, { monthlyLimit: v })} />
              <p className="fire-note">{t('fire.cfgNoLimitHint')}</p>
              <Field className="fire-month" label={t('fire.cfgLots')}>
                <select value={entry.lotDisposalMethod} onChange={(e) => patchEntry(index, { lotDisposalMethod: e.target.value as 'FIFO' | 'LOWEST_TAX' })}>
                  <option value="FIFO">{t('fire.cfgFifo')}</option>
                  <option value="LOWEST_TAX">{t('fire.cfgLowestTax')}</option>
                </select>
              </Field>
            </li>
          ))}
        </ol>
      </Fieldset>
      <WithdrawalImpact comparison={withdrawalComparison ?? null} currency={currency} hidden={hidden} />
    </div>
  );
}

function WithdrawalImpact({ comparison, currency, hidden }: { comparison: WithdrawalComparisonResult | 'pending' | null; currency: string; hidden: boolean }) {
  const { t, language } = useI18n();
  if (comparison === null) return null;
  const amount = (value: number) => (hidden ? '•••' : money(value, currency, language));
  const shift = (months: number | null) => (months === null ? t('fire.cfgWdNoComparable')
    : months > 0 ? t('fire.cfgWdLater', { value1: months })
      : months < 0 ? t('fire.cfgWdEarlier', { value1: -months }) : t('fire.cfgWdNoChange'));
  return (
    <Fieldset title={t('fire.cfgWdImpact')}>
      {comparison === 'pending' ? <p className="fire-note" aria-busy="true">{t('fire.cfgWdCalculating')}</p> : (
        <div data-testid="fire-withdrawal-impact">
          <dl className="fire-assumption-list">
            <div><dt>{t('fire.cfgWdFire')}</dt><dd data-testid="fire-wd-fire">{comparison.fireDate ? monthYear(comparison.fireDate, language) : t('fire.cfgWdNoComparable')}</dd></div>
            <div><dt>{t('fire.cfgWdRulesCost')}</dt><dd data-testid="fire-wd-rules">{shift(comparison.rulesCostMonths)}</dd></div>
            <div><dt>{t('fire.cfgWdOptimal')}</dt><dd data-testid="fire-wd-optimal">{comparison.taxOptimal ? t('fire.cfgWdTaxOptimized')
              : comparison.optimalDifferenceMonths === 0 ? t('fire.cfgWdSameAsOptimal') : shift(comparison.optimalDifferenceMonths)}</dd></div>
          </dl>
          {comparison.atFire ? (
            <>
              <p>{t('fire.cfgWdAtFire')}: {t('fire.cfgWdNet')} {amount(comparison.atFire.net)} · {t('fire.cfgWdTax')} {amount(comparison.atFire.tax)}</p>
              <ul className="fire-config-limits">
                {comparison.atFire.allocations.map((a) => (
                  <li key={a.accountId}>{a.accountType} · {a.accountName || a.accountId}: {t('fire.cfgWdNet')} {amount(a.net)} · {t('fire.cfgWdTax')} {amount(a.tax)}</li>
                ))}
              </ul>
            </>
          ) : null}
        </div>
      )}
    </Fieldset>
  );
}
