// Instrument events (corporate actions): checking an event, its posting
// preview over the open positions of the event date, the ledger records that
// post it, bond terms, and the detection of events in a market data set.

import { addMonthsClamped, isIsoDate } from '../money/dates.ts';
import { bondValuation, RETAIL_BOND_EXCHANGE, RETAIL_BOND_STANDARD_TERMS, retailBondTypeOf } from '../bonds/retailBonds.ts';

type Rec = Record<string, any>;

export const EVENT_TYPES = ['SPLIT', 'REVERSE_SPLIT', 'DIVIDEND', 'SPIN_OFF', 'MERGER', 'TICKER_CHANGE', 'TENDER', 'REDEMPTION', 'COUPON'] as const;
export type EventType = (typeof EVENT_TYPES)[number];
export const ISSUER_TYPES = ['TREASURY', 'CORPORATE', 'MUNICIPAL', 'COOPERATIVE', 'MORTGAGE', 'UNKNOWN'] as const;
export const INTEREST_TYPES = ['FIXED', 'FLOATING', 'ZERO_COUPON', 'UNKNOWN'] as const;

export class EventError extends Error {}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '');
const num = (value: unknown): number | null => {
  const t = text(value);
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
};
const date = (value: unknown): string | null => {
  const t = text(value).slice(0, 10);
  return isIsoDate(t) ? t : null;
};
const round = (value: number, digits: number) => Math.round((value + Number.EPSILON) * 10 ** digits) / 10 ** digits;

/** An open position as the ledger gives it: units and base-currency cost. */
export interface HeldPosition {
  accountId: string;
  instrumentId: string;
  ticker: string;
  exchangeCode: string;
  name: string;
  currency: string;
  assetClass: string;
  quantity: number;
  cost: number;
}

export interface InstrumentOption {
  id: string;
  ticker: string;
  exchangeCode: string;
  name: string;
  currency: string;
  assetClass: string;
  category: string;
}

/** Every detail of an event, empty; an event type fills in the ones it has (in this order, as stored). */
const NO_DETAILS = {
  ratioNumerator: null,
  ratioDenominator: null,
  grossAmountPerUnit: null,
  withholdingTaxRate: null,
  settlementPricePerUnit: null,
  quantity: null,
  cashCurrency: null,
  fxRateToBase: null,
  targetCostAllocationPercent: null,
  targetInstrumentId: null,
  targetInstrument: null,
  targetTicker: null,
  targetExchangeCode: null,
  targetName: null,
} as const;

