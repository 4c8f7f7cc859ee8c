// "/properties": investment properties with value, rent, occupancy, costs and
// linked loans, their monthly cash flow and estimates.

import { useMemo, useState } from 'react';
import { apiCached } from '../../api/readCache';
import type { Account } from '../accounts/model';
import { useWorkspaceRecord } from '../accounts/shared';
import { formatDate, formatNumber } from '../../money/formatters';
import { Badge, Button, Card, Field, Kpi, PageHeading, SwitchRow } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { Modal } from '../../ui/Modal';
import { showToast } from '../../ui/toast';
import {
  costMonthlyEquivalent,
  estimatedRent,
  estimatedValue,
  isRentedOut,
  propertySummary,
  rentalIncome,
  type CostFrequency,
  type Property,
  type PropertyCost,
} from '../../properties/wealth';
import { EditorDialog, FinancingRows, FrequencyField, RemoveDialog, WealthMenu, WealthPagePending, useSaving, useWealthLoad } from './parts';
import { apiMessage, todayUtc, useWealthScope, workspaceCall } from './shared';
import './wealth.css';

type Scope = ReturnType<typeof useWealthScope>;

interface PropertyType {
  id: string;
  name: string;
}

const USE_MODES = ['INVESTMENT', 'OWNER_OCCUPIED', 'MIXED', 'VACANT'] as const;
const COST_CATEGORIES = ['ADMINISTRATION', 'INSURANCE', 'TAX', 'MAINTENANCE', 'UTILITIES', 'OTHER'] as const;
const SUGGESTIONS = ['tax', 'insurance', 'admin', 'maintenance', 'utilities'] as const;
const ESTIMATE_YEARS = [5, 10, 20];

/**
 * Arrow keys on a stepper field: up or down by its step, by the larger step
 * with Shift, kept within its bounds and rounded to its decimals.
 */
export function stepValue(value: string, direction: 1 | -1, shift: boolean, rule: { step: number; shiftStep: number; min?: number; max?: number; decimals?: number }): string {
  const current = Number(value);
  let next = (Number.isFinite(current) ? current : 0) + direction * (shift ? rule.shiftStep : rule.step);
  if (rule.min !== undefined) next = Math.max(rule.min, next);
  if (rule.max !== undefined) next = Math.min(rule.max, next);
  return next.toFixed(rule.decimals ?? 0);
}

const STEPPERS = {
  ownership: { step: 1, shiftStep: 10, min: 1, max: 100 },
  value: { step: 10_000, shiftStep: 100_000, min: 1 },
  change: { step: 0.1, shiftStep: 1, min: -100, max: 100, decimals: 1 },
  rent: { step: 100, shiftStep: 1_000, min: 0 },
  occupancy: { step: 1, shiftStep: 2, min: 0, max: 12 },
} as const;

/** The key handler of a stepper field. */
const stepper = (rule: (typeof STEPPERS)[keyof typeof STEPPERS], value: string, apply: (next: string) => void) => (event: { key: string; shiftKey: boolean; preventDefault(): void }) => {
  if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
  event.preventDefault();
  apply(stepValue(value, event.key === 'ArrowUp' ? 1 : -1, event.shiftKey, rule));
};

const num = (value: unknown) => {
  const n = Number(value);
  return value === null || value === undefined || value === '' || !Number.isFinite(n) ? 0 : n;
};

