// Rules of the transaction form: where it returns to, what a trade link
// prefills, how numbers are read, whether chosen sale lots add up, and the
// body a save sends.

export const TRANSACTION_TYPES = ['DEPOSIT', 'WITHDRAWAL', 'DIVIDEND', 'INTEREST', 'COST', 'BUY', 'SELL', 'POSITION_TRANSFER'] as const;
export type TransactionType = (typeof TRANSACTION_TYPES)[number];
export const RETAIL_BOND_TYPES = ['OTS', 'ROR', 'DOR', 'TOS', 'COI', 'EDO', 'ROS', 'ROD'] as const;
export type RetailBondType = (typeof RETAIL_BOND_TYPES)[number];
export type PurchaseKind = 'MARKET' | 'RETAIL_TREASURY_BOND' | 'CUSTOM';
export type SaleLotMethod = 'FIFO' | 'SPECIFIC_LOTS';

export const DEFAULT_RETURN = '/transactions/transactions';
const KEPT_VIEWS = [
  '/papers/papers',
  '/papers/account-papers',
  '/papers/asset-account-usage',
  '/papers/retail-bonds',
  // the same views under their address segments
  '/papers/assets',
  '/papers/by-account',
  '/papers/account-usage',
];

/** The page a saved or cancelled form returns to: only known list and asset views, else the transaction list. */
export function resolveReturnTo(value: string | null | undefined): string {
  const target = (value ?? '').trim();
  if (!target.startsWith('/') || target.startsWith('//') || target.includes('\\')) return DEFAULT_RETURN;
  const [path] = target.split('?', 1);
  if (KEPT_VIEWS.includes(path)) return target;
  if (path.startsWith('/papers/instrument/') && path.length > '/papers/instrument/'.length) return target;
  if (path === DEFAULT_RETURN) return target;
  if (path === '/transactions') return `${DEFAULT_RETURN}${target.slice('/transactions'.length)}`;
  return DEFAULT_RETURN;
}

export const isInstrumentReturn = (target: string) => target.startsWith('/papers/instrument/');

export interface TradePrefill {
  instrumentId: string;
  ticker: string;
  currency: string;
  exchange: string | null;
  instrumentName: string;
  assetClass: string;
  retailBondType: RetailBondType | null;
}

export interface TradeLink {
  type: TransactionType | null;
  accountId: string | null;
  prefill: TradePrefill | null;
  /** A sale of one lot: that lot and its quantity. */
  lot: { purchaseTransactionId: string; quantity: string } | null;
}

const text = (params: URLSearchParams, name: string) => params.get(name)?.trim() || '';

/** The query of a new transaction (type, account and the instrument a trade link names). */
export function parseTradeLink(params: URLSearchParams): TradeLink {
  const rawType = text(params, 'type').toUpperCase();
  const type = (TRANSACTION_TYPES as readonly string[]).includes(rawType) ? (rawType as TransactionType) : null;
  const accountId = text(params, 'accountId') || null;
  let prefill: TradePrefill | null = null;
  const instrumentId = text(params, 'instrumentId');
  const ticker = text(params, 'ticker');
  const currency = text(params, 'currency').toUpperCase();
  if ((type === 'BUY' || type === 'SELL') && instrumentId && ticker && currency) {
    const bondType = text(params, 'retailBondType').toUpperCase();
    prefill = {
      instrumentId,
      ticker,
      currency,
      exchange: text(params, 'exchange') || null,
      instrumentName: text(params, 'instrumentName') || ticker,
      assetClass: text(params, 'assetClass') || 'Other',
      retailBondType:
        text(params, 'category') === 'RETAIL_TREASURY_BOND'
          ? (RETAIL_BOND_TYPES as readonly string[]).includes(bondType)
            ? (bondType as RetailBondType)
            : 'EDO'
          : null,
    };
  }
  const purchaseTransactionId = text(params, 'purchaseTransactionId');
  const quantity = normalizeDecimal(text(params, 'quantity'));
  const lot =
    type === 'SELL' && prefill && accountId && purchaseTransactionId && Number(quantity) > 0 && Number.isFinite(Number(quantity))
      ? { purchaseTransactionId, quantity }
      : null;
  return { type, accountId, prefill, lot };
}

/** The query of a trade link (the reverse of parseTradeLink). */
export function tradeLinkQuery(link: { type: 'BUY' | 'SELL'; accountId?: string | null; returnTo?: string | null; prefill?: Partial<TradePrefill> & { instrumentId: string; ticker: string; currency: string }; lot?: TradeLink['lot'] }): string {
  const query = new URLSearchParams({ type: link.type });
  if (link.accountId) query.set('accountId', link.accountId);
  if (link.prefill) {
    const p = link.prefill;
    query.set('instrumentId', p.instrumentId);
    query.set('ticker', p.ticker);
    query.set('currency', p.currency);
    if (p.exchange) query.set('exchange', p.exchange);
    if (p.instrumentName) query.set('instrumentName', p.instrumentName);
    if (p.assetClass) query.set('assetClass', p.assetClass);
    if (p.retailBondType) {
      query.set('category', 'RETAIL_TREASURY_BOND');
      query.set('retailBondType', p.retailBondType);
    }
  }
  if (link.lot) {
    query.set('purchaseTransactionId', link.lot.purchaseTransactionId);
    query.set('quantity', link.lot.quantity);
  }
  if (link.returnTo) query.set('returnTo', link.returnTo);
  return query.toString();
}