/** The event fields a body sets, checked against the instruments; throws the first problem. */
export function eventFields(body: Rec, instruments: readonly InstrumentOption[], accounts: readonly { id: string }[]): Rec {
  const type = text(body.type) || 'SPLIT';
  if (!(EVENT_TYPES as readonly string[]).includes(type)) throw new EventError('Select an event type.');
  const source = instruments.find((i) => i.id === text(body.sourceInstrumentId));
  if (!source) throw new EventError('Select an instrument.');
  const accountId = text(body.accountId);
  if (accountId !== '' && !accounts.some((a) => a.id === accountId)) throw new EventError('Select an account.');
  const effectiveDate = date(body.effectiveDate);
  if (!effectiveDate) throw new EventError('Enter the event date.');
  const fields: Rec = {
    type,
    sourceInstrumentId: source.id,
    sourceInstrument: { ticker: source.ticker, exchangeCode: source.exchangeCode },
    accountId: accountId === '' ? null : accountId,
    effectiveDate,
    paymentDate: date(body.paymentDate),
    ...NO_DETAILS,
  };
  const positive = (key: string, message: string) => {
    const value = num(body[key]);
    if (value === null || !(value > 0)) throw new EventError(message);
    return String(value);
  };
  if (['SPLIT', 'REVERSE_SPLIT', 'SPIN_OFF', 'MERGER'].includes(type)) {
    fields.ratioNumerator = positive('ratioNumerator', 'Enter the new units.');
    fields.ratioDenominator = positive('ratioDenominator', 'Enter the old units.');
  }
  if (type === 'SPIN_OFF' || type === 'MERGER') {
    const target = instruments.find((i) => i.id === text(body.targetInstrumentId) && i.id !== source.id);
    if (target) {
      fields.targetInstrumentId = target.id;
      fields.targetInstrument = { currency: target.currency, assetClass: target.assetClass };
      fields.targetTicker = target.ticker;
      fields.targetExchangeCode = target.exchangeCode;
      fields.targetName = target.name;
    } else {
      const ticker = text(body.targetTicker).toUpperCase();
      const exchange = text(body.targetExchangeCode).toUpperCase();
      const name = text(body.targetName);
      if (!ticker || !exchange || !name) throw new EventError('Enter the received instrument’s ticker, exchange and name.');
      const currency = (text(body.targetCurrency) || source.currency).toUpperCase();
      if (!/^[A-Z]{3}$/.test(currency)) throw new EventError('Enter the received instrument’s currency.');
      fields.targetTicker = ticker;
      fields.targetExchangeCode = exchange;
      fields.targetName = name;
      fields.targetInstrument = { currency, assetClass: text(body.targetAssetClass) || source.assetClass };
    }
  }
  if (type === 'SPIN_OFF') {
    const share = num(body.targetCostAllocationPercent);
    if (share === null || share < 0 || share > 100) throw new EventError('Enter the cost allocated to the new company (0–100%).');
    fields.targetCostAllocationPercent = String(share);
  }
  if (type === 'DIVIDEND' || type === 'COUPON') {
    const gross = num(body.grossAmountPerUnit);
    if (gross === null || gross < 0) throw new EventError('Enter the gross amount per unit.');
    fields.grossAmountPerUnit = String(gross);
    const rate = num(body.withholdingTaxRate);
    if (text(body.withholdingTaxRate) !== '' && (rate === null || rate < 0 || rate > 100)) throw new EventError('Enter the withholding tax (0–100%).');
    fields.withholdingTaxRate = rate === null ? null : String(rate);
  }
  if (type === 'TENDER' || type === 'REDEMPTION') {
    fields.settlementPricePerUnit = positive('settlementPricePerUnit', 'Enter the settlement price per unit.');
    if (text(body.quantity) !== '') fields.quantity = positive('quantity', 'Enter a positive number of units.');
  }
  if (['DIVIDEND', 'COUPON', 'TENDER', 'REDEMPTION'].includes(type)) {
    const currency = (text(body.cashCurrency) || source.currency).toUpperCase();
    if (!/^[A-Z]{3}$/.test(currency)) throw new EventError('Enter the settlement currency.');
    fields.cashCurrency = currency;
    if (text(body.fxRateToBase) !== '') fields.fxRateToBase = positive('fxRateToBase', 'Enter a positive rate to the base currency.');
  }
  if (type === 'TICKER_CHANGE') {
    const ticker = text(body.targetTicker).toUpperCase();
    if (!ticker) throw new EventError('Enter the new ticker.');
    fields.targetTicker = ticker;
    fields.targetExchangeCode = text(body.targetExchangeCode).toUpperCase() || null;
    fields.targetName = text(body.targetName) || null;
  }
  return fields;
}

/** A dividend or coupon still lacking its payment date or withholding tax rate. */
export const needsDetails = (event: Rec) =>
  (event.type === 'DIVIDEND' || event.type === 'COUPON') && (!event.paymentDate || event.withholdingTaxRate === null || event.withholdingTaxRate === undefined || event.withholdingTaxRate === '');

export interface PreviewPosition {
  accountId: string;
  account: string;
  quantityBefore: string;
  quantityAfter: string;
  sourceCostBasisBeforeBase: string;
  sourceCostBasisAfterBase: string;
  grossCash: string;
  withholdingTax: string;
  netCash: string;
  /** Units received of the target instrument (spin-off, merger). */
  targetQuantity: string;
  targetCostBasisBase: string;
  /** Units sold (tender, redemption). */
  soldQuantity: string;
}

