// How the transaction form's state starts and follows the user's choices: a
// new form from its link and the remembered choices, an edited one from the
// saved transaction, the type and purchase-kind switches, what the chosen type
// needs, the held instruments offered, the summary's sums and the question a
// deposit over the contribution limit asks.

import {
  CASH_CREDIT_TYPES,
  RETAIL_BOND_TYPES,
  TRANSACTION_TYPES,
  isTrade,
  normalizeDecimal,
  type FormState,
  type PurchaseKind,
  type RetailBondType,
  type TradeLink,
  type TransactionType,
} from './form';

export const PURCHASE_KINDS: readonly PurchaseKind[] = ['MARKET', 'RETAIL_TREASURY_BOND', 'CUSTOM'];

/** A transaction as the list answers it, edited by the form. */
export interface SavedTransaction {
  id: string;
  type: string;
  accountId: string;
  occurredAt: string;
  currency?: string | null;
  cashAmount?: string | number | null;
  fxRateToBase?: string | number | null;
  tradeFxRate?: string | number | null;
  quantity?: string | number | null;
  unitPrice?: string | number | null;
  commission?: string | number | null;
  accruedInterest?: string | number | null;
  exchangeCode?: string | null;
  ticker?: string | null;
  instrumentName?: string | null;
  instrumentCurrency?: string | null;
  assetClass?: string | null;
  retailBondType?: string | null;
  retailBondDiscounted?: boolean | string | null;
  saleLotMethod?: string | null;
  saleAllocations?: Array<{ purchaseTransactionId?: string; purchaseId?: string; quantity: string | number }> | null;
  comment?: string | null;
  instrumentCategory?: string | null;
  positionTransfer?: unknown;
  corporateActionId?: string | null;
}

/** A purchase lot a sale may take units from. */
export interface SaleLot {
  purchaseTransactionId: string;
  occurredAt: string;
  unitPrice: string;
  currency: string;
  availableQuantity: string;
  quantity: string;
}

/** An instrument held in the account (or found by a search), offered for a trade. */
export interface HeldInstrument {
  ticker: string;
  name?: string;
  currency: string;
  exchangeCode: string;
  category?: string | null;
  quoteUnit?: string | null;
  isin?: string | null;
  nominalValue?: string | null;
  maturityDate?: string | null;
  assetClass?: string | null;
}

/** The choices a new form remembers from the last one. */
export type RememberedChoice = 'type' | 'saleLotMethod' | 'accountId' | 'date' | 'stockExchange';

/** A bond price that counts: a text that, trimmed, is not empty and reads as a positive finite number. */
export function bondPriceOf(value: unknown): number | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  const price = Number(value.trim());
  return Number.isFinite(price) && price > 0 ? price : null;
}

/** A rate that reads as a positive finite number. */
export const isPositiveRate = (value: string) => value !== '' && Number.isFinite(Number(value)) && Number(value) > 0;

/** A stored value as the form's text ("" for none). */
export const formText = (value: unknown) => (value === null || value === undefined ? '' : String(value));

const isFormType = (type: string | null): type is TransactionType => type !== null && (TRANSACTION_TYPES as readonly string[]).includes(type);

/** A new form: what its link names, else the remembered choices, else the defaults (a deposit today). A lot's sale starts today with that lot. */
export function initialFormState(link: TradeLink, remembered: (choice: RememberedChoice) => string | null, today: () => string): FormState {
  const rememberedType = remembered('type');
  const type = link.type ?? (rememberedType && isFormType(rememberedType) ? rememberedType : 'DEPOSIT');
  const rememberedMethod = remembered('saleLotMethod');
  const prefill = link.prefill;
  return {
    type,
    purchaseKind: type === 'BUY' && prefill?.retailBondType ? 'RETAIL_TREASURY_BOND' : 'MARKET',
    accountId: link.accountId ?? remembered('accountId') ?? '',
    accountMoney: '',
    cashCurrency: '',
    date: link.lot ? today() : (remembered('date') ?? today()),
    amount: '',
    quantity: link.lot?.quantity ?? '',
    unitPrice: '',
    accruedInterest: '',
    commission: '',
    comment: '',
    fxRateToBase: '1',
    tradeFxRate: '1',
    exchange: prefill?.exchange ?? remembered('stockExchange') ?? '',
    ticker: prefill && !prefill.retailBondType ? prefill.ticker : '',
    instrumentName: prefill && !prefill.retailBondType ? prefill.instrumentName : '',
    paperCurrency: prefill?.currency ?? 'PLN',
    assetClass: prefill?.assetClass ?? 'Other',
    retailBondType: prefill?.retailBondType ?? 'EDO',
    retailBondDiscounted: false,
    saleLotMethod: link.lot ? 'SPECIFIC_LOTS' : rememberedMethod === 'SPECIFIC_LOTS' ? 'SPECIFIC_LOTS' : 'FIFO',
    allocations: link.lot ? { [link.lot.purchaseTransactionId]: link.lot.quantity } : {},
    instrument: null,
  };
}