export function InvestmentPropertiesPage() {
  const scope = useWealthScope();
  const { t, token, workspaceId, editor, money, percent, viewBaseCurrency } = scope;
  const { baseCurrency: ownBaseCurrency } = useWorkspaceRecord();
  const baseCurrency = viewBaseCurrency ?? ownBaseCurrency;
  const [properties, setProperties] = useState<Property[] | null>(null);
  const [types, setTypes] = useState<PropertyType[]>([]);
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [editing, setEditing] = useState<Property | 'new' | null>(null);
  const [details, setDetails] = useState<string | null>(null);
  const [removing, setRemoving] = useState<Property | null>(null);
  const [menu, setMenu] = useState<string | null>(null);
  const base = baseCurrency || 'PLN';
  const today = todayUtc();

  const { error, load } = useWealthLoad(
    scope,
    t('wealth.propertiesLoadFailed'),
    (options, token, force) =>
      Promise.all([
        apiCached<Property[]>('/properties', options, token, { force, maxAgeMs: 30_000 }),
        apiCached<PropertyType[]>('/properties/types', options, token, { force }).catch(() => []),
        apiCached<Account[]>('/accounts', options, token, { force }).catch(() => []),
      ]),
    ([list, typeList, accountList]) => {
      setProperties(Array.isArray(list) ? list : []);
      setTypes(Array.isArray(typeList) ? typeList : []);
      setAccounts(Array.isArray(accountList) ? accountList : []);
    },
  );
  const call = <T,>(method: string, path: string, body?: unknown) => workspaceCall<T>(workspaceId ?? '', method, path, body, token);

  const loans = useMemo(
    () =>
      accounts.flatMap((account) =>
        (account.balancePositions ?? [])
          .filter((p) => p.effect === 'LIABILITY' && p.loanProfile && (p.type === 'LOAN' || p.type === 'MORTGAGE'))
          .map((p) => ({ id: p.id, label: `${account.name} — ${p.name}` })),
      ),
    [accounts],
  );

  const swap = (index: number, step: number) => {
    if (!properties) return;
    const target = index + step;
    if (target < 0 || target >= properties.length) return;
    const previous = properties;
    const next = [...properties];
    [next[index], next[target]] = [next[target], next[index]];
    setProperties(next);
    setMenu(null);
    call<Property[]>('PUT', '/properties/order', { propertyIds: next.map((p) => p.id) }).then(
      (answer) => {
        if (Array.isArray(answer)) setProperties(answer);
        showToast(t('wealth.propertyOrderSaved'));
      },
      (e) => {
        setProperties(previous);
        showToast(apiMessage(e, t('wealth.propertyOrderFailed')), 'error');
      },
    );
  };

  const heading = (
    <PageHeading
      title={t('wealth.propertiesTitle')}
      subtitle={t('wealth.propertiesSubtitle')}
      actions={editor && properties ? <Button onClick={() => setEditing('new')}>{t('wealth.addProperty')}</Button> : null}
    />
  );
  if (!properties) return <WealthPagePending heading={heading} error={error} onRetry={() => load(true)} />;

  const summary = propertySummary(properties, today);
  const typeName = (p: Property) => {
    const type = types.find((x) => x.id === p.propertyTypeId);
    const name = type?.name ?? p.type ?? 'OTHER';
    return name === 'APARTMENT' || name === 'HOUSE' || name === 'OTHER' ? t(`wealth.type.${name}`) : name;
  };
  const shownDetails = properties.find((p) => p.id === details) ?? null;

  return (
    <div className="wealth-page">
      {heading}
      {properties.length === 0 ? (
        <Card title={t('wealth.emptyProperties')}>
          <p className="muted">{t('wealth.emptyPropertiesHint')}</p>
        </Card>
      ) : (
        <div className="wealth-kpis" data-testid="property-summary">
          <Kpi label={t('wealth.totalPropertyValue')} value={money(summary.totalValue, base)} meta={`${t('wealth.estimatedIn10')}: ${money(summary.value10, base)}`} />
          <Kpi label={t('wealth.equity')} value={money(summary.equity, base)} meta={`${t('wealth.loanBalances')}: ${money(summary.loans, base)}`} />
          <Kpi label={t('wealth.currentCashFlow')} value={money(summary.cashFlow, base)} meta={`${t('wealth.cashFlowNext12')}: ${money(summary.next12, base)}`} />
          <Kpi label={t('wealth.cashYield')} value={summary.cashYield === null ? t('wealth.notProvided') : percent(summary.cashYield, 2)} meta={t('wealth.cashYieldHint')} />
        </div>
      )}
      <div className="wealth-cards">
        {properties.map((p, index) => (
          <PropertyCard
            key={p.id}
            scope={scope}
            property={p}
            typeName={typeName(p)}
            base={base}
            menuOpen={menu === p.id}
            onMenu={() => setMenu(menu === p.id ? null : p.id)}
            onUp={index > 0 ? () => swap(index, -1) : null}
            onDown={index < properties.length - 1 ? () => swap(index, 1) : null}
            onEdit={() => setEditing(p)}
            onRemove={() => setRemoving(p)}
            onDetails={() => setDetails(p.id)}
          />
        ))}
      </div>
      {shownDetails ? <PropertyDetails scope={scope} property={shownDetails} base={base} onClose={() => setDetails(null)} /> : null}
      {editing ? (
        <PropertyEditor
          scope={scope}
          property={editing === 'new' ? null : editing}
          types={types}
          loans={loans}
          onClose={() => setEditing(null)}
          onSave={async (body) => {
            if (editing === 'new') await call('POST', '/properties', body);
            else await call('PATCH', `/properties/${editing.id}`, body);
            showToast(t(editing === 'new' ? 'wealth.propertyAdded' : 'wealth.propertyUpdated'));
            setEditing(null);
            load(true);
          }}
        />
      ) : null}
      <RemoveDialog
        target={removing}
        title={t('wealth.removePropertyTitle')}
        text={t('wealth.removePropertyText')}
        onCancel={() => setRemoving(null)}
        onConfirm={(target) =>
          call('DELETE', `/properties/${target.id}`).then(
            () => {
              showToast(t('wealth.propertyRemoved'));
              load(true);
            },
            (e) => showToast(apiMessage(e, t('wealth.propertySaveFailed')), 'error'),
          )
        }
      />
    </div>
  );
}