/** The effect of an event on each position of its instrument (and account scope) on the event date. */
export function previewPositions(event: Rec, positions: readonly HeldPosition[], accountNames: ReadonlyMap<string, string>): PreviewPosition[] {
  const held = positions.filter((p) => p.instrumentId === event.sourceInstrumentId && (!event.accountId || p.accountId === event.accountId) && p.quantity > 1e-9);
  const ratio = (num(event.ratioNumerator) ?? 1) / (num(event.ratioDenominator) ?? 1);
  return held.map((p) => {
    let after = p.quantity;
    let costAfter = p.cost;
    let gross = 0;
    let tax = 0;
    let targetQuantity = 0;
    let targetCost = 0;
    let sold = 0;
    switch (event.type) {
      case 'SPLIT':
      case 'REVERSE_SPLIT':
        after = p.quantity * ratio;
        break;
      case 'SPIN_OFF': {
        const share = (num(event.targetCostAllocationPercent) ?? 0) / 100;
        targetQuantity = p.quantity * ratio;
        targetCost = p.cost * share;
        costAfter = p.cost - targetCost;
        break;
      }
      case 'MERGER':
        targetQuantity = p.quantity * ratio;
        targetCost = p.cost;
        after = 0;
        costAfter = 0;
        break;
      case 'DIVIDEND':
      case 'COUPON':
        gross = p.quantity * (num(event.grossAmountPerUnit) ?? 0);
        tax = gross * ((num(event.withholdingTaxRate) ?? 0) / 100);
        break;
      case 'TENDER':
      case 'REDEMPTION': {
        sold = Math.min(p.quantity, num(event.quantity) ?? p.quantity);
        gross = sold * (num(event.settlementPricePerUnit) ?? 0);
        after = p.quantity - sold;
        costAfter = p.quantity === 0 ? 0 : (p.cost * after) / p.quantity;
        break;
      }
      default:
        break;
    }
    const q = (value: number) => String(round(value, 8));
    const m = (value: number) => round(value, 2).toFixed(2);
    return {
      accountId: p.accountId,
      account: accountNames.get(p.accountId) ?? p.accountId,
      quantityBefore: q(p.quantity),
      quantityAfter: q(after),
      sourceCostBasisBeforeBase: m(p.cost),
      sourceCostBasisAfterBase: m(costAfter),
      grossCash: m(gross),
      withholdingTax: m(tax),
      netCash: m(gross - tax),
      targetQuantity: q(targetQuantity),
      targetCostBasisBase: m(targetCost),
      soldQuantity: q(sold),
    };
  });
}

interface Listing {
  ticker: string;
  exchangeCode: string;
  currency: string;
  name: string;
  assetClass: string;
}

/**
 * The ledger records that post an event: position moves as paired
 * "ADJUSTMENT" legs that carry or split the cost basis, a "DIVIDEND" for the
 * net cash, a "SELL" at the settlement price.
 */
