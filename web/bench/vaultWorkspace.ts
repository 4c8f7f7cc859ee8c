// A large, deterministic PRIVATE workspace for benchmarks of the local service's
// read models: investment and balance accounts over many years, trades in four
// currencies (with partial sales, allocated sales, dividends and costs), daily
// end-of-day prices and NBP-style rates, current quotes, balance snapshots and
// a daily valuation history. The same seed always gives the same document.
//
//   const { document, nowMs } = buildBenchWorkspace({ transactions: 15000, years: 12 });
//   const vault = await openBenchVault(document, { nowMs });
//   await vault.call('GET', '/papers');

import type { Rec, VaultDocument } from '../src/vault/document.ts';
import { createInitialVaultDocument, upgradeVaultDocument } from '../src/vault/document.ts';
import { addDays, weekdayOf } from '../src/money/dates.ts';
import type { HostResponse } from '../src/vault/host.ts';
import { workspaceDay } from '../src/vault/marketReference.ts';
import { createNodeVaultHost } from '../src/vault/node/nodeHost.ts';
import type { Route } from '../src/vault/router.ts';
import { VAULT_ROUTES } from '../src/vault/routes/index.ts';
import { createLocalService } from '../src/vault/service.ts';
import { privateVaultCurrentQuotes } from '../src/vault/service/quotes.ts';
import { PrivateVaultStore } from '../src/vault/store.ts';
import { memoryBackend } from '../src/vault/service/testing.ts';

export interface BenchWorkspaceOptions {
  /** Number of transactions (deposits, trades, dividends, costs); default 15,000. */
  transactions?: number;
  /** Years of history ending at `endDate`; default 12. */
  years?: number;
  /** The last day of the history (the vault's today); default 2026-03-10. */
  endDate?: string;
  seed?: string;
  /** Whether to add the daily valuation history (per account and day); default true. */
  valuations?: boolean;
}

export interface BenchInstrument {
  key: string;
  exchangeCode: string;
  ticker: string;
  currency: string;
  name: string;
  assetClass: string;
  startPrice: number;
}

export interface BenchWorkspace {
  document: VaultDocument;
  /** Noon UTC of the end date: the clock to run the vault at. */
  nowMs: number;
  endDate: string;
  instruments: BenchInstrument[];
}

const WORKSPACE = { id: 'bench', name: 'Benchmark household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', role: 'OWNER' };

