// The allocation plan: targets per dimension (instrument, asset class,
// currency, region, custom group) against the current values of the papers,
// the structure of scopes and groups with its analysis, saving targets and
// structure, the purchase proposal for new money and the simulation of a
// contribution over the configured dimensions.

import {
  analyzeScopes,
  claimGroupMembers,
  compareToTargets,
  contributionVariants,
  GLOBAL_SCOPE_ID,
  groupOfInstruments,
  mergeRetailBondSeries,
  planPurchases,
  validateAllocationStructure,
  type AllocationHolding,
  type AllocationStructureInput,
  type PlanInstrument,
  type PurchasePlan,
  type ScopeAnalysis,
} from '../../allocation/index.ts';
import type { Rec } from '../document.ts';
import { workspaceDay } from '../marketReference.ts';
import { accountsResponse } from './accounts.ts';
import { isRecord, records } from './fields.ts';
import { openPositions } from './lots.ts';
import { papersResponse, type QuotesMap, type ReadClock } from './papers.ts';
import { isoNow, transactionInstrumentKey } from './shared.ts';

export const ALLOCATION_DIMENSIONS = ['INSTRUMENT', 'ASSET_CLASS', 'CURRENCY', 'REGION', 'CUSTOM_GROUP'] as const;
export type AllocationDimension = (typeof ALLOCATION_DIMENSIONS)[number];
export const UNASSIGNED_KEY = '__UNASSIGNED__';
export const UNASSIGNED_LABEL = 'Unassigned';
export const SIMULATION_DISCLAIMER = 'Independent allocation lenses. The simulation assigns only new funds and is not an instruction to trade.';

export const ALLOCATION_MESSAGES = {
  invalidTarget: 'Invalid allocation target.',
  invalidDimension: 'Invalid allocation dimension.',
  instrumentInTwoGroups: 'An instrument can belong to only one custom allocation group.',
  accountUnavailable: 'A constrained account is not available in this workspace.',
  instrumentUnavailable: 'A selected instrument is not available in this workspace.',
  targetInstrumentUnavailable: 'A target instrument is not available in this workspace.',
  assetClassUnavailable: 'A constrained asset class is not available in this workspace.',
  everyAssetClass: 'Include every available asset class in the plan.',
  contributionNotPositive: 'Contribution must be greater than zero.',
  accountNotFound: 'Investment account not found.',
  currencyUnsupported: 'The selected account does not support this contribution currency.',
  simulationInstrumentUnavailable: 'A selected simulation instrument is not available in this workspace.',
} as const;

/** The refusal of targets of a dimension whose percents do not add up. */
export function targetsTotalMessage(dimension: string): string {
  return `Targets for ${dimension} must total exactly 100%.`;
}

const TOTAL_TOLERANCE = 0.005;
const ID_LIMIT = 120;
const MIN_ALLOCATION = 0.01;

const text = (value: unknown): string => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.map(text) : []);
const cut = (value: string) => value.slice(0, ID_LIMIT);
const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

export interface TargetConstraints {
  accountIds: string[];
  currencies: string[];
  assetClasses: string[];
}

export interface AllocationTarget {
  id: string;
  dimension: AllocationDimension;
  key: string;
  label: string;
  targetPercent: string;
  instrumentIds: string[];
  constraints: TargetConstraints;
}

export interface DimensionEntry {
  id: string;
  key: string;
  label: string;
  configured: boolean;
  targetPercent: number;
  currentValueBase: number;
  currentPercent: number;
  targetValueBase: number;
  deviationValueBase: number;
  deviationPercentPoints: number;
  instrumentIds: string[];
  constraints: TargetConstraints;
}

export interface DimensionView {
  dimension: AllocationDimension;
  configured: boolean;
  coveragePercent: number;
  entries: DimensionEntry[];
}

export interface PlanInstrumentView extends Rec {
  id: string;
  ticker: string;
  exchangeCode: string | null;
  name: string;
  currency: string;
  assetClass: string;
  observedConstraints: TargetConstraints;
}

