// Real estate and other wealth in the local service: the estimate of a loan's
// outstanding balance from its loan profile, property views with income,
// costs, debt service and yields, the wealth assets view with owned value,
// linked liabilities and equity, and the changes of both collections with
// their financing checks.

import { addDays, addMonthsClamped, isIsoDate } from '../../money/dates.ts';
import { parseDecimal, SCALE } from '../../money/decimalMath.ts';
import type { Rec, VaultDocument } from '../document.ts';
import { fxRateOn } from '../marketReference.ts';
import { latestSnapshots } from './balances.ts';
import { isRecord, list, records, text, trimmed } from './fields.ts';
import { isoNow, newId, numberOrZero, roundToCents } from './shared.ts';
import type { LocalService } from './types.ts';

const DAY_MS = 86_400_000;
const LOAN_TYPES = ['LOAN', 'MORTGAGE'];
const USE_MODES = ['INVESTMENT', 'MIXED', 'OWNER_OCCUPIED', 'VACANT'];
const ASSET_TYPES = ['VEHICLE', 'ART', 'COLLECTIBLE', 'JEWELRY', 'PRECIOUS_METAL', 'PRIVATE_BUSINESS', 'OTHER'];
const HOLDING_TYPES = ['OWNED', 'FINANCED', 'LEASED', 'RENTED'];
const FREQUENCIES = ['MONTHLY', 'QUARTERLY', 'YEARLY'];
const LIQUIDITIES = ['LOW', 'MEDIUM', 'HIGH'];
const ESTIMATE_YEARS = [5, 10, 20];

export const PROPERTY_NOT_FOUND = 'Property not found.';
export const ASSET_NOT_FOUND = 'Asset not found.';
const OVER_ALLOCATED = 'A liability cannot be allocated above 100% across assets and properties.';

// ---------------------------------------------------------------- small readers

const utcDate = (instant: number) => new Date(instant).toISOString().slice(0, 10);
const midnightUtc = (date: string) => Date.parse(`${date}T00:00:00.000Z`);
const upper = (value: unknown) => text(value).trim().toUpperCase();
const present = (value: unknown) => value !== undefined && value !== null && value !== '';
const finiteOrNull = (value: unknown): number | null => {
  if (!present(value)) return null;
  const number = typeof value === 'number' ? value : Number(String(value).trim());
  return Number.isFinite(number) ? number : null;
};
const baseCurrencyOf = (document: Rec) => upper(document.workspace?.baseCurrency);
/** The date part of a text when it is a real calendar date, else null. */
const dateOrNull = (value: unknown): string | null => {
  const date = text(value).slice(0, 10);
  return isIsoDate(date) ? date : null;
};

function paymentsPerYear(frequency: unknown): number {
  return frequency === 'YEARLY' ? 1 : frequency === 'QUARTERLY' ? 4 : 12;
}

/** Months per payment period: 12, 3 or 1. */
function periodMonths(frequency: unknown): number {
  return 12 / paymentsPerYear(frequency);
}

// ---------------------------------------------------------------- loan estimate

/**
 * The outstanding balance of a loan estimated from its profile at an instant:
 * the present value of the payments left until maturity at the profile's
 * rate, capped by the original principal. Null without a maturity date or a
 * positive payment.
 */
export function estimateLoanOutstanding(profile: unknown, instant: number = Date.now()): number | null {
  if (!isRecord(profile)) return null;
  const maturity = dateOrNull(profile.maturityDate);
  const payment = numberOrZero(profile.paymentAmount);
  if (maturity === null || payment <= 0) return null;
  const today = utcDate(instant);
  if (maturity < today) return 0;
  const [ty, tm, td] = today.split('-').map(Number);
  const [my, mm, md] = maturity.split('-').map(Number);
  const monthsLeft = (my - ty) * 12 + (mm - tm) + (md >= td ? 1 : 0);
  const perYear = paymentsPerYear(profile.paymentFrequency);
  const paymentsLeft = Math.max(0, Math.ceil(monthsLeft / (12 / perYear)));
  if (paymentsLeft === 0) return 0;
  const rate = numberOrZero(profile.annualInterestRate) / 100 / perYear;
  const presentValue = rate === 0 ? payment * paymentsLeft : (payment * (1 - Math.pow(1 + rate, -paymentsLeft))) / rate;
  const principal = finiteOrNull(profile.originalPrincipal);
  return principal === null ? presentValue : Math.min(principal, presentValue);
}

// ---------------------------------------------------------------- recurring costs

