import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n/translate';
import { workerResultText } from './workerResultText';

const pl = (code: string | null, params: Record<string, string | number> | undefined, stored: string | null) =>
  workerResultText((key, values) => translate('pl', key, values), 'pl', code, params, stored);

describe('worker results and problems in Polish', () => {
  it.each([
    ['an issue by its error code and listing', 'MARKET_HISTORY_UNAVAILABLE', { ticker: 'CDR', exchange: 'WSE' }, 'The market history of CDR (WSE) could not be prepared.', 'Nie udało się przygotować historii rynkowej CDR (WSE).'],
    ['a current history', 'HISTORY_UP_TO_DATE', {}, 'The valuation history is up to date.', 'Historia wycen jest aktualna.'],
    ['recalculated days, few', 'HISTORY_RECALCULATED', { count: 3 }, 'Recalculated 3 days.', 'Przeliczono 3 dni.'],
    ['recalculated days, one', 'HISTORY_RECALCULATED', { count: 1 }, 'Recalculated 1 days.', 'Przeliczono 1 dzień.'],
    ['reloaded sessions, many', 'BENCHMARK_RELOADED', { count: 1250, benchmark: 'WIG' }, 'Reloaded 1250 sessions of WIG.', 'Wczytano ponownie 1250 sesji WIG.'],
    ['a delivery date in the console format', 'EOD_QUOTES_DELIVERED', { ticker: 'CDR', through: '2026-12-17' }, 'EOD quotes of CDR delivered through 2026-12-17.', 'Dostarczono notowania EOD CDR do 17 gru 2026.'],
    ['a plain failure by its code', 'WORKER_JOB_FAILED', {}, 'The listing is not in demand.', 'Zadanie w tle zakończyło się błędem.'],
  ])('%s', (_label, code, params, stored, text) => {
    expect(pl(code, params, stored).replace(/\u00a0/g, ' ')).toBe(text);
  });

  it.each([
    ['an older row without a code', null, undefined],
    ['an older row whose code needs values it lacks', 'MARKET_HISTORY_UNAVAILABLE', {}],
    ['an unknown code', 'SOMETHING_NEW', {}],
  ])('%s shows the stored sentence', (_label, code, params) => {
    expect(pl(code, params, 'The stored sentence.')).toBe('The stored sentence.');
  });
});