export interface AllocationPlanView {
  version: number;
  updatedAt: string | null;
  baseCurrency: string;
  totalValueBase: number;
  dimensions: DimensionView[];
  structure: AllocationStructureInput;
  holdings: AllocationHolding[];
  scopeAnalysis: ScopeAnalysis[];
  incompleteAccountIds: string[];
  options: { accounts: Rec[]; currencies: string[]; assetClasses: string[]; instruments: PlanInstrumentView[] };
}

function constraintsOf(value: unknown): TargetConstraints {
  const record = isRecord(value) ? value : {};
  return { accountIds: texts(record.accountIds), currencies: texts(record.currencies), assetClasses: texts(record.assetClasses) };
}

function storedPlan(document: Rec): Rec {
  return isRecord(document.allocationPlan) ? document.allocationPlan : {};
}

function storedTargets(document: Rec): AllocationTarget[] {
  return records(storedPlan(document).targets) as AllocationTarget[];
}

function defaultStructure(): AllocationStructureInput {
  return { groups: [], scopes: [{ id: GLOBAL_SCOPE_ID, name: 'Whole portfolio', accountIds: [], targets: [] }] };
}

function storedStructure(document: Rec): AllocationStructureInput {
  const structure = storedPlan(document).structure;
  return isRecord(structure) ? (structure as AllocationStructureInput) : defaultStructure();
}

/** The targets of the plan: one per asset class (its percent kept on the class), then the stored targets of the other dimensions. */
function planTargets(document: Rec): AllocationTarget[] {
  const stored = storedTargets(document);
  const classTargets = records(document.assetClasses).map((assetClass): AllocationTarget => {
    const name = text(assetClass.name);
    const kept = stored.find((target) => target.dimension === 'ASSET_CLASS' && target.key === name);
    return {
      id: cut(`ASSET_CLASS:${name}`),
      dimension: 'ASSET_CLASS',
      key: name,
      label: name,
      targetPercent: text(assetClass.targetPercent) || '0',
      instrumentIds: [],
      constraints: kept ? constraintsOf(kept.constraints) : { accountIds: [], currencies: [], assetClasses: [] },
    };
  });
  return [...classTargets, ...stored.filter((target) => target.dimension !== 'ASSET_CLASS')];
}

/** The custom-group targets as groups of the structure's kind: the target's key names the group. */
const customGroups = (targets: readonly AllocationTarget[]) =>
  targets.filter((target) => target.dimension === 'CUSTOM_GROUP').map((target) => ({ id: target.key, instrumentIds: target.instrumentIds }));

const totalsHundred = (targets: readonly { targetPercent: unknown }[]) =>
  Math.abs(targets.reduce((sum, target) => sum + Number(target.targetPercent), 0) - 100) <= TOTAL_TOLERANCE;

function valueOf(row: Rec): number {
  const value = row.currentValueBase === null || row.currentValueBase === undefined ? NaN : Number(row.currentValueBase);
  return Number.isFinite(value) ? value : 0;
}

