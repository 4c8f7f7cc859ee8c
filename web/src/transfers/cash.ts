// Cash transfers between two investment accounts of one owner: preview, request
// key and the OUT, IN and fee records. A transfer never converts currency.

import { decimalMath, parseDecimal, formatDecimal } from '../money/decimalMath.ts';
import { amountOr, isNegative, isPositive } from './decimals.ts';
import { checkAccounts, checkRegime, checkTransferDate, checkTransferId } from './checks.ts';
import { fail } from './errors.ts';
import { clockMs, instantKey, isoInstant } from './instants.ts';
import { cashBalanceAt, cashCostBasis, sortByOccurrence } from './ledger.ts';
import { NO_POSITION_FIELDS, requireApprovedPreview, type TransferBuild } from './position.ts';
import type { Clock, PositionTransferMetadata, TransferAccount, TransferDirection, TransferRecord, TransferTransaction } from './types.ts';

export interface CashTransferRequest {
  id: string;
  occurredAt: string;
  sourceAccountId: string;
  targetAccountId: string;
  currency: string;
  amount: string;
  fee?: string | null;
  fxRateToBase: string;
  expectedPreview?: string | null;
}

export interface CashTransferContext {
  accounts: readonly TransferAccount[];
  transactions: readonly TransferTransaction[];
  baseCurrency: string;
  /** The clock for "today" and the save instant; the system clock when absent. */
  now?: Clock;
}

export interface CashTransferPreview {
  id: string;
  occurredAt: string;
  sourceAccountId: string;
  targetAccountId: string;
  currency: string;
  amount: string;
  fee: string;
  fxRateToBase: string;
  amountBase: string;
  feeBase: string;
  costBase: string;
  sourceBalance: string;
  targetBalance: string;
  minimumBalance: string;
  sourceAfter: string;
  targetAfter: string;
  key: string;
}

const CURRENCY_PATTERN = /^[A-Z]{3}$/;

function supports(account: TransferAccount, currency: string): boolean {
  return (account.supportedCurrencies ?? []).includes(currency);
}

/** The request key of a cash transfer: the JSON text of the fields that define it. */
export function cashTransferRequestKey(request: CashTransferRequest): string {
  const occurredAt = isoInstant(request.occurredAt);
  if (occurredAt === null) fail('TRANSFER_DATE_INVALID');
  return JSON.stringify([
    request.sourceAccountId,
    request.targetAccountId,
    occurredAt,
    request.currency,
    decimalMath.canonical(request.amount),
    decimalMath.canonical(request.fxRateToBase),
    amountOr(request.fee),
  ]);
}

/**
 * Validates a cash transfer and answers its preview. The source must cover the
 * amount and fee at the transfer instant and at every later point of its ledger.
 */
