// "/transactions/new" and "/transactions/:transactionId/edit": one transaction
// recorded by hand or a saved one edited: cash movements, income and costs,
// and orders with their exchange rates, sale lots and deposit-limit check.

import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router';
import { api } from '../../api/client';
import { apiCached } from '../../api/readCache';
import { useApiResource } from '../../api/useApiResource';
import { readPreference, writePreference } from '../../app/storage/consent';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { LOCALE_TAGS } from '../../i18n/languages';
import { SUPPORTED_EXCHANGES } from '../../imports/template';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, formatNumber } from '../../money/formatters';
import { CONTRIBUTION_ACCOUNT_TYPES, contributionStatus, type ContributionDeposit } from '../../retirement';
import {
  CASH_CREDIT_TYPES,
  RETAIL_BOND_TYPES,
  convertEnteredPrice,
  dayBefore,
  depositRateFromBase,
  instrumentDisplayName,
  isInstrumentReturn,
  isTrade,
  lotsMatchQuantity,
  normalizeDecimal,
  parseTradeLink,
  resolveReturnTo,
  selectedLotTotal,
  suggestedBondAssetClass,
  type HeldPaper,
  transactionBody,
  type FormState,
  type PurchaseKind,
  type RetailBondType,
  type SaleLotMethod,
  type TransactionType,
} from '../../transactions/form';
import { Button, Callout, Card, Field, SegmentedControl } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { Modal } from '../../ui/Modal';
import { useStickyActions } from '../../ui/stickyActions';
import { showToast } from '../../ui/toast';
import type { SavedLanding } from '../../transactions/activity';
import { useWorkspaceAccounts } from '../../workspaces/hooks';
import { supportedCurrencies } from '../../workspaces/setupDefaults';
import type { Account } from '../accounts/model';
import { apiMessage, useWorkspaceRecord, utcToday, workspaceCall } from '../accounts/shared';
import { useRetirementLimitUsage } from '../accounts/useRetirementLimitUsage';
import { TransferEditor } from './TransferEditor';
import { InstrumentSearch, type FoundInstrument } from './InstrumentSearch';
import './transactions.css';

const PREF = 'tallowmere:add-transaction:';
const TYPE_GROUPS: Array<{ label: TranslationKey; types: TransactionType[] }> = [
  { label: 'transactions.cashGroup', types: ['DEPOSIT', 'WITHDRAWAL'] },
  { label: 'transactions.incomeGroup', types: ['DIVIDEND', 'INTEREST', 'COST'] },
  { label: 'transactions.orderGroup', types: ['BUY', 'SELL'] },
  { label: 'transactions.transferGroup', types: ['POSITION_TRANSFER'] },
];
const TYPE_ICONS: Record<string, string> = { DEPOSIT: '↓', WITHDRAWAL: '↑', DIVIDEND: 'D', INTEREST: '%', COST: '−', BUY: '+', SELL: '↗', POSITION_TRANSFER: '⇄' };
const FORM_TYPES: readonly string[] = ['DEPOSIT', 'WITHDRAWAL', 'DIVIDEND', 'INTEREST', 'COST', 'BUY', 'SELL', 'POSITION_TRANSFER'];
const PURCHASE_KINDS: readonly PurchaseKind[] = ['MARKET', 'RETAIL_TREASURY_BOND', 'CUSTOM'];

interface SaleLot {
  purchaseTransactionId: string;
  occurredAt: string;
  unitPrice: string;
  currency: string;
  availableQuantity: string;
  quantity: string;
}

