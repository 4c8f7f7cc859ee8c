// "/transactions/new" and "/transactions/:transactionId/edit": one transaction
// recorded by hand or a saved one edited: cash movements, income and costs,
// and orders with their exchange rates, sale lots and deposit-limit check.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router';
import { api } from '../../api/client';
import { apiCached } from '../../api/readCache';
import { useApiResource } from '../../api/useApiResource';
import { readPreference, writePreference } from '../../platform/storage/consent';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { LOCALE_TAGS } from '../../platform/languages';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, formatNumber } from '../../money/formatters';
import { CONTRIBUTION_ACCOUNT_TYPES, contributionStatus, type ContributionDeposit } from '../../retirement';
import {
  convertEnteredPrice,
  dayBefore,
  depositRateFromBase,
  isInstrumentReturn,
  isTrade,
  normalizeDecimal,
  parseTradeLink,
  resolveReturnTo,
  selectedLotTotal,
  suggestedBondAssetClass,
  type HeldPaper,
  transactionBody,
  type FormState,
  type SaleLotMethod,
  type TradeLink,
  type TransactionType,
} from '../../transactions/form';
import {
  bondPriceOf,
  depositLimitQuestion,
  formFromSaved,
  formNeeds,
  formText,
  heldInstrumentOptions,
  initialFormState,
  transactionSums,
  type HeldInstrument,
  type SaleLot,
  type SavedTransaction,
  withPurchaseKind,
  withType,
} from '../../transactions/formState';
import {
  depositAtPlnRate,
  depositInPln,
  heldInstrumentsLookup,
  rateToBaseAtSave,
  saleLotsLookup,
  saveRefusal,
  tickerHintShown as hintShown,
  tradeRateCounts,
  tradeRateOf,
  typedTickerResult,
  typedTickerStep,
  withAccountCurrencies,
  withAccountReplaced,
  withBondPurchaseFields,
  withChosenInstrument,
  withCryptoFields,
  withFoundListing,
  withHeldDetails,
  withRateAfterTrade,
  type RateContext,
  type SaveRefusal,
} from '../../transactions/formRules';
import { Button, Callout, Card, Field } from '../../ui/basics';
import { useStickyActions } from '../../ui/stickyActions';
import { showToast } from '../../ui/toast';
import type { SavedLanding } from '../../transactions/activity';
import { useWorkspaceAccounts } from '../../workspaces/hooks';
import type { Account } from '../accounts/model';
import { apiMessage, useWorkspaceRecord, utcToday, workspaceCall } from '../accounts/shared';
import { useRetirementLimitUsage } from '../accounts/useRetirementLimitUsage';
import { AccountDateCard } from './AccountDateCard';
import { InstrumentSearch, type FoundInstrument } from './InstrumentSearch';
import { InvestmentDetailsCard } from './InvestmentDetailsCard';
import { LimitConfirmModal } from './LimitConfirmModal';
import { SaleLotsSection } from './SaleLotsSection';
import { SettlementCard } from './SettlementCard';
import { TransactionSummary } from './TransactionSummary';
import { TransactionTypeCard } from './TransactionTypeCard';
import { TransferEditor } from './TransferEditor';
import './transactions.css';

const PREF = 'tallowmere:add-transaction:';

type RateSource = 'initial' | 'download' | 'edited' | 'manual';
type Status = { tone: 'danger' | 'success'; text: string } | null;
interface Confirmation {
  text: string;
  resolve: (yes: boolean) => void;
}

const REFUSAL_TEXTS: Record<SaveRefusal, TranslationKey> = {
  instrumentRequired: 'transactions.instrumentRequired',
  lotsMismatch: 'transactions.lotsMismatch',
  rateInvalid: 'transactions.rateInvalid',
};

const isInvestment = (a: Account) => a.kind !== 'BALANCE';

/** Resumes every save waiting in `waiters` and empties it. */
function resumeAll(waiters: { current: Array<() => void> }): void {
  const waiting = waiters.current;
  waiters.current = [];
  for (const resume of waiting) resume();
}