/** The form of a saved transaction being edited. */
export function formFromSaved(saved: SavedTransaction): FormState {
  const type = isFormType(saved.type) ? saved.type : 'DEPOSIT';
  const allocations: Record<string, string> = {};
  for (const a of saved.saleAllocations ?? []) {
    const id = a.purchaseTransactionId ?? a.purchaseId;
    if (id) allocations[id] = formText(a.quantity);
  }
  const trade = isTrade(type);
  const bond = Boolean(saved.retailBondType);
  const amount = Number(saved.cashAmount);
  return {
    type,
    purchaseKind: bond ? 'RETAIL_TREASURY_BOND' : saved.exchangeCode === 'CUSTOM' ? 'CUSTOM' : 'MARKET',
    accountId: saved.accountId,
    accountMoney: trade ? formText(saved.currency) : '',
    cashCurrency: trade ? '' : formText(saved.currency),
    date: saved.occurredAt.slice(0, 10),
    amount: Number.isFinite(amount) ? Math.abs(amount).toFixed(2) : '',
    quantity: formText(saved.quantity),
    unitPrice: formText(saved.unitPrice),
    accruedInterest: formText(saved.accruedInterest),
    commission: formText(saved.commission),
    comment: formText(saved.comment),
    // A stored transaction without a rate gets none here: where one is needed the save asks for or fetches it.
    fxRateToBase: formText(saved.fxRateToBase),
    tradeFxRate: formText(saved.tradeFxRate) || '1',
    exchange: formText(saved.exchangeCode),
    ticker: formText(saved.ticker),
    instrumentName: formText(saved.instrumentName),
    paperCurrency: formText(saved.instrumentCurrency) || formText(saved.currency) || 'PLN',
    assetClass: formText(saved.assetClass) || 'Other',
    retailBondType: (RETAIL_BOND_TYPES as readonly string[]).includes(formText(saved.retailBondType)) ? (saved.retailBondType as RetailBondType) : 'EDO',
    // An edited purchase stores the flag as text.
    retailBondDiscounted: saved.retailBondDiscounted === true || saved.retailBondDiscounted === 'true',
    saleLotMethod: saved.saleLotMethod === 'SPECIFIC_LOTS' ? 'SPECIFIC_LOTS' : 'FIFO',
    allocations,
    instrument: saved.instrumentCategory ? { category: saved.instrumentCategory } : null,
  };
}

/** The form after choosing another type: a purchase kind only for a purchase, sale lots only for a sale, and a new sale starts without an instrument. */
export function withType(current: FormState, type: TransactionType): FormState {
  return {
    ...current,
    type,
    purchaseKind: type === 'BUY' ? current.purchaseKind : 'MARKET',
    allocations: type === 'SELL' ? current.allocations : {},
    ...(type === 'SELL' && current.type !== 'SELL' ? { ticker: '', instrumentName: '', instrument: null } : {}),
  };
}

/** The form after choosing what is bought: the instrument starts afresh; an own instrument has the exchange "CUSTOM", which another kind drops. */
export function withPurchaseKind(current: FormState, kind: PurchaseKind): FormState {
  return {
    ...current,
    purchaseKind: kind,
    ticker: '',
    instrumentName: '',
    instrument: null,
    exchange: kind === 'CUSTOM' ? 'CUSTOM' : current.exchange === 'CUSTOM' ? '' : current.exchange,
  };
}

export interface FormNeeds {
  trade: boolean;
  bondPurchase: boolean;
  ownInstrument: boolean;
  /** The money the transaction moves: the account money of a trade, else the cash currency. */
  money: string;
  /** A rate to the workspace's base currency is needed. */
  needsBaseRate: boolean;
  /** A trade in a paper currency other than the account money needs the rate between them. */
  needsTradeRate: boolean;
  listedBond: boolean;
  /** A listed bond priced in percent of its nominal value (its quote unit says so). */
  percentQuoted: boolean;
}

