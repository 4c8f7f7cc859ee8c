// Position transfers: the preview a user approves, its request key and the
// ledger records that move each lot with its original acquisition costs.

import { decimalMath, formatDecimal, parseDecimal, roundDiv } from '../money/decimalMath.ts';
import { isIsoDate } from '../money/dates.ts';
import { abs, amountOr, isNegative, isPositive, proportion, sum } from './decimals.ts';
import { checkAccounts, checkRegime, checkTransferDate, checkTransferId } from './checks.ts';
import { fail } from './errors.ts';
import { clockMs, instantKey, isoInstant } from './instants.ts';
import { availableLots, sortByOccurrence, type AvailableLot } from './ledger.ts';
import { transferAcquiredAt, validateTransferMetadata } from './metadata.ts';
import type {
  Clock,
  NbpRate,
  PositionTransferMetadata,
  SaleAllocation,
  TransferAccount,
  TransferRecord,
  TransferTransaction,
} from './types.ts';

export type TransferMethod = 'FIFO' | 'SPECIFIC_LOTS';

export interface PositionTransferRequest {
  id: string;
  sourceAccountId: string;
  targetAccountId: string;
  instrumentId: string;
  occurredAt: string;
  quantity: string;
  valuationBase: string;
  fee?: string | null;
  feeCurrency?: string | null;
  feeFxRateToBase?: string | null;
  method: TransferMethod | string;
  allocations?: readonly SaleAllocation[] | null;
  expectedPreview?: string | null;
}

export interface TransferInstrument {
  id: string;
  category?: string | null;
  currency: string;
}

export interface PositionTransferContext {
  accounts: readonly TransferAccount[];
  transactions: readonly TransferTransaction[];
  instrument: TransferInstrument | null | undefined;
  nbpRates: readonly NbpRate[];
  baseCurrency: string;
  /** The clock for "today" and the save instant; the system clock when absent. */
  now?: Clock;
}

export interface TransferLot {
  purchaseTransactionId: string;
  quantity: string;
  acquiredAt: string;
  costCurrency: string;
  costBase: string;
  costPln: string;
  nbpRate: string;
  nbpDate: string;
  unitPrice: string;
  commission: string;
  accruedInterest: string;
  historicalFx: string;
}

export interface PositionTransferPreview {
  id: string;
  sourceAccountId: string;
  targetAccountId: string;
  instrumentId: string;
  occurredAt: string;
  quantity: string;
  valuationBase: string;
  currency: string;
  lots: TransferLot[];
  costBase: string;
  costCurrency: string;
  costPln: string;
  fee: string;
  feeCurrency: string;
  feeFxRateToBase: string;
  feeBase: string;
  key: string;
}

export interface TransferBuild<P> {
  preview: P;
  records: TransferRecord[];
}

/** The members of a record that moves no units (cash legs and fees). */
export const NO_POSITION_FIELDS = {
  quantity: null,
  unitPrice: null,
  commission: null,
  accruedInterest: null,
  quotedUnitPrice: null,
  corporateActionLeg: null,
  costBasisBase: null,
  saleAllocations: null,
} as const;