function numberOrNull(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

function dimensionKey(dimension: AllocationDimension, row: Rec, customGroupOf: Map<string, string>): string {
  switch (dimension) {
    case 'INSTRUMENT':
      return row.kind === 'PAPER' && typeof row.instrumentId === 'string' ? row.instrumentId : UNASSIGNED_KEY;
    case 'ASSET_CLASS':
      return text(row.assetClass) || UNASSIGNED_KEY;
    case 'CURRENCY':
      return text(row.currency) || UNASSIGNED_KEY;
    case 'REGION':
      return UNASSIGNED_KEY;
    case 'CUSTOM_GROUP':
      return (row.kind === 'PAPER' && customGroupOf.get(row.instrumentId)) || UNASSIGNED_KEY;
  }
}

function instrumentLabel(key: string, rows: readonly Rec[]): string {
  const row = rows.find((r) => r.kind === 'PAPER' && r.instrumentId === key);
  const ticker = text(row?.ticker);
  const name = text(row?.name);
  if (ticker === '') return key;
  return name !== '' && name !== ticker ? `${ticker} · ${name}` : ticker;
}

function dimensionView(dimension: AllocationDimension, targets: readonly AllocationTarget[], rows: readonly Rec[], customGroupOf: Map<string, string>): DimensionView {
  const own = targets.filter((target) => target.dimension === dimension);
  const values = new Map<string, number>();
  for (const row of rows) {
    const key = dimensionKey(dimension, row, customGroupOf);
    values.set(key, (values.get(key) ?? 0) + valueOf(row));
  }
  const keys = [...new Set([...own.map((target) => target.key), ...values.keys()])];
  const compared = compareToTargets(
    keys.map((key) => ({ key, currentValue: values.get(key) ?? 0, targetPercent: Number(own.find((t) => t.key === key)?.targetPercent ?? 0) || 0 })),
  );
  const total = [...values.values()].reduce((sum, value) => sum + value, 0);
  const unassigned = values.get(UNASSIGNED_KEY) ?? 0;
  return {
    dimension,
    configured: own.length > 0 && totalsHundred(own),
    coveragePercent: total === 0 ? 0 : ((total - unassigned) / total) * 100,
    entries: compared.map((entry) => {
      const target = own.find((t) => t.key === entry.key);
      const label = target?.label || (entry.key === UNASSIGNED_KEY ? UNASSIGNED_LABEL : dimension === 'INSTRUMENT' ? instrumentLabel(entry.key, rows) : entry.key);
      return {
        id: target?.id ?? cut(`${dimension}:${entry.key}`),
        key: entry.key,
        label,
        configured: target !== undefined,
        targetPercent: entry.targetPercent,
        currentValueBase: entry.currentValue,
        currentPercent: entry.currentPercent,
        targetValueBase: entry.targetValue,
        deviationValueBase: entry.deviationValue,
        deviationPercentPoints: entry.deviationPercentPoints,
        instrumentIds: target ? [...target.instrumentIds] : [],
        constraints: target ? constraintsOf(target.constraints) : { accountIds: [], currencies: [], assetClasses: [] },
      };
    }),
  };
}

/** Instruments of the plan: the held papers, then instruments known only from transactions, by ticker. */
function planInstruments(document: Rec, rows: readonly Rec[]): Array<PlanInstrument & Rec> {
  const transactions = records(document.transactions);
  const accountsOf = new Map<string, Set<string>>();
  for (const tx of transactions) {
    const key = transactionInstrumentKey(tx);
    if (key === null) continue;
    const set = accountsOf.get(key) ?? new Set<string>();
    set.add(text(tx.accountId));
    accountsOf.set(key, set);
  }
  const listed = new Map<string, Rec>();
  for (const row of rows) {
    if (row.kind !== 'PAPER' || typeof row.instrumentId !== 'string' || listed.has(row.instrumentId)) continue;
    listed.set(row.instrumentId, {
      id: row.instrumentId,
      ticker: text(row.ticker),
      exchangeCode: row.exchangeCode ?? null,
      name: text(row.name),
      currency: text(row.currency),
      assetClass: text(row.assetClass),
    });
  }
  for (const tx of transactions) {
    if (text(tx.ticker) === '' || text(tx.exchangeCode) === '') continue;
    const key = transactionInstrumentKey(tx);
    if (key === null || listed.has(key)) continue;
    listed.set(key, {
      id: key,
      ticker: text(tx.ticker),
      exchangeCode: tx.exchangeCode,
      name: text(tx.instrumentName) || text(tx.ticker),
      currency: text(tx.instrumentCurrency) || text(tx.currency),
      assetClass: text(tx.assetClass) || 'Other',
    });
  }
  return [...listed.values()]
    .map((instrument) => ({
      ...instrument,
      id: instrument.id as string,
      ticker: instrument.ticker as string,
      accountIds: [...(accountsOf.get(instrument.id) ?? [])].sort(),
      currencies: [instrument.currency as string],
      assetClasses: [instrument.assetClass as string],
    }))
    .sort((a, b) => (a.ticker < b.ticker ? -1 : a.ticker > b.ticker ? 1 : 0));
}

function holdingsInput(rows: readonly Rec[]): AllocationHolding[] {
  return rows.map((row) => {
    const value = numberOrNull(row.currentValueBase);
    const quantity = numberOrNull(row.quantity);
    return {
      kind: text(row.kind),
      accountId: text(row.accountId),
      instrumentId: row.instrumentId ?? null,
      currency: row.currency ?? null,
      currentValueBase: value ?? 0,
      cashAmount: numberOrNull(row.cashAmount),
      fxRateToBase: numberOrNull(row.currentFxRate),
      unitPriceBase: row.kind === 'PAPER' && quantity !== null && quantity > 0 && value !== null ? value / quantity : null,
    };
  });
}

function viewInstrument(instrument: Rec): PlanInstrumentView {
  const { accountIds, currencies, assetClasses, ...rest } = instrument;
  return {
    ...rest,
    id: text(instrument.id),
    ticker: text(instrument.ticker),
    exchangeCode: instrument.exchangeCode ?? null,
    name: text(instrument.name),
    currency: text(instrument.currency),
    assetClass: text(instrument.assetClass),
    observedConstraints: { accountIds: texts(accountIds), currencies: texts(currencies), assetClasses: texts(assetClasses) },
  };
}

/**
 * The plan view over the papers of all accounts valued with the given quotes
 * (none: positions carry no value).
 */
export function allocationPlanResponse(document: Rec, quotes: QuotesMap = {}, clock: ReadClock = {}): AllocationPlanView {
  const now = clock.now ?? Date.now();
  const { rows } = papersResponse(document, '/papers', quotes, workspaceDay(document, now), { now, realNow: clock.realNow ?? now });
  const targets = planTargets(document);
  const customGroupOf = groupOfInstruments(customGroups(targets));
  const dimensions = ALLOCATION_DIMENSIONS.map((dimension) => dimensionView(dimension, targets, rows, customGroupOf));

  const merged = mergeRetailBondSeries(storedStructure(document), holdingsInput(rows), planInstruments(document, rows));
  const instruments = merged.instruments.map(viewInstrument);
  const scopeAnalysis = analyzeScopes(merged.structure, merged.holdings);

  const baseCurrency = upper(document.workspace?.baseCurrency);
  const accounts = accountsResponse(document)
    .filter((account) => account.kind === 'INVESTMENT')
    .map((account) => ({
      id: account.id,
      name: account.name,
      portfolio: account.portfolio ?? '',
      supportedCurrencies: Array.isArray(account.supportedCurrencies) ? account.supportedCurrencies : [],
      currencyConversionEnabled: account.currencyConversionEnabled === true,
      managementFeeAnnualPercent: account.managementFeeAnnualPercent ?? null,
      managementFeeIncludedInReturn: account.managementFeeIncludedInReturn ?? false,
      fractionalSharesEnabled: account.fractionalSharesEnabled === true,
    }));
  const currencies = [
    ...new Set([baseCurrency, ...rows.map((row) => text(row.currency)), ...accounts.flatMap((account) => texts(account.supportedCurrencies))].filter((c) => c !== '')),
  ].sort();
  const incompleteAccountIds = [...new Set(rows.filter((row) => numberOrNull(row.currentValueBase) === null).map((row) => text(row.accountId)))];
  const plan = storedPlan(document);
  return {
    version: typeof plan.version === 'number' && Number.isFinite(plan.version) ? plan.version : 0,
    updatedAt: typeof plan.updatedAt === 'string' ? plan.updatedAt : null,
    baseCurrency,
    totalValueBase: rows.reduce((sum, row) => sum + valueOf(row), 0),
    dimensions,
    structure: merged.structure,
    holdings: merged.holdings,
    scopeAnalysis,
    incompleteAccountIds,
    options: {
      accounts,
      currencies,
      assetClasses: records(document.assetClasses).map((assetClass) => text(assetClass.name)),
      instruments,
    },
  };
}

function nextVersion(document: Rec): number {
  const version = storedPlan(document).version;
  return (typeof version === 'number' && Number.isFinite(version) ? version : 0) + 1;
}

// ---------------------------------------------------------------- targets

/** Reads and checks the targets of a PUT body against the document; answers them in their stored form. */
export function validateAllocationTargets(document: Rec, body: Rec): AllocationTarget[] {
  const raw = Array.isArray(body.targets) ? body.targets : [];
  const targets = raw.map((entry: unknown): AllocationTarget => {
    if (!isRecord(entry)) throw new Error(ALLOCATION_MESSAGES.invalidTarget);
    const dimension = text(entry.dimension);
    if (!(ALLOCATION_DIMENSIONS as readonly string[]).includes(dimension)) throw new Error(ALLOCATION_MESSAGES.invalidDimension);
    return {
      id: cut(text(entry.id)),
      dimension: dimension as AllocationDimension,
      key: text(entry.key).trim(),
      label: text(entry.label).trim(),
      targetPercent: entry.targetPercent === undefined || entry.targetPercent === null ? '0' : text(entry.targetPercent),
      instrumentIds: texts(entry.instrumentIds),
      constraints: constraintsOf(entry.constraints),
    };
  });

  for (const dimension of ALLOCATION_DIMENSIONS) {
    const own = targets.filter((target) => target.dimension === dimension);
    if (own.length > 0 && !totalsHundred(own)) throw new Error(targetsTotalMessage(dimension));
  }

  const grouped = new Map<string, string>();
  for (const group of customGroups(targets)) {
    if (claimGroupMembers(grouped, group.id, group.instrumentIds) !== null) throw new Error(ALLOCATION_MESSAGES.instrumentInTwoGroups);
  }

  const accountIds = new Set(records(document.accounts).map((account) => text(account.id)));
  const openKeys = new Set(openPositions(document).map((position) => position.instrumentId));
  const classNames = records(document.assetClasses).map((assetClass) => text(assetClass.name));
  for (const target of targets) {
    if (target.constraints.accountIds.some((id) => !accountIds.has(id))) throw new Error(ALLOCATION_MESSAGES.accountUnavailable);
    if (target.instrumentIds.some((id) => !openKeys.has(id))) throw new Error(ALLOCATION_MESSAGES.instrumentUnavailable);
    if (target.dimension === 'INSTRUMENT' && !openKeys.has(target.key)) throw new Error(ALLOCATION_MESSAGES.targetInstrumentUnavailable);
    if (target.constraints.assetClasses.some((name) => !classNames.includes(name))) throw new Error(ALLOCATION_MESSAGES.assetClassUnavailable);
  }

  const classTargets = targets.filter((target) => target.dimension === 'ASSET_CLASS');
  if (classTargets.length > 0) {
    const keys = classTargets.map((target) => target.key);
    const exactlyOneEach = keys.length === classNames.length && new Set(keys).size === keys.length && classNames.every((name) => keys.includes(name));
    if (!exactlyOneEach) throw new Error(ALLOCATION_MESSAGES.everyAssetClass);
  }
  return targets;
}

/** Stores checked targets: asset-class percents go onto the classes; the version goes up by one. */
export function saveAllocationTargets(document: Rec, targets: readonly AllocationTarget[], nowMs: number): void {
  for (const target of targets) {
    if (target.dimension !== 'ASSET_CLASS') continue;
    const assetClass = records(document.assetClasses).find((c) => text(c.name) === target.key);
    if (assetClass) assetClass.targetPercent = target.targetPercent;
  }
  const structure = storedPlan(document).structure;
  document.allocationPlan = {
    ...(structure !== undefined ? { structure } : {}),
    targets: targets.map((target) => ({ ...target, instrumentIds: [...target.instrumentIds], constraints: constraintsOf(target.constraints) })),
    version: nextVersion(document),
    updatedAt: isoNow(nowMs),
  };
}

// ---------------------------------------------------------------- structure

/** Checks a structure against the accounts and instruments of the plan view. */
export function validatePlanStructure(view: AllocationPlanView, body: unknown): AllocationStructureInput {
  return validateAllocationStructure(
    body,
    view.options.accounts.map((account) => text(account.id)),
    view.options.instruments.map((instrument) => instrument.id),
  );
}

export function saveAllocationStructure(document: Rec, structure: AllocationStructureInput, nowMs: number): void {
  document.allocationPlan = {
    targets: storedTargets(document),
    structure,
    version: nextVersion(document),
    updatedAt: isoNow(nowMs),
  };
}

// ---------------------------------------------------------------- shopping

/** The purchase proposal for a budget in one account, over the plan view. */
export function shoppingProposal(view: AllocationPlanView, body: Rec): PurchasePlan {
  return planPurchases(
    {
      scopeAnalysis: view.scopeAnalysis,
      options: { accounts: view.options.accounts as never, instruments: view.options.instruments },
      incompleteAccountIds: view.incompleteAccountIds,
      holdings: view.holdings,
      baseCurrency: view.baseCurrency,
      structure: view.structure,
    },
    {
      scopeId: text(body.scopeId),
      accountId: text(body.accountId),
      currency: text(body.currency),
      amount: text(body.amount),
      ...(typeof body.allowCurrencyConversion === 'boolean' ? { allowCurrencyConversion: body.allowCurrencyConversion } : {}),
      ...(typeof body.fractionalShares === 'boolean' ? { fractionalShares: body.fractionalShares } : {}),
      ...(Array.isArray(body.instrumentIds) ? { instrumentIds: body.instrumentIds.map(text) } : {}),
    },
  );
}

// ---------------------------------------------------------------- simulation

/** How a contribution would be split over each configured dimension, with the entries it cannot reach and why. */
export function simulateContribution(view: AllocationPlanView, body: Rec): Rec {
  const amount = body.amountBase === null || body.amountBase === undefined || body.amountBase === '' ? NaN : Number(body.amountBase);
  const currency = upper(body.currency);
  const accountId = typeof body.accountId === 'string' && body.accountId !== '' ? body.accountId : null;
  const selected = texts(body.instrumentIds);

  if (!(amount > 0) || !Number.isFinite(amount)) throw new Error(ALLOCATION_MESSAGES.contributionNotPositive);
  const account = accountId === null ? null : view.options.accounts.find((a) => a.id === accountId);
  if (accountId !== null && !account) throw new Error(ALLOCATION_MESSAGES.accountNotFound);
  const supported = account ? texts(account.supportedCurrencies).map(upper) : [];
  if (supported.length > 0 && !supported.includes(currency)) throw new Error(ALLOCATION_MESSAGES.currencyUnsupported);
  const instruments = new Map(view.options.instruments.map((instrument) => [instrument.id, instrument]));
  if (selected.some((id) => !instruments.has(id))) throw new Error(ALLOCATION_MESSAGES.simulationInstrumentUnavailable);

  const dimensions = view.dimensions
    .filter((dimension) => dimension.configured)
    .map((dimension) => {
      const reasonsOf = (entry: DimensionEntry): string[] => {
        const reasons: string[] = [];
        if (!entry.configured) reasons.push('NOT_TARGETED');
        if (dimension.dimension === 'INSTRUMENT' && selected.length > 0 && !selected.includes(entry.key)) reasons.push('INSTRUMENT');
        const { accountIds, currencies, assetClasses } = entry.constraints;
        if (accountIds.length > 0 && accountId !== null && !accountIds.includes(accountId)) reasons.push('ACCOUNT');
        if (currencies.length > 0 && !currencies.map(upper).includes(currency)) reasons.push('CURRENCY');
        if (dimension.dimension === 'INSTRUMENT' && assetClasses.length > 0 && !assetClasses.includes(text(instruments.get(entry.key)?.assetClass))) {
          reasons.push('ASSET_CLASS');
        }
        return reasons;
      };
      const judged = dimension.entries.map((entry) => ({ entry, reasons: reasonsOf(entry) }));
      const variants = contributionVariants(
        judged.map(({ entry, reasons }) => ({
          key: entry.key,
          label: entry.label,
          currentValue: entry.currentValueBase,
          targetPercent: entry.targetPercent,
          eligible: reasons.length === 0,
        })),
        amount,
      ).map((variant) => ({ ...variant, allocations: variant.allocations.filter((allocation) => allocation.amount >= MIN_ALLOCATION) }));
      return {
        dimension: dimension.dimension,
        variants,
        blocked: judged.filter(({ reasons }) => reasons.length > 0).map(({ entry, reasons }) => ({ key: entry.key, label: entry.label, reasons })),
      };
    });

  return {
    baseCurrency: view.baseCurrency,
    contribution: { amountBase: amount, currency, accountId },
    dimensions,
    disclaimer: SIMULATION_DISCLAIMER,
  };
}