export function postingRecords(event: Rec, positions: readonly HeldPosition[], preview: readonly PreviewPosition[], ids: () => string, createdAt: () => string): Rec[] {
  const occurredAt = `${event.effectiveDate}T12:00:00.000Z`;
  const records: Rec[] = [];
  const base = (accountId: string, listing: Listing, extra: Rec): Rec => ({
    id: ids(),
    accountId,
    occurredAt,
    createdAt: createdAt(),
    currency: listing.currency,
    cashAmount: '0',
    fxRateToBase: '1',
    tradeFxRate: '1',
    quantity: null,
    unitPrice: null,
    commission: null,
    comment: `${event.type} ${listing.ticker}`,
    ticker: listing.ticker,
    exchangeCode: listing.exchangeCode,
    instrumentCurrency: listing.currency,
    instrumentName: listing.name,
    assetClass: listing.assetClass,
    corporateActionId: event.id,
    ...extra,
  });
  const leg = (accountId: string, listing: Listing, leg: 'POSITION_CLOSE' | 'POSITION_OPEN', quantity: string, cost: string) =>
    base(accountId, listing, { type: 'ADJUSTMENT', quantity, unitPrice: '0', commission: '0', corporateActionLeg: leg, costBasisBase: leg === 'POSITION_OPEN' ? cost : null, saleAllocations: [] });
  for (const row of preview) {
    const position = positions.find((p) => p.accountId === row.accountId && p.instrumentId === event.sourceInstrumentId);
    if (!position) continue;
    const source: Listing = position;
    const target: Listing = {
      ticker: event.targetTicker ?? position.ticker,
      exchangeCode: event.targetExchangeCode ?? position.exchangeCode,
      currency: event.targetInstrument?.currency ?? position.currency,
      name: event.targetName ?? position.name,
      assetClass: event.targetInstrument?.assetClass ?? position.assetClass,
    };
    switch (event.type) {
      case 'SPLIT':
      case 'REVERSE_SPLIT':
        records.push(leg(row.accountId, source, 'POSITION_CLOSE', row.quantityBefore, row.sourceCostBasisBeforeBase));
        records.push(leg(row.accountId, source, 'POSITION_OPEN', row.quantityAfter, row.sourceCostBasisBeforeBase));
        break;
      case 'TICKER_CHANGE':
        records.push(leg(row.accountId, source, 'POSITION_CLOSE', row.quantityBefore, row.sourceCostBasisBeforeBase));
        records.push(leg(row.accountId, target, 'POSITION_OPEN', row.quantityBefore, row.sourceCostBasisBeforeBase));
        break;
      case 'MERGER':
        records.push(leg(row.accountId, source, 'POSITION_CLOSE', row.quantityBefore, row.sourceCostBasisBeforeBase));
        records.push(leg(row.accountId, target, 'POSITION_OPEN', row.targetQuantity, row.targetCostBasisBase));
        break;
      case 'SPIN_OFF':
        records.push(leg(row.accountId, source, 'POSITION_CLOSE', row.quantityBefore, row.sourceCostBasisBeforeBase));
        records.push(leg(row.accountId, source, 'POSITION_OPEN', row.quantityBefore, row.sourceCostBasisAfterBase));
        if (Number(row.targetQuantity) > 0) records.push(leg(row.accountId, target, 'POSITION_OPEN', row.targetQuantity, row.targetCostBasisBase));
        break;
      case 'DIVIDEND':
      case 'COUPON':
        if (Number(row.netCash) > 0) {
          records.push(
            base(row.accountId, source, {
              type: 'DIVIDEND',
              occurredAt: `${event.paymentDate ?? event.effectiveDate}T12:00:00.000Z`,
              currency: event.cashCurrency ?? source.currency,
              cashAmount: row.netCash,
              fxRateToBase: event.fxRateToBase ?? '1',
              comment: `${event.type} ${source.ticker}: gross ${row.grossCash}, tax ${row.withholdingTax}`,
            }),
          );
        }
        break;
      case 'TENDER':
      case 'REDEMPTION':
        records.push(
          base(row.accountId, source, {
            type: 'SELL',
            occurredAt: `${event.paymentDate ?? event.effectiveDate}T12:00:00.000Z`,
            currency: event.cashCurrency ?? source.currency,
            cashAmount: row.grossCash,
            fxRateToBase: event.fxRateToBase ?? '1',
            quantity: row.soldQuantity,
            unitPrice: event.settlementPricePerUnit,
            commission: '0',
          }),
        );
        break;
      default:
        break;
    }
  }
  return records;
}

// ---------------------------------------------------------------- bond terms

export interface BondTermsVersion {
  effectiveFrom: string;
  annualCouponRate: string;
  couponFrequencyMonths: number;
  recordDateOffsetDays: number;
}