function costFrequency(cost: Rec): string {
  return cost.frequency === 'QUARTERLY' || cost.frequency === 'YEARLY' ? cost.frequency : 'MONTHLY';
}

function costAmount(cost: Rec): unknown {
  return present(cost.amount) ? cost.amount : present(cost.monthlyAmount) ? cost.monthlyAmount : '0';
}

/** The end date of a cost: its own, else its creation date plus its duration in months, less one day. */
function costEndDate(cost: Rec): string | null {
  const own = dateOrNull(cost.endDate);
  if (own !== null) return own;
  const months = finiteOrNull(cost.durationMonths);
  const created = dateOrNull(cost.createdAt);
  if (months === null || created === null) return null;
  return addDays(addMonthsClamped(created, months), -1);
}

function monthlyEquivalent(cost: Rec, occupancyFactor: number): number {
  const monthly = numberOrZero(costAmount(cost)) / periodMonths(costFrequency(cost));
  return cost.rentalMonthsOnly === true ? monthly * occupancyFactor : monthly;
}

/** How many of the next 12 months (from the current UTC month) a cost with this end date still runs. */
function activeMonthsNext12(endDate: string | null, now: number): number {
  if (endDate === null) return 12;
  if (midnightUtc(endDate) + DAY_MS <= now) return 0;
  const current = new Date(now);
  const [ey, em] = endDate.split('-').map(Number);
  const months = (ey - current.getUTCFullYear()) * 12 + (em - 1 - current.getUTCMonth()) + 1;
  return Math.max(0, Math.min(12, months));
}

/** The first days of the current UTC month and the 11 following. */
export function next12MonthStarts(now: number): string[] {
  const current = new Date(now);
  const starts: string[] = [];
  for (let k = 0; k < 12; k += 1) {
    const d = new Date(Date.UTC(current.getUTCFullYear(), current.getUTCMonth() + k, 1));
    starts.push(d.toISOString().slice(0, 10));
  }
  return starts;
}

// ---------------------------------------------------------------- financing views

interface LoanFigures {
  position: Rec | undefined;
  account: Rec | undefined;
  /** The position's outstanding balance in the base currency before allocation. */
  outstanding: number;
  /** Base-currency units per unit of the loan currency. */
  loanFx: number;
}

function latestSnapshotOf(document: Rec, positionId: unknown): Rec | undefined {
  return latestSnapshots(records(document.balanceSnapshots).filter((s) => s.positionId === positionId))[0];
}

/** The latest snapshot's base amount, else the estimate of a base-currency loan, else 0. */
function loanFigures(document: Rec, positionId: unknown, now: number): LoanFigures {
  const position = records(document.balancePositions).find((p) => p.id === positionId);
  const account = position ? records(document.accounts).find((a) => a.id === position.accountId) : undefined;
  const profile = isRecord(position?.loanProfile) ? position.loanProfile : null;
  const baseLoan = profile !== null && upper(profile.currency) === baseCurrencyOf(document);
  const snapshot = latestSnapshotOf(document, positionId);
  const amount = snapshot ? numberOrZero(snapshot.amount) : 0;
  const loanFx = snapshot && amount !== 0 ? numberOrZero(snapshot.amountBase) / amount : baseLoan ? 1 : 0;
  const outstanding = snapshot ? numberOrZero(snapshot.amountBase) : baseLoan ? (estimateLoanOutstanding(profile, now) ?? 0) : 0;
  return { position, account, outstanding, loanFx };
}

interface PropertyFinancing {
  view: Rec;
  monthlyPayment: number;
  outstanding: number;
  profile: Rec;
}

function propertyFinancing(document: Rec, entry: Rec, now: number): PropertyFinancing | null {
  const figures = loanFigures(document, entry.positionId, now);
  const profile = figures.position?.loanProfile;
  if (!isRecord(profile)) return null;
  const allocation = numberOrZero(entry.allocationPercent) / 100;
  const outstanding = figures.outstanding * allocation;
  const monthlyPayment = (numberOrZero(profile.paymentAmount) / periodMonths(profile.paymentFrequency)) * figures.loanFx * allocation;
  const monthlyInterest = (outstanding * numberOrZero(profile.annualInterestRate)) / 1200;
  const monthlyPrincipal = Math.min(Math.max(monthlyPayment - monthlyInterest, 0), Math.max(outstanding, 0));
  return {
    monthlyPayment,
    outstanding,
    profile,
    view: {
      id: entry.id,
      positionId: entry.positionId,
      positionName: figures.position?.name ?? '',
      accountId: figures.position?.accountId ?? '',
      accountName: figures.account?.name ?? '',
      allocationPercent: entry.allocationPercent,
      outstandingBalanceBase: roundToCents(outstanding),
      monthlyPaymentBase: roundToCents(monthlyPayment),
      monthlyInterestBase: roundToCents(monthlyInterest),
      monthlyPrincipalBase: roundToCents(monthlyPrincipal),
      loanProfile: profile,
    },
  };
}