export function previewCashTransfer(request: CashTransferRequest, context: CashTransferContext): CashTransferPreview {
  checkTransferId(request.id);
  const atMs = checkTransferDate(request.occurredAt, context.now);
  const { source, target } = checkAccounts(context.accounts, request.sourceAccountId, request.targetAccountId);
  checkRegime(source, target);

  const currency = request.currency;
  if (typeof currency !== 'string' || !CURRENCY_PATTERN.test(currency) || !supports(source, currency) || !supports(target, currency)) {
    fail('TRANSFER_CURRENCY_UNSUPPORTED');
  }
  const amount = decimalMath.canonical(request.amount);
  const fee = amountOr(request.fee);
  const fxRateToBase = decimalMath.canonical(request.fxRateToBase);
  const baseRateOk = currency !== context.baseCurrency || decimalMath.compare(fxRateToBase, '1') === 0;
  if (!isPositive(amount) || isNegative(fee) || !isPositive(fxRateToBase) || !baseRateOk) fail('TRANSFER_INVALID_NUMBER');

  const sourceBalance = cashBalanceAt(context, source.id, currency, atMs);
  const targetBalance = cashBalanceAt(context, target.id, currency, atMs);
  const need = parseDecimal(decimalMath.add(amount, fee));
  let running = parseDecimal(sourceBalance);
  if (running < need) fail('TRANSFER_INSUFFICIENT_CASH');
  let minimum = running;
  const later = context.transactions.filter(
    (tx) => tx.accountId === source.id && tx.currency === currency && instantKey(tx.occurredAt) > atMs,
  );
  for (const tx of sortByOccurrence(later)) {
    running += parseDecimal(amountOr(tx.cashAmount));
    if (running < minimum) minimum = running;
  }
  if (minimum < need) fail('TRANSFER_INSUFFICIENT_CASH');

  const body = {
    id: request.id,
    occurredAt: new Date(atMs).toISOString(),
    sourceAccountId: source.id,
    targetAccountId: target.id,
    currency,
    amount,
    fee,
    fxRateToBase,
    amountBase: decimalMath.round(decimalMath.multiply(amount, fxRateToBase), 2),
    feeBase: decimalMath.round(decimalMath.multiply(fee, fxRateToBase), 2),
    costBase: cashCostBasis(context, source.id, currency, atMs, amount),
    sourceBalance,
    targetBalance,
    minimumBalance: formatDecimal(minimum),
    sourceAfter: formatDecimal(parseDecimal(sourceBalance) - need),
    targetAfter: decimalMath.add(targetBalance, amount),
  };
  return { ...body, key: JSON.stringify(body) };
}

/**
 * Previews again, requires the approved preview to be unchanged and answers the
 * OUT record on the source, the IN record on the target and, with a fee, a cost
 * record on the source.
 */
export function buildCashTransfer(
  request: CashTransferRequest,
  context: CashTransferContext,
  newId: () => string,
): TransferBuild<CashTransferPreview> {
  const preview = previewCashTransfer(request, context);
  requireApprovedPreview(request.expectedPreview, preview.key);
  const requestKey = cashTransferRequestKey(request);
  const saveMs = clockMs(context.now);
  const outId = newId();
  const metadata = (direction: TransferDirection, flowBase: string, costBase: string): PositionTransferMetadata => ({
    schemaVersion: 1,
    direction,
    groupId: preview.id,
    sourceAccountId: preview.sourceAccountId,
    targetAccountId: preview.targetAccountId,
    originalPurchaseId: outId,
    requestKey,
    acquiredAt: preview.occurredAt,
    nbpDate: preview.occurredAt.slice(0, 10),
    nbpRate: '1',
    costCurrency: preview.amount,
    costBase,
    costPln: '0',
    flowBase,
    assetKind: 'CASH',
    cashCurrency: preview.currency,
    cashAmount: preview.amount,
  });
  const record = (
    id: string,
    accountId: string,
    offsetMs: number,
    type: 'ADJUSTMENT' | 'COST',
    cashAmount: string,
    cashAmountBase: string,
    positionTransfer: PositionTransferMetadata,
  ): TransferRecord => ({
    id,
    accountId,
    instrumentId: null,
    type,
    occurredAt: preview.occurredAt,
    createdAt: new Date(saveMs + offsetMs).toISOString(),
    currency: preview.currency,
    cashAmount,
    cashAmountBase,
    fxRateToBase: preview.fxRateToBase,
    ...NO_POSITION_FIELDS,
    positionTransfer,
  });
  const outflow = decimalMath.negate(preview.amountBase);
  const records = [
    record(outId, preview.sourceAccountId, 0, 'ADJUSTMENT', decimalMath.negate(preview.amount), outflow, metadata('OUT', outflow, preview.costBase)),
    record(newId(), preview.targetAccountId, 1, 'ADJUSTMENT', preview.amount, preview.amountBase, metadata('IN', preview.amountBase, preview.costBase)),
  ];
  if (isPositive(preview.fee)) {
    records.push(
      record(newId(), preview.sourceAccountId, 2, 'COST', decimalMath.negate(preview.fee), decimalMath.negate(preview.feeBase), metadata('FEE', '0', '0')),
    );
  }
  return { preview, records };
}