/** Checks bond terms: the first version starts on the issue date, zero-coupon versions pay nothing once a year. */
export function bondTerms(body: Rec): Rec {
  const issuerType = text(body.issuerType);
  const interestType = text(body.interestType);
  if (!(ISSUER_TYPES as readonly string[]).includes(issuerType)) throw new EventError('Select the issuer type.');
  if (!(INTEREST_TYPES as readonly string[]).includes(interestType)) throw new EventError('Select the interest rate type.');
  const issueDate = date(body.issueDate);
  const maturityDate = date(body.maturityDate);
  if (!issueDate || !maturityDate || maturityDate <= issueDate) throw new EventError('Enter the issue date and a later redemption date.');
  const nominal = num(body.nominalValue);
  if (nominal === null || !(nominal > 0)) throw new EventError('Enter the face value.');
  const raw: unknown[] = Array.isArray(body.terms) ? body.terms : [];
  if (raw.length === 0) throw new EventError('Enter the issue terms.');
  const zero = interestType === 'ZERO_COUPON';
  const terms: BondTermsVersion[] = raw.map((entry, index) => {
    const v = (entry ?? {}) as Rec;
    const from = index === 0 ? issueDate : date(v.effectiveFrom);
    if (!from || from < issueDate || from > maturityDate) throw new EventError('Each terms change needs a date between the issue and the redemption.');
    const rate = zero ? 0 : num(v.annualCouponRate);
    const frequency = zero ? 12 : Number(v.couponFrequencyMonths);
    const offset = zero ? 0 : Number(v.recordDateOffsetDays);
    if (rate === null || rate < 0) throw new EventError('Enter the annual coupon.');
    if (!Number.isInteger(frequency) || frequency < 1) throw new EventError('The coupon frequency is at least one month.');
    if (!Number.isInteger(offset) || offset < 0) throw new EventError('The record date offset is at least 0 days.');
    return { effectiveFrom: from, annualCouponRate: String(rate), couponFrequencyMonths: frequency, recordDateOffsetDays: offset };
  });
  if (new Set(terms.map((t) => t.effectiveFrom)).size !== terms.length) throw new EventError('Two terms versions cannot start on the same day.');
  terms.sort((a, b) => (a.effectiveFrom < b.effectiveFrom ? -1 : 1));
  const latest = terms[terms.length - 1];
  return {
    bondIssuerType: issuerType,
    bondInterestType: interestType,
    bondIssueDate: issueDate,
    maturityDate,
    nominalValue: String(nominal),
    bondTerms: terms,
    bondCouponRate: latest.annualCouponRate,
    bondCouponFrequencyMonths: latest.couponFrequencyMonths,
    bondRecordDateOffsetDays: latest.recordDateOffsetDays,
    bondDataQuality: 'COMPLETE',
    bondDataQualityReason: null,
  };
}

// ---------------------------------------------------------------- early redemption of retail bonds

/** Early redemption fee per bond by type, for series issued from the given date on (newest first). */
export const RETAIL_BOND_REDEMPTION_FEES: Readonly<Record<string, ReadonlyArray<{ from: string; fee: number }>>> = {
  OTS: [{ from: '2000-01-01', fee: 0 }],
  ROR: [{ from: '2000-01-01', fee: 0.5 }],
  DOR: [{ from: '2000-01-01', fee: 0.7 }],
  TOS: [{ from: '2000-01-01', fee: 0.7 }],
  COI: [{ from: '2023-02-01', fee: 0.7 }, { from: '2000-01-01', fee: 0.7 }],
  ROS: [{ from: '2000-01-01', fee: 0.7 }],
  EDO: [{ from: '2023-02-01', fee: 2 }, { from: '2000-01-01', fee: 3 }],
  ROD: [{ from: '2023-02-01', fee: 2 }, { from: '2000-01-01', fee: 3 }],
};

export interface RedemptionLot {
  purchaseDate: string;
  quantity: number;
}

/**
 * The early redemption of retail bonds lot by lot (oldest first): the
 * settlement date, each lot's accrued value and the fee of the fee table in
 * force for its series, never above the accrued interest.
 */