/** A new form: its link, else the choices remembered from the last one. */
function initialForm(link: TradeLink): FormState {
  return initialFormState(link, (choice) => readPreference(`${PREF}${choice}`), utcToday);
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
    saved && isTrade(saved.type) && Number(saved.fxRateToBase) > 0 ? { money: formText(saved.currency), date: saved.occurredAt.slice(0, 10) } : null,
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
    if (!account) setForm((c) => withAccountReplaced(c, investmentAccounts[0].id, Boolean(saved)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [accountsList.loading, investmentAccounts, account]);

  const { trade, bondPurchase, ownInstrument, money, needsBaseRate, needsTradeRate, listedBond, percentQuoted } = formNeeds(form, baseCurrency);
  const crypto = trade && account?.investmentAccountType === 'CRYPTO';
  const accountCurrencies = account?.supportedCurrencies?.length ? account.supportedCurrencies : ['PLN'];
  const balanceOf = (currency: string) => Number(account?.balances?.find((b) => b.currency === currency)?.amount ?? 0);

  // Account money and cash currency follow the account.
  useEffect(() => {
    if (!account) return;
    setForm((current) => withAccountCurrencies(current, { bondPurchase, currencies: accountCurrencies, balanceOf, baseCurrency }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [account?.id, bondPurchase, accountCurrencies.join(','), baseCurrency]);

  // Leaving a trade for a cash type: the rate to base follows the cash currency again.
  const wasTrade = useRef(trade);
  useEffect(() => {
    if (wasTrade.current && !trade) setForm((c) => withRateAfterTrade(c, tradeRateFor, baseCurrency));
    wasTrade.current = trade;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [trade]);

  // Bond purchases and crypto accounts force their fields.
  useEffect(() => {
    if (bondPurchase) setForm(withBondPurchaseFields);
  }, [bondPurchase]);
  useEffect(() => {
    if (crypto) setForm(withCryptoFields);
  }, [crypto]);

  const calculatedRate = form.type === 'DEPOSIT' && rateMode === 'base' ? depositRateFromBase(form.amount, baseValue) : null;

  // Held instruments of the account.
  const heldLookup = heldInstrumentsLookup(form, { trade, bondPurchase, ownInstrument });
  const held = useApiResource<HeldInstrument[]>(heldLookup.path, { headers: accountsList.headers, token, enabled: heldLookup.enabled });
  const heldOptions = useMemo(
    () => heldInstrumentOptions(Array.isArray(held.data) ? held.data : [], extraInstruments, form.type, form.exchange),
    [held.data, extraInstruments, form.exchange, form.type],
  );

  // The chosen instrument follows its entry among the held ones (same ticker, exchange and currency).
  useEffect(() => {
    const list = Array.isArray(held.data) ? held.data : [];
    setForm((c) => withHeldDetails(c, list));
  }, [held.data, form.ticker, form.exchange, form.paperCurrency]);

  const chooseInstrument = (instrument: HeldInstrument) => setForm((c) => withChosenInstrument(c, instrument));

  // A ticker typed by hand is looked up on leaving the field; a search that finds no listing leaves a
  // hint next to the field while ticker and exchange stay as they are.
  const [tickerHint, setTickerHint] = useState<{ ticker: string; exchange: string } | null>(null);
  const lookUpTypedTicker = () => {
    const step = typedTickerStep(form, heldOptions, { bondPurchase, ownInstrument });
    if (step.kind === 'choose') chooseInstrument(step.instrument);
    if (step.kind !== 'search') return;
    const { ticker, exchange } = step;
    const params = new URLSearchParams({ exchange, query: ticker });
    api<FoundInstrument[]>(`/instruments/search?${params}`, { headers: accountsList.headers }, token).then(
      (list) => {
        const result = typedTickerResult<FoundInstrument>(list, ticker, exchange);
        if (result.kind === 'hint') setTickerHint({ ticker, exchange });
        if (result.kind !== 'found') return;
        const found = result.instrument;
        setExtraInstruments((known) => [...known, found]);
        setForm((c) => withFoundListing(c, found, ticker, exchange));
      },
      () => {},
    );
  };
  const tickerHintShown = hintShown(tickerHint, form);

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
  const lotsLookup = saleLotsLookup(form, saved?.type === 'SELL' ? saved.id : null);
  const lotsEnabled = lotsLookup.enabled;
  const lots = useApiResource<SaleLot[]>(lotsLookup.path, { headers: accountsList.headers, token, enabled: lotsEnabled });

  // Deposit limits of retirement accounts.
  const limitUsage = useRetirementLimitUsage({ accounts: investmentAccounts, workspaceId, token, date: form.date, enabled: form.type === 'DEPOSIT' });

  const fetchRate = async (currency: string): Promise<{ rate: string; date?: string; source?: string }> => {
    if (currency === baseCurrency) return { rate: '1' };
    const query = new URLSearchParams({ currency, date: dayBefore(form.date) });
    const answer = await workspaceCall<{ rate?: unknown; date?: string; source?: string }>(workspaceId!, 'GET', `/fx-rates/yesterday?${query}`, undefined, token);
    const rate = formText(answer?.rate);
    if (!(Number(rate) > 0)) throw new Error(t('transactions.rateFailed'));
    return { rate, date: answer.date, source: answer.source };
  };

  const downloadTradeRate = async () => {
    if (!workspaceId) return;
    setDownloading(true);
    setStatus(null);
    try {
      const [paper, cash] = await Promise.all([fetchRate(form.paperCurrency), fetchRate(form.accountMoney)]);
      update({ tradeFxRate: tradeRateOf(paper.rate, cash.rate), fxRateToBase: cash.rate });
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

  // A deposit saved while the accounts or the contribution limits are still loading waits for them:
  // the limit question is asked from what they answer, never skipped or refused for being early.
  const limitInputs = useRef({ account, investmentAccounts, limitUsage });
  // The texts of the language on screen, for a notice given after the page has gone.
  const textsNow = useRef(t);
  useLayoutEffect(() => {
    limitInputs.current = { account, investmentAccounts, limitUsage };
    textsNow.current = t;
  });
  const limitsSettled = !accountsList.loading && !limitUsage.loading;
  const limitsShownSettled = useRef(false);
  const limitWaiters = useRef<Array<() => void>>([]);
  useEffect(() => {
    limitsShownSettled.current = limitsSettled;
    if (limitsSettled) resumeAll(limitWaiters);
  }, [limitsSettled]);

  // A save the user started goes on when they leave the page: it is still sent, but it no longer
  // waits for the page's data or takes the user anywhere, and what it has to say comes as a notice.
  // A limit question left open is declined, and the notice says the deposit was not saved.
  const left = useRef(false);
  const openQuestion = useRef<((yes: boolean) => void) | null>(null);
  useEffect(() => {
    left.current = false;
    return () => {
      left.current = true;
      resumeAll(limitWaiters);
      if (openQuestion.current) {
        openQuestion.current(false);
        showToast(textsNow.current('transactions.limitLeftUnanswered'), 'error');
      }
      openQuestion.current = null;
    };
  }, []);
  const refuse = (text: string) => {
    if (left.current) showToast(text, 'error');
    else setStatus({ tone: 'danger', text });
  };
  const ask = (text: string) => {
    // Nobody is left to answer: the deposit the user saved is sent.
    if (left.current) return Promise.resolve(true);
    return new Promise<boolean>((resolve) => {
      openQuestion.current = resolve;
      setConfirmation({ text, resolve });
    });
  };
  const untilLimitsSettled = () =>
    limitsShownSettled.current ? Promise.resolve() : new Promise<void>((resume) => limitWaiters.current.push(resume));

  /** The deposit-limit check; false stops the save. */
  const checkDepositLimit = async (rateToBase: string): Promise<boolean> => {
    if (form.type !== 'DEPOSIT') return true;
    await untilLimitsSettled();
    // The user left before the limits came: nobody can be asked, the deposit they saved is sent.
    if (left.current) return true;
    const { account, investmentAccounts, limitUsage } = limitInputs.current;
    if (!account || !(CONTRIBUTION_ACCOUNT_TYPES as readonly string[]).includes(account.investmentAccountType ?? '')) return true;
    if (limitUsage.loading || limitUsage.error || !limitUsage.config) {
      setStatus({ tone: 'danger', text: t('transactions.limitsUnavailable') });
      return false;
    }
    const amount = Number(normalizeDecimal(form.amount));
    const known = depositInPln(amount, form.cashCurrency, baseCurrency, rateToBase);
    let pln = known === 'fetch' ? null : known;
    if (known === 'fetch') {
      const day = dayBefore(form.date);
      try {
        const query = new URLSearchParams({ baseCurrency: 'PLN', quoteCurrency: form.cashCurrency, from: day, to: day });
        const answer = await apiCached<{ points?: Array<{ date?: string; rate?: unknown }> }>(`/market-reference/fx?${query}`, {}, token);
        pln = depositAtPlnRate(amount, answer?.points, day);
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
    const question = depositLimitQuestion(group);
    if (question === null) return true;
    if (question.kind === 'personal') return ask(t('transactions.limitPersonal'));
    if (question.kind === 'none') return ask(t('transactions.limitNone'));
    if (question.kind === 'incomplete') return ask(t('transactions.limitIncomplete'));
    return ask(t('transactions.limitExcess', { amount: `${formatNumber(question.excess, locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} PLN` }));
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
    let rateToBase = rateToBaseAtSave(needsBaseRate, calculatedRate, form.fxRateToBase);
    const refusal = saveRefusal(form, { trade, bondPurchase, needsBaseRate }, rateToBase);
    if (refusal !== null) {
      setStatus({ tone: 'danger', text: t(REFUSAL_TEXTS[refusal]) });
      return;
    }
    if (trade && needsBaseRate && !tradeRateCounts(tradeRateFor, form, rateToBase)) {
      try {
        rateToBase = (await fetchRate(form.accountMoney)).rate;
      } catch (error) {
        refuse(apiMessage(error, t('transactions.rateFailed')));
        return;
      }
      if (!left.current) {
        update({ fxRateToBase: rateToBase });
        setRateSource('download');
        setTradeRateFor({ money: form.accountMoney, date: form.date });
      }
    }
    if (!(await checkDepositLimit(rateToBase))) return;
    let body = transactionBody(form, rateToBase);
    if (!saved && crypto && priceInAccountMoney && needsTradeRate) {
      try {
        body = { ...body, ...convertEnteredPrice(form.unitPrice, form.commission, form.tradeFxRate) };
      } catch (error) {
        refuse(error instanceof Error && error.message.startsWith('Invalid') ? t('transactions.rateInvalid') : t('transactions.saveFailed'));
        return;
      }
    }
    try {
      if (saved) await workspaceCall(workspaceId, 'PATCH', `/transactions/${encodeURIComponent(saved.id)}`, body, token);
      else await workspaceCall(workspaceId, 'POST', '/transactions', body, token);
      showToast(t('transactions.saved'));
      // A list the form returns to opens its range to the saved date; a user who left stays where they went.
      if (!left.current) navigate(returnTo, { state: { earliestSaved: form.date } satisfies SavedLanding });
    } catch (error) {
      refuse(apiMessage(error, t('transactions.saveFailed')));
    }
  };

  // ------------------------------------------------------------ summary
  const fmt = (value: number, min = 2, max = 2) => formatNumber(value, locale, { minimumFractionDigits: min, maximumFractionDigits: max });
  const before = balanceOf(money);
  const sums = transactionSums(form, { trade, bondPurchase, needsTradeRate }, bondPrice, before);
  const shown = (n: number, currency: string) => (hidden ? HIDDEN_AMOUNT : `${fmt(n)} ${currency}`);
  const effectiveRate = calculatedRate ?? normalizeDecimal(form.fxRateToBase);

  const typeLabel = (type: string) => t(`transactions.type${type}` as TranslationKey);
  const instrumentLabel = bondPurchase ? seriesTicker || form.retailBondType : form.ticker || form.instrumentName;
  const lotList = Array.isArray(lots.data) ? lots.data : [];
  const lotTotal = selectedLotTotal(form.allocations);

  const typeCard = (
    <TransactionTypeCard
      form={form}
      editing={Boolean(saved)}
      onType={(type: TransactionType) => {
        remember('type', type);
        setForm((c) => withType(c, type));
      }}
      onPurchaseKind={(kind) => setForm((c) => withPurchaseKind(c, kind))}
    />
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

          <AccountDateCard
            form={form}
            investmentAccounts={investmentAccounts}
            trade={trade}
            bondPurchase={bondPurchase}
            accountCurrencies={accountCurrencies}
            balanceOf={balanceOf}
            shown={shown}
            plnNotice={Boolean(bondPurchase && account && !accountCurrencies.includes('PLN'))}
            onAccount={(accountId) => {
              remember('accountId', accountId);
              update({ accountId, accountMoney: '', cashCurrency: '', allocations: {} });
            }}
            onAccountMoney={(currency) => {
              update({ accountMoney: currency });
              // A rate to base of another currency no longer applies: the save fetches the new one.
              setRateSource('initial');
            }}
            onDate={(date) => {
              remember('date', date);
              setForm((c) => ({ ...c, date, allocations: {}, ...(rateSource === 'download' ? { fxRateToBase: '' } : {}) }));
              if (trade) setRateSource('initial');
              else if (rateSource === 'download') {
                setRateSource('manual');
                setRateInfo(null);
              }
            }}
          />

          {trade ? (
            <InvestmentDetailsCard
              form={form}
              update={update}
              editing={Boolean(saved)}
              bondPurchase={bondPurchase}
              crypto={Boolean(crypto)}
              ownInstrument={ownInstrument}
              listedBond={listedBond}
              needsTradeRate={needsTradeRate}
              heldOptions={heldOptions}
              tickerHint={tickerHintShown ? tickerHint : null}
              downloading={downloading}
              onBondAssetClass={(assetClass) => {
                setChosenClassKey(bondClassKey);
                update({ assetClass });
              }}
              onExchange={(exchange) => {
                remember('stockExchange', exchange);
                update({ exchange, allocations: {}, instrument: null });
              }}
              onChooseInstrument={chooseInstrument}
              onTickerBlur={lookUpTypedTicker}
              onSearch={() => setSearchOpen(true)}
              onDownloadTradeRate={downloadTradeRate}
              onSaleLotMethod={(method: SaleLotMethod) => {
                remember('saleLotMethod', method);
                update({ saleLotMethod: method, ...(method === 'SPECIFIC_LOTS' ? {} : { allocations: {} }) });
              }}
            />
          ) : null}

          <SettlementCard
            form={form}
            update={update}
            editing={Boolean(saved)}
            trade={trade}
            bondPurchase={bondPurchase}
            crypto={Boolean(crypto)}
            listedBond={listedBond}
            percentQuoted={percentQuoted}
            needsBaseRate={needsBaseRate}
            needsTradeRate={needsTradeRate}
            baseCurrency={baseCurrency}
            accountCurrencies={accountCurrencies}
            rateMode={rateMode}
            baseValue={baseValue}
            calculatedRate={calculatedRate}
            rateInfo={rateInfo}
            downloading={downloading}
            priceInAccountMoney={priceInAccountMoney}
            saleLots={
              <SaleLotsSection
                form={form}
                loading={lots.loading}
                failed={Boolean(lots.error)}
                lotsEnabled={lotsEnabled}
                lotList={lotList}
                lotTotal={lotTotal}
                fmt={fmt}
                onAllocation={(purchaseTransactionId, quantity) => setForm((c) => ({ ...c, allocations: { ...c.allocations, [purchaseTransactionId]: quantity } }))}
              />
            }
            onCashCurrency={(cash) => {
              update({ cashCurrency: cash, fxRateToBase: cash === baseCurrency ? '1' : '' });
              setRateSource('manual');
              setRateInfo(null);
            }}
            onRateMode={setRateMode}
            onBaseValue={setBaseValue}
            onRateTyped={(rate) => {
              update({ fxRateToBase: rate });
              setRateSource('manual');
              setTradeRateFor(null);
              setRateInfo(null);
            }}
            onDownloadCashRate={downloadCashRate}
            onPriceInAccountMoney={setPriceInAccountMoney}
          />

          <Card title={t('transactions.note')}>
            <Field hideLabel label={t('transactions.note')}>
              <textarea name="comment" rows={2} placeholder={t('transactions.notePlaceholder')} value={form.comment} onChange={(e) => update({ comment: e.target.value })} />
            </Field>
          </Card>
        </div>

        <TransactionSummary
          form={form}
          subtitle={[typeLabel(form.type), instrumentLabel, account?.name].filter(Boolean).join(' · ')}
          trade={trade}
          bondPurchase={bondPurchase}
          needsTradeRate={needsTradeRate}
          needsBaseRate={needsBaseRate}
          baseCurrency={baseCurrency}
          bondPrice={bondPrice}
          sums={sums}
          money={money}
          before={before}
          effectiveRate={effectiveRate}
          fmt={fmt}
          shown={shown}
        />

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
        <LimitConfirmModal
          text={confirmation.text}
          onAnswer={(yes) => {
            openQuestion.current = null;
            confirmation.resolve(yes);
            setConfirmation(null);
          }}
        />
      ) : null}
    </div>
  );
}

export default AddTransactionPage;
