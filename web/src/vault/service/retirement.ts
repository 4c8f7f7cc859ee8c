// Retirement accounts in the local service: the workspace's contribution
// settings (limits and tax rates per owner and account type), and the OKI
// settings with the yearly OKI report over the document's accounts,
// valuations and flows and the NBP rates of the server.

import { addDays } from '../../money/dates.ts';
import { zonedDate } from '../../market/zoned.ts';
import {
  INVALID_CONTRIBUTION_SETTING,
  computeOkiReport,
  normalizeOkiSettings,
  retirementOwnerKey,
  upsertContributionSetting,
  validateOkiReferences,
  type ContributionSetting,
  type OkiReport,
  type OkiSettings,
} from '../../retirement/index.ts';
import type { Rec } from '../document.ts';
import type { PrivateVaultHost } from '../host.ts';
import { pointDate, serverMarketReference } from '../marketReference.ts';
import { isRecord, records } from './fields.ts';
import { compareOccurrence, transactionDate, transactionInstrumentKey } from './shared.ts';

export const RETIREMENT_OWNER_NOT_FOUND = 'Retirement account owner not found.';
export const INVALID_OKI_YEAR = 'INVALID_OKI_YEAR';
export const INVALID_OKI_REFERENCE = 'INVALID_OKI_REFERENCE';
const OKI_ZONE = 'Europe/Warsaw';
const FIRST_OKI_YEAR = 2027;
const LAST_OKI_YEAR = 2100;

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

// ---------------------------------------------------------------- contribution settings

function storedSettings(document: Rec): ContributionSetting[] {
  const list = document.workspace?.retirementContributionSettings;
  return Array.isArray(list) ? list : [];
}

/** The contribution settings with the base currency, the time zone and the published limit rules. */
export function retirementContributionsResponse(document: Rec): Rec {
  const rules = document.firePublicRules?.limitRules;
  return {
    settings: storedSettings(document),
    baseCurrency: document.workspace?.baseCurrency ?? null,
    timezone: document.workspace?.timezone ?? null,
    rules: Array.isArray(rules) ? rules : [],
  };
}

/**
 * Upserts one contribution setting. The setting must carry a tax rate (the
 * stored list is checked for one whenever the vault travels), and an account
 * of its type must belong to its owner.
 */
export function updateRetirementContributionSetting(document: Rec, body: Rec): Rec {
  const settings = upsertContributionSetting(storedSettings(document), body);
  const setting = settings[settings.length - 1];
  if (typeof setting.taxRate !== 'number') throw new Error(INVALID_CONTRIBUTION_SETTING);
  const owned = records(document.accounts).some(
    (account) => account.investmentAccountType === setting.accountType && retirementOwnerKey(account as never) === setting.ownerKey,
  );
  if (!owned) throw new Error(RETIREMENT_OWNER_NOT_FOUND);
  document.workspace.retirementContributionSettings = settings;
  return retirementContributionsResponse(document);
}

// ---------------------------------------------------------------- NBP rates

/** An NBP rate record of the zloty against a currency, as the exchange-rate list holds it. */
export interface NbpRecord extends Rec {
  baseCurrency: 'PLN';
  quoteCurrency: string;
  effectiveDate: string;
  sourceEffectiveDate: string;
  rate: string;
  source: 'NBP';
}

/**
 * The stored exchange rates with the NBP points of the server for each
 * currency added (after registering the demand from `from`); a currency whose
 * requests fail adds nothing. Nothing is written to the document.
 */
export async function withFetchedNbpRates(host: PrivateVaultHost, stored: unknown, currencies: Iterable<string>, from: string, to: string): Promise<Rec[]> {
  const rates: Rec[] = records(stored);
  const wanted = [...new Set([...currencies].map(upper))].filter((currency) => /^[A-Z]{3}$/.test(currency) && currency !== 'PLN');
  const fetched = await Promise.all(
    wanted.map(async (currency): Promise<NbpRecord[]> => {
      try {
        await serverMarketReference(host, '/market-reference/demand/fx', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ baseCurrency: 'PLN', quoteCurrency: currency, from }),
        });
      } catch {
        // The points already published are read all the same.
      }
      try {
        const query = new URLSearchParams({ baseCurrency: 'PLN', quoteCurrency: currency, from, to });
        const answer = (await serverMarketReference(host, `/market-reference/fx?${query}`)) as Rec | Rec[] | undefined;
        const points: Rec[] = Array.isArray(answer) ? answer : records(answer?.points);
        return points.flatMap((point) => {
          const date = pointDate(point);
          if (point.source !== 'NBP' || date === null) return [];
          const source = typeof point.sourceEffectiveDate === 'string' && point.sourceEffectiveDate !== '' ? point.sourceEffectiveDate : date;
          return [{ baseCurrency: 'PLN', quoteCurrency: currency, effectiveDate: date, sourceEffectiveDate: source, rate: String(point.rate), source: 'NBP' }];
        });
      } catch {
        return [];
      }
    }),
  );
  return [...rates, ...fetched.flat()];
}

/** The day an NBP record stands for: its source date, else its effective date. */
export function nbpRecordDate(record: Rec): string | null {
  if (typeof record.sourceEffectiveDate === 'string' && record.sourceEffectiveDate !== '') return record.sourceEffectiveDate;
  return typeof record.effectiveDate === 'string' ? record.effectiveDate : null;
}