export default InvestmentPropertiesPage;

function useLabel(scope: Scope) {
  return (p: Property) =>
    p.useMode === 'MIXED' ? scope.t('wealth.use.MIXED', { value1: `${formatNumber(num(p.rentalSharePercent), scope.locale, { maximumFractionDigits: 2 })}%` }) : scope.t(`wealth.use.${p.useMode}`);
}

function PropertyCard({
  scope,
  property: p,
  typeName,
  base,
  menuOpen,
  onMenu,
  onUp,
  onDown,
  onEdit,
  onRemove,
  onDetails,
}: {
  scope: Scope;
  property: Property;
  typeName: string;
  base: string;
  menuOpen: boolean;
  onMenu: () => void;
  onUp: (() => void) | null;
  onDown: (() => void) | null;
  onEdit: () => void;
  onRemove: () => void;
  onDetails: () => void;
}) {
  const { t, locale, editor, money, percent } = scope;
  const useLabelOf = useLabel(scope);
  const value = p.currentValue === null ? null : num(p.currentValue);
  const rented = isRentedOut(p);
  const income = rentalIncome(p);
  const costs = num(p.currentMonthlyCosts);
  const debt = num(p.currentMonthlyDebtService);
  const yieldValue = value ? (num(p.next12NetIncome) / value) * 100 : null;
  return (
    <article className="wealth-card" data-testid="property-card" aria-label={p.name}>
      <div className="wealth-section-head">
        <strong>{p.name}</strong>
        {editor ? (
          <WealthMenu variant="ghost" open={menuOpen} onToggle={onMenu}>
            {onUp ? (
              <Button variant="ghost" role="menuitem" onClick={onUp}>
                {t('wealth.moveUp')}
              </Button>
            ) : null}
            {onDown ? (
              <Button variant="ghost" role="menuitem" onClick={onDown}>
                {t('wealth.moveDown')}
              </Button>
            ) : null}
            <Button variant="ghost" role="menuitem" onClick={onEdit}>
              {t('wealth.edit')}
            </Button>
            <Button variant="ghost" role="menuitem" onClick={onRemove}>
              {t('wealth.remove')}
            </Button>
          </WealthMenu>
        ) : null}
      </div>
      <div className="wealth-actions">
        <Badge>{typeName}</Badge>
        <Badge tone="info">{useLabelOf(p)}</Badge>
      </div>
      <dl>
        <dt>{t('wealth.currentValue')}</dt>
        <dd>
          {money(value, base)}
          <small className="muted"> {p.valuationDate ? formatDate(p.valuationDate, locale) : t('wealth.propertyAssetValue')}</small>
        </dd>
        <dt>{t('wealth.loanBalances')}</dt>
        <dd>
          {money(num(p.outstandingDebtBase), base)}
          {debt > 0 ? <small className="muted"> {t('wealth.installmentPerMonth', { amount: money(debt, base) })}</small> : null}
        </dd>
        <dt>{t('wealth.equity')}</dt>
        <dd>
          {money(p.equityBase === null || p.equityBase === undefined ? null : num(p.equityBase), base)}
          <small className="muted"> {p.includeEquityInFire ? t('wealth.plannedForFire') : t('wealth.onlyInNetWorth')}</small>
        </dd>
      </dl>
      {rented ? (
        <dl data-testid="cash-flow">
          <dt>
            {t('wealth.netRentalIncome')}
            <small className="muted" data-testid="rent-breakdown">
              {' '}
              {money(income.rent, base)} × {income.occupancyMonths}/12 × {percent(income.sharePercent, 0)}
            </small>
          </dt>
          <dd data-testid="net-rental-income">{money(num(p.currentMonthlyOperatingIncome) + costs, base)}</dd>
          <dt>{t('wealth.monthlyCostEquivalent')}</dt>
          <dd>{money(-costs, base)}</dd>
          <dt>{t('wealth.installment')}</dt>
          <dd>{money(-debt, base)}</dd>
          <dt>{t('wealth.takeHome')}</dt>
          <dd>
            <strong>{money(num(p.currentMonthlyCashFlow), base)}</strong>
          </dd>
          <dt>{t('wealth.cashYield')}</dt>
          <dd>{yieldValue === null ? t('wealth.notProvided') : percent(yieldValue, 2)}</dd>
        </dl>
      ) : (
        <dl>
          <dt>{t('wealth.monthlyCostEquivalent')}</dt>
          <dd>{money(-costs, base)}</dd>
          {debt > 0 ? (
            <>
              <dt>{t('wealth.installment')}</dt>
              <dd>{money(-debt, base)}</dd>
            </>
          ) : null}
          <dt />
          <dd>
            <small className="muted">{p.useMode === 'VACANT' ? t('wealth.use.VACANT') : t('wealth.ownerOccupiedNote')}</small>
          </dd>
        </dl>
      )}
      <Button variant="link" onClick={onDetails}>
        {t('wealth.viewDetails')}
      </Button>
    </article>
  );
}