/** A typed number as sent: trimmed, white space removed, the first comma made a point. */
export function normalizeDecimal(value: string | null | undefined): string {
  return (value ?? '').trim().replace(/\s+/g, '').replace(',', '.');
}

const positive = (value: string) => {
  const n = Number(normalizeDecimal(value));
  return normalizeDecimal(value) !== '' && Number.isFinite(n) && n > 0 ? n : null;
};

export const LOT_TOLERANCE = 0.00000001;

/** The sum of the chosen lots' quantities (lots above zero only). */
export function selectedLotTotal(allocations: Readonly<Record<string, string>>): number {
  let total = 0;
  for (const value of Object.values(allocations)) {
    const n = Number(normalizeDecimal(value));
    if (Number.isFinite(n) && n > 0) total += n;
  }
  return total;
}

export function lotsMatchQuantity(allocations: Readonly<Record<string, string>>, quantity: string): boolean {
  const sold = Number(normalizeDecimal(quantity));
  return Number.isFinite(sold) && Math.abs(selectedLotTotal(allocations) - sold) <= LOT_TOLERANCE;
}

/** Rate to base of a deposit given by its base value: base / amount with up to 8 decimals; null unless both are positive. */
export function depositRateFromBase(amount: string, baseValue: string): string | null {
  const a = positive(amount);
  const b = positive(baseValue);
  if (a === null || b === null) return null;
  const rate = b / a;
  if (!Number.isFinite(rate) || rate <= 0) return null;
  return String(Number(rate.toFixed(8)));
}

/** The calendar day before a YYYY-MM-DD date. */
export function dayBefore(date: string): string {
  const at = Date.parse(`${date.slice(0, 10)}T12:00:00Z`);
  if (!Number.isFinite(at)) return date;
  return new Date(at - 86_400_000).toISOString().slice(0, 10);
}

/** The name of an instrument as the form shows it: listed bonds drop the ticker, "treasury bond" and maturity parts. */
export function instrumentDisplayName(name: string, ticker: string, category: string | null | undefined): string {
  if (category !== 'LISTED_BOND') return name;
  const upperTicker = ticker.trim().toUpperCase();
  const kept = name
    .split('·')
    .map((part) => part.trim())
    .filter((part) => part !== '' && part.toUpperCase() !== upperTicker && part.toLowerCase() !== 'treasury bond' && !/^maturity\b/i.test(part));
  return kept.length > 0 ? kept.join(' · ') : name;
}

export const isTrade = (type: string) => type === 'BUY' || type === 'SELL';
export const CASH_CREDIT_TYPES: readonly string[] = ['DEPOSIT', 'DIVIDEND', 'INTEREST', 'SELL'];

/** Converts a crypto trade's price and commission entered in the account money into the paper currency. */
export function convertEnteredPrice(unitPrice: string, commission: string, tradeRate: string): { unitPrice: string; commission: string } {
  const price = Number(normalizeDecimal(unitPrice));
  const fee = Number(normalizeDecimal(commission) || '0');
  const rate = Number(normalizeDecimal(tradeRate));
  if (!Number.isFinite(price) || price <= 0 || !Number.isFinite(fee) || fee < 0 || !Number.isFinite(rate) || rate <= 0) throw new Error('Invalid trade price or exchange rate');
  const converted = price / rate;
  const convertedFee = fee / rate;
  if (!Number.isFinite(converted) || converted <= 0 || !Number.isFinite(convertedFee)) throw new Error('Invalid converted trade price');
  return { unitPrice: String(Number(converted.toFixed(10))), commission: String(Number(convertedFee.toFixed(10))) };
}

export interface FormState {
  type: TransactionType;
  purchaseKind: PurchaseKind;
  accountId: string;
  accountMoney: string;
  cashCurrency: string;
  date: string;
  amount: string;
  quantity: string;
  unitPrice: string;
  accruedInterest: string;
  commission: string;
  comment: string;
  fxRateToBase: string;
  tradeFxRate: string;
  exchange: string;
  ticker: string;
  instrumentName: string;
  paperCurrency: string;
  assetClass: string;
  retailBondType: RetailBondType;
  retailBondDiscounted: boolean;
  saleLotMethod: SaleLotMethod;
  allocations: Record<string, string>;
  instrument: { category?: string | null; quoteUnit?: string | null; isin?: string | null; nominalValue?: string | null; maturityDate?: string | null } | null;
}