// ---------------------------------------------------------------- property view

function rentalShare(property: Rec): number {
  const mode = property.useMode ?? 'INVESTMENT';
  if (mode === 'MIXED') return numberOrZero(property.rentalSharePercent ?? '100') / 100;
  if (mode === 'OWNER_OCCUPIED' || mode === 'VACANT') return 0;
  return 1;
}

const byPosition = (a: Rec, b: Rec) => numberOrZero(a.position) - numberOrZero(b.position);

/** The read model of one property at an instant: costs, financing, income, debt service, yields and estimates. */
export function propertyView(document: Rec, property: Rec, now: number = Date.now()): Rec {
  const rent = numberOrZero(property.monthlyNetRent);
  const occupancy = numberOrZero(property.occupancyMonths) / 12;
  const share = rentalShare(property);
  const occupancyFactor = share > 0 ? occupancy : 0;

  const costs = [...records(property.recurringCosts)].sort(byPosition).map((cost) => {
    const monthly = monthlyEquivalent(cost, occupancyFactor);
    const activeMonths = activeMonthsNext12(costEndDate(cost), now);
    return {
      monthly,
      activeMonths,
      view: {
        ...cost,
        category: cost.category ?? 'OTHER',
        amount: costAmount(cost),
        frequency: costFrequency(cost),
        endDate: cost.endDate ?? null,
        rentalMonthsOnly: cost.rentalMonthsOnly === true,
        monthlyEquivalent: roundToCents(monthly),
        active: activeMonths > 0,
      },
    };
  });
  const monthlyCosts = costs.filter((c) => c.activeMonths > 0).reduce((sum, c) => sum + c.monthly, 0);
  const monthlyIncome = rent * occupancy * share;
  const rentGrowth = 1 + numberOrZero(property.annualRentChange) / 100;
  let next12Rental = 0;
  for (let k = 0; k < 12; k += 1) next12Rental += monthlyIncome * Math.pow(rentGrowth, k / 12);
  const next12Costs = costs.reduce((sum, c) => sum + c.monthly * c.activeMonths, 0);

  const financing = records(property.financing)
    .map((entry) => propertyFinancing(document, entry, now))
    .filter((f): f is PropertyFinancing => f !== null);
  const monthStarts = next12MonthStarts(now);
  let next12DebtService = 0;
  for (const loan of financing) {
    const start = dateOrNull(loan.profile.startDate);
    const maturity = dateOrNull(loan.profile.maturityDate);
    const months = monthStarts.filter((day) => (start === null || day >= start) && (maturity === null || day <= maturity)).length;
    next12DebtService += loan.monthlyPayment * months;
  }
  const debtService = financing.reduce((sum, f) => sum + f.monthlyPayment, 0);
  const outstandingDebt = financing.reduce((sum, f) => sum + f.outstanding, 0);

  const value = finiteOrNull(property.currentValue);
  const ownedValue = value === null ? null : (value * numberOrZero(property.ownershipPercent ?? '100')) / 100;
  const operatingIncome = monthlyIncome - monthlyCosts;
  const next12Operating = next12Rental - next12Costs;
  const annualNetIncome = 12 * operatingIncome;
  // A value of 0 gives no yield rather than an infinite one.
  const yieldOf = (income: number) => (value === null || value === 0 ? null : roundToCents((income / value) * 100));
  const valueGrowth = 1 + numberOrZero(property.annualValueChange) / 100;
  const estimatedValues: Rec = {};
  const estimatedMonthlyRents: Rec = {};
  for (const years of ESTIMATE_YEARS) {
    estimatedValues[years] = value === null ? null : roundToCents(value * Math.pow(valueGrowth, years));
    estimatedMonthlyRents[years] = roundToCents(rent * Math.pow(rentGrowth, years));
  }
  const type = records(document.propertyTypes).find((t) => t.id === property.propertyTypeId);

  return {
    ...property,
    recurringCosts: costs.map((c) => c.view),
    useMode: property.useMode ?? 'INVESTMENT',
    rentalSharePercent: property.rentalSharePercent ?? '100',
    includeEquityInFire: property.includeEquityInFire === true,
    financing: financing.map((f) => f.view),
    type: typeof type?.name === 'string' ? type.name : 'OTHER',
    currentMonthlyCosts: roundToCents(monthlyCosts),
    currentMonthlyOperatingIncome: roundToCents(operatingIncome),
    currentMonthlyDebtService: roundToCents(debtService),
    currentMonthlyCashFlow: roundToCents(operatingIncome - debtService),
    outstandingDebtBase: roundToCents(outstandingDebt),
    ownedValueBase: ownedValue === null ? null : roundToCents(ownedValue),
    equityBase: ownedValue === null ? null : roundToCents(ownedValue - outstandingDebt),
    next12RentalIncome: roundToCents(next12Rental),
    next12Costs: roundToCents(next12Costs),
    next12OperatingIncome: roundToCents(next12Operating),
    next12DebtService: roundToCents(next12DebtService),
    vacantMonths: [],
    occupiedMonthsNext12: numberOrZero(property.occupancyMonths),
    occupancyRateNext12: roundToCents(occupancy * 100),
    annualNetIncome: roundToCents(annualNetIncome),
    next12NetIncome: roundToCents(next12Operating - next12DebtService),
    annualNetYield: yieldOf(annualNetIncome),
    scheduledNetYield: yieldOf(next12Operating),
    estimatedValues,
    estimatedMonthlyRents,
  };
}