const UNSUPPORTED_CATEGORIES = ['CRYPTO_SPOT', 'RETAIL_TREASURY_BOND'];
const METHODS: readonly string[] = ['FIFO', 'SPECIFIC_LOTS'];

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function present(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

function requestInstant(occurredAt: unknown): string {
  const iso = isoInstant(occurredAt);
  if (iso === null) fail('TRANSFER_DATE_INVALID');
  return iso;
}

/** The allocations of a request, checked: texts, positive quantities, each purchase once. */
function checkedAllocations(allocations: unknown): Map<string, string> {
  const byPurchase = new Map<string, string>();
  if (allocations === null || allocations === undefined) return byPurchase;
  if (!Array.isArray(allocations)) fail('TRANSFER_LOTS_INVALID');
  for (const allocation of allocations) {
    if (!isRecord(allocation) || typeof allocation.purchaseTransactionId !== 'string') fail('TRANSFER_LOTS_INVALID');
    if (!decimalMath.isValid(allocation.quantity) || !isPositive(allocation.quantity)) fail('TRANSFER_LOTS_INVALID');
    if (byPurchase.has(allocation.purchaseTransactionId)) fail('TRANSFER_LOTS_INVALID');
    byPurchase.set(allocation.purchaseTransactionId, decimalMath.canonical(allocation.quantity));
  }
  return byPurchase;
}

/**
 * The request key: the JSON text of the fields that define the transfer, so a
 * repeated save of the same request is recognised and a reused id is not.
 */
export function positionTransferRequestKey(request: PositionTransferRequest): string {
  const specific = request.method === 'SPECIFIC_LOTS';
  const allocations = specific
    ? [...checkedAllocations(request.allocations)]
        .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
        .map(([purchaseTransactionId, quantity]) => ({ purchaseTransactionId, quantity }))
    : [];
  return JSON.stringify([
    request.sourceAccountId,
    request.targetAccountId,
    request.instrumentId,
    requestInstant(request.occurredAt),
    decimalMath.canonical(request.quantity),
    decimalMath.canonical(request.valuationBase),
    request.method,
    allocations,
    amountOr(request.fee),
    request.feeCurrency ?? '',
    amountOr(request.feeFxRateToBase, '1'),
  ]);
}

/** The newest NBP rate of a currency dated strictly before a date. */
function nbpRateBefore(rates: readonly NbpRate[], currency: string, date: string): NbpRate | null {
  let newest: NbpRate | null = null;
  for (const rate of rates) {
    if (typeof rate?.currency !== 'string' || rate.currency.toUpperCase() !== currency) continue;
    if (!isIsoDate(rate.date) || rate.date >= date) continue;
    if (newest === null || rate.date > newest.date) newest = rate;
  }
  return newest;
}

function acquisitionNbp(
  metadata: PositionTransferMetadata | null,
  currency: string,
  acquiredAt: string,
  rates: readonly NbpRate[],
): { rate: string; date: string } {
  if (metadata) return { rate: decimalMath.canonical(metadata.nbpRate), date: metadata.nbpDate };
  const date = acquiredAt.slice(0, 10);
  if (currency === 'PLN') return { rate: '1', date };
  const found = nbpRateBefore(rates, currency, date);
  if (!found || !decimalMath.isValid(found.rate) || !isPositive(found.rate)) fail('TRANSFER_NBP_RATE_MISSING');
  return { rate: decimalMath.canonical(found.rate), date: found.date };
}

/** The cost of the part `taken` of a lot, with its acquisition data. */
function costLot(lot: AvailableLot, taken: string, context: PositionTransferContext, currency: string): TransferLot {
  const whole = amountOr(lot.quantity);
  const arrived = validateTransferMetadata(lot.positionTransfer);
  const incoming = arrived && arrived.direction === 'IN' ? arrived : null;
  const acquiredAt = transferAcquiredAt(lot);
  const nbp = acquisitionNbp(incoming, currency, acquiredAt, context.nbpRates);

  const wholeCost = incoming
    ? decimalMath.canonical(incoming.costCurrency)
    : decimalMath.add(
        decimalMath.multiply(whole, decimalMath.add(amountOr(lot.unitPrice), amountOr(lot.accruedInterest))),
        amountOr(lot.commission),
      );
  if (isNegative(wholeCost)) fail('TRANSFER_LOTS_INVALID');
  const basis = abs(amountOr(present(lot.costBasisBase) ? lot.costBasisBase : lot.cashAmountBase));
  const costCurrency = proportion(wholeCost, taken, whole);
  const costBase = proportion(basis, taken, whole);
  const costPln = incoming ? proportion(incoming.costPln, taken, whole) : decimalMath.multiply(costCurrency, nbp.rate);
  const historicalFx =
    decimalMath.compare(costCurrency, '0') === 0 ? amountOr(lot.fxRateToBase, '1') : decimalMath.divide(costBase, costCurrency);
  return {
    purchaseTransactionId: lot.id,
    quantity: taken,
    acquiredAt,
    costCurrency,
    costBase,
    costPln,
    nbpRate: nbp.rate,
    nbpDate: nbp.date,
    unitPrice: amountOr(lot.unitPrice),
    commission: proportion(amountOr(lot.commission), taken, whole),
    accruedInterest: amountOr(lot.accruedInterest),
    historicalFx,
  };
}

/** The fee must be payable from the source's cash at the transfer instant and never overdraw it later. */
function checkFeeCash(
  transactions: readonly TransferTransaction[],
  sourceAccountId: string,
  currency: string,
  atMs: number,
  fee: string,
): void {
  const feeScaled = parseDecimal(fee);
  let running = 0n;
  let upToTransfer = 0n;
  for (const tx of sortByOccurrence(transactions.filter((t) => t.accountId === sourceAccountId && t.currency === currency))) {
    running += parseDecimal(amountOr(tx.cashAmount));
    const occurred = instantKey(tx.occurredAt);
    if (occurred <= atMs) upToTransfer = running;
    if (occurred >= atMs && running < feeScaled) fail('TRANSFER_INSUFFICIENT_CASH');
  }
  if (upToTransfer < feeScaled) fail('TRANSFER_INSUFFICIENT_CASH');
}

interface PreviewComputation {
  preview: PositionTransferPreview;
  purchases: Map<string, AvailableLot>;
}

function computePositionPreview(request: PositionTransferRequest, context: PositionTransferContext): PreviewComputation {
  checkTransferId(request.id);
  if (request.allocations !== undefined && request.allocations !== null && !Array.isArray(request.allocations)) {
    fail('TRANSFER_LOTS_INVALID');
  }
  const { source, target } = checkAccounts(context.accounts, request.sourceAccountId, request.targetAccountId);
  checkRegime(source, target);
  const instrument = context.instrument;
  if (!instrument || instrument.id !== request.instrumentId || UNSUPPORTED_CATEGORIES.includes(String(instrument.category))) {
    fail('TRANSFER_INSTRUMENT_UNSUPPORTED');
  }
  const atMs = checkTransferDate(request.occurredAt, context.now);

  const quantity = decimalMath.canonical(request.quantity);
  const valuationBase = decimalMath.canonical(request.valuationBase);
  const fee = amountOr(request.fee);
  const feeCurrency = request.feeCurrency || context.baseCurrency;
  const feeFxRateToBase = amountOr(request.feeFxRateToBase, '1');
  if (!isPositive(quantity) || !isPositive(valuationBase) || isNegative(fee) || !METHODS.includes(request.method)) {
    fail('TRANSFER_INVALID_NUMBER');
  }

  const ledger = context.transactions.filter((tx) => tx.accountId === source.id || tx.accountId === target.id);
  if (ledger.some((tx) => tx.instrumentId === instrument.id && instantKey(tx.occurredAt) > atMs)) fail('TRANSFER_LATER_ACTIVITY');

  const lots = availableLots(ledger, source.id, instrument.id, atMs);
  const allocations = checkedAllocations(request.allocations);
  const specific = request.method === 'SPECIFIC_LOTS';
  if (specific && allocations.size === 0) fail('TRANSFER_LOTS_INVALID');
  // A named lot that is not open (sold, unknown or in another account) cannot be selected.
  if (specific && [...allocations.keys()].some((id) => !lots.some((lot) => lot.id === id))) fail('TRANSFER_LOTS_INVALID');

  const currency = String(instrument.currency).toUpperCase();
  let remaining = quantity;
  const taken: TransferLot[] = [];
  const purchases = new Map<string, AvailableLot>();
  for (const lot of lots) {
    const whole = amountOr(lot.quantity);
    const available = lot.availableQuantity;
    if (!isPositive(whole) || isNegative(available)) fail('TRANSFER_LOTS_INVALID');
    const part = specific
      ? (allocations.get(lot.id) ?? '0')
      : decimalMath.compare(available, remaining) <= 0
        ? available
        : remaining;
    if (decimalMath.compare(part, available) > 0 || decimalMath.compare(part, remaining) > 0) fail('TRANSFER_LOTS_INVALID');
    if (!isPositive(part)) continue;
    taken.push(costLot(lot, part, context, currency));
    purchases.set(lot.id, lot);
    remaining = decimalMath.subtract(remaining, part);
  }
  if (decimalMath.compare(remaining, '0') !== 0 || (specific && taken.length !== allocations.size)) fail('TRANSFER_INSUFFICIENT_LOTS');

  if (isPositive(fee)) {
    const supported = source.supportedCurrencies ?? [];
    const rateOk = isPositive(feeFxRateToBase);
    const baseRateOk = feeCurrency !== context.baseCurrency || decimalMath.compare(feeFxRateToBase, '1') === 0;
    if (!supported.includes(feeCurrency) || !rateOk || !baseRateOk) fail('TRANSFER_FEE_INVALID');
    checkFeeCash(context.transactions, source.id, feeCurrency, atMs, fee);
  }

  const body = {
    id: request.id,
    sourceAccountId: source.id,
    targetAccountId: target.id,
    instrumentId: instrument.id,
    occurredAt: new Date(atMs).toISOString(),
    quantity,
    valuationBase,
    currency,
    lots: taken,
    costBase: sum(taken.map((lot) => lot.costBase)),
    costCurrency: sum(taken.map((lot) => lot.costCurrency)),
    costPln: sum(taken.map((lot) => lot.costPln)),
    fee,
    feeCurrency,
    feeFxRateToBase,
    feeBase: decimalMath.multiply(fee, feeFxRateToBase),
  };
  return { preview: { ...body, key: JSON.stringify(body) }, purchases };
}

/** Validates a position transfer and answers its preview with the lots it would move and their costs. */
export function previewPositionTransfer(request: PositionTransferRequest, context: PositionTransferContext): PositionTransferPreview {
  return computePositionPreview(request, context).preview;
}

/** The approved preview key must be given and must still match the ledger. */
export function requireApprovedPreview(expected: unknown, key: string): void {
  if (typeof expected !== 'string' || expected === '') fail('TRANSFER_PREVIEW_REQUIRED');
  if (expected !== key) fail('TRANSFER_LEDGER_CHANGED');
}

/** Each lot's share of the valuation; the last lot takes the remainder so the shares add up exactly. */
function valuationShares(valuation: string, lots: readonly TransferLot[], total: string): string[] {
  const value = parseDecimal(valuation);
  const whole = parseDecimal(total);
  let given = 0n;
  return lots.map((lot, index) => {
    const share = index === lots.length - 1 ? value - given : roundDiv(value * parseDecimal(lot.quantity), whole);
    given += share;
    return formatDecimal(share);
  });
}

/**
 * Previews again, requires the approved preview to be unchanged and answers the
 * records of the transfer: an OUT and an IN leg per lot, then the fee.
 */
export function buildPositionTransfer(
  request: PositionTransferRequest,
  context: PositionTransferContext,
  newId: () => string,
): TransferBuild<PositionTransferPreview> {
  const { preview, purchases } = computePositionPreview(request, context);
  requireApprovedPreview(request.expectedPreview, preview.key);
  const requestKey = positionTransferRequestKey(request);
  const saveMs = clockMs(context.now);
  let counter = 0;
  const createdAt = () => new Date(saveMs + counter++).toISOString();
  const shares = valuationShares(preview.valuationBase, preview.lots, preview.quantity);
  const records: TransferRecord[] = [];

  preview.lots.forEach((lot, index) => {
    const purchase = purchases.get(lot.purchaseTransactionId) as AvailableLot;
    const arrived = validateTransferMetadata(purchase.positionTransfer);
    const originalPurchaseId = arrived && arrived.direction === 'IN' ? arrived.originalPurchaseId : purchase.id;
    for (const direction of ['OUT', 'IN'] as const) {
      const out = direction === 'OUT';
      records.push({
        id: newId(),
        accountId: out ? preview.sourceAccountId : preview.targetAccountId,
        instrumentId: preview.instrumentId,
        type: 'ADJUSTMENT',
        occurredAt: preview.occurredAt,
        createdAt: createdAt(),
        currency: preview.currency,
        cashAmount: '0',
        cashAmountBase: '0',
        fxRateToBase: lot.historicalFx,
        quantity: lot.quantity,
        unitPrice: lot.unitPrice,
        commission: lot.commission,
        accruedInterest: lot.accruedInterest,
        quotedUnitPrice: purchase.quotedUnitPrice ?? null,
        corporateActionLeg: out ? 'POSITION_CLOSE' : 'POSITION_OPEN',
        costBasisBase: lot.costBase,
        saleAllocations: out ? [{ purchaseTransactionId: lot.purchaseTransactionId, quantity: lot.quantity }] : [],
        positionTransfer: {
          schemaVersion: 1,
          direction,
          groupId: preview.id,
          sourceAccountId: preview.sourceAccountId,
          targetAccountId: preview.targetAccountId,
          originalPurchaseId,
          requestKey,
          acquiredAt: lot.acquiredAt,
          nbpDate: lot.nbpDate,
          nbpRate: lot.nbpRate,
          costCurrency: lot.costCurrency,
          costBase: lot.costBase,
          costPln: lot.costPln,
          flowBase: out ? decimalMath.negate(shares[index]) : shares[index],
        },
      });
    }
  });

  if (isPositive(preview.fee)) {
    records.push({
      id: newId(),
      accountId: preview.sourceAccountId,
      instrumentId: null,
      type: 'COST',
      occurredAt: preview.occurredAt,
      createdAt: createdAt(),
      currency: preview.feeCurrency,
      cashAmount: decimalMath.negate(preview.fee),
      cashAmountBase: decimalMath.negate(preview.feeBase),
      fxRateToBase: preview.feeFxRateToBase,
      ...NO_POSITION_FIELDS,
      positionTransfer: { ...records[0].positionTransfer, direction: 'FEE', flowBase: '0', costBase: '0', costCurrency: '0', costPln: '0' },
    });
  }
  return { preview, records };
}