function rng(seed: string): () => number {
  let h = 2166136261;
  for (let i = 0; i < seed.length; i += 1) h = Math.imul(h ^ seed.charCodeAt(i), 16777619) >>> 0;
  let state = h || 1;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Deterministic version-4-shaped ids. */
function idMaker(random: () => number): () => string {
  const hex = () => Math.floor(random() * 16).toString(16);
  return () => {
    const part = (n: number) => Array.from({ length: n }, hex).join('');
    return `${part(8)}-${part(4)}-4${part(3)}-a${part(3)}-${part(12)}`;
  };
}

const round = (value: number, places: number) => {
  const factor = 10 ** places;
  return Math.round(value * factor) / factor;
};
const text = (value: number, places = 2) => String(round(value, places));

const INSTRUMENT_TABLE: Array<[string, string, string, string, string, number]> = [
  ['WSE', 'PKO', 'PLN', 'PKO Bank Polski', 'Polish equities', 40],
  ['WSE', 'PZU', 'PLN', 'PZU', 'Polish equities', 35],
  ['WSE', 'KGH', 'PLN', 'KGHM Polska Miedz', 'Polish equities', 110],
  ['WSE', 'CDR', 'PLN', 'CD Projekt', 'Polish equities', 150],
  ['WSE', 'PKN', 'PLN', 'Orlen', 'Polish equities', 60],
  ['WSE', 'ETFBW20TR', 'PLN', 'Beta ETF WIG20TR', 'Polish equities', 90],
  ['WSE', 'ETFSP500', 'PLN', 'Beta ETF S&P 500', 'Global equities', 70],
  ['NASDAQ', 'AAPL', 'USD', 'Apple Inc.', 'Global equities', 60],
  ['NASDAQ', 'MSFT', 'USD', 'Microsoft Corporation', 'Global equities', 45],
  ['NASDAQ', 'NVDA', 'USD', 'NVIDIA Corporation', 'Global equities', 20],
  ['NASDAQ', 'AMZN', 'USD', 'Amazon.com Inc.', 'Global equities', 80],
  ['NYSE', 'KO', 'USD', 'Coca-Cola Company', 'Global equities', 40],
  ['NYSE', 'JNJ', 'USD', 'Johnson & Johnson', 'Global equities', 90],
  ['NYSE', 'VTI', 'USD', 'Vanguard Total Stock Market ETF', 'Global equities', 100],
  ['NYSE', 'BND', 'USD', 'Vanguard Total Bond Market ETF', 'Bonds', 80],
  ['ETR', 'SAP', 'EUR', 'SAP SE', 'Global equities', 60],
  ['ETR', 'EUNL', 'EUR', 'iShares Core MSCI World UCITS ETF', 'Global equities', 30],
  ['ETR', 'VWCE', 'EUR', 'Vanguard FTSE All-World UCITS ETF', 'Global equities', 60],
  ['ETR', 'IS3N', 'EUR', 'iShares Core MSCI EM IMI UCITS ETF', 'Emerging equities', 22],
  ['AMS', 'ASML', 'EUR', 'ASML Holding', 'Global equities', 70],
  ['AMS', 'IEAG', 'EUR', 'iShares Euro Aggregate Bond UCITS ETF', 'Bonds', 110],
  ['LON', 'VUSA', 'GBP', 'Vanguard S&P 500 UCITS ETF', 'Global equities', 25],
  ['LON', 'HSBA', 'GBP', 'HSBC Holdings', 'Global equities', 6],
  ['LON', 'IGLT', 'GBP', 'iShares Core UK Gilts UCITS ETF', 'Bonds', 12],
  ['CRYPTO', 'BTC', 'USD', 'BTC', 'Crypto', 400],
  ['CRYPTO', 'ETH', 'USD', 'ETH', 'Crypto', 10],
  ['CUSTOM', 'FLAT-FUND', 'PLN', 'Private real-estate fund', 'Alternatives', 1000],
];

const FX_START: Record<string, number> = { USD: 3.1, EUR: 4.15, GBP: 4.9 };

interface AccountPlan {
  id: string;
  name: string;
  type: string;
  portfolio: number;
  currencies: string[];
  /** Indexes of the instruments it trades. */
  instruments: number[];
}

function isWeekday(date: string): boolean {
  const day = weekdayOf(date);
  return day !== 0 && day !== 6;
}

/** Builds the workspace document. */
export function buildBenchWorkspace(options: BenchWorkspaceOptions = {}): BenchWorkspace {
  const count = options.transactions ?? 15_000;
  const years = options.years ?? 12;
  const endDate = options.endDate ?? '2026-03-10';
  const random = rng(options.seed ?? 'brannoway-bench-v1');
  const newId = idMaker(random);
  const startDate = `${Number(endDate.slice(0, 4)) - years}${endDate.slice(4)}`;
  const nowMs = Date.parse(`${endDate}T12:00:00.000Z`);
  const document = createInitialVaultDocument({ ...WORKSPACE } as never, Date.parse(`${startDate}T08:00:00.000Z`));
  // The initial document's own records get ids of the seeded sequence, so equal seeds give equal documents.
  for (const list of [document.assetClasses, document.propertyTypes]) for (const record of list) record.id = newId();
  for (const cls of ['Polish equities', 'Global equities', 'Emerging equities', 'Bonds', 'Crypto', 'Alternatives']) {
    document.assetClasses.push({ id: newId(), name: cls, targetPercent: '0' });
  }

  // Calendar, prices and rates.
  const days: string[] = [];
  for (let day = startDate; day <= endDate; day = addDays(day, 1)) days.push(day);
  const instruments: BenchInstrument[] = INSTRUMENT_TABLE.map(([exchangeCode, ticker, currency, name, assetClass, startPrice]) => ({
    key: `${exchangeCode}:${ticker}:${currency}`, exchangeCode, ticker, currency, name, assetClass, startPrice,
  }));
  const prices = instruments.map(() => new Map<string, number>());
  const walk = instruments.map((instrument) => instrument.startPrice);
  const rates: Record<string, Map<string, number>> = { USD: new Map(), EUR: new Map(), GBP: new Map() };
  const rateWalk: Record<string, number> = { ...FX_START };
  for (const day of days) {
    const weekday = isWeekday(day);
    instruments.forEach((instrument, i) => {
      const trades = instrument.exchangeCode === 'CRYPTO' || (weekday && instrument.exchangeCode !== 'CUSTOM') || (instrument.exchangeCode === 'CUSTOM' && day.endsWith('-01'));
      if (!trades) return;
      const volatility = instrument.exchangeCode === 'CRYPTO' ? 0.035 : 0.012;
      walk[i] = Math.max(0.5, walk[i] * Math.exp(0.00025 + volatility * (random() + random() + random() - 1.5)));
      prices[i].set(day, round(walk[i], 2));
    });
    if (weekday) {
      for (const currency of Object.keys(rates)) {
        rateWalk[currency] = Math.min(FX_START[currency] * 1.45, Math.max(FX_START[currency] * 0.8, rateWalk[currency] * Math.exp(0.004 * (random() - 0.5))));
        rates[currency].set(day, round(rateWalk[currency], 4));
      }
    }
  }
  const priceOn = (i: number, day: string): number => {
    for (let d = day; d >= startDate; d = addDays(d, -1)) {
      const price = prices[i].get(d);
      if (price !== undefined) return price;
    }
    return instruments[i].startPrice;
  };
  const rateOn = (currency: string, day: string): number => {
    if (currency === 'PLN') return 1;
    for (let d = addDays(day, -1); d >= addDays(startDate, -10); d = addDays(d, -1)) {
      const rate = rates[currency].get(d);
      if (rate !== undefined) return rate;
    }
    return FX_START[currency];
  };

  // Portfolios and accounts.
  const portfolios = [
    { id: newId(), name: 'Long term', createdAt: `${startDate}T08:00:00.000Z` },
    { id: newId(), name: 'Retirement', createdAt: `${startDate}T08:00:00.000Z` },
  ];
  document.portfolios = portfolios;
  const byTicker = (ticker: string) => instruments.findIndex((instrument) => instrument.ticker === ticker);
  const plans: AccountPlan[] = [
    { id: newId(), name: 'Broker PLN', type: 'STANDARD', portfolio: 0, currencies: ['PLN'], instruments: ['PKO', 'PZU', 'KGH', 'CDR', 'PKN', 'FLAT-FUND'].map(byTicker) },
    { id: newId(), name: 'Broker USD', type: 'STANDARD', portfolio: 0, currencies: ['USD', 'PLN'], instruments: ['AAPL', 'MSFT', 'NVDA', 'AMZN', 'KO', 'JNJ', 'VTI', 'BND'].map(byTicker) },
    { id: newId(), name: 'Broker EUR', type: 'STANDARD', portfolio: 0, currencies: ['EUR', 'PLN'], instruments: ['SAP', 'EUNL', 'VWCE', 'IS3N', 'ASML', 'IEAG'].map(byTicker) },
    { id: newId(), name: 'IKE', type: 'IKE', portfolio: 1, currencies: ['PLN', 'GBP'], instruments: ['ETFBW20TR', 'ETFSP500', 'VUSA', 'HSBA', 'IGLT'].map(byTicker) },
    { id: newId(), name: 'IKZE', type: 'IKZE', portfolio: 1, currencies: ['PLN', 'USD'], instruments: ['ETFSP500', 'VTI', 'BND', 'ETFBW20TR'].map(byTicker) },
    { id: newId(), name: 'Crypto exchange', type: 'CRYPTO', portfolio: 0, currencies: ['USD'], instruments: ['BTC', 'ETH'].map(byTicker) },
    { id: newId(), name: 'Partner IKE', type: 'IKE', portfolio: 1, currencies: ['PLN'], instruments: ['ETFBW20TR', 'PKO', 'PZU'].map(byTicker) },
    { id: newId(), name: 'Partner IKZE', type: 'IKZE', portfolio: 1, currencies: ['PLN'], instruments: ['ETFSP500', 'KGH'].map(byTicker) },
    { id: newId(), name: 'OIPE', type: 'OIPE', portfolio: 1, currencies: ['EUR'], instruments: ['VWCE', 'EUNL', 'IEAG'].map(byTicker) },
    { id: newId(), name: 'Partner broker', type: 'STANDARD', portfolio: 0, currencies: ['USD', 'PLN'], instruments: ['MSFT', 'KO', 'VTI'].map(byTicker) },
  ];
  const createdAt = `${startDate}T08:00:00.000Z`;
  document.accounts = plans.map((plan) => ({
    id: plan.id, name: plan.name, ownerName: 'Alex', ownerPersonId: null, liquidity: plan.type === 'STANDARD' ? 'HIGH' : 'LOW',
    managementFeeAnnualPercent: null, managementFeeIncludedInReturn: false, includeInFire: true, portfolioId: portfolios[plan.portfolio].id,
    fractionalSharesEnabled: plan.type === 'CRYPTO', currencyConversionEnabled: plan.currencies.length > 1, supportedCurrencies: plan.currencies,
    kind: 'INVESTMENT', investmentAccountType: plan.type, balanceType: null, balanceEffect: null, linkedAccountId: null, createdAt,
  }));

  // Balance accounts: a current account and a mortgage, with monthly snapshots.
  const bank = { id: newId(), name: 'Current account', kind: 'BALANCE', balanceType: 'BANK', balanceEffect: 'ASSET' };
  const loans = { id: newId(), name: 'Mortgage', kind: 'BALANCE', balanceType: 'LOAN', balanceEffect: 'LIABILITY' };
  for (const account of [bank, loans]) {
    document.accounts.push({
      ...account, ownerName: 'Alex', ownerPersonId: null, liquidity: 'HIGH', managementFeeAnnualPercent: null, managementFeeIncludedInReturn: false,
      includeInFire: account === bank, portfolioId: portfolios[0].id, fractionalSharesEnabled: false, currencyConversionEnabled: false,
      supportedCurrencies: ['PLN', 'EUR'], investmentAccountType: null, linkedAccountId: null, createdAt,
    });
  }
  const positions = [
    { id: newId(), accountId: bank.id, name: 'Everyday', type: 'BANK_ACCOUNT', effect: 'ASSET', currency: 'PLN', start: 20000, step: 150 },
    { id: newId(), accountId: bank.id, name: 'Savings EUR', type: 'BANK_ACCOUNT', effect: 'ASSET', currency: 'EUR', start: 2000, step: 40 },
    { id: newId(), accountId: loans.id, name: 'Flat mortgage', type: 'MORTGAGE', effect: 'LIABILITY', currency: 'PLN', start: 420000, step: -1800 },
  ];
  document.balancePositions = positions.map((p) => ({
    id: p.id, accountId: p.accountId, name: p.name, ownerName: 'Alex', liquidity: 'HIGH', includeInFire: true, type: p.type, effect: p.effect,
    linkedPositionId: null, creditLimit: null,
    loanProfile: p.type === 'MORTGAGE' ? { currency: 'PLN', paymentAmount: '2600', paymentFrequency: 'MONTHLY', annualInterestRate: '6.5', maturityDate: `${Number(endDate.slice(0, 4)) + 18}-01-01` } : null,
    createdAt, updatedAt: createdAt,
  }));
  document.balanceSnapshots = [];
  for (let month = 0; month < years * 12; month += 1) {
    const date = `${Number(startDate.slice(0, 4)) + Math.floor((Number(startDate.slice(5, 7)) - 1 + month) / 12)}-${String(((Number(startDate.slice(5, 7)) - 1 + month) % 12) + 1).padStart(2, '0')}-01`;
    for (const p of positions) {
      const amount = Math.max(0, p.start + p.step * month + (random() - 0.5) * Math.abs(p.step));
      const rate = rateOn(p.currency, date);
      document.balanceSnapshots.push({
        id: newId(), accountId: p.accountId, positionId: p.id, effectiveDate: date, currency: p.currency, amount: text(amount),
        fxRateToBase: text(rate, 4), amountBase: text(amount * rate), source: 'MANUAL', createdAt: `${date}T09:00:00.000Z`, updatedAt: `${date}T09:00:00.000Z`,
      });
    }
  }

  // Transactions: monthly deposits, then trades filling the rest of the count.
  const transactions: Rec[] = [];
  const months = years * 12;
  const depositCount = Math.min(count, plans.length * months);
  const tradeCount = count - depositCount;
  const cash = plans.map(() => new Map<string, number>());
  const lots = plans.map(() => new Map<number, Array<{ id: string; remaining: number }>>());
  const tx = (plan: AccountPlan, day: string, minute: number, fields: Rec): Rec => {
    const at = `${day}T${String(9 + Math.floor(minute / 60) % 10).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}:00.000Z`;
    return {
      id: newId(), accountId: plan.id, occurredAt: at, createdAt: at, amount: null, fxRateToBase: '1', tradeFxRate: '1', cashAmount: null,
      quantity: null, unitPrice: null, commission: null, comment: null, ticker: null, exchangeCode: null, instrumentCurrency: null,
      instrumentName: null, assetClass: 'Other', ...fields,
    };
  };
  const events: Array<{ day: string; order: number; make: (minute: number) => Rec | null }> = [];
  let depositsMade = 0;
  for (let m = 0; m < months && depositsMade < depositCount; m += 1) {
    plans.forEach((plan, a) => {
      if (depositsMade >= depositCount) return;
      depositsMade += 1;
      const day = addDays(startDate, Math.floor(m * 30.4) + a);
      const currency = plan.currencies[0];
      events.push({
        day,
        order: 0,
        make: (minute) => {
          const amount = round((currency === 'PLN' ? 6000 : 1500) * (0.6 + random()), 2);
          cash[a].set(currency, (cash[a].get(currency) ?? 0) + amount);
          const rate = rateOn(currency, day);
          return tx(plan, day, minute, { type: 'DEPOSIT', currency, amount: text(amount), cashAmount: text(amount), fxRateToBase: text(rate, 4), assetClass: document.cashAssetClass });
        },
      });
    });
  }
  const span = days.length - 5;
  for (let t = 0; t < tradeCount; t += 1) {
    const day = days[Math.min(days.length - 1, 3 + Math.floor(((t + 0.5) / tradeCount) * span))];
    const a = Math.floor(random() * plans.length);
    const roll = random();
    events.push({
      day,
      order: 1,
      make: (minute) => {
        const plan = plans[a];
        const i = plan.instruments[Math.floor(random() * plan.instruments.length)];
        const instrument = instruments[i];
        const price = priceOn(i, day);
        const accountCurrency = plan.currencies.includes(instrument.currency) ? instrument.currency : plan.currencies[0];
        const tradeFx = accountCurrency === instrument.currency ? 1 : round(rateOn(instrument.currency, day) / rateOn(accountCurrency, day), 4);
        const fxToBase = round(rateOn(accountCurrency, day), 4);
        const held = lots[a].get(i) ?? [];
        const heldQuantity = held.reduce((sum, lot) => sum + lot.remaining, 0);
        const fractional = plan.type === 'CRYPTO';
        const base = {
          ticker: instrument.ticker, exchangeCode: instrument.exchangeCode, instrumentCurrency: instrument.currency, instrumentName: instrument.name,
          assetClass: instrument.assetClass, currency: accountCurrency, tradeFxRate: String(tradeFx), fxRateToBase: String(fxToBase),
        };
        if (roll < 0.09 && heldQuantity > 0) {
          // Dividend or interest on a holding.
          const amount = round(heldQuantity * price * 0.006, 2);
          if (amount <= 0) return null;
          cash[a].set(accountCurrency, (cash[a].get(accountCurrency) ?? 0) + amount * tradeFx);
          return tx(plan, day, minute, { ...base, type: instrument.assetClass === 'Bonds' ? 'INTEREST' : 'DIVIDEND', amount: text(amount * tradeFx), cashAmount: text(amount * tradeFx), tradeFxRate: '1' });
        }
        if (roll < 0.11) {
          const amount = round(5 + random() * 20, 2);
          cash[a].set(accountCurrency, (cash[a].get(accountCurrency) ?? 0) - amount);
          return tx(plan, day, minute, { type: 'COST', currency: accountCurrency, amount: text(-amount), cashAmount: text(-amount), fxRateToBase: String(fxToBase), comment: 'Account fee' });
        }
        const commission = round(Math.max(1, price * 0.002), 2);
        if (roll < 0.27 && heldQuantity > 0) {
          // A sale of part of the holding; every other one names its lots.
          let quantity = fractional ? round(heldQuantity * (0.2 + random() * 0.5), 6) : Math.floor(heldQuantity * (0.2 + random() * 0.5));
          if (quantity <= 0) return null;
          const allocations: Rec[] = [];
          const named = random() < 0.5;
          let left = quantity;
          const order = named ? [...held].reverse() : held;
          for (const lot of order) {
            if (left <= 1e-9) break;
            const taken = Math.min(lot.remaining, left);
            if (taken <= 0) continue;
            lot.remaining = round(lot.remaining - taken, 6);
            left = round(left - taken, 6);
            if (named) allocations.push({ purchaseTransactionId: lot.id, quantity: String(round(taken, 6)) });
          }
          quantity = round(quantity - left, 6);
          lots[a].set(i, held.filter((lot) => lot.remaining > 1e-9));
          const proceeds = (quantity * price - commission) * tradeFx;
          cash[a].set(accountCurrency, (cash[a].get(accountCurrency) ?? 0) + proceeds);
          return tx(plan, day, minute, {
            ...base, type: 'SELL', quantity: String(quantity), unitPrice: String(price), commission: String(commission), cashAmount: text(proceeds),
            ...(named ? { saleAllocations: allocations } : {}),
          });
        }
        // A purchase of what the cash allows (at least one unit's worth is bought on margin of the next deposit).
        const available = Math.max(0, cash[a].get(accountCurrency) ?? 0) / tradeFx;
        const budget = Math.max(price, available * (0.15 + random() * 0.3));
        const quantity = fractional ? round(budget / price, 6) : Math.max(1, Math.floor(budget / price));
        const gross = (quantity * price + commission) * tradeFx;
        cash[a].set(accountCurrency, (cash[a].get(accountCurrency) ?? 0) - gross);
        const record = tx(plan, day, minute, {
          ...base, type: 'BUY', quantity: String(quantity), unitPrice: String(price), commission: String(commission), cashAmount: text(-gross),
        });
        held.push({ id: record.id, remaining: quantity });
        lots[a].set(i, held);
        return record;
      },
    });
  }
  events.sort((x, y) => (x.day < y.day ? -1 : x.day > y.day ? 1 : x.order - y.order));
  let minute = 0;
  let lastDay = '';
  for (const event of events) {
    minute = event.day === lastDay ? minute + 1 : 0;
    lastDay = event.day;
    const record = event.make(minute);
    if (record) transactions.push(record);
  }
  // Skipped events (a dividend without a holding) are made up with deposits in the last months.
  for (let extra = 0; transactions.length < count; extra += 1) {
    const a = extra % plans.length;
    const day = days[days.length - 2 - (extra % 20)];
    transactions.push(tx(plans[a], day, 500 + extra, { type: 'DEPOSIT', currency: plans[a].currencies[0], amount: '100', cashAmount: '100', fxRateToBase: String(round(rateOn(plans[a].currencies[0], day), 4)) }));
  }
  document.transactions = transactions;

  // Market data: end-of-day prices before today, rates, current quotes.
  const fetchedAt = new Date(nowMs).toISOString();
  document.marketPrices = [];
  instruments.forEach((instrument, i) => {
    if (instrument.exchangeCode === 'CUSTOM') return;
    for (const [date, price] of prices[i]) {
      if (date >= endDate) continue;
      document.marketPrices.push({
        instrumentId: instrument.key, globalInstrumentId: null, exchangeCode: instrument.exchangeCode, ticker: instrument.ticker, effectiveDate: date,
        price: String(price), currency: instrument.currency, source: 'EOD', sourceEffectiveDate: date, quality: 'VERIFIED', licenseClass: 'PUBLIC', fetchedAt: `${addDays(date, 1)}T01:00:00.000Z`,
      });
    }
  });
  const custom = instruments.findIndex((instrument) => instrument.exchangeCode === 'CUSTOM');
  for (const [date, price] of prices[custom]) {
    if (date >= endDate || !date.endsWith('-01') || Number(date.slice(5, 7)) % 3 !== 1) continue;
    document.marketPrices.push({
      instrumentId: instruments[custom].key, exchangeCode: 'CUSTOM', ticker: instruments[custom].ticker, effectiveDate: date, price: String(price), currency: 'PLN',
      source: 'CUSTOM_MANUAL', sourceEffectiveDate: date, quality: 'USER_PROVIDED', licenseClass: 'PRIVATE_VAULT', fetchedAt: `${date}T10:00:00.000Z`,
    });
  }
  document.marketPrices.sort((x: Rec, y: Rec) => (x.instrumentId < y.instrumentId ? -1 : x.instrumentId > y.instrumentId ? 1 : x.effectiveDate < y.effectiveDate ? -1 : x.effectiveDate > y.effectiveDate ? 1 : 0));
  document.exchangeRates = [];
  for (const currency of Object.keys(rates).sort()) {
    for (const [date, rate] of rates[currency]) {
      if (date >= endDate) continue;
      document.exchangeRates.push({
        baseCurrency: 'PLN', quoteCurrency: currency, effectiveDate: date, rate: String(rate), source: 'NBP', sourceEffectiveDate: date,
        baseSourceEffectiveDate: date, quoteSourceEffectiveDate: date, quality: 'VERIFIED', licenseClass: 'PUBLIC', fetchedAt: `${date}T12:00:00.000Z`,
      });
    }
  }
  document.currentQuotes = {};
  const yesterday = addDays(endDate, -1);
  instruments.forEach((instrument, i) => {
    if (instrument.exchangeCode === 'CUSTOM') return;
    const previousDate = [...prices[i].keys()].filter((d) => d < endDate).pop() ?? yesterday;
    document.currentQuotes[instrument.key] = {
      price: String(priceOn(i, endDate)), currency: instrument.currency, observationKind: 'MQL', currentForMarketDay: true, effectiveDate: endDate,
      effectiveAt: `${endDate}T11:45:00.000Z`, sourceTimeKnown: true, source: 'MQL', quality: 'DELAYED', fallbackReason: null, fetchedAt,
      previousClosePrice: String(prices[i].get(previousDate) ?? instrument.startPrice), previousCloseDate: previousDate,
    };
  });

  if (options.valuations ?? true) document.valuations = valuationHistory(document, plans, days.filter((d) => d < endDate), instruments, priceOn, rateOn);
  // The accounts' owner as a stored workspace has it once its first write upgraded it.
  const owner = { id: newId(), name: 'Alex', birthMonth: null, hasEarlyRetirementRights: false, createdAt, updatedAt: createdAt };
  document.people = [owner];
  for (const account of document.accounts) account.ownerPersonId = owner.id;
  document.history = { state: 'READY', invalidatedFrom: null, scheduledFor: null, startedAt: null };
  // Stored as the store writes it: upgraded (its crypto prices were fetched after the crypto valuation upgrade).
  document.cryptoValuationVersion = 1;
  upgradeVaultDocument(document, nowMs);
  document.updatedAt = new Date(nowMs - 3_600_000).toISOString();
  return { document, nowMs, endDate, instruments };
}

/** Daily values per account: cash per currency and positions at the day's prices and rates. */
function valuationHistory(
  document: Rec,
  plans: AccountPlan[],
  days: string[],
  instruments: BenchInstrument[],
  priceOn: (i: number, day: string) => number,
  rateOn: (currency: string, day: string) => number,
): Rec[] {
  const index = new Map(instruments.map((instrument, i) => [instrument.key, i]));
  const byAccount = new Map(plans.map((plan) => [plan.id, { cash: new Map<string, number>(), held: new Map<number, number>() }]));
  const transactions = document.transactions as Rec[];
  const rows: Rec[] = [];
  let next = 0;
  for (const day of days) {
    while (next < transactions.length && transactions[next].occurredAt.slice(0, 10) <= day) {
      const t = transactions[next++];
      const state = byAccount.get(t.accountId);
      if (!state) continue;
      state.cash.set(t.currency, (state.cash.get(t.currency) ?? 0) + Number(t.cashAmount ?? 0));
      const i = t.ticker ? index.get(`${t.exchangeCode}:${t.ticker}:${t.instrumentCurrency}`) : undefined;
      if (i === undefined) continue;
      if (t.type === 'BUY') state.held.set(i, (state.held.get(i) ?? 0) + Number(t.quantity));
      if (t.type === 'SELL') state.held.set(i, Math.max(0, (state.held.get(i) ?? 0) - Number(t.quantity)));
    }
    for (const plan of plans) {
      const state = byAccount.get(plan.id)!;
      if (state.cash.size === 0) continue;
      const instrumentValues: Record<string, string> = {};
      const assetClassValues: Record<string, number> = {};
      let positionsValue = 0;
      for (const [i, quantity] of state.held) {
        if (quantity <= 1e-9) continue;
        const value = quantity * priceOn(i, day) * rateOn(instruments[i].currency, addDays(day, 1));
        instrumentValues[instruments[i].key] = text(value);
        assetClassValues[instruments[i].assetClass] = (assetClassValues[instruments[i].assetClass] ?? 0) + value;
        positionsValue += value;
      }
      let cashValue = 0;
      const cashCurrencyAmounts: Record<string, string> = {};
      for (const [currency, amount] of state.cash) {
        cashCurrencyAmounts[currency] = text(amount);
        cashValue += amount * rateOn(currency, addDays(day, 1));
      }
      assetClassValues[document.cashAssetClass] = (assetClassValues[document.cashAssetClass] ?? 0) + cashValue;
      rows.push({
        accountId: plan.id, date: day, accountValueBase: text(positionsValue + cashValue), positionsValueBase: text(positionsValue), cashValueBase: text(cashValue),
        instrumentValues, assetClassValues: Object.fromEntries(Object.entries(assetClassValues).map(([k, v]) => [k, text(v)])), cashCurrencyAmounts,
        valuationQuality: 'COMPLETE', estimatedInstrumentIds: [], missingInstrumentIds: [], missingFxCurrencies: [], provisionalInstrumentIds: [], provisionalFxCurrencies: [],
      });
    }
  }
  return rows;
}

/**
 * The document's text as a store's read hands it over: decoded from its bytes
 * into one flat string. (JSON.stringify's own result is a chain of pieces the
 * engine joins at its first read, a cost no stored text read from IndexedDB,
 * a file or the desktop program carries.)
 */
export function storedText(document: unknown): string {
  return new TextDecoder().decode(new TextEncoder().encode(JSON.stringify(document)));
}

export interface BenchVaultOptions {
  nowMs: number;
  readOnly?: boolean;
  routes?: readonly Route[];
}

/**
 * A local service over the document in an in-memory store, at a fixed clock.
 * Public market-reference requests are answered from the document's own data
 * (quotes from `currentQuotes`, rates from `exchangeRates`), so nothing leaves
 * the process.
 */
export async function openBenchVault(document: VaultDocument, options: BenchVaultOptions) {
  const backend = memoryBackend();
  backend.put(document.workspace.id, storedText(document), String(document.updatedAt ?? ''));
  const quotes: Rec = document.currentQuotes ?? {};
  const rateRows = new Map<string, Rec>();
  for (const rate of document.exchangeRates ?? []) rateRows.set(`${rate.baseCurrency}/${rate.quoteCurrency}/${rate.effectiveDate}`, rate);
  const answer = (data: unknown): HostResponse => ({ status: 200, ok: true, text: JSON.stringify({ data }) });
  const host = createNodeVaultHost({
    backend,
    now: () => options.nowMs,
    async publicRequest(path) {
      const url = new URL(path, 'https://bench.invalid');
      const q = url.searchParams;
      if (url.pathname === '/market-reference/quote') {
        const quote = quotes[`${q.get('exchangeCode')}:${q.get('ticker')}:${q.get('currency')}`];
        return quote ? answer(quote) : { status: 404, ok: false, text: JSON.stringify({ error: { code: 'NOT_FOUND', message: 'No quote.' } }) };
      }
      if (url.pathname === '/market-reference/fx') {
        const rate = rateRows.get(`${q.get('baseCurrency')}/${q.get('quoteCurrency')}/${q.get('from')}`);
        return answer({ points: rate ? [rate] : [] });
      }
      if (url.pathname === '/market-reference/instrument-status') {
        return answer({ publicKey: `${q.get('exchangeCode')}:${q.get('ticker')}:${q.get('currency')}`, state: 'ACTIVE', code: null, requestedCurrency: q.get('currency'), observedCurrencies: [q.get('currency')] });
      }
      if (url.pathname.startsWith('/market-reference/demand') || url.pathname.startsWith('/market-reference/changes')) return answer({});
      return { status: 204, ok: true, text: '' };
    },
  });
  const store = new PrivateVaultStore(host);
  if (options.readOnly) store.setVaultReadOnly(document.workspace.id, true);
  const local = createLocalService(host, store, options.routes ?? VAULT_ROUTES);
  return {
    ...local,
    host,
    backend,
    call(method: string, path: string, body?: unknown): Promise<any> {
      return local.handlePrivateVaultApi(document.workspace.id, path, { method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
    },
  };
}

/** What a read model is computed from: the document read through a fresh vault, its current quotes for `path` and its day. */
export async function readModelInputs(document: VaultDocument, nowMs: number, path: string) {
  const vault = await openBenchVault(document, { nowMs });
  const read = await vault.store.exportPrivateVault(document.workspace.id);
  const quotes = await privateVaultCurrentQuotes(vault.service, read, path);
  return { read, quotes, day: workspaceDay(read, nowMs) };
}