/** The property views ordered by their position. */
export function propertiesResponse(document: Rec, now: number = Date.now()): Rec[] {
  return [...records(document.properties)].sort(byPosition).map((property) => propertyView(document, property, now));
}

// ---------------------------------------------------------------- financing checks

/** An allocation percent in units of 10^-10 for exact sums; unreadable values count as 0. */
function scaledPercent(value: unknown): bigint {
  const source = typeof value === 'number' ? String(value) : text(value).trim();
  try {
    return parseDecimal(source);
  } catch {
    const number = Number(source);
    return Number.isFinite(number) ? BigInt(Math.round(number * 1e10)) : 0n;
  }
}

/** The allocations of a position on every property and wealth asset, except one holder. */
function allocatedElsewhere(document: Rec, positionId: string, exceptId: string | null): bigint {
  let sum = 0n;
  for (const holder of [...records(document.properties), ...records(document.wealthAssets)]) {
    if (exceptId !== null && holder.id === exceptId) continue;
    for (const entry of records(holder.financing)) if (entry.positionId === positionId) sum += scaledPercent(entry.allocationPercent);
  }
  return sum;
}

interface FinancingRules {
  duplicate: string;
  allowed(position: Rec | undefined): boolean;
  notAllowed: string;
  badAllocation: string;
}

const PROPERTY_FINANCING: FinancingRules = {
  duplicate: 'Each loan can be linked to a property only once.',
  allowed: (p) => p !== undefined && LOAN_TYPES.includes(p.type) && isRecord(p.loanProfile),
  notAllowed: 'Select a configured loan or mortgage.',
  badAllocation: 'Loan allocation must be greater than zero and no more than 100%.',
};

const ASSET_FINANCING: FinancingRules = {
  duplicate: 'A liability can only be linked to an asset once.',
  allowed: (p) => p !== undefined && p.effect === 'LIABILITY',
  notAllowed: 'Select a liability from this workspace.',
  badAllocation: 'Liability allocation must be greater than zero and no more than 100%.',
};

/** The financing entries of a body, checked against the document; `holderId` is left out of the totals. */
function validateFinancing(document: Rec, value: unknown, holderId: string | null, rules: FinancingRules, now: string): Rec[] {
  if (!Array.isArray(value)) return [];
  const entries = value.map((entry) => (isRecord(entry) ? entry : {}));
  const ids = entries.map((entry) => text(entry.positionId));
  if (new Set(ids).size !== ids.length) throw new Error(rules.duplicate);
  const positions = records(document.balancePositions);
  return entries.map((entry, index) => {
    const positionId = ids[index];
    if (!rules.allowed(positions.find((p) => p.id === positionId))) throw new Error(rules.notAllowed);
    const allocation = finiteOrNull(entry.allocationPercent);
    if (allocation === null || allocation <= 0 || allocation > 100) throw new Error(rules.badAllocation);
    const allocationText = typeof entry.allocationPercent === 'number' ? String(entry.allocationPercent) : text(entry.allocationPercent).trim();
    if (allocatedElsewhere(document, positionId, holderId) + scaledPercent(allocationText) > 100n * SCALE) throw new Error(OVER_ALLOCATED);
    return { id: newId(), positionId, allocationPercent: allocationText, createdAt: now };
  });
}

