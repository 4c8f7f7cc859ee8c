// Rules of the other-assets and investment-properties pages: monthly costs,
// historical items, contract months left, rental income and estimates.

import { propertyIncomeSeries, type FirePropertyLike } from '../fire/engine/planInputs';

export type CostFrequency = 'MONTHLY' | 'QUARTERLY' | 'YEARLY';

const num = (value: unknown): number => {
  if (value === null || value === undefined || value === '') return NaN;
  return typeof value === 'number' ? value : Number(value);
};
const orZero = (value: unknown) => {
  const n = num(value);
  return Number.isFinite(n) ? n : 0;
};

/** Months per payment: 12 for yearly, 3 for quarterly, 1 for monthly. */
export const monthsPer = (frequency: unknown): number => (frequency === 'YEARLY' ? 12 : frequency === 'QUARTERLY' ? 3 : 1);

/** A recurring payment as a monthly amount; 0 when it is not a number. */
export function monthlyAmount(amount: unknown, frequency: unknown): number {
  const n = num(amount);
  return Number.isFinite(n) ? n / monthsPer(frequency) : 0;
}

export interface WealthAsset {
  id: string;
  name: string;
  type: string;
  customType?: string | null;
  currency: string;
  ownerName?: string | null;
  ownershipPercent?: string | number | null;
  liquidity?: string;
  holdingType: 'OWNED' | 'FINANCED' | 'LEASED' | 'RENTED';
  valuationMethod?: string;
  annualChangeRate?: string | null;
  includeInFire?: boolean;
  recurringCost?: string | null;
  costFrequency?: CostFrequency | null;
  costEndDate?: string | null;
  notes?: string | null;
  valuationDate?: string | null;
  currentValue?: string | null;
  ownedValueBase?: string | number | null;
  outstandingLiabilityBase?: string | number | null;
  equityBase?: string | number | null;
  soldAt?: string | null;
  valuations?: Array<{ id: string; effectiveDate: string; value: string; valueBase: string }>;
  financing?: Array<{ positionId: string; allocationPercent: string; positionName?: string; accountName?: string }>;
}

export const inNetWorth = (asset: Pick<WealthAsset, 'holdingType'>) => asset.holdingType === 'OWNED' || asset.holdingType === 'FINANCED';

/** Sold, or cost only with a cost end date before today. */
export function isHistorical(asset: WealthAsset, today: string): boolean {
  if (asset.soldAt) return true;
  return !inNetWorth(asset) && Boolean(asset.costEndDate) && String(asset.costEndDate).slice(0, 10) < today;
}

/** The monthly amount of a cost-only asset. */
export const assetMonthlyCost = (asset: WealthAsset) => monthlyAmount(asset.recurringCost, asset.costFrequency);

/** Monthly costs summed per currency, in first-seen order. */
export function monthlyTotalsByCurrency(assets: readonly WealthAsset[]): Array<{ currency: string; amount: number }> {
  const totals: Array<{ currency: string; amount: number }> = [];
  for (const asset of assets) {
    if (inNetWorth(asset)) continue;
    const entry = totals.find((t) => t.currency === asset.currency);
    if (entry) entry.amount += assetMonthlyCost(asset);
    else totals.push({ currency: asset.currency, amount: assetMonthlyCost(asset) });
  }
  return totals;
}

const MONTH_DAYS = 365.25 / 12;

/** Whole months (rounded up) from today to the end date, both at 12:00 UTC; never below 0. */
export function remainingMonths(endDate: string, today: string): number {
  const end = Date.parse(`${endDate.slice(0, 10)}T12:00:00Z`);
  const now = Date.parse(`${today.slice(0, 10)}T12:00:00Z`);
  if (!Number.isFinite(end) || !Number.isFinite(now)) return 0;
  return Math.max(0, Math.ceil((end - now) / 86_400_000 / MONTH_DAYS));
}

// ---------------------------------------------------------------- properties

export interface PropertyCost {
  id?: string;
  name: string;
  category: string;
  amount: string;
  frequency: CostFrequency;
  endDate: string | null;
  rentalMonthsOnly: boolean;
  monthlyEquivalent?: string | number | null;
}

export interface PropertyFinancing {
  id?: string;
  positionId: string;
  allocationPercent: string;
  positionName?: string;
  accountName?: string;
  outstandingBalanceBase?: string | number;
  monthlyPaymentBase?: string | number;
}