/** The body of a save (POST when adding, PATCH when editing). */
export function transactionBody(form: FormState, fxRateToBase: string): Record<string, unknown> {
  const body: Record<string, unknown> = {
    amount: normalizeDecimal(form.amount),
    quantity: normalizeDecimal(form.quantity),
    unitPrice: normalizeDecimal(form.unitPrice),
    accruedInterest: normalizeDecimal(form.accruedInterest),
    commission: normalizeDecimal(form.commission),
    comment: form.comment,
    type: form.type,
    accountId: form.accountId,
  };
  const bond = form.type === 'BUY' && form.purchaseKind === 'RETAIL_TREASURY_BOND';
  if (bond) {
    body.assetClass = form.assetClass;
    body.retailBondType = form.retailBondType;
    body.retailBondDiscounted = form.retailBondDiscounted;
    delete body.unitPrice;
    delete body.commission;
  } else if (isTrade(form.type)) {
    Object.assign(body, {
      ticker: form.ticker.trim().toUpperCase(),
      exchangeCode: form.exchange,
      instrumentName: form.instrumentName.trim(),
      instrumentCurrency: form.paperCurrency,
      // A trade rate is sent only where one is needed (account money other than the paper currency); a hidden one never applies.
      tradeFxRate: form.accountMoney !== form.paperCurrency ? normalizeDecimal(form.tradeFxRate) || '1' : '1',
      instrumentCategory: form.instrument?.category ?? undefined,
      instrumentQuoteUnit: form.instrument?.quoteUnit ?? undefined,
    });
    // A sale has no class of its own: the instrument keeps the one it has.
    if (form.type === 'BUY') body.assetClass = form.assetClass;
    if (form.instrument?.isin) body.isin = form.instrument.isin;
    if (form.instrument?.nominalValue) body.nominalValue = form.instrument.nominalValue;
    if (form.instrument?.maturityDate) body.maturityDate = form.instrument.maturityDate;
  }
  if (form.type === 'SELL') {
    body.saleLotMethod = form.saleLotMethod;
    if (form.saleLotMethod === 'SPECIFIC_LOTS') {
      body.lotAllocations = Object.entries(form.allocations)
        .filter(([, quantity]) => Number(normalizeDecimal(quantity)) > 0)
        .map(([purchaseTransactionId, quantity]) => ({ purchaseTransactionId, quantity: normalizeDecimal(quantity) }));
    }
  }
  body.currency = isTrade(form.type) ? form.accountMoney : form.cashCurrency;
  body.fxRateToBase = fxRateToBase;
  body.occurredAt = `${form.date}T12:00:00.000Z`;
  return body;
}

export interface HeldPaper {
  kind?: string;
  accountId?: string | null;
  ticker?: string | null;
  exchangeCode?: string | null;
  instrumentCategory?: string | null;
  retailBondType?: string | null;
  assetClass?: string | null;
  firstPurchaseDate?: string | null;
}

/** The bond type of a held retail bond: its own, else the letters of a ticker such as EDO0136. */
function paperBondType(paper: HeldPaper): string | null {
  if (paper.retailBondType) return paper.retailBondType.toUpperCase();
  const match = /^([A-Z]{3})\d{4}$/.exec((paper.ticker ?? '').trim().toUpperCase());
  return match ? match[1] : null;
}

/**
 * The asset class suggested for a retail bond purchase: the class of the held bonds (paper rows) of that
 * type (classes other than "Other" first, then the chosen account's, then the latest first
 * purchase, then the ticker descending, then the class name); else the trade link's class when
 * it names the same bond type; else "Other".
 */
export function suggestedBondAssetClass(
  papers: readonly HeldPaper[],
  bondType: string,
  accountId: string,
  prefill: { retailBondType: string | null; assetClass: string } | null,
): string {
  const candidates = papers.filter(
    (p) =>
      p.kind === 'PAPER' &&
      (p.assetClass ?? '').trim() !== '' &&
      (p.exchangeCode === 'PL_RETAIL' || p.instrumentCategory === 'RETAIL_TREASURY_BOND') &&
      paperBondType(p) === bondType,
  );
  candidates.sort((a, b) => {
    const otherA = a.assetClass === 'Other' ? 1 : 0;
    const otherB = b.assetClass === 'Other' ? 1 : 0;
    if (otherA !== otherB) return otherA - otherB;
    const ownA = a.accountId === accountId ? 0 : 1;
    const ownB = b.accountId === accountId ? 0 : 1;
    if (ownA !== ownB) return ownA - ownB;
    const dateA = a.firstPurchaseDate ?? '';
    const dateB = b.firstPurchaseDate ?? '';
    if (dateA !== dateB) return dateA < dateB ? 1 : -1;
    const tickerA = a.ticker ?? '';
    const tickerB = b.ticker ?? '';
    if (tickerA !== tickerB) return tickerA < tickerB ? 1 : -1;
    return (a.assetClass ?? '').localeCompare(b.assetClass ?? '');
  });
  if (candidates.length > 0) return candidates[0].assetClass!.trim();
  if (prefill && prefill.retailBondType === bondType) return prefill.assetClass;
  return 'Other';
}