// ---------------------------------------------------------------- property changes

export function propertyTypesResponse(document: Rec): Rec[] {
  return records(document.propertyTypes);
}

export function createPropertyType(document: Rec, body: Rec): Rec {
  const name = trimmed(body.name);
  if (name === '') throw new Error('Property type name is required.');
  const type = { id: newId(), name };
  list(document, 'propertyTypes').push(type);
  return type;
}

export function deletePropertyType(document: Rec, id: string): Rec {
  document.propertyTypes = list(document, 'propertyTypes').filter((t) => !(isRecord(t) && t.id === id));
  for (const property of records(document.properties)) if (property.propertyTypeId === id) property.propertyTypeId = null;
  return { id };
}

function recurringCostsOf(body: Rec, now: string): Rec[] {
  const costs = Array.isArray(body.costs) ? body.costs : [];
  return costs.map((raw, index) => {
    const cost = isRecord(raw) ? raw : {};
    return {
      id: newId(),
      name: present(cost.name) ? String(cost.name) : '',
      category: present(cost.category) ? String(cost.category) : 'OTHER',
      amount: String(costAmount(cost)),
      frequency: costFrequency(cost),
      endDate: present(cost.endDate) ? String(cost.endDate) : null,
      rentalMonthsOnly: cost.rentalMonthsOnly === true,
      position: index,
      createdAt: now,
    };
  });
}

/** The fields of a property that POST and PATCH take from the body alike. */
function propertyFields(body: Rec, stored: Rec | null, nowMs: number): Rec {
  const ownerName = trimmed(body.ownerName);
  const hasValue = Boolean(body.currentValue);
  const bodyDate = present(body.valuationDate) ? text(body.valuationDate).slice(0, 10) : null;
  return {
    ownerName: ownerName === '' ? null : ownerName,
    ownershipPercent: present(body.ownershipPercent) ? String(body.ownershipPercent) : (stored?.ownershipPercent ?? '100'),
    propertyTypeId: typeof body.propertyTypeId === 'string' ? body.propertyTypeId : null,
    currentValue: hasValue ? String(body.currentValue) : null,
    valuationDate: hasValue ? (bodyDate ?? stored?.valuationDate ?? utcDate(nowMs)) : null,
    annualValueChange: present(body.annualValueChange) ? String(body.annualValueChange) : '0',
    monthlyNetRent: present(body.monthlyNetRent) ? String(body.monthlyNetRent) : null,
    annualRentChange: present(body.annualRentChange) ? String(body.annualRentChange) : '0',
    occupancyMonths: numberOrZero(body.occupancyMonths),
    useMode: USE_MODES.includes(body.useMode) ? body.useMode : 'INVESTMENT',
    rentalSharePercent: present(body.rentalSharePercent) ? String(body.rentalSharePercent) : '100',
    includeEquityInFire: body.includeEquityInFire === true,
  };
}

export function createProperty(document: Rec, body: Rec, nowMs: number): Rec {
  const now = isoNow(nowMs);
  const properties = list(document, 'properties');
  const property: Rec = {
    id: newId(),
    name: trimmed(body.name),
    ...propertyFields(body, null, nowMs),
  };
  property.financing = validateFinancing(document, body.financing, null, PROPERTY_FINANCING, now);
  property.position = properties.length;
  property.recurringCosts = recurringCostsOf(body, now);
  property.createdAt = now;
  property.updatedAt = now;
  properties.push(property);
  return propertyView(document, property, nowMs);
}

export function updateProperty(document: Rec, id: string, body: Rec, nowMs: number): Rec {
  const property = records(document.properties).find((p) => p.id === id);
  if (!property) throw new Error(PROPERTY_NOT_FOUND);
  const now = isoNow(nowMs);
  const financing = validateFinancing(document, body.financing, id, PROPERTY_FINANCING, now);
  Object.assign(property, {
    name: present(body.name) ? String(body.name) : property.name,
    ...propertyFields(body, property, nowMs),
    updatedAt: now,
    financing,
    recurringCosts: recurringCostsOf(body, now),
  });
  return propertyView(document, property, nowMs);
}

export function reorderProperties(document: Rec, body: Rec, nowMs: number): Rec[] {
  const ids: unknown[] = Array.isArray(body.propertyIds) ? body.propertyIds : [];
  for (const property of records(document.properties)) {
    const index = ids.indexOf(property.id);
    if (index >= 0) property.position = index;
  }
  return propertiesResponse(document, nowMs);
}

