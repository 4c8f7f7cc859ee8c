// The shopping list: a purchase account, a budget currency and amount, and the
// purchases that move the selected plan towards its targets.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { api } from '../../api/client';
import { GLOBAL_SCOPE_ID } from '../../allocation';
import {
  SHOPPING_SETTINGS_PREFIX,
  buyingForAccount,
  normalizeBudgetText,
  parseShoppingSettings,
  setHeldOnly,
  shoppingBlocker,
  shownAmount,
  type DraftStructure,
  type ShoppingBlocker,
  type ShoppingSettings,
} from '../../allocation/editor';
import { useI18n } from '../../i18n/I18nProvider';
import { MISSING_VALUE } from '../../money/formatters';
import { Button, Callout, Field, SwitchRow } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import { apiMessage } from '../accounts/shared';
import { useHistoryFormat } from '../history/format';
import type { AllocationPlan, ShoppingAnswer } from './model';

const BLOCKER_KEYS: Partial<Record<ShoppingBlocker, Parameters<ReturnType<typeof useI18n>['t']>[0]>> = {
  saving: 'allocationPlan.saving',
  calculating: 'allocationPlan.loading',
  invalid: 'allocationPlan.block.invalid',
  unsaved: 'allocationPlan.saving',
  noTargets: 'allocationPlan.block.noTargets',
  noAccount: 'allocationPlan.block.noAccount',
  noCurrency: 'allocationPlan.block.noCurrency',
  noBuying: 'allocationPlan.block.noBuying',
  noBuyingInAccount: 'allocationPlan.block.noBuyingInAccount',
  noBuyingInCurrency: 'allocationPlan.block.noBuyingInCurrency',
  noBuyingWithTarget: 'allocationPlan.block.noBuyingWithTarget',
  noBudget: 'allocationPlan.block.noBudget',
};

function readSettings(workspaceId: string): ShoppingSettings {
  try {
    return parseShoppingSettings(window.localStorage.getItem(SHOPPING_SETTINGS_PREFIX + workspaceId));
  } catch {
    return parseShoppingSettings(null);
  }
}

function writeSettings(workspaceId: string, settings: ShoppingSettings): void {
  try {
    window.localStorage.setItem(SHOPPING_SETTINGS_PREFIX + workspaceId, JSON.stringify(settings));
  } catch {
    // Storage refused (private mode, quota): the choice lasts for this visit only.
  }
}

const amount = (value: unknown) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

