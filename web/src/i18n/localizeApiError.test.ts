import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { localizeApiError } from './localizeApiError';
import { preferLanguages, resetBrowserState } from '../platform/storage/testSupport';

beforeEach(resetBrowserState);
afterEach(resetBrowserState);

describe('localizeApiError', () => {
  const withDate = 'Insufficient EUR cash balance at the end of 2024-05-31.';
  it.each([
    ['en', 'INSUFFICIENT_CASH', withDate, null, 'Insufficient EUR cash balance at the end of 2024-05-31.'],
    ['pl', 'INSUFFICIENT_CASH', withDate, null, 'Niewystarczające saldo gotówki EUR na koniec dnia 2024-05-31.'],
    ['de', 'INSUFFICIENT_CASH', withDate, null, 'Unzureichendes Guthaben EUR am Ende des 2024-05-31.'],
    ['fr', 'INSUFFICIENT_CASH', withDate, null, 'Solde de liquidités EUR insuffisant à la fin du 2024-05-31.'],
    ['en', 'INSUFFICIENT_CASH', 'Insufficient USD cash balance', null, 'Insufficient USD cash balance.'],
    ['pl', 'INSUFFICIENT_CASH', 'Insufficient USD cash balance.', null, 'Niewystarczające saldo gotówki USD.'],
    ['de', 'INSUFFICIENT_CASH', 'Insufficient USD cash balance', null, 'Unzureichendes Guthaben USD.'],
    ['fr', 'INSUFFICIENT_CASH', 'Insufficient USD cash balance', null, 'Solde de liquidités USD insuffisant.'],
    ['en', 'INSUFFICIENT_CASH', withDate, { currency: 'PLN', date: '2024-06-30' }, 'Insufficient PLN cash balance at the end of 2024-06-30.'],
    ['en', 'INSUFFICIENT_CASH', withDate, { date: '' }, 'Insufficient EUR cash balance.'],
    ['en', 'UNSUPPORTED_ACCOUNT_CURRENCY', 'CHF is not enabled for this account.', null, 'CHF is not enabled for this account.'],
    ['pl', 'UNSUPPORTED_ACCOUNT_CURRENCY', 'CHF is not enabled for this account', null, 'Waluta CHF nie jest włączona dla tego rachunku.'],
    ['de', 'UNSUPPORTED_ACCOUNT_CURRENCY', 'CHF is not enabled for this account', null, 'CHF ist für dieses Konto nicht aktiviert.'],
    ['fr', 'UNSUPPORTED_ACCOUNT_CURRENCY', 'CHF is not enabled for this account', null, 'La devise CHF n’est pas activée pour ce compte.'],
    ['de', 'REPORT_NOT_FOUND', 'Report not found', null, 'Bericht nicht gefunden.'],
    ['en', 'SOMETHING_NEW', 'The server says no.', null, 'The server says no.'],
    ['en', null, '', null, 'The request could not be completed.'],
    ['pl', 'SOMETHING_NEW', 'The server says no.', null, 'Nie udało się wykonać operacji.'],
    ['de', undefined, 'The server says no.', null, 'Der Vorgang konnte nicht abgeschlossen werden.'],
    ['fr', 'SOMETHING_NEW', 'The server says no.', null, 'L’opération n’a pas pu être effectuée.'],
  ] as const)('%s %s %j', (language, code, message, details, expected) => {
    expect(localizeApiError(code, message, details, language)).toBe(expected);
  });

  it('a message only resembling the pattern gives no currency', () => {
    expect(localizeApiError('INSUFFICIENT_CASH', 'Insufficient eur cash balance', null, 'en')).toBe('Insufficient  cash balance.');
    expect(localizeApiError('INSUFFICIENT_CASH', 'Note: Insufficient EUR cash balance', null, 'en')).toBe('Insufficient  cash balance.');
  });

  it('a detail value holding a placeholder is not filled again', () => {
    expect(localizeApiError('INSUFFICIENT_CASH', '', { currency: '{{dateSuffix}}', date: '2024-01-01' }, 'en')).toBe(
      'Insufficient {{dateSuffix}} cash balance at the end of 2024-01-01.',
    );
  });

  it.each([
    ['de-AT', ['pl'], 'Bericht nicht gefunden.'],
    ['', ['fr-CA'], 'Rapport introuvable.'],
    ['es', ['es'], 'Report not found.'],
  ])('takes the language from the document (%s), then the browser (%j)', (documentLang, browser, expected) => {
    document.documentElement.setAttribute('lang', documentLang);
    preferLanguages(browser);
    expect(localizeApiError('REPORT_NOT_FOUND', '')).toBe(expected);
  });
});