export function retailBondRedemption(
  ticker: string,
  lots: readonly RedemptionLot[],
  requestDate: string,
  quantity: number | null,
  rates: ReadonlyArray<string | number | null> | null,
  nominalValue = 100,
): Rec {
  const type = retailBondTypeOf({ ticker });
  if (!type) throw new EventError('Select a retail Treasury bond series.');
  const terms = RETAIL_BOND_STANDARD_TERMS[type];
  const available = lots.reduce((s, l) => s + l.quantity, 0);
  let left = quantity === null ? available : quantity;
  if (!(left > 0) || left > available + 1e-9) throw new EventError('The account does not hold that many bonds of this series.');
  // Redemptions are settled on the next business day after the instruction; weekends move to Monday.
  const settlement = new Date(`${requestDate}T12:00:00Z`);
  do settlement.setUTCDate(settlement.getUTCDate() + 1);
  while (settlement.getUTCDay() === 0 || settlement.getUTCDay() === 6);
  const settlementDate = settlement.toISOString().slice(0, 10);
  const rows: Rec[] = [];
  for (const lot of [...lots].sort((a, b) => (a.purchaseDate < b.purchaseDate ? -1 : 1))) {
    if (left <= 1e-9) break;
    const take = Math.min(lot.quantity, left);
    left -= take;
    const valuation = bondValuation({ type, payout: terms.payout, purchaseDate: lot.purchaseDate, asOfDate: settlementDate, nominalValue, termMonths: terms.termMonths, rates });
    const issued = lot.purchaseDate.slice(0, 7);
    const feeTable = RETAIL_BOND_REDEMPTION_FEES[type] ?? [];
    const fee = feeTable.find((f) => `${issued}-01` >= f.from)?.fee ?? 0;
    const value = Number(valuation.currentValuePerBond);
    const interest = Math.max(0, value - nominalValue);
    const feePerBond = Math.min(fee, interest);
    rows.push({
      purchaseDate: lot.purchaseDate,
      quantity: String(take),
      maturityDate: valuation.maturityDate ?? addMonthsClamped(lot.purchaseDate, terms.termMonths),
      valuePerBond: valuation.currentValuePerBond,
      feePerBond: round(feePerBond, 2).toFixed(2),
      amount: round((value - feePerBond) * take, 2).toFixed(2),
      complete: valuation.complete,
    });
  }
  const total = rows.reduce((s, r) => s + Number(r.amount), 0);
  return { ticker, exchangeCode: RETAIL_BOND_EXCHANGE, requestDate, settlementDate, quantity: String(quantity ?? available), lots: rows, amount: round(total, 2).toFixed(2) };
}

// ---------------------------------------------------------------- detection

export interface DatasetEvent {
  exchangeCode: string;
  ticker: string;
  type: 'SPLIT' | 'DIVIDEND';
  effectiveDate: string;
  paymentDate?: string | null;
  ratioNumerator?: string;
  ratioDenominator?: string;
  grossAmountPerUnit?: string;
  withholdingTaxRate?: string | null;
  currency: string;
}

/** The data set's events of held listings not yet known, as detected events. */
export function detectedEvents(instruments: readonly InstrumentOption[], dataset: readonly DatasetEvent[], known: readonly Rec[]): Rec[] {
  const out: Rec[] = [];
  for (const item of dataset) {
    const instrument = instruments.find((i) => i.ticker === item.ticker && i.exchangeCode === item.exchangeCode);
    if (!instrument) continue;
    if (known.some((e) => e.sourceInstrumentId === instrument.id && e.type === item.type && e.effectiveDate === item.effectiveDate)) continue;
    out.push({
      type: item.type,
      sourceInstrumentId: instrument.id,
      sourceInstrument: { ticker: instrument.ticker, exchangeCode: instrument.exchangeCode },
      accountId: null,
      effectiveDate: item.effectiveDate,
      paymentDate: item.paymentDate ?? null,
      ...NO_DETAILS,
      ratioNumerator: item.ratioNumerator ?? null,
      ratioDenominator: item.ratioDenominator ?? null,
      grossAmountPerUnit: item.grossAmountPerUnit ?? null,
      withholdingTaxRate: item.withholdingTaxRate ?? null,
      cashCurrency: item.type === 'DIVIDEND' ? item.currency : null,
    });
  }
  return out;
}