export function ShoppingPanel({ workspaceId, token, plan, draft, scopeId, canEdit, saving, valid, unsaved, saveErrorText, update, onChooseInstruments }: {
  workspaceId: string;
  token: string | null;
  plan: AllocationPlan;
  draft: DraftStructure;
  scopeId: string;
  canEdit: boolean;
  saving: boolean;
  valid: boolean;
  unsaved: boolean;
  saveErrorText: string | null;
  update: (change: (d: DraftStructure) => DraftStructure) => void;
  onChooseInstruments: () => void;
}) {
  const { t } = useI18n();
  const f = useHistoryFormat();
  const navigate = useNavigate();
  const scope = draft.scopes.find((entry) => entry.id === scopeId);
  const [settings, setSettings] = useState<ShoppingSettings>(() => readSettings(workspaceId));
  const [budgetText, setBudgetText] = useState('');
  const [conversionOverride, setConversionOverride] = useState<Record<string, boolean>>({});
  const [fractionalOverride, setFractionalOverride] = useState<Record<string, boolean>>({});
  const [calculating, setCalculating] = useState(false);
  const [result, setResult] = useState<ShoppingAnswer | null>(null);
  const sequence = useRef(0);

  // Accounts of the plan, the one with the most cash first.
  const accounts = useMemo(() => {
    const inScope = scope && scope.id !== GLOBAL_SCOPE_ID && scope.accountIds.length > 0
      ? plan.options.accounts.filter((account) => scope.accountIds.includes(account.id))
      : plan.options.accounts;
    const cashOf = (id: string) => plan.holdings.filter((h) => h.kind === 'CASH' && h.accountId === id).reduce((sum, h) => sum + amount(h.currentValueBase), 0);
    return [...inScope].map((account) => ({ account, cash: cashOf(account.id) })).sort((a, b) => b.cash - a.cash).map((entry) => entry.account);
  }, [plan, scope]);
  const account = accounts.find((entry) => entry.id === settings.accountId) ?? accounts[0] ?? null;
  const accountId = account?.id ?? '';
  const currencies = useMemo(() => {
    if (!account) return [];
    const cash = plan.holdings.filter((h) => h.kind === 'CASH' && h.accountId === account.id && h.currency).map((h) => String(h.currency));
    return [...new Set([...cash, ...(account.supportedCurrencies ?? [])])];
  }, [plan, account]);
  const remembered = settings.currencies[accountId];
  const currency = remembered && currencies.includes(remembered) ? remembered : (currencies[0] ?? '');
  const cash = plan.holdings
    .filter((h) => h.kind === 'CASH' && h.accountId === accountId && h.currency === currency)
    .reduce((sum, h) => sum + amount(h.cashAmount), 0);
  const budget = budgetText.trim() === '' ? String(Math.round(cash * 100) / 100) : normalizeBudgetText(budgetText);
  const deposit = Number(budget) - cash;
  const conversion = conversionOverride[accountId] ?? account?.currencyConversionEnabled === true;
  const fractional = fractionalOverride[accountId] ?? account?.fractionalSharesEnabled === true;
  const heldOnly = accountId !== '' && !(draft.includeNewInstrumentsAccountIds ?? []).includes(accountId);

  const instruments = useMemo(() => new Map(plan.options.instruments.map((instrument) => [instrument.id, instrument])), [plan]);
  const heldInAccount = (instrumentId: string) =>
    plan.holdings.some((h) => h.kind !== 'CASH' && h.accountId === accountId && h.instrumentId === instrumentId && amount(h.currentValueBase) > 0);
  const buying = buyingForAccount(draft, (id) => instruments.get(id)?.currency ?? '', heldInAccount, heldOnly);
  const anyBuying = draft.groups.some((group) => (group.purchases ?? []).length > 0);
  const skipped = draft.groups.filter((group) => (group.purchases ?? []).length > 0 && !buying.has(group.id)).length;
  const targetOf = (groupId: string) => Number(scope?.targets.find((target) => target.groupId === groupId)?.targetPercent ?? 0) || 0;

  const blocker = shoppingBlocker({
    saving,
    calculating,
    valid,
    unsaved,
    saveFailed: saveErrorText !== null,
    hasTargets: (scope?.targets.length ?? 0) > 0 && draft.groups.length > 0,
    accountId,
    currency,
    anyBuying,
    buying,
    conversion,
    targetOf,
    budget,
  });
  const blockerText = blocker === null ? null : blocker === 'unsavedFailed' ? saveErrorText : t(BLOCKER_KEYS[blocker] ?? 'allocationPlan.saving');

  // Any change of the inputs, the plan or the structure drops the shown answer and any answer still on its way.
  const draftKey = JSON.stringify(draft);
  useEffect(() => {
    sequence.current += 1;
    setResult(null);
    setCalculating(false);
  }, [accountId, currency, budget, conversion, fractional, scopeId, draftKey]);

  const remember = (next: ShoppingSettings) => {
    setSettings(next);
    writeSettings(workspaceId, next);
    setBudgetText('');
  };

  const suggest = async () => {
    if (blocker !== null) return;
    const mine = ++sequence.current;
    setCalculating(true);
    try {
      const answer = await api<ShoppingAnswer>('/allocation-plan/shopping', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Workspace-Id': workspaceId },
        body: JSON.stringify({ scopeId, accountId, currency, amount: budget, allowCurrencyConversion: conversion, fractionalShares: fractional }),
        invalidate: false,
      }, token);
      if (mine !== sequence.current) return;
      setResult(answer);
    } catch (error) {
      if (mine !== sequence.current) return;
      showToast(apiMessage(error, t('allocationPlan.shoppingFailed')), 'error');
    } finally {
      if (mine === sequence.current) setCalculating(false);
    }
  };

  const groupName = (id: string) => draft.groups.find((group) => group.id === id)?.name ?? id;
  const instrumentName = (id: string) => {
    const instrument = instruments.get(id);
    return instrument ? `${instrument.ticker} · ${instrument.name}` : id;
  };

  return (
    <section className="alloc-shopping" aria-label={t('allocationPlan.tabShopping')}>
      <div className="alloc-shopping-form">
        <Field label={t('allocationPlan.purchaseAccount')}>
          <select value={accountId} onChange={(event) => remember({ accountId: event.target.value, currencies: settings.currencies })}>
            {accounts.map((entry) => (
              <option key={entry.id} value={entry.id}>{entry.portfolio ? `${entry.name} · ${entry.portfolio}` : entry.name}</option>
            ))}
          </select>
        </Field>
        <Field label={t('allocationPlan.currency')}>
          <select value={currency} onChange={(event) => remember({ accountId, currencies: { ...settings.currencies, [accountId]: event.target.value } })}>
            {currencies.map((code) => <option key={code} value={code}>{code}</option>)}
          </select>
        </Field>
        <Field label={t('allocationPlan.budget')}>
          <input inputMode="decimal" value={budgetText} placeholder={f.number(cash, 2)} onChange={(event) => setBudgetText(event.target.value)} />
        </Field>
        <Button variant="secondary" onClick={() => setBudgetText(String(Math.round(cash * 100) / 100))}>{t('allocationPlan.useAllCash')}</Button>
      </div>
      {Number.isFinite(deposit) && deposit > 1e-8 ? (
        <p className="muted">{t('allocationPlan.plannedDeposit', { amount: f.money(deposit, currency) })}</p>
      ) : null}
      <SwitchRow title={t('allocationPlan.conversion')} checked={conversion} onChange={(on) => setConversionOverride({ ...conversionOverride, [accountId]: on })} />
      <SwitchRow title={t('allocationPlan.fractional')} checked={fractional} onChange={(on) => setFractionalOverride({ ...fractionalOverride, [accountId]: on })} />
      {canEdit && accountId ? (
        <SwitchRow title={t('allocationPlan.heldOnly')} checked={heldOnly} onChange={(on) => update((current) => setHeldOnly(current, accountId, on))} />
      ) : null}
      {heldOnly && skipped > 0 ? <p className="muted">{t('allocationPlan.groupsSkipped', { count: skipped })}</p> : null}

      <ul className="alloc-preview">
        {[...buying].map(([groupId, list]) => {
          const eligible = list.filter((entry) => conversion || entry.currency === currency);
          const total = eligible.reduce((sum, entry) => sum + entry.percent, 0);
          return (
            <li key={groupId}>
              <strong>{groupName(groupId)}</strong>
              <ul>
                {list.map((entry) => {
                  const included = conversion || entry.currency === currency;
                  return (
                    <li key={entry.instrumentId}>
                      <span>{instrumentName(entry.instrumentId)}</span>{' '}
                      <span>{included && total > 0 ? f.percent((entry.percent / total) * 100) : MISSING_VALUE}</span>
                      {included ? null : <span className="muted"> {t('allocationPlan.otherCurrency')}</span>}
                    </li>
                  );
                })}
              </ul>
            </li>
          );
        })}
      </ul>

      <div className="alloc-suggest">
        <Button onClick={suggest} disabled={blocker !== null}>{t('allocationPlan.suggest')}</Button>
        {blockerText ? <p className="alloc-blocker" role="note">{blockerText}</p> : null}
        {canEdit && (blocker === 'noBuying' || blocker === 'noBuyingInAccount') ? (
          <Button
            variant="secondary"
            onClick={() => {
              onChooseInstruments();
              navigate('/allocation-plan/groups');
            }}
          >
            {t('allocationPlan.chooseInstruments')}
          </Button>
        ) : null}
      </div>

      {result ? <ShoppingResult result={result} groupName={groupName} instrumentName={instrumentName} /> : null}
    </section>
  );
}