/** NBP records of the zloty against a currency. */
export function isNbpRecord(record: Rec, currency?: string): boolean {
  return record.source === 'NBP' && upper(record.baseCurrency) === 'PLN' && (currency === undefined || upper(record.quoteCurrency) === currency);
}

// ---------------------------------------------------------------- OKI

function okiAccounts(document: Rec): Rec[] {
  return records(document.accounts).filter((account) => account.kind !== 'BALANCE' && account.investmentAccountType === 'OKI');
}

function okiInstruments(transactions: readonly Rec[]): Rec[] {
  const instruments = new Map<string, Rec>();
  for (const transaction of transactions) {
    const key = transactionInstrumentKey(transaction);
    if (key === null) continue;
    // A later transaction of the instrument replaces the members but keeps the place.
    instruments.set(key, {
      id: key,
      ticker: transaction.ticker,
      name: transaction.instrumentName || transaction.ticker,
      currency: transaction.instrumentCurrency || transaction.currency,
      category: upper(transaction.exchangeCode) === 'PL_RETAIL' ? 'RETAIL_TREASURY_BOND' : 'STANDARD',
    });
  }
  return [...instruments.values()];
}

/** The stored OKI settings in their normalised form (empty when absent). */
export function storedOkiSettings(document: Rec): OkiSettings {
  const stored = document.workspace?.okiSettings;
  return stored === undefined || stored === null ? { accounts: [], instruments: [] } : normalizeOkiSettings(stored);
}

/** The report year: the query's, else the later of 2027 and the current year. */
export function okiYear(query: string | null, nowMs: number): number {
  const year = query === null ? Math.max(FIRST_OKI_YEAR, Number(zonedDate(nowMs, OKI_ZONE).slice(0, 4))) : Number(query);
  if (!Number.isInteger(year) || year < FIRST_OKI_YEAR || year > LAST_OKI_YEAR) throw new Error(INVALID_OKI_YEAR);
  return year;
}

export interface OkiClock {
  /** The vault's now. */
  now: number;
  /** Whether the server's rates may be fetched (the vault is editable). */
  fetchRates: boolean;
}

/** The OKI settings, accounts and instruments, and the year's report. */
export async function okiResponse(host: PrivateVaultHost, document: Rec, yearQuery: string | null, clock: OkiClock): Promise<Rec> {
  const year = okiYear(yearQuery, clock.now);
  const accounts = okiAccounts(document);
  const accountIds = new Set(accounts.map((account) => account.id));
  const transactions = records(document.transactions).filter((tx) => accountIds.has(tx.accountId)).sort(compareOccurrence);
  const instruments = okiInstruments(transactions);
  const settings = storedOkiSettings(document);
  const dayBefore = addDays(zonedDate(clock.now, OKI_ZONE), -1);
  const yearEnd = `${year}-12-31`;
  const through = dayBefore < yearEnd ? dayBefore : yearEnd;

  let rates: Rec[] = records(document.exchangeRates);
  if (through >= `${year}-01-01` && clock.fetchRates) {
    const currencies = [...instruments.map((i) => String(i.currency ?? '')), ...transactions.map((tx) => String(tx.currency ?? ''))];
    rates = await withFetchedNbpRates(host, document.exchangeRates, currencies, `${year - 1}-12-01`, through);
  }

  const report: OkiReport = computeOkiReport({
    year,
    through,
    settings,
    accounts: accounts as never,
    instruments: instruments as never,
    valuations: records(document.valuations).map((valuation) => ({
      accountId: valuation.accountId,
      date: valuation.date,
      quality: typeof valuation.valuationQuality === 'string' && valuation.valuationQuality !== '' ? valuation.valuationQuality : 'INCOMPLETE',
      cashCurrencyAmounts: isRecord(valuation.cashCurrencyAmounts) ? valuation.cashCurrencyAmounts : null,
      instrumentValues: isRecord(valuation.instrumentValues) ? valuation.instrumentValues : null,
    })),
    flows: transactions.map((tx) => ({
      accountId: tx.accountId,
      valuationDate: transactionDate(tx),
      date: typeof tx.occurredAt === 'string' && Number.isFinite(Date.parse(tx.occurredAt)) ? zonedDate(tx.occurredAt, OKI_ZONE) : transactionDate(tx),
      type: tx.type,
      currency: tx.currency,
      amount: amountNumber(tx.amount),
    })),
    rates: rates
      .filter((record) => isNbpRecord(record))
      .map((record) => ({ currency: upper(record.quoteCurrency), date: nbpRecordDate(record) ?? '', rate: Number(record.rate) })),
  });
  return { settings, accounts, instruments, report };
}

/** A decimal text as a number; an absent or unreadable amount is not a number, so the report flags it. */
function amountNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  return typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN;
}

/** Checks and stores the OKI settings: accounts must be OKI accounts and instruments those of the transactions. */
export function updateOkiSettings(document: Rec, body: unknown): OkiSettings {
  const settings = normalizeOkiSettings(body);
  const instrumentKeys = records(document.transactions)
    .map((tx) => transactionInstrumentKey(tx))
    .filter((key): key is string => key !== null);
  validateOkiReferences(settings, okiAccounts(document).map((account) => String(account.id)), instrumentKeys);
  document.workspace.okiSettings = settings;
  return settings;
}
