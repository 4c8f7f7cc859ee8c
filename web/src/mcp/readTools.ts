// The workspace read tools: each reads paths of the local service through the
// executor's `read` and reshapes the answers into a compact object with
// stable member names. They never write. The executor sanitises and caps
// what they answer.

import { RETAIL_BOND_CATEGORY, RETAIL_BOND_STANDARD_TERMS, retailBondTypeOf } from '../bonds/retailBonds';
import { addMonthsClamped } from '../money/dates';
import { holdingValuationNote, valuationIssueReport } from '../fire/valuationReport';
import { zonedDate } from '../market/zoned';
import { next12MonthStarts } from '../vault/service/properties';
import { CONTRIBUTION_ACCOUNT_TYPES, contributionStatus, depositAmountPln, type ContributionSetting, type PublishedLimitRule, type RetirementAccount } from '../retirement/contributions';
import { SAVED_ANALYSIS_KINDS, TRANSACTION_TYPES } from './catalogue';
import { LocalToolUnavailableError } from './errors';
import type { LocalWorkspaceToolsOptions } from './toolContext';

type Rec = Record<string, unknown>;

/** What a read tool needs from its executor. */
export interface ReadToolContext {
  readonly options: LocalWorkspaceToolsOptions;
}

export type ReadToolRunner = (tools: ReadToolContext, args: Record<string, unknown>) => Promise<unknown>;

// ---------------------------------------------------------------- helpers

const isRec = (value: unknown): value is Rec => value !== null && typeof value === 'object' && !Array.isArray(value);
const records = (value: unknown): Rec[] => (Array.isArray(value) ? value.filter(isRec) : []);
const rec = (value: unknown): Rec => (isRec(value) ? value : {});
const str = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const orNull = <T>(value: T | undefined): T | null => (value === undefined ? null : value);

/** A text argument: a string that is not blank, trimmed; anything else counts as not given. */
function textArg(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  return text === '' ? null : text;
}

/** Whether a record's text contains the argument, case-insensitively. */
function contains(value: unknown, needle: string): boolean {
  return typeof value === 'string' && value.toLocaleLowerCase().includes(needle.toLocaleLowerCase());
}

const upper = (value: unknown): string => (typeof value === 'string' ? value.toUpperCase() : '');
const sameTicker = (value: unknown, ticker: string): boolean => typeof value === 'string' && upper(value) === upper(ticker);