export function deleteProperty(document: Rec, id: string): void {
  document.properties = list(document, 'properties').filter((p) => !(isRecord(p) && p.id === id));
}

// ---------------------------------------------------------------- wealth assets view

const isOwnedHolding = (holdingType: unknown) => holdingType === 'OWNED' || holdingType === 'FINANCED';

/** Valuations newest first: by date, then by creation instant. */
export function sortedValuations(asset: Rec): Rec[] {
  const key = (v: Rec) => `${text(v.effectiveDate)}\u0000${text(v.createdAt)}`;
  return [...records(asset.valuations)].sort((a, b) => (key(a) < key(b) ? 1 : key(a) > key(b) ? -1 : 0));
}

export interface WealthAssetFigures {
  asset: Rec;
  view: Rec;
  ownedValue: number;
  equity: number;
  latest: Rec | undefined;
}

/** Each asset's view with its figures, ordered by position, then name. */
export function wealthAssetFigures(document: Rec, now: number = Date.now()): WealthAssetFigures[] {
  const assets = [...records(document.wealthAssets)].sort(
    (a, b) => byPosition(a, b) || text(a.name).localeCompare(text(b.name)),
  );
  return assets.map((asset) => {
    const valuations = sortedValuations(asset);
    const latest = valuations[0];
    const sold = present(asset.soldAt);
    const ownedValue = !sold && isOwnedHolding(asset.holdingType) && latest
      ? (numberOrZero(latest.valueBase) * numberOrZero(asset.ownershipPercent ?? '100')) / 100
      : 0;
    let liabilities = 0;
    const financing = records(asset.financing).map((entry) => {
      const figures = loanFigures(document, entry.positionId, now);
      const outstanding = figures.outstanding * (numberOrZero(entry.allocationPercent) / 100);
      liabilities += outstanding;
      const profile = isRecord(figures.position?.loanProfile) ? figures.position.loanProfile : null;
      return {
        ...entry,
        positionName: figures.position?.name ?? '',
        accountId: figures.position?.accountId ?? '',
        accountName: figures.account?.name ?? '',
        outstandingBalanceBase: roundToCents(outstanding),
        monthlyPayment: profile?.paymentAmount ?? null,
        paymentCurrency: profile?.currency ?? null,
      };
    });
    const equity = Math.max(0, ownedValue - liabilities);
    const view = {
      ...asset,
      valuations,
      financing,
      currentValue: sold ? '0' : (latest?.value ?? '0'),
      currentValueBase: sold ? '0' : (latest?.valueBase ?? '0'),
      ownedValueBase: roundToCents(ownedValue),
      valuationDate: latest?.effectiveDate ?? null,
      outstandingLiabilityBase: roundToCents(liabilities),
      equityBase: roundToCents(equity),
    };
    return { asset, view, ownedValue, equity, latest };
  });
}

export function wealthAssetsResponse(document: Rec, now: number = Date.now()): Rec {
  const figures = wealthAssetFigures(document, now);
  let total = 0;
  let fire = 0;
  for (const entry of figures) {
    total += entry.ownedValue;
    if (entry.asset.includeInFire === true) fire += entry.asset.holdingType === 'FINANCED' ? entry.equity : entry.ownedValue;
  }
  return {
    baseCurrency: baseCurrencyOf(document),
    totalValueBase: roundToCents(total),
    fireValueBase: roundToCents(fire),
    assets: figures.map((entry) => entry.view),
  };
}

// ---------------------------------------------------------------- wealth asset changes

export interface ValidatedAsset {
  fields: Rec;
  valuation: Rec | null;
}

/**
 * Checks a wealth asset body against the request's document and builds its
 * fields and its valuation (fetching the day's rate when none is given).
 * On an edit (`assetId` given) the valuation is optional.
 */