interface HeldInstrument {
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

interface SavedTransaction {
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

type RateSource = 'initial' | 'download' | 'edited' | 'manual';
/** The account money and date a trade's rate to base was downloaded or loaded for. */
interface RateContext {
  money: string;
  date: string;
}
type Status = { tone: 'danger' | 'success'; text: string } | null;
interface Confirmation {
  text: string;
  resolve: (yes: boolean) => void;
}

/** A bond price that counts: a text that, trimmed, is not empty and reads as a positive finite number. */
function bondPriceOf(value: unknown): number | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  const price = Number(value.trim());
  return Number.isFinite(price) && price > 0 ? price : null;
}

/** A rate that reads as a positive finite number. */
const isPositiveRate = (value: string) => value !== '' && Number.isFinite(Number(value)) && Number(value) > 0;
const str = (value: unknown) => (value === null || value === undefined ? '' : String(value));
const isInvestment = (a: Account) => a.kind !== 'BALANCE';

function initialForm(link: ReturnType<typeof parseTradeLink>): FormState {
  const rememberedType = readPreference(`${PREF}type`);
  const type = (link.type ?? (rememberedType && FORM_TYPES.includes(rememberedType) ? rememberedType : 'DEPOSIT')) as TransactionType;
  const rememberedMethod = readPreference(`${PREF}saleLotMethod`);
  const prefill = link.prefill;
  return {
    type,
    purchaseKind: type === 'BUY' && prefill?.retailBondType ? 'RETAIL_TREASURY_BOND' : 'MARKET',
    accountId: link.accountId ?? readPreference(`${PREF}accountId`) ?? '',
    accountMoney: '',
    cashCurrency: '',
    date: link.lot ? utcToday() : (readPreference(`${PREF}date`) ?? utcToday()),
    amount: '',
    quantity: link.lot?.quantity ?? '',
    unitPrice: '',
    accruedInterest: '',
    commission: '',
    comment: '',
    fxRateToBase: '1',
    tradeFxRate: '1',
    exchange: prefill?.exchange ?? readPreference(`${PREF}stockExchange`) ?? '',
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

function formFromSaved(saved: SavedTransaction): FormState {
  const type = (FORM_TYPES.includes(saved.type) ? saved.type : 'DEPOSIT') as TransactionType;
  const allocations: Record<string, string> = {};
  for (const a of saved.saleAllocations ?? []) {
    const id = a.purchaseTransactionId ?? a.purchaseId;
    if (id) allocations[id] = str(a.quantity);
  }
  const trade = isTrade(type);
  const bond = Boolean(saved.retailBondType);
  const amount = Number(saved.cashAmount);
  return {
    type,
    purchaseKind: bond ? 'RETAIL_TREASURY_BOND' : saved.exchangeCode === 'CUSTOM' ? 'CUSTOM' : 'MARKET',
    accountId: saved.accountId,
    accountMoney: trade ? str(saved.currency) : '',
    cashCurrency: trade ? '' : str(saved.currency),
    date: saved.occurredAt.slice(0, 10),
    amount: Number.isFinite(amount) ? Math.abs(amount).toFixed(2) : '',
    quantity: str(saved.quantity),
    unitPrice: str(saved.unitPrice),
    accruedInterest: str(saved.accruedInterest),
    commission: str(saved.commission),
    comment: str(saved.comment),
    // A stored transaction without a rate gets none here: where one is needed the save asks for or fetches it.
    fxRateToBase: str(saved.fxRateToBase),
    tradeFxRate: str(saved.tradeFxRate) || '1',
    exchange: str(saved.exchangeCode),
    ticker: str(saved.ticker),
    instrumentName: str(saved.instrumentName),
    paperCurrency: str(saved.instrumentCurrency) || str(saved.currency) || 'PLN',
    assetClass: str(saved.assetClass) || 'Other',
    retailBondType: (RETAIL_BOND_TYPES as readonly string[]).includes(str(saved.retailBondType)) ? (saved.retailBondType as RetailBondType) : 'EDO',
    // An edited purchase stores the flag as text.
    retailBondDiscounted: saved.retailBondDiscounted === true || saved.retailBondDiscounted === 'true',
    saleLotMethod: saved.saleLotMethod === 'SPECIFIC_LOTS' ? 'SPECIFIC_LOTS' : 'FIFO',
    allocations,
    instrument: saved.instrumentCategory ? { category: saved.instrumentCategory } : null,
  };
}

export function AddTransactionPage() {
  const { transactionId } = useParams();
  const [params] = useSearchParams();
  const editing = Boolean(transactionId);
  const accounts = useWorkspaceAccounts<Account>({ refreshOnVaultWrite: true });
  const headers = accounts.headers;
  const saved = useApiResource<SavedTransaction[]>('/transactions', { headers, token: accounts.token, enabled: editing && Boolean(accounts.workspaceId && accounts.token), maxAgeMs: 30_000 });
  const { t } = useI18n();
  const returnTo = resolveReturnTo(params.get('returnTo'));

  if (editing) {
    const list = Array.isArray(saved.data) ? saved.data : null;
    const found = list?.find((tx) => tx.id === transactionId) ?? null;
    if (!list && !saved.error) return <p className="muted transactions-page">{t('transactions.loadingTransaction')}</p>;
    if (!found) return <Callout tone="warning">{t('transactions.unavailable')}</Callout>;
    return <TransactionForm key={found.id} saved={found} accountsList={accounts} returnTo={returnTo} />;
  }
  // Another link to the form (another type, account or instrument) starts that form afresh.
  return <TransactionForm key={`new?${params.toString()}`} saved={null} accountsList={accounts} returnTo={returnTo} />;
}

function TransactionForm({
  saved,
  accountsList,
  returnTo,
}: {
  saved: SavedTransaction | null;
  accountsList: ReturnType<typeof useWorkspaceAccounts<Account>>;
  returnTo: string;
}) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const hidden = useAmountsHidden();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const link = useMemo(() => parseTradeLink(params), [params]);
  const { baseCurrency } = useWorkspaceRecord();
  const { workspaceId, token } = accountsList;
  const investmentAccounts = useMemo(() => accountsList.list.filter(isInvestment), [accountsList.list]);
  const [form, setForm] = useState<FormState>(() => (saved ? formFromSaved(saved) : initialForm(link)));
  const [rateSource, setRateSource] = useState<RateSource>(saved ? 'edited' : 'initial');
  const [tradeRateFor, setTradeRateFor] = useState<RateContext | null>(() =>
    saved && isTrade(saved.type) && Number(saved.fxRateToBase) > 0 ? { money: str(saved.currency), date: saved.occurredAt.slice(0, 10) } : null,
  );
  const [rateMode, setRateMode] = useState<'rate' | 'base'>('rate');
  const [baseValue, setBaseValue] = useState('');
  const [rateInfo, setRateInfo] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [status, setStatus] = useState<Status>(null);
  const [saving, setSaving] = useState(false);
  const footer = useStickyActions<HTMLElement>();
  const savingRef = useRef(false);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [extraInstruments, setExtraInstruments] = useState<HeldInstrument[]>([]);
  const [priceInAccountMoney, setPriceInAccountMoney] = useState(false);

  const update = (patch: Partial<FormState>) => setForm((current) => ({ ...current, ...patch }));
  const remember = (field: string, value: string) => writePreference(`${PREF}${field}`, value);

  const account = investmentAccounts.find((a) => a.id === form.accountId) ?? null;
  // An unknown or non-investment account is replaced by the first investment account.
  useEffect(() => {
    if (accountsList.loading || investmentAccounts.length === 0) return;
    if (!account) update({ accountId: investmentAccounts[0].id, accountMoney: '', allocations: saved ? form.allocations : {} });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [accountsList.loading, investmentAccounts, account]);

  const trade = isTrade(form.type);
  const bondPurchase = form.type === 'BUY' && form.purchaseKind === 'RETAIL_TREASURY_BOND';
  const ownInstrument = form.type === 'BUY' && form.purchaseKind === 'CUSTOM';
  const crypto = trade && account?.investmentAccountType === 'CRYPTO';
  const accountCurrencies = account?.supportedCurrencies?.length ? account.supportedCurrencies : ['PLN'];
  const balanceOf = (currency: string) => Number(account?.balances?.find((b) => b.currency === currency)?.amount ?? 0);

  // Account money and cash currency follow the account.
  useEffect(() => {
    if (!account) return;
    setForm((current) => {
      const patch: Partial<FormState> = {};
      if (bondPurchase) patch.accountMoney = 'PLN';
      else if (!current.accountMoney || !accountCurrencies.includes(current.accountMoney)) {
        patch.accountMoney = accountCurrencies.find((c) => balanceOf(c) > 0) ?? accountCurrencies[0];
      }
      if (!current.cashCurrency || !accountCurrencies.includes(current.cashCurrency)) {
        const cash = accountCurrencies[0];
        patch.cashCurrency = cash;
        // A trade's rate to base belongs to its account money, never to the cash currency.
        if (current.cashCurrency !== cash && !isTrade(current.type)) patch.fxRateToBase = cash === baseCurrency ? '1' : '';
      }
      return Object.keys(patch).length ? { ...current, ...patch } : current;
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [account?.id, bondPurchase, accountCurrencies.join(','), baseCurrency]);

  // Leaving a trade for a cash type: the rate to base follows the cash currency again (a trade's rate
  // counts only where it was downloaded for that currency and date).
  const wasTrade = useRef(trade);
  useEffect(() => {
    if (wasTrade.current && !trade) {
      setForm((c) => {
        const kept = tradeRateFor !== null && tradeRateFor.money === c.cashCurrency && tradeRateFor.date === c.date;
        const rate = c.cashCurrency === baseCurrency ? '1' : kept ? c.fxRateToBase : '';
        return rate === c.fxRateToBase ? c : { ...c, fxRateToBase: rate };
      });
    }
    wasTrade.current = trade;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trade]);

  // Bond purchases and crypto accounts force their fields.
  useEffect(() => {
    if (bondPurchase) update({ paperCurrency: 'PLN', accountMoney: 'PLN', tradeFxRate: '1', exchange: '', ticker: '', instrumentName: '', instrument: null });
  }, [bondPurchase]);
  useEffect(() => {
    if (crypto) setForm((c) => ({ ...c, exchange: 'CRYPTO', assetClass: c.assetClass === 'Other' ? 'Crypto' : c.assetClass }));
  }, [crypto]);

  const money = trade ? form.accountMoney : form.cashCurrency;
  const needsBaseRate = Boolean(baseCurrency) && Boolean(money) && money !== baseCurrency;
  const needsTradeRate = trade && !bondPurchase && Boolean(form.accountMoney) && form.accountMoney !== form.paperCurrency;
  // A listed bond is priced in percent of its nominal value when its quote unit says so.
  const listedBond = trade && !bondPurchase && form.instrument?.category === 'LISTED_BOND';
  const percentQuoted = listedBond && form.instrument?.quoteUnit === 'PERCENT_OF_NOMINAL' && Boolean(form.instrument?.nominalValue);
  const calculatedRate = form.type === 'DEPOSIT' && rateMode === 'base' ? depositRateFromBase(form.amount, baseValue) : null;

  // Held instruments of the account.
  const heldEnabled = trade && !bondPurchase && !ownInstrument && Boolean(form.accountId) && (form.type === 'SELL' || Boolean(form.exchange));
  const heldQuery = `/instruments/held?accountId=${encodeURIComponent(form.accountId)}${form.type === 'BUY' && form.exchange ? `&exchange=${encodeURIComponent(form.exchange)}` : ''}`;
  const held = useApiResource<HeldInstrument[]>(heldQuery, { headers: accountsList.headers, token, enabled: heldEnabled });
  const heldOptions = useMemo(() => {
    const list = [...(Array.isArray(held.data) ? held.data : []), ...extraInstruments].filter((i) => form.type === 'SELL' || !form.exchange || i.exchangeCode === form.exchange);
    const seen = new Set<string>();
    return list
      .filter((i) => {
        const key = `${i.exchangeCode}:${i.ticker}:${i.currency}`;
        if (seen.has(key)) return false;
        seen.add(key);
        return true;
      })
      .sort((a, b) => a.ticker.localeCompare(b.ticker));
  }, [held.data, extraInstruments, form.exchange, form.type]);

  // The chosen instrument follows its entry among the held ones (same ticker, exchange and currency).
  useEffect(() => {
    const match = (Array.isArray(held.data) ? held.data : []).find(
      (i) => i.ticker === form.ticker && i.exchangeCode === form.exchange && i.currency === form.paperCurrency,
    );
    if (!match) return;
    const details = { category: match.category, quoteUnit: match.quoteUnit, isin: match.isin, nominalValue: match.nominalValue, maturityDate: match.maturityDate };
    setForm((c) => (JSON.stringify(c.instrument) === JSON.stringify(details) ? c : { ...c, instrument: details }));
  }, [held.data, form.ticker, form.exchange, form.paperCurrency]);

  // A held instrument brings its stored asset class along; a found one leaves the chosen class.
  const chooseInstrument = (instrument: HeldInstrument) =>
    update({
      ticker: instrument.ticker,
      instrumentName: instrument.name ?? instrument.ticker,
      paperCurrency: instrument.currency,
      exchange: instrument.exchangeCode,
      instrument: { category: instrument.category, quoteUnit: instrument.quoteUnit, isin: instrument.isin, nominalValue: instrument.nominalValue, maturityDate: instrument.maturityDate },
      allocations: {},
      ...(typeof instrument.assetClass === 'string' && instrument.assetClass.trim() !== '' ? { assetClass: instrument.assetClass } : {}),
    });

  // A ticker typed for a purchase on an exchange, without a chosen instrument, is looked up on
  // leaving the field: one exact listing fills the purchase as choosing it would (a typed name
  // stays); none leaves a hint next to the field while ticker and exchange stay as they are.
  const [tickerHint, setTickerHint] = useState<{ ticker: string; exchange: string } | null>(null);
  const lookUpTypedTicker = () => {
    const ticker = form.ticker.trim().toUpperCase();
    const exchange = form.exchange;
    if (form.type !== 'BUY' || bondPurchase || ownInstrument || exchange === '' || ticker === '') return;
    // A typed ticker of a held paper fills the purchase from the holding, class included, unless it is filled already.
    const heldMatch = heldOptions.find((i) => i.ticker.toUpperCase() === ticker && i.exchangeCode === exchange);
    if (heldMatch) {
      if (form.paperCurrency !== heldMatch.currency || form.instrumentName.trim() === '') {
        const typedName = form.instrumentName.trim();
        chooseInstrument(typedName === '' ? heldMatch : { ...heldMatch, name: typedName });
      }
      return;
    }
    const params = new URLSearchParams({ exchange, query: ticker });
    api<FoundInstrument[]>(`/instruments/search?${params}`, { headers: accountsList.headers }, token).then(
      (list) => {
        const exact = (Array.isArray(list) ? list : []).filter((i) => i.ticker.toUpperCase() === ticker && i.exchangeCode === exchange);
        if (exact.length === 0) {
          setTickerHint({ ticker, exchange });
          return;
        }
        if (exact.length > 1) return;
        const found = exact[0];
        setExtraInstruments((known) => [...known, found]);
        setForm((c) =>
          c.ticker.trim().toUpperCase() !== ticker || c.exchange !== exchange
            ? c
            : {
                ...c,
                ticker: found.ticker,
                instrumentName: c.instrumentName.trim() !== '' ? c.instrumentName : (found.name ?? found.ticker),
                paperCurrency: found.currency,
                instrument: { category: found.category, quoteUnit: found.quoteUnit, isin: found.isin, nominalValue: found.nominalValue, maturityDate: found.maturityDate },
                allocations: {},
              },
        );
      },
      () => {},
    );
  };
  const tickerHintShown = tickerHint !== null && tickerHint.ticker === form.ticker.trim().toUpperCase() && tickerHint.exchange === form.exchange && form.type === 'BUY';

  // The asset class of a bond purchase follows the held bonds of that type unless the user chose one for this account and type.
  const papers = useApiResource<{ rows?: HeldPaper[] } | HeldPaper[]>('/papers', { headers: accountsList.headers, token, enabled: bondPurchase && !saved });
  const [chosenClassKey, setChosenClassKey] = useState<string | null>(null);
  const bondClassKey = `${workspaceId}|${form.accountId}|${form.retailBondType}`;
  useEffect(() => {
    if (!bondPurchase || saved || chosenClassKey === bondClassKey) return;
    const rows = Array.isArray(papers.data) ? papers.data : (papers.data?.rows ?? []);
    const suggestion = suggestedBondAssetClass(rows, form.retailBondType, form.accountId, link.prefill);
    setForm((c) => (c.assetClass === suggestion ? c : { ...c, assetClass: suggestion }));
  }, [bondPurchase, saved, chosenClassKey, bondClassKey, papers.data, form.retailBondType, form.accountId, link.prefill]);

  // The official series of a bond purchase follows its type and date; its price is the exchange price
  // when bought through bond exchange, else the issue price.
  const seriesQuery = new URLSearchParams({ type: form.retailBondType, purchaseDate: form.date });
  const resolved = useApiResource<{ series?: string | null }>(`/market-reference/retail-bonds/resolve/by-purchase?${seriesQuery}`, {
    token,
    enabled: bondPurchase && Boolean(form.date),
  });
  const seriesTicker = bondPurchase && typeof resolved.data?.series === 'string' ? resolved.data.series : '';
  const seriesDetails = useApiResource<{ issuePrice?: unknown; exchangePrice?: unknown }>(`/market-reference/retail-bonds/${encodeURIComponent(seriesTicker)}`, {
    token,
    enabled: seriesTicker !== '',
  });
  const bondPrice = seriesTicker && seriesDetails.data ? bondPriceOf(form.retailBondDiscounted ? seriesDetails.data.exchangePrice : seriesDetails.data.issuePrice) : null;

  // Sale lots.
  const lotsEnabled = form.type === 'SELL' && form.saleLotMethod === 'SPECIFIC_LOTS' && Boolean(form.accountId && form.exchange && form.ticker && form.date);
  const lotQuery = new URLSearchParams({ accountId: form.accountId, exchange: form.exchange, ticker: form.ticker, occurredAt: `${form.date}T12:00:00.000Z` });
  if (saved?.type === 'SELL') lotQuery.set('saleTransactionId', saved.id);
  const lots = useApiResource<SaleLot[]>(`/transactions/sale-lots?${lotQuery}`, { headers: accountsList.headers, token, enabled: lotsEnabled });

  // Deposit limits of retirement accounts.
  const limitUsage = useRetirementLimitUsage({ accounts: investmentAccounts, workspaceId, token, date: form.date, enabled: form.type === 'DEPOSIT' });

  const fetchRate = async (currency: string): Promise<{ rate: string; date?: string; source?: string }> => {
    if (currency === baseCurrency) return { rate: '1' };
    const query = new URLSearchParams({ currency, date: dayBefore(form.date) });
    const answer = await workspaceCall<{ rate?: unknown; date?: string; source?: string }>(workspaceId!, 'GET', `/fx-rates/yesterday?${query}`, undefined, token);
    const rate = str(answer?.rate);
    if (!(Number(rate) > 0)) throw new Error(t('transactions.rateFailed'));
    return { rate, date: answer.date, source: answer.source };
  };

  const downloadTradeRate = async () => {
    if (!workspaceId) return;
    setDownloading(true);
    setStatus(null);
    try {
      const [paper, cash] = await Promise.all([fetchRate(form.paperCurrency), fetchRate(form.accountMoney)]);
      const tradeRate = Number(paper.rate) / Number(cash.rate);
      update({ tradeFxRate: String(Number(tradeRate.toFixed(8))), fxRateToBase: cash.rate });
      setRateSource('download');
      setTradeRateFor({ money: form.accountMoney, date: form.date });
    } catch (error) {
      setStatus({ tone: 'danger', text: apiMessage(error, t('transactions.rateFailed')) });
    } finally {
      setDownloading(false);
    }
  };

  const downloadCashRate = async () => {
    if (!workspaceId) return;
    setDownloading(true);
    setStatus(null);
    try {
      const answer = await fetchRate(form.cashCurrency);
      update({ fxRateToBase: answer.rate });
      setRateSource('download');
      setTradeRateFor({ money: form.cashCurrency, date: form.date });
      setRateInfo(answer.date ? t('transactions.rateFor', { date: answer.date, source: answer.source ?? '' }) : null);
    } catch (error) {
      setStatus({ tone: 'danger', text: apiMessage(error, t('transactions.rateFailed')) });
    } finally {
      setDownloading(false);
    }
  };

  const ask = (text: string) => new Promise<boolean>((resolve) => setConfirmation({ text, resolve }));

  /** The deposit-limit check; false stops the save. */
  const checkDepositLimit = async (rateToBase: string): Promise<boolean> => {
    if (form.type !== 'DEPOSIT' || !account || !(CONTRIBUTION_ACCOUNT_TYPES as readonly string[]).includes(account.investmentAccountType ?? '')) return true;
    if (limitUsage.loading || limitUsage.error || !limitUsage.config) {
      setStatus({ tone: 'danger', text: t('transactions.limitsUnavailable') });
      return false;
    }
    const amount = Number(normalizeDecimal(form.amount));
    let pln: number | null = null;
    if (form.cashCurrency === 'PLN') pln = amount;
    else if (baseCurrency === 'PLN') pln = amount * Number(rateToBase);
    else {
      const day = dayBefore(form.date);
      try {
        const query = new URLSearchParams({ baseCurrency: 'PLN', quoteCurrency: form.cashCurrency, from: day, to: day });
        const answer = await apiCached<{ points?: Array<{ date?: string; rate?: unknown }> }>(`/market-reference/fx?${query}`, {}, token);
        const point = answer?.points?.find((p) => p.date === day);
        const rate = Number(point?.rate);
        pln = Number.isFinite(rate) && rate > 0 ? amount * rate : null;
      } catch {
        pln = null;
      }
    }
    const deposits: ContributionDeposit[] = [
      ...limitUsage.deposits.filter((d) => d.id !== saved?.id),
      { id: '__new__', accountId: account.id, type: 'DEPOSIT', occurredAt: `${form.date}T12:00:00.000Z`, amountPln: pln !== null && Number.isFinite(pln) ? pln : null },
    ];
    const groups = contributionStatus(investmentAccounts, deposits, limitUsage.rules, limitUsage.config.settings ?? [], limitUsage.year, limitUsage.zone);
    const group = groups.find((g) => g.accounts.some((a) => a.id === account.id));
    if (!group) return true;
    let question: string | null = null;
    if (group.requiresPersonalLimit) question = t('transactions.limitPersonal');
    else if (group.limit === null) question = t('transactions.limitNone');
    else if (!group.complete) question = t('transactions.limitIncomplete');
    else if ((group.excess ?? 0) > 0) question = t('transactions.limitExcess', { amount: `${formatNumber(group.excess ?? 0, locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} PLN` });
    return question === null ? true : ask(question);
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    setStatus(null);
    try {
      await runSave();
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const runSave = async () => {
    if (!workspaceId || !form.accountId || (trade && !form.accountMoney)) return;
    if (trade && !bondPurchase && (!form.exchange || !form.ticker.trim() || !form.instrumentName.trim())) {
      setStatus({ tone: 'danger', text: t('transactions.instrumentRequired') });
      return;
    }
    if (form.type === 'SELL' && form.saleLotMethod === 'SPECIFIC_LOTS' && !lotsMatchQuantity(form.allocations, form.quantity)) {
      setStatus({ tone: 'danger', text: t('transactions.lotsMismatch') });
      return;
    }
    // A needed rate is never taken as 1: "1" stands only for no rate needed.
    let rateToBase = needsBaseRate ? (calculatedRate ?? normalizeDecimal(form.fxRateToBase)) : '1';
    if (!trade && needsBaseRate && !isPositiveRate(rateToBase)) {
      setStatus({ tone: 'danger', text: t('transactions.rateInvalid') });
      return;
    }
    // A trade's rate counts only for the account money and date it was downloaded or loaded for;
    // otherwise the save takes the rate of the day before.
    const rateCounts = tradeRateFor !== null && tradeRateFor.money === form.accountMoney && tradeRateFor.date === form.date && isPositiveRate(rateToBase);
    if (trade && needsBaseRate && !rateCounts) {
      try {
        rateToBase = (await fetchRate(form.accountMoney)).rate;
      } catch (error) {
        setStatus({ tone: 'danger', text: apiMessage(error, t('transactions.rateFailed')) });
        return;
      }
      update({ fxRateToBase: rateToBase });
      setRateSource('download');
      setTradeRateFor({ money: form.accountMoney, date: form.date });
    }
    if (!(await checkDepositLimit(rateToBase))) return;
    let body = transactionBody(form, rateToBase);
    if (!saved && crypto && priceInAccountMoney && needsTradeRate) {
      try {
        body = { ...body, ...convertEnteredPrice(form.unitPrice, form.commission, form.tradeFxRate) };
      } catch (error) {
        setStatus({ tone: 'danger', text: error instanceof Error && error.message.startsWith('Invalid') ? t('transactions.rateInvalid') : t('transactions.saveFailed') });
        return;
      }
    }
    try {
      if (saved) await workspaceCall(workspaceId, 'PATCH', `/transactions/${encodeURIComponent(saved.id)}`, body, token);
      else await workspaceCall(workspaceId, 'POST', '/transactions', body, token);
      showToast(t('transactions.saved'));
      // A list the form returns to opens its range to the saved date.
      navigate(returnTo, { state: { earliestSaved: form.date } satisfies SavedLanding });
    } catch (error) {
      setStatus({ tone: 'danger', text: apiMessage(error, t('transactions.saveFailed')) });
    }
  };

  // ------------------------------------------------------------ summary
  const fmt = (value: number, min = 2, max = 2) => formatNumber(value, locale, { minimumFractionDigits: min, maximumFractionDigits: max });
  const quantity = Number(normalizeDecimal(form.quantity));
  const price = Number(normalizeDecimal(form.unitPrice));
  const commission = Number(normalizeDecimal(form.commission) || '0');
  const amountValue = Number(normalizeDecimal(form.amount));
  const tradeRate = needsTradeRate ? Number(normalizeDecimal(form.tradeFxRate)) : 1;
  const value = bondPurchase ? (bondPrice === null ? Number.NaN : quantity * bondPrice) : quantity * price;
  const tradeTotal = form.type === 'BUY' ? value + (bondPurchase ? 0 : commission) : value - commission;
  const movement = trade ? tradeTotal * (Number.isFinite(tradeRate) && tradeRate > 0 ? tradeRate : 1) : amountValue;
  const sign = CASH_CREDIT_TYPES.includes(form.type) ? 1 : -1;
  const before = balanceOf(money);
  const after = Number.isFinite(movement) ? before + sign * movement : before;
  const shown = (n: number, currency: string) => (hidden ? HIDDEN_AMOUNT : `${fmt(n)} ${currency}`);
  const effectiveRate = calculatedRate ?? normalizeDecimal(form.fxRateToBase);

  const typeLabel = (type: string) => t(`transactions.type${type}` as TranslationKey);
  const instrumentLabel = bondPurchase ? seriesTicker || form.retailBondType : form.ticker || form.instrumentName;
  const lotList = Array.isArray(lots.data) ? lots.data : [];
  const lotTotal = selectedLotTotal(form.allocations);

  const typeCard = (
          <Card title={t('transactions.kind')}>
            <div className="transaction-type-groups">
              {TYPE_GROUPS.map((group) => (
                <fieldset key={group.label} className="transaction-type-group">
                  <legend>{t(group.label)}</legend>
                  {group.types.map((type) => (
                    <button
                      key={type}
                      type="button"
                      className="transaction-type"
                      aria-pressed={form.type === type}
                      disabled={Boolean(saved)}
                      onClick={() => {
                        remember('type', type);
                        setForm((c) => ({
                          ...c,
                          type,
                          purchaseKind: type === 'BUY' ? c.purchaseKind : 'MARKET',
                          allocations: type === 'SELL' ? c.allocations : {},
                          ...(type === 'SELL' && c.type !== 'SELL' ? { ticker: '', instrumentName: '', instrument: null } : {}),
                        }));
                      }}
                    >
                      <span className="transaction-type-icon" aria-hidden="true">
                        {TYPE_ICONS[type]}
                      </span>
                      <span>
                        <strong>{typeLabel(type)}</strong>
                        <small>{t(`transactions.typeHint${type}` as TranslationKey)}</small>
                      </span>
                    </button>
                  ))}
                </fieldset>
              ))}
            </div>
            {form.type === 'BUY' && !saved ? (
              <fieldset className="transaction-kind">
                <legend>{t('transactions.whatBuying')}</legend>
                {PURCHASE_KINDS.map((kind) => (
                  <label key={kind} className="transaction-kind-option">
                    <input
                      type="radio"
                      name="purchaseKind"
                      checked={form.purchaseKind === kind}
                      onChange={() =>
                        setForm((c) => ({
                          ...c,
                          purchaseKind: kind,
                          ticker: '',
                          instrumentName: '',
                          instrument: null,
                          exchange: kind === 'CUSTOM' ? 'CUSTOM' : c.exchange === 'CUSTOM' ? '' : c.exchange,
                        }))
                      }
                    />
                    <span>
                      <strong>{t(`transactions.kind${kind}` as TranslationKey)}</strong>
                      <small>{t(`transactions.kindHint${kind}` as TranslationKey)}</small>
                    </span>
                  </label>
                ))}
              </fieldset>
            ) : null}
          </Card>
  );

  if (!accountsList.loading && investmentAccounts.length === 0) {
    return (
      <div className="transactions-page">
        <h1>{t('transactions.addTitle')}</h1>
        <div className="transactions-empty">
          <h2>{t('transactions.noAccountsTitle')}</h2>
          <p className="muted">{t('transactions.noAccountsText')}</p>
          <Link className="ui-button ui-button-primary" to="/portfolios-accounts">
            {t('transactions.configureAccounts')}
          </Link>
        </div>
      </div>
    );
  }

  if (form.type === 'POSITION_TRANSFER' && !saved) {
    return (
      <div className="transactions-page transaction-form-page">
        <Link className="transactions-back" to={returnTo}>
          ← {t('transactions.back')}
        </Link>
        <header className="transactions-header">
          <div>
            <h1>{t('transactions.addTitle')}</h1>
            <p className="muted">{t('transactions.lead')}</p>
          </div>
        </header>
        <TransferEditor typeSection={typeCard} />
      </div>
    );
  }

  return (
    <div className="transactions-page transaction-form-page">
      <Link className="transactions-back" to={returnTo}>
        ← {isInstrumentReturn(returnTo) ? t('transactions.backToPosition') : t('transactions.back')}
      </Link>
      <header className="transactions-header">
        <div>
          <h1>{saved ? t('transactions.editTitle') : t('transactions.addTitle')}</h1>
          <p className="muted">{saved ? (form.type === 'SELL' ? t('transactions.editSellLead') : t('transactions.editLead')) : t('transactions.lead')}</p>
        </div>
        {!saved ? (
          <Link className="ui-button ui-button-secondary" to="/transactions/import">
            {t('transactions.importFromFile')}
          </Link>
        ) : null}
      </header>
      <form className="transaction-form" onSubmit={save} noValidate>
        <div className="transaction-form-main">
          {typeCard}

          <Card title={t('transactions.accountAndDate')}>
            <div className="transaction-fields">
              <Field label={t('transactions.account')}>
                <select
                  name="accountId"
                  value={form.accountId}
                  onChange={(e) => {
                    remember('accountId', e.target.value);
                    update({ accountId: e.target.value, accountMoney: '', cashCurrency: '', allocations: {} });
                  }}
                >
                  {investmentAccounts.map((a) => (
                    <option key={a.id} value={a.id}>
                      {a.name}
                      {a.portfolio ? ` — ${a.portfolio}` : ''}
                    </option>
                  ))}
                </select>
              </Field>
              {trade ? (
                <Field label={t('transactions.accountMoney')}>
                  {bondPurchase ? (
                    <input name="accountMoney" value="PLN" readOnly />
                  ) : (
                    <select
                      name="accountMoney"
                      value={form.accountMoney}
                      onChange={(e) => {
                        update({ accountMoney: e.target.value });
                        // A rate to base of another currency no longer applies: the save fetches the new one.
                        setRateSource('initial');
                      }}
                    >
                      {accountCurrencies.map((c) => (
                        <option key={c} value={c}>
                          {c} · {t('transactions.balanceOf', { amount: shown(balanceOf(c), c) })}
                        </option>
                      ))}
                    </select>
                  )}
                </Field>
              ) : null}
              <Field label={t('transactions.date')}>
                <DatePicker
                  name="date"
                  ariaLabel={t('transactions.date')}
                  value={form.date}
                  required
                  onChange={(date) => {
                    if (!date) return;
                    remember('date', date);
                    setForm((c) => ({ ...c, date, allocations: {}, ...(rateSource === 'download' ? { fxRateToBase: '' } : {}) }));
                    if (trade) setRateSource('initial');
                    else if (rateSource === 'download') {
                      setRateSource('manual');
                      setRateInfo(null);
                    }
                  }}
                />
              </Field>
            </div>
            {bondPurchase && account && !accountCurrencies.includes('PLN') ? <Callout tone="warning">{t('transactions.plnNotice')}</Callout> : null}
          </Card>

          {trade ? (
            <Card title={t('transactions.investmentDetails')}>
              {bondPurchase ? (
                <div className="transaction-fields">
                  <Field label={t('transactions.bondType')}>
                    <select name="retailBondType" value={form.retailBondType} onChange={(e) => update({ retailBondType: e.target.value as RetailBondType })}>
                      {RETAIL_BOND_TYPES.map((b) => (
                        <option key={b} value={b}>
                          {t(`transactions.retailBondType${b}` as TranslationKey)}
                        </option>
                      ))}
                    </select>
                  </Field>
                  <Field label={t('transactions.assetClass')}>
                    <input
                      name="assetClass"
                      value={form.assetClass}
                      onChange={(e) => {
                        setChosenClassKey(bondClassKey);
                        update({ assetClass: e.target.value });
                      }}
                    />
                  </Field>
                  <Callout tone="info" title={t('transactions.seriesTitle')}>
                    {t('transactions.seriesText')}
                  </Callout>
                </div>
              ) : (
                <div className="transaction-fields">
                  {!crypto && !ownInstrument ? (
                    <Field label={t('transactions.exchange')}>
                      <select
                        name="exchange"
                        value={form.exchange}
                        onChange={(e) => {
                          remember('stockExchange', e.target.value);
                          update({ exchange: e.target.value, allocations: {}, instrument: null });
                        }}
                      >
                        <option value="">—</option>
                        {form.type === 'SELL' ? <option value="CUSTOM">{t('transactions.kindCUSTOM')}</option> : null}
                        {SUPPORTED_EXCHANGES.map((x) => (
                          <option key={x.code} value={x.code}>
                            {x.code} — {x.name}
                          </option>
                        ))}
                      </select>
                    </Field>
                  ) : null}
                  <Field
                    label={t('transactions.ticker')}
                    hint={ownInstrument ? t('transactions.customTickerHint') : tickerHintShown ? t('transactions.tickerNotListed', { ticker: tickerHint.ticker, exchange: tickerHint.exchange }) : undefined}
                  >
                    <div className="transaction-ticker">
                      {heldOptions.length > 0 && !ownInstrument ? (
                        <select
                          name="heldInstrument"
                          aria-label={t('transactions.chooseTicker')}
                          value={heldOptions.findIndex((i) => i.ticker === form.ticker && i.exchangeCode === form.exchange && i.currency === form.paperCurrency)}
                          onChange={(e) => {
                            const chosen = heldOptions[Number(e.target.value)];
                            if (chosen) chooseInstrument(chosen);
                          }}
                        >
                          <option value={-1}>{t('transactions.chooseTicker')}</option>
                          {heldOptions.map((i, index) => (
                            <option key={`${i.exchangeCode}:${i.ticker}:${i.currency}`} value={index}>
                              {[i.ticker, i.currency, instrumentDisplayName(i.name ?? '', i.ticker, i.category)].filter(Boolean).join(' · ')}
                            </option>
                          ))}
                        </select>
                      ) : null}
                      <input
                        name="ticker"
                        value={form.ticker}
                        maxLength={ownInstrument ? 80 : undefined}
                        onChange={(e) => update({ ticker: ownInstrument ? e.target.value.toUpperCase() : e.target.value, allocations: {} })}
                        onBlur={lookUpTypedTicker}
                      />
                      {form.type === 'BUY' && !ownInstrument ? (
                        <Button variant="secondary" onClick={() => setSearchOpen(true)} aria-label={t('transactions.searchButton')} title={t('transactions.searchButton')}>
                          ⌕
                        </Button>
                      ) : null}
                    </div>
                  </Field>
                  <Field label={t('transactions.paperCurrency')}>
                    <select name="paperCurrency" value={form.paperCurrency} onChange={(e) => update({ paperCurrency: e.target.value })}>
                      {supportedCurrencies().map((c) => (
                        <option key={c} value={c}>
                          {c}
                        </option>
                      ))}
                    </select>
                  </Field>
                  {needsTradeRate ? (
                    <Field label={t('transactions.tradeRate')}>
                      <div className="transaction-rate">
                        <input name="tradeFxRate" inputMode="decimal" value={form.tradeFxRate} onChange={(e) => update({ tradeFxRate: e.target.value })} />
                        <Button variant="secondary" onClick={downloadTradeRate} disabled={downloading} title={t('transactions.downloadYesterday')} aria-label={t('transactions.downloadYesterday')}>
                          {downloading ? '…' : '↓'}
                        </Button>
                      </div>
                    </Field>
                  ) : null}
                  {form.type === 'SELL' ? (
                    <Field label={t('transactions.saleMethod')}>
                      <select
                        name="saleLotMethod"
                        value={form.saleLotMethod}
                        onChange={(e) => {
                          const method = e.target.value as SaleLotMethod;
                          remember('saleLotMethod', method);
                          update({ saleLotMethod: method, ...(method === 'SPECIFIC_LOTS' ? {} : { allocations: {} }) });
                        }}
                      >
                        <option value="FIFO">{t('transactions.fifo')}</option>
                        <option value="SPECIFIC_LOTS">{saved ? t('transactions.specificLotsEdit') : t('transactions.specificLots')}</option>
                      </select>
                    </Field>
                  ) : null}
                  {listedBond ? (
                    <Callout tone="info" title={t('transactions.listedBond')}>
                      {t('transactions.listedBondNote', { nominal: form.instrument?.nominalValue ?? '—', maturity: form.instrument?.maturityDate ?? '—' })}
                    </Callout>
                  ) : null}
                  {form.type === 'BUY' ? (
                    <>
                      <Field label={t('transactions.instrumentName')}>
                        <input name="instrumentName" value={form.instrumentName} placeholder={t('transactions.namePlaceholder')} onChange={(e) => update({ instrumentName: e.target.value })} />
                      </Field>
                      <Field label={t('transactions.assetClass')}>
                        <input name="assetClass" value={form.assetClass} onChange={(e) => update({ assetClass: e.target.value })} />
                      </Field>
                    </>
                  ) : null}
                </div>
              )}
            </Card>
          ) : null}

          <Card title={t('transactions.valueSettlement')}>
            {!trade ? (
              <div className="transaction-fields">
                <Field label={t('transactions.currency')}>
                  <select
                    name="cashCurrency"
                    value={form.cashCurrency}
                    onChange={(e) => {
                      const cash = e.target.value;
                      update({ cashCurrency: cash, fxRateToBase: cash === baseCurrency ? '1' : '' });
                      setRateSource('manual');
                      setRateInfo(null);
                    }}
                  >
                    {accountCurrencies.map((c) => (
                      <option key={c} value={c}>
                        {c}
                      </option>
                    ))}
                  </select>
                </Field>
                <Field label={t('transactions.amount')}>
                  <input name="amount" inputMode="decimal" value={form.amount} onChange={(e) => update({ amount: e.target.value })} />
                </Field>
                {needsBaseRate ? (
                  <div className="transaction-rate-block">
                    {form.type === 'DEPOSIT' ? (
                      <SegmentedControl
                        ariaLabel={t('transactions.fxRateToBase', { currency: baseCurrency })}
                        value={rateMode}
                        onChange={setRateMode}
                        options={[
                          { value: 'rate', label: t('transactions.enterRate') },
                          { value: 'base', label: t('transactions.enterBaseValue', { currency: baseCurrency }) },
                        ]}
                      />
                    ) : null}
                    {rateMode === 'base' && form.type === 'DEPOSIT' ? (
                      <>
                        <Field label={t('transactions.baseValue', { currency: baseCurrency })}>
                          <input name="baseValue" inputMode="decimal" value={baseValue} onChange={(e) => setBaseValue(e.target.value)} />
                        </Field>
                        <p className="muted" data-testid="calculated-rate">
                          {calculatedRate ? t('transactions.calculatedRate', { rate: calculatedRate }) : t('transactions.enterBoth')}
                        </p>
                      </>
                    ) : (
                      <Field label={t('transactions.fxRateToBase', { currency: baseCurrency })} hint={rateInfo ?? undefined}>
                        <div className="transaction-rate">
                          <input
                            name="fxRateToBase"
                            inputMode="decimal"
                            value={form.fxRateToBase}
                            onChange={(e) => {
                              update({ fxRateToBase: e.target.value });
                              setRateSource('manual');
                              setTradeRateFor(null);
                              setRateInfo(null);
                            }}
                          />
                          <Button variant="secondary" onClick={downloadCashRate} disabled={downloading}>
                            {downloading ? t('transactions.downloading') : t('transactions.downloadRate')}
                          </Button>
                        </div>
                      </Field>
                    )}
                  </div>
                ) : null}
              </div>
            ) : (
              <div className="transaction-fields">
                <Field label={t('transactions.quantity')}>
                  <input name="quantity" inputMode={bondPurchase ? "numeric" : "decimal"} value={form.quantity} onChange={(e) => update({ quantity: e.target.value })} />
                </Field>
                {!bondPurchase ? (
                  <>
                    <Field label={percentQuoted ? t('transactions.bondPrice') : `${t('transactions.unitPrice')} (${priceInAccountMoney && crypto ? form.accountMoney : form.paperCurrency})`}>
                      <input name="unitPrice" inputMode="decimal" value={form.unitPrice} onChange={(e) => update({ unitPrice: e.target.value })} />
                    </Field>
                    {listedBond ? (
                      <Field label={t('transactions.accruedInterest')} hint={t('transactions.accruedInterestHint')}>
                        <input name="accruedInterest" inputMode="decimal" value={form.accruedInterest} onChange={(e) => update({ accruedInterest: e.target.value })} />
                      </Field>
                    ) : null}
                    {crypto && needsTradeRate && !saved ? (
                      <Field label={t('transactions.priceCurrency')} hint={priceInAccountMoney ? t('transactions.cryptoPriceHint', { cash: form.accountMoney, quote: form.paperCurrency }) : undefined}>
                        <select name="priceCurrency" value={priceInAccountMoney ? 'account' : 'paper'} onChange={(e) => setPriceInAccountMoney(e.target.value === 'account')}>
                          <option value="paper">{form.paperCurrency}</option>
                          <option value="account">{form.accountMoney}</option>
                        </select>
                      </Field>
                    ) : null}
                    <Field label={t('transactions.commission')}>
                      <input name="commission" inputMode="decimal" value={form.commission} onChange={(e) => update({ commission: e.target.value })} />
                    </Field>
                  </>
                ) : (
                  <label className="transaction-check">
                    <input type="checkbox" name="retailBondDiscounted" checked={form.retailBondDiscounted} onChange={(e) => update({ retailBondDiscounted: e.target.checked })} />
                    <span>
                      <strong>{t('transactions.exchangedBond')}</strong>
                      <small className="muted">{t('transactions.exchangedBondHint')}</small>
                    </span>
                  </label>
                )}
                {form.type === 'SELL' && form.saleLotMethod === 'SPECIFIC_LOTS' ? (
                  <section className="transaction-lots" aria-label={t('transactions.lotsTitle')}>
                    <h3>{t('transactions.lotsTitle')}</h3>
                    <p className="muted">{t('transactions.lotsHint')}</p>
                    {lots.loading ? <p className="muted">{t('transactions.lotsLoading')}</p> : null}
                    {lots.error ? <Callout tone="danger">{t('transactions.lotsFailed')}</Callout> : null}
                    {lotsEnabled && !lots.loading && !lots.error && lotList.length === 0 ? <p className="muted">{t('transactions.lotsNone')}</p> : null}
                    {lotList.map((lot) => (
                      <div key={lot.purchaseTransactionId} className="transaction-lot">
                        <div>
                          <strong>{lot.occurredAt.slice(0, 10)}</strong>
                          <span className="muted">
                            {' '}
                            {t('transactions.lotPurchase')} {lot.unitPrice} {lot.currency} {t('transactions.lotAvailable')} {lot.availableQuantity} / {lot.quantity} {t('transactions.shares')}
                          </span>
                        </div>
                        <Field compact hideLabel label={`${t('transactions.unitsToSell')} ${lot.occurredAt.slice(0, 10)}`}>
                          <input
                            inputMode="decimal"
                            placeholder={t('transactions.unitsToSell')}
                            value={form.allocations[lot.purchaseTransactionId] ?? ''}
                            onChange={(e) => {
                              const typed = e.target.value;
                              const n = Number(normalizeDecimal(typed));
                              const capped = Number.isFinite(n) && n > Number(lot.availableQuantity) ? lot.availableQuantity : typed;
                              setForm((c) => ({ ...c, allocations: { ...c.allocations, [lot.purchaseTransactionId]: capped } }));
                            }}
                          />
                        </Field>
                      </div>
                    ))}
                    <p className={lotsMatchQuantity(form.allocations, form.quantity) ? 'transaction-lots-ready' : 'muted'}>
                      {t('transactions.lotsSelected')} {fmt(lotTotal, 0, 8)} / {form.quantity || '0'} {t('transactions.shares')}
                    </p>
                  </section>
                ) : null}
              </div>
            )}
          </Card>

          <Card title={t('transactions.note')}>
            <Field hideLabel label={t('transactions.note')}>
              <textarea name="comment" rows={2} placeholder={t('transactions.notePlaceholder')} value={form.comment} onChange={(e) => update({ comment: e.target.value })} />
            </Field>
          </Card>
        </div>

        <aside className="transaction-summary" aria-label={t('transactions.summary')}>
          <Card title={t('transactions.summary')} subtitle={[typeLabel(form.type), instrumentLabel, account?.name].filter(Boolean).join(' · ')}>
            <dl>
              {trade ? (
                <>
                  <dt>{quantity > 0 && (bondPurchase ? bondPrice !== null : price > 0) ? `${fmt(quantity, 0, 8)} × ${fmt(bondPurchase ? (bondPrice ?? 0) : price, 2, 4)}` : t('transactions.quantityTimesPrice')}</dt>
                  <dd>{Number.isFinite(value) ? shown(value, form.paperCurrency) : '—'}</dd>
                  {!bondPurchase ? (
                    <>
                      <dt>{t('transactions.commission')}</dt>
                      <dd>{shown(Number.isFinite(commission) ? commission : 0, form.paperCurrency)}</dd>
                    </>
                  ) : null}
                  <dt>{form.type === 'BUY' ? t('transactions.toPay') : t('transactions.toReceive')}</dt>
                  <dd>{Number.isFinite(tradeTotal) ? shown(tradeTotal, form.paperCurrency) : '—'}</dd>
                  {needsTradeRate ? (
                    <>
                      <dt>{t('transactions.inCurrencyAt', { currency: form.accountMoney, rate: form.tradeFxRate })}</dt>
                      <dd>{Number.isFinite(movement) ? shown(movement, form.accountMoney) : '—'}</dd>
                    </>
                  ) : null}
                </>
              ) : (
                <>
                  <dt>{t('transactions.amount')}</dt>
                  <dd>{Number.isFinite(amountValue) ? `${sign > 0 ? '+' : '−'}${shown(amountValue, form.cashCurrency)}` : '—'}</dd>
                  {needsBaseRate && Number(effectiveRate) > 0 && Number.isFinite(amountValue) ? (
                    <>
                      <dt>{baseCurrency}</dt>
                      <dd>{shown(amountValue * Number(effectiveRate), baseCurrency)}</dd>
                    </>
                  ) : null}
                </>
              )}
              {money ? (
                <>
                  <dt>{t('transactions.cashBefore', { currency: money })}</dt>
                  <dd>{shown(before, money)}</dd>
                  <dt>{t('transactions.cashAfter', { currency: money })}</dt>
                  <dd className={after < 0 ? 'transaction-negative' : undefined}>{shown(after, money)}</dd>
                </>
              ) : null}
            </dl>
            {after < 0 ? <p className="transaction-negative">{t('transactions.negativeCash')}</p> : null}
          </Card>
        </aside>

        <footer ref={footer} className="transaction-footer">
          <p role="status" className={status?.tone === 'danger' ? 'transaction-error' : 'muted'}>
            {status?.text ?? ''}
          </p>
          <Link className="ui-button ui-button-secondary" to={returnTo}>
            {t('transactions.cancel')}
          </Link>
          <Button type="submit" disabled={saving}>
            {saving ? t('transactions.saving') : saved ? t('transactions.saveChanges') : t('transactions.saveType', { type: typeLabel(form.type).toLocaleLowerCase(locale) })}
          </Button>
        </footer>
      </form>
      {searchOpen ? (
        <InstrumentSearch
          exchange={form.exchange}
          crypto={Boolean(crypto)}
          headers={accountsList.headers}
          token={token}
          onClose={() => setSearchOpen(false)}
          onChoose={(found: FoundInstrument) => {
            setExtraInstruments((list) => [...list, found]);
            chooseInstrument(found);
            setSearchOpen(false);
          }}
        />
      ) : null}
      {confirmation ? (
        <Modal
          title={t('transactions.limitConfirmTitle')}
          onClose={() => {
            confirmation.resolve(false);
            setConfirmation(null);
          }}
          footer={
            <>
              <Button
                variant="secondary"
                onClick={() => {
                  confirmation.resolve(false);
                  setConfirmation(null);
                }}
              >
                {t('transactions.cancel')}
              </Button>
              <Button
                onClick={() => {
                  confirmation.resolve(true);
                  setConfirmation(null);
                }}
              >
                {t('transactions.saveAnyway')}
              </Button>
            </>
          }
        >
          <p>{confirmation.text}</p>
        </Modal>
      ) : null}
    </div>
  );
}

export default AddTransactionPage;