/** An integer argument clamped into its range; anything but an integer gives the default. */
function intArg(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isInteger(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

function num(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

const round2 = (value: number): number => Math.round(value * 100) / 100;
const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;
const dateArg = (value: unknown): string | null => (typeof value === 'string' && ISO_DATE.test(value) ? value : null);
const dayOf = (value: unknown): string => (typeof value === 'string' ? value.slice(0, 10) : '');

/** Per calendar month the row with the latest date, oldest first, the last `count` of them. */
export function monthEndPick<T extends Rec>(rows: readonly T[], count: number, dateOf: (row: T) => unknown = (row) => row.date): T[] {
  const byMonth = new Map<string, { date: string; row: T }>();
  for (const row of rows) {
    const date = dateOf(row);
    if (typeof date !== 'string' || date.length < 7) continue;
    const month = date.slice(0, 7);
    const kept = byMonth.get(month);
    if (!kept || date > kept.date) byMonth.set(month, { date, row });
  }
  return [...byMonth.values()]
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0))
    .slice(-count)
    .map((entry) => entry.row);
}

const read = async (tools: ReadToolContext, path: string): Promise<unknown> => tools.options.read(path);
const baseOf = (tools: ReadToolContext, answer: unknown): string => str(rec(answer).baseCurrency) ?? tools.options.baseCurrency;

/** The rows of an answer that is either a list or an object with `rows`. */
const rowsOf = (answer: unknown): Rec[] => (Array.isArray(answer) ? records(answer) : records(rec(answer).rows));

function accountHistoryRow(row: Rec) {
  return {
    date: orNull(row.date),
    valueBase: orNull(row.accountValueBase),
    cashBase: orNull(row.cashValueBase),
    netDepositsBase: orNull(row.netDepositsBase),
    profitLossBase: orNull(row.profitLossBase),
    timeWeightedReturnPercent: orNull(row.twr),
    xirrPercent: orNull(row.xirr),
    drawdownPercent: orNull(row.drawdownPercent),
    valuationQuality: orNull(row.valuationQuality),
  };
}

function nameOf(person: unknown): string | null {
  return isRec(person) && typeof person.name === 'string' ? person.name : null;
}

/** The current calendar year in the zone (the executor's zone when the given one is unusable). */
function currentYear(tools: ReadToolContext, zone: unknown): number {
  for (const candidate of [zone, tools.options.timezone]) {
    if (typeof candidate !== 'string' || candidate === '') continue;
    try {
      return Number(zonedDate(tools.options.now, candidate).slice(0, 4));
    } catch {
      // The next zone.
    }
  }
  return tools.options.now.getUTCFullYear();
}

/** Today in the workspace time zone (UTC when the zone is unusable). */
function today(tools: ReadToolContext): string {
  try {
    return zonedDate(tools.options.now, tools.options.timezone);
  } catch {
    return tools.options.now.toISOString().slice(0, 10);
  }
}

/** The day the papers are valued on: the answer's own date, else today in the workspace zone, as the local service values them. */
const papersDate = (tools: ReadToolContext, papers: Rec): string => str(papers.asOfDate) ?? today(tools);

// ---------------------------------------------------------------- 1-4

async function getNetWorth(tools: ReadToolContext) {
  const [netWorth, accounts] = await Promise.all([read(tools, '/net-worth'), read(tools, '/accounts')]);
  const answer = rec(netWorth);
  const names = new Map(records(accounts).map((a) => [String(a.id), String(a.name ?? '')]));
  const readiness = rec(answer.readiness);
  const accountOf = (path: unknown): string | null => {
    if (typeof path !== 'string' || !path.startsWith('/balances?')) return null;
    const id = new URLSearchParams(path.slice('/balances?'.length)).get('accountId');
    return id === null ? null : (names.get(id) ?? null);
  };
  return {
    asOfDate: orNull(answer.asOfDate),
    baseCurrency: baseOf(tools, answer),
    dataQuality: valuationIssueReport(str(readiness.status), records(readiness.issues) as never, names),
    totals: orNull(answer.totals),
    groups: orNull(answer.groups),
    items: records(answer.items).map((item) => ({
      name: orNull(item.name),
      account: accountOf(item.managementPath),
      kind: orNull(item.kind),
      group: orNull(item.group),
      effect: orNull(item.effect),
      currency: orNull(item.currency),
      valueBase: orNull(item.valueBase),
      valuationDate: orNull(item.valuationDate),
      valuationSource: orNull(item.valuationSource),
      liquidity: orNull(item.liquidity),
      includeInFire: orNull(item.includeInFire),
    })),
  };
}

async function listAccounts(tools: ReadToolContext) {
  const accounts = records(await read(tools, '/accounts'));
  return {
    baseCurrency: tools.options.baseCurrency,
    accounts: accounts.map((a) => ({
      name: orNull(a.name),
      owner: nameOf(a.ownerPerson) ?? str(a.ownerName),
      portfolio: orNull(a.portfolio),
      kind: orNull(a.kind),
      investmentAccountType: orNull(a.investmentAccountType),
      balanceType: orNull(a.balanceType),
      balanceEffect: orNull(a.balanceEffect),
      liquidity: orNull(a.liquidity),
      includeInFire: orNull(a.includeInFire),
      managementFeeAnnualPercent: orNull(a.managementFeeAnnualPercent),
      balances: orNull(a.balances),
      balancePositions: records(a.balancePositions).map((p) => ({
        name: orNull(p.name),
        type: orNull(p.type),
        effect: orNull(p.effect),
        balances: orNull(p.balances),
      })),
    })),
  };
}

const byValueDescending = (a: Rec, b: Rec) => (num(b.currentValueBase) ?? 0) - (num(a.currentValueBase) ?? 0);

async function listHoldings(tools: ReadToolContext, args: Rec) {
  const papers = rec(await read(tools, '/papers'));
  const accountName = textArg(args.accountName);
  const assetClass = textArg(args.assetClass);
  const ticker = textArg(args.ticker);
  const rows = rowsOf(papers)
    .filter((row) => (accountName === null || contains(row.account, accountName)) && (assetClass === null || contains(row.assetClass, assetClass)))
    .filter((row) => ticker === null || sameTicker(row.ticker, ticker))
    .sort(byValueDescending);
  const total = rows.reduce((sum, row) => sum + (num(row.currentValueBase) ?? 0), 0);
  return {
    baseCurrency: baseOf(tools, papers),
    asOfDate: papersDate(tools, papers),
    matchingPositions: rows.length,
    totalValueBase: total.toFixed(2),
    positions: rows.map((row) => ({
      kind: orNull(row.kind),
      account: orNull(row.account),
      portfolio: orNull(row.portfolio),
      ticker: orNull(row.ticker),
      exchange: orNull(row.exchangeCode),
      name: orNull(row.name),
      assetClass: orNull(row.assetClass),
      currency: orNull(row.currency),
      quantity: orNull(row.quantity),
      cashAmount: orNull(row.cashAmount),
      averagePurchasePrice: orNull(row.averagePurchasePrice),
      currentPrice: orNull(row.currentPrice),
      costBase: orNull(row.costBase),
      currentValueBase: orNull(row.currentValueBase),
      profitLossBase: orNull(row.profitLossBase),
      profitLossBasePercent: orNull(row.profitLossBasePercent),
      dailyChangePercent: orNull(row.dailyChangePercent),
      ...holdingValuationNote(row as never),
    })),
  };
}

async function getAllocationPlan(tools: ReadToolContext) {
  const plan = rec(await read(tools, '/allocation-plan'));
  const incomplete = plan.incompleteAccountIds;
  return {
    baseCurrency: baseOf(tools, plan),
    totalValueBase: orNull(plan.totalValueBase),
    planConfigured: (num(plan.version) ?? 0) > 0,
    dimensions: orNull(plan.dimensions),
    scopeAnalysis: orNull(plan.scopeAnalysis),
    accountsWithIncompleteValuation: Array.isArray(incomplete) ? incomplete.length : 0,
  };
}

// ---------------------------------------------------------------- 6-8

async function getEtfAnalysis(tools: ReadToolContext) {
  const { etfOptions: _options, ...rest } = rec(await read(tools, '/etf-look-through'));
  return rest;
}

const DEFAULT_TYPES = TRANSACTION_TYPES.filter((type) => type !== 'ADJUSTMENT');

async function searchTransactions(tools: ReadToolContext, args: Rec) {
  const given = Array.isArray(args.types) ? [...new Set(args.types.filter((t): t is string => typeof t === 'string' && TRANSACTION_TYPES.includes(t)))] : [];
  const types = given.length > 0 ? given : null;
  const ticker = textArg(args.ticker);
  const accountName = textArg(args.accountName);
  const dateFrom = dateArg(args.dateFrom);
  const dateTo = dateArg(args.dateTo);
  const limit = intArg(args.limit, 1, 40, 20);
  const offset = intArg(args.offset, 0, Number.MAX_SAFE_INTEGER, 0);
  const allowed = new Set(types ?? DEFAULT_TYPES);
  const tickerOf = (t: Rec) => str(rec(t.instrument).ticker) ?? str(t.ticker);
  const matches = records(await read(tools, '/transactions'))
    .filter((t) => typeof t.type === 'string' && allowed.has(t.type))
    .filter((t) => ticker === null || sameTicker(tickerOf(t), ticker))
    .filter((t) => accountName === null || contains(rec(t.account).name, accountName))
    .filter((t) => {
      const day = dayOf(t.occurredAt);
      return (dateFrom === null || day >= dateFrom) && (dateTo === null || day <= dateTo);
    })
    .sort((a, b) => {
      const x = String(a.occurredAt ?? '');
      const y = String(b.occurredAt ?? '');
      return x < y ? 1 : x > y ? -1 : 0;
    });
  const totals = new Map<string, { type: string; count: number; sum: number }>();
  for (const t of matches) {
    const type = String(t.type);
    const entry = totals.get(type) ?? { type, count: 0, sum: 0 };
    entry.count += 1;
    entry.sum += num(t.cashAmountBase) ?? 0;
    totals.set(type, entry);
  }
  const page = matches.slice(offset, offset + limit);
  return {
    baseCurrency: tools.options.baseCurrency,
    filters: { types: types ?? 'ALL', ticker, accountName, dateFrom, dateTo },
    matchingTransactions: matches.length,
    totalsByType: [...totals.values()].map((e) => ({ type: e.type, count: e.count, cashAmountBase: round2(e.sum) })),
    signConvention: 'Cash amounts are positive for cash received and negative for cash paid out.',
    returnedRows: page.length,
    offset,
    nextOffset: offset + page.length < matches.length ? offset + page.length : null,
    transactions: page.map((t) => ({
      date: dayOf(t.occurredAt) || null,
      type: orNull(t.type),
      account: str(rec(t.account).name),
      ticker: tickerOf(t),
      instrument: str(rec(t.instrument).name) ?? str(t.instrumentName),
      quantity: orNull(t.quantity),
      unitPrice: orNull(t.unitPrice),
      instrumentCurrency: orNull(t.instrumentCurrency),
      commission: orNull(t.commission),
      cashCurrency: orNull(t.currency),
      cashAmount: orNull(t.cashAmount),
      cashAmountBase: orNull(t.cashAmountBase),
    })),
  };
}

async function getTaxSummary(tools: ReadToolContext, args: Rec) {
  const year = typeof args.year === 'number' && Number.isInteger(args.year) ? `?year=${args.year}` : '';
  return {
    ...rec(await read(tools, `/transactions/taxes${year}`)),
    note: 'Preview only. NBP rates from the business day before each event; sales marked REVIEW are excluded from totals.',
  };
}

// ---------------------------------------------------------------- 9-12

const isInvestment = (account: Rec) => account.kind === undefined || account.kind === null || account.kind === 'INVESTMENT';
const accountBrief = (a: Rec) => ({
  name: orNull(a.name),
  portfolio: orNull(a.portfolio),
  kind: orNull(a.kind),
  investmentAccountType: orNull(a.investmentAccountType),
  balanceType: orNull(a.balanceType),
});

async function getAccountDetails(tools: ReadToolContext, args: Rec) {
  const historyMonths = intArg(args.historyMonths, 1, 36, 12);
  const accountName = textArg(args.accountName);
  const accounts = records(await read(tools, '/accounts'));
  const exact = accountName === null ? [] : accounts.filter((a) => typeof a.name === 'string' && a.name.toLocaleLowerCase() === accountName.toLocaleLowerCase());
  const matches = accountName === null ? [] : exact.length > 0 ? exact : accounts.filter((a) => contains(a.name, accountName));
  if (accountName === null || matches.length === 0 || matches.length > 3) {
    const note =
      accountName === null
        ? 'Pass accountName to get one account\'s details.'
        : matches.length === 0
          ? 'No account matches this name.'
          : 'Several accounts match. Ask again with a more specific accountName.';
    return { found: false, note, accounts: (matches.length > 0 ? matches : accounts).map(accountBrief) };
  }
  const summary = rec(await read(tools, '/dashboard/summary'));
  const summaryRows = [...records(summary.accounts), ...records(summary.inactiveAccounts), ...records(summary.balanceAccounts)];
  const names = new Map(accounts.map((a) => [String(a.id), str(a.name)]));
  const details = await Promise.all(
    matches.map(async (account) => {
      const id = encodeURIComponent(String(account.id ?? ''));
      const row = summaryRows.find((r) => r.accountId === account.id) ?? null;
      const common = {
        ...accountBrief(account),
        balanceEffect: orNull(account.balanceEffect),
        liquidity: orNull(account.liquidity),
        includeInFire: orNull(account.includeInFire),
        managementFeeAnnualPercent: orNull(account.managementFeeAnnualPercent),
        managementFeeIncludedInReturn: orNull(account.managementFeeIncludedInReturn),
        linkedAccount: typeof account.linkedAccountId === 'string' ? (names.get(account.linkedAccountId) ?? null) : null,
        supportedCurrencies: orNull(account.supportedCurrencies),
        cashBalances: orNull(account.balances),
      };
      if (!isInvestment(account)) {
        const snapshots = records(await read(tools, `/accounts/${id}/balance-snapshots`));
        const positionNames = new Map(records(account.balancePositions).map((p) => [String(p.id), str(p.name)]));
        const entries = snapshots
          .slice()
          .sort((a, b) => String(b.effectiveDate ?? '').localeCompare(String(a.effectiveDate ?? '')))
          .slice(0, 36);
        return {
          ...common,
          currentValueBase: row ? orNull(row.accountValueBase) : null,
          positions: records(account.balancePositions).map((p) => ({
            name: orNull(p.name),
            type: orNull(p.type),
            effect: orNull(p.effect),
            liquidity: orNull(p.liquidity),
            includeInFire: orNull(p.includeInFire),
            creditLimit: orNull(p.creditLimit),
            linkedPosition: nameOf(p.linkedPosition) ?? (typeof p.linkedPositionId === 'string' ? (positionNames.get(p.linkedPositionId) ?? null) : null),
            loanProfile: orNull(p.loanProfile),
            balances: orNull(p.balances),
          })),
          balanceEntries: entries.map((s) => ({
            date: orNull(s.effectiveDate),
            position: nameOf(s.position) ?? (typeof s.positionId === 'string' ? (positionNames.get(s.positionId) ?? null) : null),
            currency: orNull(s.currency),
            amount: orNull(s.amount),
            amountBase: orNull(s.amountBase),
            source: orNull(s.source),
          })),
        };
      }
      const [papers, history] = await Promise.all([read(tools, `/papers?accountId=${id}`), read(tools, `/account-history?accountId=${id}`)]);
      return {
        ...common,
        results: row
          ? {
              accountValueBase: orNull(row.accountValueBase),
              openPositionsBase: orNull(row.openPositionsBase),
              cashBase: orNull(row.cashBase),
              netDepositsBase: orNull(row.netDepositsBase),
              unrealizedProfitBase: orNull(row.unrealizedProfitBase),
              realizedProfitBase: orNull(row.realizedProfitBase),
              xirrPercent: orNull(row.xirr),
              dividendsBase: orNull(row.dividendsBase),
              commissionsBase: orNull(row.commissionsBase),
              dailyChangeBase: orNull(row.dailyChangeBase),
              dailyChangePercent: orNull(row.dailyChangePercent),
            }
          : null,
        positions: rowsOf(papers)
          .filter((p) => p.accountId === undefined || p.accountId === account.id)
          .sort(byValueDescending)
          .map((p) => ({
            kind: orNull(p.kind),
            ticker: orNull(p.ticker),
            name: orNull(p.name),
            assetClass: orNull(p.assetClass),
            currency: orNull(p.currency),
            quantity: orNull(p.quantity),
            cashAmount: orNull(p.cashAmount),
            averagePurchasePrice: orNull(p.averagePurchasePrice),
            currentPrice: orNull(p.currentPrice),
            costBase: orNull(p.costBase),
            currentValueBase: orNull(p.currentValueBase),
            profitLossBase: orNull(p.profitLossBase),
            profitLossBasePercent: orNull(p.profitLossBasePercent),
          })),
        monthEndHistory: monthEndPick(rowsOf(history), historyMonths).map(accountHistoryRow),
      };
    }),
  );
  return { found: true, baseCurrency: tools.options.baseCurrency, accounts: details };
}

async function getInstrumentDetails(tools: ReadToolContext, args: Rec) {
  const historyMonths = intArg(args.historyMonths, 1, 36, 12);
  const ticker = textArg(args.ticker);
  const accountName = textArg(args.accountName);
  const papers = rec(await read(tools, '/papers'));
  const candidates = rowsOf(papers).filter(
    (row) => row.kind === 'PAPER' && typeof row.instrumentId === 'string' && row.instrumentId !== '' && (accountName === null || contains(row.account, accountName)),
  );
  const exact = ticker === null ? [] : candidates.filter((row) => sameTicker(row.ticker, ticker));
  const matches = ticker === null ? [] : exact.length > 0 ? exact : candidates.filter((row) => contains(row.name, ticker) || contains(row.ticker, ticker));
  const instruments = [...new Set(matches.map((row) => row.instrumentId as string))];
  if (ticker === null || instruments.length !== 1) {
    const note =
      ticker === null
        ? 'Pass ticker to get one security\'s details.'
        : instruments.length === 0
          ? 'No open position matches this ticker or name.'
          : 'Several securities match. Ask again with the exact ticker.';
    const seen = new Map<string, { ticker: unknown; name: unknown }>();
    for (const row of matches.length > 0 ? matches : candidates) {
      const key = String(row.instrumentId);
      if (!seen.has(key)) seen.set(key, { ticker: orNull(row.ticker), name: orNull(row.name) });
    }
    return { found: false, note, heldSecurities: [...seen.values()] };
  }
  const scope = accountName === null ? '' : `?accountIds=${[...new Set(matches.map((row) => String(row.accountId)))].map(encodeURIComponent).join(',')}`;
  const details = rec(await read(tools, `/papers/${encodeURIComponent(instruments[0])}/details${scope}`));
  return {
    found: true,
    baseCurrency: baseOf(tools, details),
    asOfDate: papersDate(tools, papers),
    ticker: orNull(details.ticker),
    exchange: orNull(details.exchangeCode),
    name: orNull(details.name),
    currency: orNull(details.currency),
    currentPrice: orNull(details.currentPrice),
    currentFxRate: orNull(details.currentFxRate),
    positionsByAccount: matches.map((row) => ({
      account: orNull(row.account),
      portfolio: orNull(row.portfolio),
      assetClass: orNull(row.assetClass),
      quantity: orNull(row.quantity),
      averagePurchasePrice: orNull(row.averagePurchasePrice),
      costBase: orNull(row.costBase),
      currentValueBase: orNull(row.currentValueBase),
      profitLossBase: orNull(row.profitLossBase),
      profitLossBasePercent: orNull(row.profitLossBasePercent),
      dailyChangePercent: orNull(row.dailyChangePercent),
    })),
    profitAttribution: orNull(details.attribution),
    lots: records(details.lots).map((lot) => ({
      date: orNull(lot.date),
      account: orNull(lot.account),
      quantity: orNull(lot.quantity),
      purchasePrice: orNull(lot.purchasePrice),
      accountCurrency: orNull(lot.accountCurrency),
      purchasePriceAccount: orNull(lot.purchasePriceAccount),
      purchaseFx: orNull(lot.purchaseFx),
      investmentBase: orNull(lot.investmentBase),
      currentValueBase: orNull(lot.currentValueBase),
      priceEffectBase: orNull(lot.priceEffectBase),
      fxEffectBase: orNull(lot.fxEffectBase),
      feeEffectBase: orNull(lot.feeEffectBase),
      totalProfitBase: orNull(lot.totalProfitBase),
    })),
    monthEndValueHistory: monthEndPick(records(details.history), historyMonths),
    monthEndPriceHistory: monthEndPick(records(details.priceHistory), historyMonths),
  };
}

async function getOtherAssets(tools: ReadToolContext, args: Rec) {
  const answer = rec(await read(tools, '/wealth-assets'));
  const name = textArg(args.name);
  const assets = records(answer.assets).filter((a) => name === null || contains(a.name, name));
  return {
    baseCurrency: baseOf(tools, answer),
    totalValueBase: orNull(answer.totalValueBase),
    fireValueBase: orNull(answer.fireValueBase),
    matchingAssets: assets.length,
    assets: assets.map((a) => ({
      name: orNull(a.name),
      type: orNull(a.type),
      customType: orNull(a.customType),
      currency: orNull(a.currency),
      ownershipPercent: orNull(a.ownershipPercent),
      liquidity: orNull(a.liquidity),
      holdingType: orNull(a.holdingType),
      valuationMethod: orNull(a.valuationMethod),
      annualChangeRatePercent: orNull(a.annualChangeRate),
      includeInFire: orNull(a.includeInFire),
      recurringCost: orNull(a.recurringCost),
      costFrequency: orNull(a.costFrequency),
      costEndDate: orNull(a.costEndDate),
      soldAt: orNull(a.soldAt),
      currentValue: orNull(a.currentValue),
      currentValueBase: orNull(a.currentValueBase),
      ownedValueBase: orNull(a.ownedValueBase),
      valuationDate: orNull(a.valuationDate),
      outstandingLiabilityBase: orNull(a.outstandingLiabilityBase),
      equityBase: orNull(a.equityBase),
      financing: records(a.financing).map((f) => ({
        loan: orNull(f.positionName),
        account: orNull(f.accountName),
        allocationPercent: orNull(f.allocationPercent),
        outstandingBalanceBase: orNull(f.outstandingBalanceBase),
        monthlyPayment: orNull(f.monthlyPayment),
        paymentCurrency: orNull(f.paymentCurrency),
      })),
      valuations: records(a.valuations)
        .slice(0, 36)
        .map((v) => ({ date: orNull(v.effectiveDate), value: orNull(v.value), valueBase: orNull(v.valueBase), source: orNull(v.source) })),
    })),
  };
}

/**
 * The loans' interest over the next 12 months: for each loan, over the months in which it runs (those the
 * debt service counts), the balance times the rate / 1200, the balance then lowered by the payment less that interest.
 */
function next12Interest(financing: Rec[], monthStarts: readonly string[]): number {
  let total = 0;
  for (const f of financing) {
    const terms = rec(f.loanProfile);
    const start = dayOf(terms.startDate) || null;
    const maturity = dayOf(terms.maturityDate) || null;
    const rate = num(terms.annualInterestRate) ?? 0;
    const payment = num(f.monthlyPaymentBase) ?? 0;
    let balance = num(f.outstandingBalanceBase) ?? 0;
    for (const day of monthStarts) {
      if ((start !== null && day < start) || (maturity !== null && day > maturity) || balance <= 0) continue;
      const interest = (balance * rate) / 1200;
      total += interest;
      balance -= payment - interest;
    }
  }
  return round2(total);
}

async function getPropertyDetails(tools: ReadToolContext, args: Rec) {
  const propertyName = textArg(args.propertyName);
  const properties = records(await read(tools, '/properties')).filter((p) => propertyName === null || contains(p.name, propertyName));
  return {
    baseCurrency: tools.options.baseCurrency,
    matchingProperties: properties.length,
    properties: properties.map((p) => ({
      name: orNull(p.name),
      type: orNull(p.type),
      useMode: orNull(p.useMode),
      ownershipPercent: orNull(p.ownershipPercent),
      currentValue: orNull(p.currentValue),
      valuationDate: orNull(p.valuationDate),
      ownedValueBase: orNull(p.ownedValueBase),
      outstandingDebtBase: orNull(p.outstandingDebtBase),
      equityBase: orNull(p.equityBase),
      includeEquityInFire: orNull(p.includeEquityInFire),
      annualValueChangePercent: orNull(p.annualValueChange),
      monthlyNetRent: orNull(p.monthlyNetRent),
      annualRentChangePercent: orNull(p.annualRentChange),
      occupancyMonthsPerYear: orNull(p.occupancyMonths),
      rentalSharePercent: orNull(p.rentalSharePercent),
      recurringCosts: records(p.recurringCosts).map((c) => ({
        name: orNull(c.name),
        category: orNull(c.category),
        amount: orNull(c.amount),
        frequency: orNull(c.frequency),
        endDate: orNull(c.endDate),
        rentalMonthsOnly: orNull(c.rentalMonthsOnly),
        monthlyEquivalent: orNull(c.monthlyEquivalent),
        active: orNull(c.active),
      })),
      financing: records(p.financing).map((f) => ({
        loan: orNull(f.positionName),
        account: orNull(f.accountName),
        allocationPercent: orNull(f.allocationPercent),
        outstandingBalanceBase: orNull(f.outstandingBalanceBase),
        monthlyPaymentBase: orNull(f.monthlyPaymentBase),
        monthlyInterestBase: orNull(f.monthlyInterestBase),
        monthlyPrincipalBase: orNull(f.monthlyPrincipalBase),
        loanTerms: orNull(f.loanProfile),
      })),
      currentMonth: {
        costs: orNull(p.currentMonthlyCosts),
        operatingIncome: orNull(p.currentMonthlyOperatingIncome),
        debtService: orNull(p.currentMonthlyDebtService),
        cashFlow: orNull(p.currentMonthlyCashFlow),
      },
      next12Months: {
        rentalIncome: orNull(p.next12RentalIncome),
        costs: orNull(p.next12Costs),
        operatingIncome: orNull(p.next12OperatingIncome),
        debtService: orNull(p.next12DebtService),
        interest: next12Interest(records(p.financing), next12MonthStarts(tools.options.now.getTime())),
        cashFlow: orNull(p.next12NetIncome),
        occupancyRatePercent: orNull(p.occupancyRateNext12),
      },
      annualNetIncome: orNull(p.annualNetIncome),
      annualNetYieldPercent: orNull(p.annualNetYield),
      scheduledNetYieldPercent: orNull(p.scheduledNetYield),
      estimatedValueInYears: orNull(p.estimatedValues),
      estimatedMonthlyRentInYears: orNull(p.estimatedMonthlyRents),
    })),
  };
}

// ---------------------------------------------------------------- 17-19

async function getNetWorthHistory(tools: ReadToolContext, args: Rec) {
  const answer = await read(tools, '/net-worth/history');
  const rows = rowsOf(answer);
  return {
    baseCurrency: baseOf(tools, answer),
    availableFrom: rows.length > 0 ? orNull(rows[0].date) : null,
    monthEnds: monthEndPick(rows, intArg(args.months, 1, 36, 24)).map((r) => ({
      date: orNull(r.date),
      investmentsBase: orNull(r.investmentsBase),
      cashAndSavingsBase: orNull(r.cashAndSavingsBase),
      realEstateBase: orNull(r.realEstateBase),
      otherAssetsBase: orNull(r.otherAssetsBase),
      liabilitiesBase: orNull(r.liabilitiesBase),
      netWorthBase: orNull(r.netWorthBase),
      valuationQuality: str(r.valuationQuality) ?? 'COMPLETE',
    })),
  };
}

async function getPortfolioHistory(tools: ReadToolContext, args: Rec) {
  const answer = await read(tools, '/account-history');
  const rows = rowsOf(answer);
  return {
    baseCurrency: baseOf(tools, answer),
    availableFrom: rows.length > 0 ? orNull(rows[0].date) : null,
    note: 'TWR and XIRR are cumulative percentages from the first contribution to each date.',
    monthEnds: monthEndPick(rows, intArg(args.months, 1, 36, 24)).map(accountHistoryRow),
  };
}

async function getBenchmarkComparison(tools: ReadToolContext, args: Rec) {
  const [performance, history] = await Promise.all([read(tools, '/benchmarks/performance'), read(tools, '/account-history')]);
  const answer = rec(performance);
  const byDate = new Map(rowsOf(history).map((row) => [String(row.date), row]));
  return {
    baseCurrency: baseOf(tools, answer),
    fromDate: orNull(answer.fromDate),
    throughDate: orNull(answer.throughDate),
    method: "Each benchmark value is what the portfolio's own deposits and withdrawals, made on the same dates, would be worth in that benchmark.",
    benchmarks: records(answer.series).map((s) => ({
      code: orNull(s.code),
      source: orNull(s.source),
      sourceCurrency: orNull(s.sourceCurrency),
      dataThrough: orNull(s.dataThrough),
      status: orNull(s.status),
    })),
    monthEnds: monthEndPick(records(answer.points), intArg(args.months, 1, 36, 24)).map((point) => {
      const row = byDate.get(String(point.date));
      return {
        date: orNull(point.date),
        portfolioValueBase: row ? orNull(row.accountValueBase) : null,
        netDepositsBase: row ? orNull(row.netDepositsBase) : null,
        benchmarkValuesBase: orNull(point.values),
      };
    }),
  };
}

// ---------------------------------------------------------------- 22-29

const LIMIT_TYPES: readonly string[] = CONTRIBUTION_ACCOUNT_TYPES;

async function getRetirementAccountLimits(tools: ReadToolContext, args: Rec) {
  const [settingsAnswer, accountsAnswer, transactionsAnswer] = await Promise.all([
    read(tools, '/retirement-contributions/settings'),
    read(tools, '/accounts'),
    read(tools, '/transactions'),
  ]);
  const settings = rec(settingsAnswer);
  const zone = str(settings.timezone) ?? tools.options.timezone;
  const year = typeof args.year === 'number' && Number.isInteger(args.year) && args.year >= 2000 && args.year <= 2200 ? args.year : currentYear(tools, zone);
  const baseCurrency = str(settings.baseCurrency) ?? tools.options.baseCurrency;
  const accounts = records(accountsAnswer)
    .filter((a) => typeof a.investmentAccountType === 'string' && LIMIT_TYPES.includes(a.investmentAccountType))
    .sort((a, b) => String(a.name ?? '').localeCompare(String(b.name ?? '')));
  const ids = new Set(accounts.map((a) => a.id));
  // A day either side of the year: the year itself is decided in the zone by the limit rules.
  const from = `${year - 1}-12-31`;
  const until = `${year + 1}-01-02`;
  const deposits = records(transactionsAnswer)
    .filter((t) => t.type === 'DEPOSIT' && ids.has(t.accountId) && typeof t.occurredAt === 'string' && t.occurredAt >= from && t.occurredAt < until)
    .map((t) => ({
      id: String(t.id ?? ''),
      accountId: String(t.accountId),
      type: 'DEPOSIT',
      occurredAt: t.occurredAt as string,
      amountPln: depositAmountPln(t as never, baseCurrency, null),
    }));
  const names = new Map(accounts.map((a) => [a.id, str(a.name)]));
  const groups = contributionStatus(
    accounts as unknown as RetirementAccount[],
    deposits,
    records(settings.rules) as unknown as PublishedLimitRule[],
    records(settings.settings) as unknown as ContributionSetting[],
    year,
    zone,
  );
  return {
    year,
    currency: 'PLN',
    note: 'Limits apply per person and account type. Accounts of the same owner and type share one limit. Deposits in other currencies without a PLN amount make a group incomplete.',
    groups: groups.map((group) => {
      const first = group.accounts[0] as unknown as Rec | undefined;
      return {
        accountType: group.accountType,
        owner: first ? (nameOf(first.ownerPerson) ?? str(first.ownerName)) : null,
        accounts: group.byAccount.map((entry) => ({ account: names.get(entry.accountId) ?? null, paid: entry.paid })),
        limitVariant: group.variant,
        limit: group.limit,
        limitSource: group.override !== null ? 'USER_SET' : group.referenceQuality,
        paid: group.paid,
        remaining: group.remaining,
        excess: group.excess,
        complete: group.complete,
        requiresPersonalLimit: group.requiresPersonalLimit,
        estimatedIkzeTaxRelief: group.estimatedTaxRelief,
        ikzeTaxRatePercent: group.accountType === 'IKZE' ? group.taxRate : null,
      };
    }),
  };
}

function isBond(row: Rec): boolean {
  if (row.kind !== 'PAPER') return false;
  if (typeof row.retailBondType === 'string' && row.retailBondType !== '') return true;
  if (typeof row.interestType === 'string' && row.interestType !== '') return true;
  return contains(row.instrumentCategory, 'BOND');
}

/** A rate given as a fraction (0.0575) as a percentage (5.75); null when it is not a number. */
const maturityDate = (purchase: string, termMonths: number): string | null => {
  try {
    return addMonthsClamped(purchase, termMonths);
  } catch {
    return null;
  }
};

const fractionPercent = (value: unknown): number | null => {
  const n = num(value);
  return n === null ? null : Math.round(n * 1e8) / 1e6;
};

/** The day of the earliest BUY of each (account, instrument) and (account, ticker) pair of the ledger. */
function firstBuys(transactions: Rec[]): Map<string, string> {
  const first = new Map<string, string>();
  for (const t of transactions) {
    if (t.type !== 'BUY' || typeof t.accountId !== 'string') continue;
    const day = dayOf(t.occurredAt);
    if (!ISO_DATE.test(day)) continue;
    const instrument = str(t.instrumentId) ?? str(rec(t.instrument).id);
    const ticker = str(rec(t.instrument).ticker) ?? str(t.ticker);
    for (const key of [instrument ? `i:${t.accountId}:${instrument}` : null, ticker ? `t:${t.accountId}:${upper(ticker)}` : null]) {
      if (key && (!first.has(key) || day < (first.get(key) as string))) first.set(key, day);
    }
  }
  return first;
}

const buyKeyOf = (b: Rec, buys: Map<string, string>): string | null => {
  if (typeof b.accountId !== 'string') return null;
  const byInstrument = typeof b.instrumentId === 'string' ? buys.get(`i:${b.accountId}:${b.instrumentId}`) : undefined;
  return byInstrument ?? (typeof b.ticker === 'string' ? buys.get(`t:${b.accountId}:${upper(b.ticker)}`) ?? null : null);
};

/** A bond row's figures: the row's own members, else the retail-bond members of the papers row, else the standard terms of a retail series. */
function bondView(b: Rec, buys: Map<string, string> = new Map()) {
  const retail = b.instrumentCategory === RETAIL_BOND_CATEGORY || b.exchangeCode === 'PL_RETAIL';
  const type = str(b.retailBondType) ?? (retail ? retailBondTypeOf({ ticker: str(b.ticker) }) : null);
  const terms = type === null ? null : (RETAIL_BOND_STANDARD_TERMS[type as keyof typeof RETAIL_BOND_STANDARD_TERMS] ?? null);
  const first = (...values: unknown[]) => orNull(values.find((value) => value !== undefined && value !== null));
  // Without the row's own dates: the first BUY in the account, and for a retail series that day plus its term, as the bond engine dates maturity.
  const derivedPurchase = buyKeyOf(b, buys);
  const term = num(first(b.termMonths, terms?.termMonths));
  const derivedMaturity = derivedPurchase && type !== null && term !== null && term > 0 ? maturityDate(derivedPurchase, term) : null;
  return {
    account: orNull(b.account),
    ticker: orNull(b.ticker),
    name: orNull(b.name),
    category: orNull(b.instrumentCategory),
    currency: orNull(b.currency),
    quantity: orNull(b.quantity),
    nominalValue: orNull(b.nominalValue),
    retailBondType: type,
    retailBondPayout: first(b.retailBondPayout, terms?.payout),
    termMonths: first(b.termMonths, terms?.termMonths),
    interestRatesByPeriodPercent: orNull(b.interestRatesByPeriodPercent),
    marginPercent: first(b.marginPercent, fractionPercent(b.retailBondMargin)),
    currentRatePercent: first(b.currentRatePercent, fractionPercent(b.retailBondCurrentRate)),
    interestType: orNull(b.interestType),
    couponFrequencyMonths: orNull(b.couponFrequencyMonths),
    issuerType: orNull(b.issuerType),
    accruedInterestBase: first(b.accruedInterestBase, b.retailBondAccruedInterestBase),
    capitalizedInterestBase: orNull(b.capitalizedInterestBase),
    paidInterestBase: first(b.paidInterestBase, b.retailBondPaidInterestBase),
    redemptionValueBase: orNull(b.redemptionValueBase),
    valuationComplete: first(b.valuationComplete, b.retailBondValuationComplete),
    matured: first(b.matured, b.retailBondMatured),
    dataQuality: orNull(b.dataQuality),
    firstPurchaseDate: first(b.firstPurchaseDate, derivedPurchase),
    firstMaturityDate: first(b.firstMaturityDate, derivedMaturity),
    costBase: orNull(b.costBase),
    currentValueBase: orNull(b.currentValueBase),
    profitLossBase: orNull(b.profitLossBase),
  };
}

async function getBonds(tools: ReadToolContext) {
  const papers = rec(await read(tools, '/papers'));
  const bonds = rowsOf(papers).filter(isBond);
  const needsDates = bonds.some((b) => b.firstPurchaseDate === undefined || b.firstPurchaseDate === null);
  let buys = new Map<string, string>();
  if (needsDates) {
    try {
      buys = firstBuys(records(await read(tools, '/transactions')));
    } catch {
      // the dates stay unknown
    }
  }
  return {
    baseCurrency: baseOf(tools, papers),
    asOfDate: papersDate(tools, papers),
    matchingPositions: bonds.length,
    bonds: bonds.map((b) => bondView(b, buys)),
  };
}

async function getPositionTransfers(tools: ReadToolContext, args: Rec) {
  const [transfers, accounts] = await Promise.all([read(tools, '/position-transfers'), read(tools, '/accounts')]);
  const names = new Map(records(accounts).map((a) => [String(a.id), str(a.name)]));
  const ticker = textArg(args.ticker);
  const dateFrom = typeof args.dateFrom === 'string' ? args.dateFrom : null;
  const dateTo = typeof args.dateTo === 'string' ? args.dateTo : null;
  const matches = records(transfers).filter((t) => {
    const day = dayOf(t.occurredAt);
    return (ticker === null || sameTicker(t.ticker, ticker)) && (dateFrom === null || day >= dateFrom) && (dateTo === null || day <= dateTo);
  });
  const account = (id: unknown) => (typeof id === 'string' ? (names.get(id) ?? null) : null);
  return {
    baseCurrency: tools.options.baseCurrency,
    matchingTransfers: matches.length,
    transfers: matches.slice(0, 40).map((t) => ({
      date: dayOf(t.occurredAt) || null,
      assetKind: orNull(t.assetKind),
      ticker: orNull(t.ticker),
      security: typeof t.instrument === 'string' && t.instrument !== '' ? t.instrument : null,
      cashCurrency: orNull(t.cashCurrency),
      cashAmount: orNull(t.cashAmount),
      fromAccount: account(t.sourceAccountId),
      toAccount: account(t.targetAccountId),
      quantity: orNull(t.quantity),
      valueBase: orNull(t.valueBase),
      costBase: orNull(t.costBase),
      feeAmount: orNull(t.feeAmount),
      feeCurrency: orNull(t.feeCurrency),
    })),
  };
}

async function getSavedAiAnalyses(_tools: ReadToolContext, args: Rec) {
  const kinds: readonly string[] = SAVED_ANALYSIS_KINDS;
  const requested = typeof args.kind === 'string' && kinds.includes(args.kind) ? [args.kind] : kinds;
  return {
    note: 'Brannoway does not generate AI analyses for Private Vault workspaces, because that would send the data to Brannoway servers. No saved analyses exist.',
    analyses: requested.map((kind) => ({ kind, available: false })),
  };
}

const BIRTH_MONTH = /^(\d{4})-(0[1-9]|1[0-2])$/;

/** Whole years from a birth month (YYYY-MM) to a month; null when the birth month is missing, malformed or later. */
export function ageInMonth(birthMonth: unknown, asOfMonth: string): number | null {
  const birth = typeof birthMonth === 'string' ? BIRTH_MONTH.exec(birthMonth) : null;
  const now = BIRTH_MONTH.exec(asOfMonth);
  if (!birth || !now) return null;
  const months = (Number(now[1]) - Number(birth[1])) * 12 + (Number(now[2]) - Number(birth[2]));
  return months < 0 ? null : Math.floor(months / 12);
}


async function getHouseholdMembers(tools: ReadToolContext) {
  if (typeof tools.options.workspaceId !== 'string' || tools.options.workspaceId === '') {
    throw new LocalToolUnavailableError('Household members are not available in this Brannoway app version.', 'NOT_AVAILABLE');
  }
  const people = records(await read(tools, `/workspaces/${encodeURIComponent(tools.options.workspaceId)}/people`));
  const asOfMonth = today(tools).slice(0, 7);
  return {
    asOfMonth,
    note: 'Only the birth month is stored, so ages are full years counted from that month. An empty list means no household members were added in Workspace setup.',
    members: people
      .slice()
      .sort((a, b) => String(a.name ?? '').localeCompare(String(b.name ?? '')))
      .map((p) => ({
        name: orNull(p.name),
        birthMonth: str(p.birthMonth),
        age: ageInMonth(p.birthMonth, asOfMonth),
        hasEarlyRetirementRights: orNull(p.hasEarlyRetirementRights),
        accounts: num(rec(p._count).accounts) ?? 0,
      })),
  };
}

/** The value display of the paired workspace's saved FIRE plan; null without one. */
async function planValueDisplayMode(tools: ReadToolContext): Promise<string | null> {
  try {
    const plan = rec(await read(tools, '/fire-plan'));
    return plan.persisted === false ? null : str(plan.valueDisplayMode);
  } catch {
    return null;
  }
}

async function getAccountSettings(tools: ReadToolContext) {
  const readSettings = tools.options.readAccountSettings;
  if (!readSettings) throw new LocalToolUnavailableError('Account settings are not available in this Brannoway app version.', 'NOT_AVAILABLE');
  let user: Rec;
  try {
    user = rec(await readSettings());
  } catch {
    throw new LocalToolUnavailableError(
      'Account settings are stored online and could not be read now. Ask the user to check that Brannoway is signed in and online, then try again.',
      'ACCOUNT_SETTINGS_UNAVAILABLE',
    );
  }
  return {
    displayName: orNull(user.displayName),
    language: orNull(user.languagePreference),
    theme: orNull(user.themePreference),
    accent: orNull(user.accentPreference),
    fontSize: orNull(user.fontSizePreference),
    fireValueDisplayMode: str(user.fireValueDisplayMode) ?? await planValueDisplayMode(tools),
    note: 'Security settings (email address, password, two-factor authentication, sign-in methods, sessions and connected apps) are never shared with AI.',
  };
}

async function getWorkspaceSettings(tools: ReadToolContext) {
  const workspaceId = encodeURIComponent(tools.options.workspaceId);
  const [settingsAnswer, peopleAnswer, accountsAnswer] = await Promise.all([
    read(tools, '/workspace-settings'),
    read(tools, `/workspaces/${workspaceId}/people`),
    read(tools, '/accounts'),
  ]);
  const settings = rec(settingsAnswer);
  const people = new Map(records(peopleAnswer).map((p) => [String(p.id), str(p.name)]));
  const accounts = new Map(records(accountsAnswer).map((a) => [String(a.id), str(a.name)]));
  const ownerOf = (key: unknown): string | null => {
    if (typeof key !== 'string') return null;
    if (people.has(key)) return people.get(key) ?? null;
    return key.startsWith('name:') ? key.slice('name:'.length) : null;
  };
  const oki = rec(settings.okiSettings);
  return {
    name: orNull(settings.name),
    storage: 'PRIVATE_VAULT',
    baseCurrency: str(settings.baseCurrency) ?? tools.options.baseCurrency,
    timezone: str(settings.timezone) ?? tools.options.timezone,
    cashAssetClass: orNull(settings.cashAssetClass),
    valueFormat: orNull(settings.valueFormat),
    yourRole: 'OWNER',
    aiFeatures: null,
    publicSharing: null,
    emailReports: null,
    retirementLimitSettings: records(settings.retirementContributionSettings).map((s) => ({
      owner: ownerOf(s.ownerKey),
      accountType: orNull(s.accountType),
      year: orNull(s.year),
      variant: orNull(s.variant),
      personalLimit: orNull(s.limit),
      ikzeTaxRatePercent: s.accountType === 'IKZE' ? orNull(s.taxRate) : null,
    })),
    okiAccounts: records(oki.accounts).map((a) => ({
      account: typeof a.accountId === 'string' ? (accounts.get(a.accountId) ?? null) : null,
      openedOn: orNull(a.openedOn),
      closedOn: orNull(a.closedOn),
      cashCategory: orNull(a.cashCategory),
      contributionAdjustment: orNull(a.contributionAdjustment),
    })),
    okiInstrumentCategories: records(oki.instruments).length,
    note: 'Settings only; secrets such as passwords, tokens, invitation links and the public profile address are never shared. Household members are in get_household_members.',
  };
}

/** Runners of the read tools that answer with data (the unsupported ones fail before). */
export const READ_RUNNERS: Readonly<Record<string, ReadToolRunner>> = {
  get_net_worth: getNetWorth,
  list_accounts: listAccounts,
  list_holdings: listHoldings,
  get_allocation_plan: getAllocationPlan,
  get_etf_analysis: getEtfAnalysis,
  search_transactions: searchTransactions,
  get_tax_summary: getTaxSummary,
  get_account_details: getAccountDetails,
  get_instrument_details: getInstrumentDetails,
  get_other_assets: getOtherAssets,
  get_property_details: getPropertyDetails,
  get_net_worth_history: getNetWorthHistory,
  get_portfolio_history: getPortfolioHistory,
  get_benchmark_comparison: getBenchmarkComparison,
  get_retirement_account_limits: getRetirementAccountLimits,
  get_bonds: getBonds,
  get_position_transfers: getPositionTransfers,
  get_saved_ai_analyses: getSavedAiAnalyses,
  get_household_members: getHouseholdMembers,
  get_account_settings: getAccountSettings,
  get_workspace_settings: getWorkspaceSettings,
};