export async function validateWealthAsset(
  service: LocalService,
  document: VaultDocument,
  body: Rec,
  assetId: string | null,
  nowMs: number,
): Promise<ValidatedAsset> {
  const holdingType = present(body.holdingType) ? body.holdingType : 'OWNED';
  if (!HOLDING_TYPES.includes(holdingType)) throw new Error('Select a valid ownership and financing form.');
  const owned = isOwnedHolding(holdingType);
  const name = trimmed(body.name);
  if (name === '') throw new Error('Asset name is required.');
  const type = present(body.type) ? body.type : 'OTHER';
  if (!ASSET_TYPES.includes(type)) throw new Error('Select a valid asset category.');
  const customType = trimmed(body.customType);
  if (type === 'OTHER' && customType === '') throw new Error('Provide a custom asset category.');
  const currency = upper(body.currency);
  if (!/^[A-Z]{3}$/.test(currency)) throw new Error('Select a valid currency.');
  const ownership = finiteOrNull(body.ownershipPercent);
  if (ownership === null || ownership <= 0 || ownership > 100) throw new Error('Ownership must be greater than zero and no more than 100%.');
  const recurringCost = finiteOrNull(body.recurringCost);
  if (!owned && (recurringCost === null || recurringCost < 0 || !FREQUENCIES.includes(body.costFrequency))) {
    throw new Error('A leased or rented item requires its recurring cost and frequency.');
  }
  const now = isoNow(nowMs);
  const financing = validateFinancing(document, body.financing, assetId, ASSET_FINANCING, now);
  if (financing.length > 0 && holdingType !== 'FINANCED' && holdingType !== 'LEASED') {
    throw new Error('Financing can only be linked to financed or leased items.');
  }

  let valuation: Rec | null = null;
  if (owned && (assetId === null || present(body.valuationDate) || present(body.value))) {
    valuation = await valuationOf(service, document, body, currency, nowMs);
  }

  const valuationMethod = body.valuationMethod === 'ANNUAL_RATE' ? 'ANNUAL_RATE' : 'MANUAL';
  const ownerName = trimmed(body.ownerName);
  const notes = trimmed(body.notes);
  const fields: Rec = {
    name,
    type,
    customType: type === 'OTHER' ? customType : null,
    currency,
    ownerName: ownerName === '' ? null : ownerName,
    ownershipPercent: typeof body.ownershipPercent === 'number' ? String(body.ownershipPercent) : text(body.ownershipPercent).trim(),
    liquidity: LIQUIDITIES.includes(body.liquidity) ? body.liquidity : 'LOW',
    holdingType,
    valuationMethod,
    annualChangeRate: valuationMethod === 'ANNUAL_RATE' && present(body.annualChangeRate) ? String(body.annualChangeRate) : '0',
    includeInFire: owned && body.includeInFire === true,
    recurringCost: owned ? null : String(body.recurringCost),
    costFrequency: owned ? null : body.costFrequency,
    costEndDate: owned || !present(body.costEndDate) ? null : text(body.costEndDate).slice(0, 10),
    notes: notes === '' ? null : notes,
    financing,
  };
  return { fields, valuation };
}

export function createWealthAsset(document: Rec, validated: ValidatedAsset, nowMs: number): Rec {
  const now = isoNow(nowMs);
  const assets = list(document, 'wealthAssets');
  assets.push({
    id: newId(),
    ...validated.fields,
    position: assets.length,
    valuations: validated.valuation ? [validated.valuation] : [],
    createdAt: now,
    updatedAt: now,
  });
  return wealthAssetsResponse(document, nowMs);
}

function findAsset(document: Rec, id: string): Rec {
  const asset = records(document.wealthAssets).find((a) => a.id === id);
  if (!asset) throw new Error(ASSET_NOT_FOUND);
  return asset;
}

/** Adds a valuation to an asset; one on a date already valued replaces that day's value and keeps its id. */
function putValuation(asset: Rec, valuation: Rec): void {
  const valuations = list(asset, 'valuations');
  const index = valuations.findIndex((v) => isRecord(v) && v.effectiveDate === valuation.effectiveDate);
  if (index >= 0) valuations[index] = { ...valuation, id: valuations[index].id };
  else valuations.push(valuation);
}

export function updateWealthAsset(document: Rec, id: string, validated: ValidatedAsset, nowMs: number): Rec {
  const asset = findAsset(document, id);
  Object.assign(asset, validated.fields);
  if (validated.valuation) putValuation(asset, validated.valuation);
  asset.updatedAt = isoNow(nowMs);
  return wealthAssetsResponse(document, nowMs);
}

/**
 * A valuation of an unsold owned or financed asset from a body, with the
 * given rate or the day's rate fetched for a foreign currency.
 */
export async function validateWealthAssetValuation(service: LocalService, document: VaultDocument, id: string, body: Rec, nowMs: number): Promise<Rec> {
  const asset = findAsset(document, id);
  if (present(asset.soldAt) || !isOwnedHolding(asset.holdingType)) throw new Error('Only an unsold owned asset can be valued.');
  return valuationOf(service, document, body, upper(asset.currency), nowMs);
}

/**
 * A manual valuation in `currency` from a body's date (not in the future),
 * value (not negative) and rate to the base currency, or the day's rate
 * fetched when the body gives none.
 */
