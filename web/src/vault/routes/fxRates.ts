// FX answers of the local service: the currencies of the accounts, and one
// day's rate of a currency from the server.

import { addDays, isIsoDate } from '../../money/dates.ts';
import type { Rec } from '../document.ts';
import { pointDate, serverMarketReference, workspaceDay } from '../marketReference.ts';
import type { Route, RouteContext } from '../router.ts';
import { registerFxDemand } from '../service/demands.ts';

const INVALID = 'Invalid currency or FX rate date.';

const upper = (value: unknown) => (typeof value === 'string' ? value.trim().toUpperCase() : '');

/** The distinct supported currencies of the accounts, the base currency at rate "1". */
function fxRates({ document }: RouteContext) {
  const baseCurrency = upper(document.workspace?.baseCurrency);
  const currencies: string[] = [];
  for (const account of Array.isArray(document.accounts) ? document.accounts : []) {
    const supported: unknown[] = Array.isArray(account?.supportedCurrencies) ? account.supportedCurrencies : [];
    for (const value of supported) {
      const code = upper(value);
      if (code !== '' && !currencies.includes(code)) currencies.push(code);
    }
  }
  return {
    baseCurrency,
    rates: currencies.map((currency) => {
      const base = currency === baseCurrency;
      return { currency, rate: base ? '1' : null, date: null, source: base ? 'LOCAL' : null };
    }),
  };
}

/** One day's rate of a currency (the day before the vault's today unless a date is given). */
async function fxRateOfDay({ document, query, service }: RouteContext) {
  const baseCurrency = upper(document.workspace?.baseCurrency);
  const currency = upper(query.get('currency') ?? '');
  const date = query.get('date') ?? addDays(workspaceDay(document, service.store.vaultNow(document).getTime()), -1);
  if (!/^[A-Z]{3}$/.test(currency) || !isIsoDate(date)) throw new Error(INVALID);
  if (currency === baseCurrency) return { currency, baseCurrency, rate: '1', date, source: 'INTERNAL' };
  await registerFxDemand(service.host, baseCurrency, currency, date);
  const search = new URLSearchParams({ baseCurrency, quoteCurrency: currency, from: date, to: date });
  const answer = (await serverMarketReference(service.host, `/market-reference/fx?${search}`)) as Rec | Rec[] | undefined;
  const points: Rec[] = Array.isArray(answer) ? answer : Array.isArray(answer?.points) ? answer.points : [];
  const point = points.find((p) => p && pointDate(p) === date) ?? null;
  const rate = point ? Number(point.rate) : NaN;
  if (!point || !(rate > 0)) throw new Error(`No NBP FX rate is available for ${baseCurrency}/${currency} on ${date}.`);
  return {
    currency,
    baseCurrency,
    rate: String(point.rate),
    date: typeof point.sourceEffectiveDate === 'string' && point.sourceEffectiveDate !== '' ? point.sourceEffectiveDate : pointDate(point),
    source: point.source ?? null,
  };
}

export const fxRatesRoutes: Route[] = [
  { method: 'GET', path: '/fx-rates', handler: fxRates },
  { method: 'GET', path: '/fx-rates/yesterday', handler: fxRateOfDay },
];