export interface Property {
  id: string;
  name: string;
  ownerName?: string | null;
  ownershipPercent?: string | null;
  propertyTypeId?: string | null;
  type?: string;
  currentValue: string | null;
  valuationDate?: string | null;
  annualValueChange?: string | null;
  monthlyNetRent?: string | null;
  annualRentChange?: string | null;
  occupancyMonths?: number | null;
  useMode: 'INVESTMENT' | 'OWNER_OCCUPIED' | 'MIXED' | 'VACANT';
  rentalSharePercent?: string | null;
  includeEquityInFire?: boolean;
  recurringCosts?: PropertyCost[];
  financing?: PropertyFinancing[];
  estimatedValues?: Record<string, string | number | null>;
  estimatedMonthlyRents?: Record<string, string | number | null>;
  currentMonthlyCashFlow?: string | number;
  currentMonthlyOperatingIncome?: string | number;
  currentMonthlyCosts?: string | number;
  currentMonthlyDebtService?: string | number;
  next12NetIncome?: string | number;
  outstandingDebtBase?: string | number;
  equityBase?: string | number | null;
}

/** Not releasing equity for FIRE, used as an investment or mixed, with a rental share above 0. */
export function isRentedOut(property: Property): boolean {
  return property.includeEquityInFire !== true && (property.useMode === 'INVESTMENT' || property.useMode === 'MIXED') && orZero(property.rentalSharePercent ?? '100') > 0;
}

/** The parts of the net rental income: rent × occupancy / 12 × rental share. */
export function rentalIncome(property: Property): { rent: number; occupancyMonths: number; sharePercent: number; income: number } {
  const rent = orZero(property.monthlyNetRent);
  const occupancyMonths = orZero(property.occupancyMonths);
  const sharePercent = property.useMode === 'MIXED' ? orZero(property.rentalSharePercent) : property.useMode === 'INVESTMENT' ? 100 : 0;
  return { rent, occupancyMonths, sharePercent, income: Math.round(rent * (occupancyMonths / 12) * (sharePercent / 100) * 100) / 100 };
}

/** The monthly equivalent of a cost: the server's, else the amount per month. */
export function costMonthlyEquivalent(cost: PropertyCost): number {
  const given = num(cost.monthlyEquivalent);
  return Number.isFinite(given) ? given : monthlyAmount(cost.amount, cost.frequency);
}

/** The estimated value after some years: the server's, else compounded by the annual change. */
export function estimatedValue(property: Property, years: number): number | null {
  const given = num(property.estimatedValues?.[String(years)]);
  if (Number.isFinite(given)) return given;
  const value = num(property.currentValue);
  if (!Number.isFinite(value)) return null;
  return value * (1 + orZero(property.annualValueChange) / 100) ** years;
}

/** The estimated monthly rent after some years: the server's, else compounded by the annual rent change. */
export function estimatedRent(property: Property, years: number): number {
  const given = num(property.estimatedMonthlyRents?.[String(years)]);
  if (Number.isFinite(given)) return given;
  return orZero(property.monthlyNetRent) * (1 + orZero(property.annualRentChange) / 100) ** years;
}

export interface PropertySummary {
  totalValue: number;
  value10: number;
  equity: number;
  loans: number;
  cashFlow: number;
  next12: number;
  /** Percent; null when the total value is 0. */
  cashYield: number | null;
}

/**
 * The page's summary. The current cash flow sums the rented-out properties'
 * own monthly cash flow, falling back to the FIRE engine's month-0 property
 * cash flow for a property the server gave none.
 */
export function propertySummary(properties: readonly Property[], today: string): PropertySummary {
  let totalValue = 0;
  let value10 = 0;
  let equity = 0;
  let loans = 0;
  let cashFlow = 0;
  let next12 = 0;
  for (const p of properties) {
    const value = num(p.currentValue);
    const debt = orZero(p.outstandingDebtBase);
    if (Number.isFinite(value)) totalValue += value;
    value10 += estimatedValue(p, 10) ?? 0;
    const own = num(p.equityBase);
    equity += Number.isFinite(own) ? own : (Number.isFinite(value) ? value : 0) - debt;
    loans += debt;
    next12 += orZero(p.next12NetIncome);
    if (!isRentedOut(p)) continue;
    const flow = num(p.currentMonthlyCashFlow);
    cashFlow += Number.isFinite(flow)
      ? flow
      : (propertyIncomeSeries({ properties: [p as unknown as FirePropertyLike], months: 1, startDate: today })[0] ?? 0);
  }
  return { totalValue, value10, equity, loans, cashFlow, next12, cashYield: totalValue === 0 ? null : (next12 / totalValue) * 100 };
}