function PropertyDetails({ scope, property: p, base, onClose }: { scope: Scope; property: Property; base: string; onClose: () => void }) {
  const { t, locale, money } = scope;
  return (
    <Modal title={p.name} onClose={onClose}>
      <h3>{t('wealth.estimates')}</h3>
      <table className="wealth-table">
        <tbody>
          {ESTIMATE_YEARS.map((years) => (
            <tr key={years}>
              <th>{t('wealth.inYears', { count: years })}</th>
              <td className="num">{money(estimatedValue(p, years), base)}</td>
              <td className="num">
                {t('wealth.monthlyRent')}: {money(estimatedRent(p, years), base)}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {(p.recurringCosts ?? []).length > 0 ? (
        <>
          <h3>{t('wealth.costs')}</h3>
          <ul>
            {(p.recurringCosts ?? []).map((cost, index) => (
              <li key={cost.id ?? index}>
                <strong>{cost.name}</strong> {money(num(cost.amount), base)} · {t(`wealth.costFrequency.${cost.frequency}`)} ·{' '}
                {cost.endDate ? t('wealth.until', { date: formatDate(cost.endDate, locale) }) : t('wealth.ongoing')}
                {cost.rentalMonthsOnly ? ` · ${t('wealth.rentedMonthsOnly')}` : ''} · {t('wealth.monthlyEquivalentOf', { amount: money(costMonthlyEquivalent(cost), base) })}
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {(p.financing ?? []).length > 0 ? (
        <>
          <h3>{t('wealth.financing')}</h3>
          <ul>
            {(p.financing ?? []).map((f) => (
              <li key={f.positionId}>
                <strong>{f.positionName}</strong> {f.accountName} · {f.allocationPercent}% · {money(num(f.outstandingBalanceBase), base)} ·{' '}
                {t('wealth.installmentPerMonth', { amount: money(num(f.monthlyPaymentBase), base) })}
              </li>
            ))}
          </ul>
        </>
      ) : null}
      <p className="muted">{t('wealth.yieldFormula')}</p>
    </Modal>
  );
}

interface CostForm {
  name: string;
  category: string;
  amount: string;
  frequency: CostFrequency;
  hasEnd: boolean;
  endDate: string;
  rentalMonthsOnly: boolean;
}

interface PropertyForm {
  name: string;
  ownerName: string;
  ownershipPercent: string;
  propertyTypeId: string;
  valueKnown: boolean;
  currentValue: string;
  valuationDate: string;
  annualValueChange: string;
  monthlyNetRent: string;
  annualRentChange: string;
  occupancyMonths: string;
  useMode: Property['useMode'];
  rentalSharePercent: string;
  includeEquityInFire: boolean;
  costs: CostForm[];
  financing: Array<{ positionId: string; allocationPercent: string }>;
}

function propertyForm(p: Property | null): PropertyForm {
  return {
    name: p?.name ?? '',
    ownerName: p?.ownerName ?? '',
    ownershipPercent: String(p?.ownershipPercent ?? '100'),
    propertyTypeId: p?.propertyTypeId ?? '',
    valueKnown: p ? p.currentValue !== null : true,
    currentValue: p ? (p.currentValue ?? '') : '300000',
    valuationDate: p?.valuationDate ?? todayUtc(),
    annualValueChange: String(p?.annualValueChange ?? '0'),
    monthlyNetRent: String(p?.monthlyNetRent ?? '0'),
    annualRentChange: String(p?.annualRentChange ?? '0'),
    occupancyMonths: String(p?.occupancyMonths ?? 12),
    useMode: p?.useMode ?? 'INVESTMENT',
    rentalSharePercent: String(p?.rentalSharePercent ?? '100'),
    includeEquityInFire: p?.includeEquityInFire === true,
    costs: (p?.recurringCosts ?? []).map((c: PropertyCost) => ({
      name: c.name,
      category: c.category,
      amount: String(c.amount),
      frequency: c.frequency,
      hasEnd: Boolean(c.endDate),
      endDate: c.endDate ?? '',
      rentalMonthsOnly: c.rentalMonthsOnly,
    })),
    financing: (p?.financing ?? []).map((f) => ({ positionId: f.positionId, allocationPercent: String(f.allocationPercent) })),
  };
}

/** The request body of the property form. */
export function propertyBody(form: PropertyForm): Record<string, unknown> {
  return {
    name: form.name.trim(),
    ownerName: form.ownerName.trim() === '' ? null : form.ownerName.trim(),
    ownershipPercent: form.ownershipPercent,
    propertyTypeId: form.propertyTypeId === '' ? null : form.propertyTypeId,
    currentValue: form.valueKnown ? form.currentValue : null,
    valuationDate: form.valueKnown ? form.valuationDate || null : null,
    annualValueChange: form.annualValueChange,
    monthlyNetRent: num(form.monthlyNetRent) > 0 ? form.monthlyNetRent : null,
    annualRentChange: form.annualRentChange,
    occupancyMonths: num(form.occupancyMonths),
    useMode: form.useMode,
    rentalSharePercent: form.useMode === 'MIXED' ? form.rentalSharePercent : '100',
    includeEquityInFire: form.includeEquityInFire,
    costs: form.costs.map((c) => ({
      name: c.name.trim(),
      category: c.category,
      amount: c.amount,
      frequency: c.frequency,
      endDate: c.hasEnd ? c.endDate : null,
      rentalMonthsOnly: c.rentalMonthsOnly,
    })),
    financing: form.financing,
  };
}

function PropertyEditor({
  scope,
  property,
  types,
  loans,
  onClose,
  onSave,
}: {
  scope: Scope;
  property: Property | null;
  types: PropertyType[];
  loans: Array<{ id: string; label: string }>;
  onClose: () => void;
  onSave: (body: Record<string, unknown>) => Promise<void>;
}) {
  const { t } = scope;
  const [form, setForm] = useState<PropertyForm>(() => propertyForm(property));
  const { busy, failure, run } = useSaving(t('wealth.propertySaveFailed'));
  const set = <K extends keyof PropertyForm>(key: K, value: PropertyForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const setCost = (index: number, change: Partial<CostForm>) => set('costs', form.costs.map((c, i) => (i === index ? { ...c, ...change } : c)));
  const valid =
    form.name.trim() !== '' &&
    (!form.valueKnown || num(form.currentValue) >= 1) &&
    form.costs.every((c) => c.name.trim() !== '' && c.amount.trim() !== '' && num(c.amount) >= 0 && (!c.hasEnd || c.endDate !== ''));
  const submit = () => run(() => onSave(propertyBody(form)), { closes: true });
  const typeLabel = (type: PropertyType) => (type.name === 'APARTMENT' || type.name === 'HOUSE' ? t(`wealth.type.${type.name}`) : type.name);
  return (
    <EditorDialog title={t(property ? 'wealth.editProperty' : 'wealth.addProperty')} busy={busy} valid={valid} failure={failure} onCancel={onClose} onSave={submit}>
      <div className="wealth-form-row">
        <Field label={t('wealth.name')}>
          <input value={form.name} maxLength={120} onChange={(e) => set('name', e.target.value)} />
        </Field>
        <Field label={t('wealth.owner')}>
          <input value={form.ownerName} maxLength={120} onChange={(e) => set('ownerName', e.target.value)} />
        </Field>
        <Field label={t('wealth.ownershipShare')}>
          <input type="number" min={1} max={100} step={1} value={form.ownershipPercent} onKeyDown={stepper(STEPPERS.ownership, form.ownershipPercent, (v) => set('ownershipPercent', v))} onChange={(e) => set('ownershipPercent', e.target.value)} />
        </Field>
        <Field label={t('wealth.propertyType')}>
          <select value={form.propertyTypeId} onChange={(e) => set('propertyTypeId', e.target.value)}>
            <option value="">{t('wealth.type.OTHER')}</option>
            {types.map((type) => (
              <option key={type.id} value={type.id}>
                {typeLabel(type)}
              </option>
            ))}
          </select>
        </Field>
      </div>
      <SwitchRow
        title={t('wealth.valueKnown')}
        stateLabels={{ on: t('wealth.valueKnown'), off: t('wealth.noValue') }}
        checked={form.valueKnown}
        onChange={(value: boolean) => set('valueKnown', value)}
      />
      {form.valueKnown ? (
        <div className="wealth-form-row">
          <Field label={t('wealth.currentValue')}>
            <input type="number" min={1} step={10000} value={form.currentValue} onKeyDown={stepper(STEPPERS.value, form.currentValue, (v) => set('currentValue', v))} onChange={(e) => set('currentValue', e.target.value)} />
          </Field>
          <Field label={t('wealth.valuationDate')}>
            <DatePicker ariaLabel={t('wealth.valuationDate')} value={form.valuationDate || null} onChange={(date) => set('valuationDate', date ?? '')} />
          </Field>
          <Field label={t('wealth.annualValueChange')}>
            <input type="number" min={-100} max={100} step={0.1} value={form.annualValueChange} onKeyDown={stepper(STEPPERS.change, form.annualValueChange, (v) => set('annualValueChange', v))} onChange={(e) => set('annualValueChange', e.target.value)} />
          </Field>
        </div>
      ) : null}
      <div className="wealth-form-row">
        <Field label={t('wealth.useMode')}>
          <select
            value={form.useMode}
            onChange={(e) => {
              const useMode = e.target.value as Property['useMode'];
              setForm((f) => ({ ...f, useMode, rentalSharePercent: useMode === 'INVESTMENT' ? '100' : useMode === 'MIXED' ? (num(f.rentalSharePercent) >= 1 && num(f.rentalSharePercent) <= 99 ? f.rentalSharePercent : '50') : '0' }));
            }}
          >
            {USE_MODES.map((mode) => (
              <option key={mode} value={mode}>
                {t(`wealth.useOption.${mode}`)}
              </option>
            ))}
          </select>
        </Field>
        {form.useMode === 'MIXED' ? (
          <Field label={t('wealth.rentalPortion')}>
            <input type="number" min={1} max={99} step={1} value={form.rentalSharePercent} onChange={(e) => set('rentalSharePercent', e.target.value)} />
          </Field>
        ) : null}
        <Field label={t('wealth.monthlyNetRent')}>
          <input type="number" min={0} step={100} value={form.monthlyNetRent} onKeyDown={stepper(STEPPERS.rent, form.monthlyNetRent, (v) => set('monthlyNetRent', v))} onChange={(e) => set('monthlyNetRent', e.target.value)} />
        </Field>
        <Field label={t('wealth.annualRentChange')}>
          <input type="number" min={-100} max={100} step={0.1} value={form.annualRentChange} onKeyDown={stepper(STEPPERS.change, form.annualRentChange, (v) => set('annualRentChange', v))} onChange={(e) => set('annualRentChange', e.target.value)} />
        </Field>
        <Field label={t('wealth.occupancyMonths')}>
          <input type="number" min={0} max={12} step={1} value={form.occupancyMonths} onKeyDown={stepper(STEPPERS.occupancy, form.occupancyMonths, (v) => set('occupancyMonths', v))} onChange={(e) => set('occupancyMonths', e.target.value)} />
        </Field>
      </div>
      <h3>{t('wealth.costs')}</h3>
      {form.costs.map((cost, index) => (
        <div className="wealth-form-row" key={index}>
          <Field label={t('wealth.costName')}>
            <input list="wealth-cost-suggestions" value={cost.name} maxLength={120} onChange={(e) => setCost(index, { name: e.target.value })} />
          </Field>
          <Field label={t('wealth.costCategory')}>
            <select value={cost.category} onChange={(e) => setCost(index, { category: e.target.value })}>
              {COST_CATEGORIES.map((c) => (
                <option key={c} value={c}>
                  {t(`wealth.costCategory.${c}`)}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('wealth.amount')}>
            <input type="number" min={0} step="any" value={cost.amount} onChange={(e) => setCost(index, { amount: e.target.value })} />
          </Field>
          <FrequencyField value={cost.frequency} onChange={(frequency) => setCost(index, { frequency })} />
          <SwitchRow title={t('wealth.hasEndDate')} checked={cost.hasEnd} onChange={(value: boolean) => setCost(index, { hasEnd: value })} />
          {cost.hasEnd ? (
            <Field label={t('wealth.hasEndDate')}>
              <DatePicker ariaLabel={t('wealth.hasEndDate')} value={cost.endDate || null} onChange={(date) => setCost(index, { endDate: date ?? '' })} />
            </Field>
          ) : null}
          <SwitchRow
            title={t('wealth.chargeRentedOnly')}
            description={cost.rentalMonthsOnly ? t('wealth.chargeRentedHint', { months: num(form.occupancyMonths) }) : undefined}
            checked={cost.rentalMonthsOnly}
            onChange={(value: boolean) => setCost(index, { rentalMonthsOnly: value })}
          />
          <Button variant="ghost" onClick={() => set('costs', form.costs.filter((_, i) => i !== index))}>
            {t('wealth.remove')}
          </Button>
        </div>
      ))}
      <datalist id="wealth-cost-suggestions">
        {SUGGESTIONS.map((s) => (
          <option key={s} value={t(`wealth.costSuggestion.${s}`)} />
        ))}
      </datalist>
      <Button
        variant="secondary"
        onClick={() => set('costs', [...form.costs, { name: '', category: 'OTHER', amount: '1000', frequency: 'MONTHLY', hasEnd: false, endDate: '', rentalMonthsOnly: false }])}
      >
        {t('wealth.addCost')}
      </Button>
      <h3>{t('wealth.financing')}</h3>
      <FinancingRows
        entries={form.financing}
        choices={loans}
        exclusive
        labels={{ position: t('wealth.loan'), share: t('wealth.loanShare'), link: t('wealth.linkLoan') }}
        share={{ min: 1, max: 100, step: 1 }}
        onChange={(financing) => set('financing', financing)}
      />
      <SwitchRow title={t('wealth.releaseEquity')} checked={form.includeEquityInFire} onChange={(value: boolean) => set('includeEquityInFire', value)} />
    </EditorDialog>
  );
}