function ShoppingResult({ result, groupName, instrumentName }: { result: ShoppingAnswer; groupName: (id: string) => string; instrumentName: (id: string) => string }) {
  const { t } = useI18n();
  const f = useHistoryFormat();
  const currency = result.currency;
  const deposit = amount(result.requiredDeposit) > 0;
  return (
    <div className="alloc-result">
      {result.allocations.length === 0 ? (
        <Callout tone="info">{t('allocationPlan.noRows')}</Callout>
      ) : (
        <table className="alloc-result-table">
          <thead>
            <tr>
              <th>{t('allocationPlan.colGroups')}</th>
              <th>{t('allocationPlan.colInstrument')}</th>
              <th>{t('allocationPlan.colBudget')}</th>
              <th>{t('allocationPlan.colUnits')}</th>
              <th>{t('allocationPlan.colCost')}</th>
              <th>{t('allocationPlan.colAfter')}</th>
            </tr>
          </thead>
          <tbody>
            {result.allocations.map((row) => {
              const unassigned = Math.max(0, ...row.exposures.map((exposure) => amount(exposure.unassignedPercent)));
              const detailed = row.exposures.length > 1 || unassigned > 0;
              return (
                <tr key={`${row.groupId}:${row.instrumentId}`}>
                  <td>
                    {row.exposures.map((exposure) => (
                      <div key={exposure.groupId}>{groupName(exposure.groupId)}{detailed ? ` · ${f.percent(exposure.percent)}` : ''}</div>
                    ))}
                    {unassigned > 0 ? <div className="muted">{t('allocationPlan.outsidePlan')} · {f.percent(unassigned)}</div> : null}
                  </td>
                  <td>{instrumentName(row.instrumentId)}</td>
                  <td>{f.money(shownAmount(amount(row.amount)), currency)}</td>
                  <td>{row.quantity === null ? t('allocationPlan.noPrice') : f.number(amount(row.quantity), result.fractionalShares ? 2 : 0)}</td>
                  <td>{row.estimatedCost === null ? MISSING_VALUE : f.money(shownAmount(amount(row.estimatedCost)), currency)}</td>
                  <td>
                    {row.exposures.map((exposure) => (
                      <div key={exposure.groupId}>{exposure.resultingPercent === null ? MISSING_VALUE : f.percent(amount(exposure.resultingPercent))}</div>
                    ))}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <dl className="alloc-result-summary">
        <dt>{t('allocationPlan.unallocated')}</dt>
        <dd>{f.money(shownAmount(amount(result.unallocatedAmount)), currency)}</dd>
        <dt>{deposit ? t('allocationPlan.cashAfterDeposit') : t('allocationPlan.cashAfter')}</dt>
        <dd>{f.money(shownAmount(amount(result.cashAfterPurchases)), currency)}</dd>
        {result.blockedGroupIds.length > 0 ? (
          <>
            <dt>{t('allocationPlan.blockedGroups')}</dt>
            <dd>{result.blockedGroupIds.map(groupName).join(', ')}</dd>
          </>
        ) : null}
      </dl>
      <p className="muted">{t('allocationPlan.disclaimer')}</p>
    </div>
  );
}