/** What the chosen type, purchase kind and currencies need of the form. */
export function formNeeds(form: FormState, baseCurrency: string | null | undefined): FormNeeds {
  const trade = isTrade(form.type);
  const bondPurchase = form.type === 'BUY' && form.purchaseKind === 'RETAIL_TREASURY_BOND';
  const money = trade ? form.accountMoney : form.cashCurrency;
  const listedBond = trade && !bondPurchase && form.instrument?.category === 'LISTED_BOND';
  return {
    trade,
    bondPurchase,
    ownInstrument: form.type === 'BUY' && form.purchaseKind === 'CUSTOM',
    money,
    needsBaseRate: Boolean(baseCurrency) && Boolean(money) && money !== baseCurrency,
    needsTradeRate: trade && !bondPurchase && Boolean(form.accountMoney) && form.accountMoney !== form.paperCurrency,
    listedBond,
    percentQuoted: listedBond && form.instrument?.quoteUnit === 'PERCENT_OF_NOMINAL' && Boolean(form.instrument?.nominalValue),
  };
}

/** The instruments offered for a trade: the held and the found ones (a purchase only those of its exchange), once each by exchange, ticker and currency, by ticker. */
export function heldInstrumentOptions<T extends HeldInstrument>(held: readonly T[], found: readonly T[], type: string, exchange: string): T[] {
  const list = [...held, ...found].filter((i) => type === 'SELL' || !exchange || i.exchangeCode === exchange);
  const seen = new Set<string>();
  return list
    .filter((i) => {
      const key = `${i.exchangeCode}:${i.ticker}:${i.currency}`;
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    })
    .sort((a, b) => a.ticker.localeCompare(b.ticker));
}

export interface TransactionSums {
  quantity: number;
  price: number;
  commission: number;
  amount: number;
  /** Quantity times price (a bond purchase: times the series' price; NaN without one). */
  value: number;
  /** What a purchase pays or a sale receives in the paper currency, commission included. */
  tradeTotal: number;
  /** What moves in the account money (a trade at its trade rate, 1 without a valid one). */
  movement: number;
  /** 1 where the cash grows, -1 where it shrinks. */
  sign: 1 | -1;
  /** The cash after the transaction (the cash before while the movement is unknown). */
  after: number;
}

/** The summary's sums of the form, the cash before being `before`. */
export function transactionSums(form: FormState, needs: Pick<FormNeeds, 'trade' | 'bondPurchase' | 'needsTradeRate'>, bondPrice: number | null, before: number): TransactionSums {
  const quantity = Number(normalizeDecimal(form.quantity));
  const price = Number(normalizeDecimal(form.unitPrice));
  const commission = Number(normalizeDecimal(form.commission) || '0');
  const amount = Number(normalizeDecimal(form.amount));
  const tradeRate = needs.needsTradeRate ? Number(normalizeDecimal(form.tradeFxRate)) : 1;
  const value = needs.bondPurchase ? (bondPrice === null ? Number.NaN : quantity * bondPrice) : quantity * price;
  const tradeTotal = form.type === 'BUY' ? value + (needs.bondPurchase ? 0 : commission) : value - commission;
  const movement = needs.trade ? tradeTotal * (Number.isFinite(tradeRate) && tradeRate > 0 ? tradeRate : 1) : amount;
  const sign = CASH_CREDIT_TYPES.includes(form.type) ? 1 : -1;
  const after = Number.isFinite(movement) ? before + sign * movement : before;
  return { quantity, price, commission, amount, value, tradeTotal, movement, sign, after };
}

export type LimitQuestion = { kind: 'personal' } | { kind: 'none' } | { kind: 'incomplete' } | { kind: 'excess'; excess: number };

/** What a deposit into a contribution account asks before it is saved: a personal limit to set, no limit, incomplete data or the excess over the limit; null asks nothing. */
export function depositLimitQuestion(group: { requiresPersonalLimit: boolean; limit: number | null; complete: boolean; excess: number | null }): LimitQuestion | null {
  if (group.requiresPersonalLimit) return { kind: 'personal' };
  if (group.limit === null) return { kind: 'none' };
  if (!group.complete) return { kind: 'incomplete' };
  if ((group.excess ?? 0) > 0) return { kind: 'excess', excess: group.excess ?? 0 };
  return null;
}

/** The units typed for a sale lot, capped at what the lot still holds; a text that is no number stays as typed. */
export function cappedLotQuantity(typed: string, available: string): string {
  const n = Number(normalizeDecimal(typed));
  return Number.isFinite(n) && n > Number(available) ? available : typed;
}