async function valuationOf(service: LocalService, document: VaultDocument, body: Rec, currency: string, nowMs: number): Promise<Rec> {
  const date = text(body.valuationDate).slice(0, 10);
  if (!isIsoDate(date) || date > utcDate(nowMs)) throw new Error('Select a valid valuation date that is not in the future.');
  const value = finiteOrNull(body.value);
  if (value === null || value < 0) throw new Error('Asset value cannot be negative.');
  const rate = present(body.fxRateToBase)
    ? finiteOrNull(body.fxRateToBase)
    : await fxRateOn(service.host, document, baseCurrencyOf(document), currency, date, nowMs);
  if (rate === null || !(rate > 0)) throw new Error(`Missing FX rate for ${currency} on ${date}.`);
  return {
    id: newId(),
    effectiveDate: date,
    value: roundToCents(value),
    fxRateToBase: String(rate),
    valueBase: roundToCents(value * rate),
    source: 'MANUAL',
    createdAt: isoNow(nowMs),
  };
}

/** Adds a valuation; one on a date already valued replaces that day's value and keeps its id. */
export function addWealthAssetValuation(document: Rec, id: string, valuation: Rec, nowMs: number): Rec {
  const asset = findAsset(document, id);
  if (present(asset.soldAt) || !isOwnedHolding(asset.holdingType)) throw new Error('Only an unsold owned asset can be valued.');
  putValuation(asset, valuation);
  asset.updatedAt = isoNow(nowMs);
  return wealthAssetsResponse(document, nowMs);
}

/** Puts the assets in the order of the body's ids; assets not named follow them in their former order. */
export function reorderWealthAssets(document: Rec, body: Rec, nowMs: number): Rec {
  const ids: unknown[] = Array.isArray(body.assetIds) ? body.assetIds : [];
  if (!ids.every((id) => typeof id === 'string') || new Set(ids).size !== ids.length) throw new Error('Send every asset once in the new order.');
  const assets = records(document.wealthAssets);
  if (ids.some((id) => !assets.some((a) => a.id === id))) throw new Error(ASSET_NOT_FOUND);
  const rest = wealthAssetFigures(document, nowMs).map((entry) => entry.asset).filter((asset) => !ids.includes(asset.id));
  for (const asset of assets) {
    const index = ids.indexOf(asset.id);
    asset.position = index >= 0 ? index : ids.length + rest.indexOf(asset);
  }
  return wealthAssetsResponse(document, nowMs);
}

export function deleteWealthAsset(document: Rec, id: string): void {
  document.wealthAssets = list(document, 'wealthAssets').filter((a) => !(isRecord(a) && a.id === id));
}

/** The sale date of a body: a real date not after the vault's today. */
export function saleDate(body: Rec, today: string): string {
  const date = text(body.soldAt);
  if (!isIsoDate(date) || utcDate(midnightUtc(date)) !== date || date > today) {
    throw new Error('Select a valid sale date that is not in the future.');
  }
  return date;
}

export function sellWealthAsset(document: Rec, id: string, soldAt: string, nowMs: number): Rec {
  const asset = records(document.wealthAssets).find((a) => a.id === id);
  if (!asset || present(asset.soldAt) || !isOwnedHolding(asset.holdingType)) throw new Error('Only an unsold owned asset can be marked as sold.');
  const now = isoNow(nowMs);
  asset.soldAt = soldAt;
  asset.valuations = [
    ...records(asset.valuations).filter((v) => v.effectiveDate !== soldAt),
    { id: newId(), effectiveDate: soldAt, value: '0', fxRateToBase: '1', valueBase: '0', source: 'MANUAL', createdAt: now },
  ];
  asset.updatedAt = now;
  return wealthAssetsResponse(document, nowMs);
}

export function deleteWealthAssetValuation(document: Rec, id: string, valuationId: string, nowMs: number): Rec {
  const asset = findAsset(document, id);
  const valuations = records(asset.valuations);
  if (valuations.length <= 1) throw new Error('An owned asset must retain one valuation.');
  const valuation = valuations.find((v) => v.id === valuationId);
  if (!valuation) throw new Error('Valuation not found.');
  if (present(asset.soldAt) && valuation.effectiveDate === asset.soldAt) throw new Error('The sale valuation cannot be removed.');
  asset.valuations = valuations.filter((v) => v !== valuation);
  asset.updatedAt = isoNow(nowMs);
  return wealthAssetsResponse(document, nowMs);
}
