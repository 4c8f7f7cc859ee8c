// The user-facing message of an API error in the interface language.

import { DATE_SUFFIX_LEAD, ERROR_CODE_TEXTS, GENERIC_ERROR_TEXT, isKnownErrorCode } from './errorCodes';
import { documentLanguage, type Language } from '../platform/languages';
import { fillPlaceholders } from './placeholders';

const INSUFFICIENT_CASH_MESSAGE = /^Insufficient ([A-Z]{3}) cash balance(?: at the end of (\d{4}-\d{2}-\d{2}))?\.?$/;
const CURRENCY_NOT_ENABLED_MESSAGE = /^([A-Z]{3}) is not enabled for this account\.?$/;

function valuesFromServerMessage(message: string): Record<string, unknown> {
  const cash = INSUFFICIENT_CASH_MESSAGE.exec(message);
  if (cash) return cash[2] === undefined ? { currency: cash[1] } : { currency: cash[1], date: cash[2] };
  const currency = CURRENCY_NOT_ENABLED_MESSAGE.exec(message);
  if (currency) return { currency: currency[1] };
  return {};
}

/**
 * The message of an API error: the code's text in the document's language with
 * its currency and date filled in from the server message and the details; for
 * an unknown code, the server's own message in English and the generic text in
 * the other languages.
 */
export function localizeApiError(
  code: string | null | undefined,
  serverMessage: string | null | undefined,
  details?: Record<string, unknown> | null,
  language: Language = documentLanguage(),
): string {
  const message = typeof serverMessage === 'string' ? serverMessage : '';
  if (!isKnownErrorCode(code)) {
    if (language === 'en' && message !== '') return message;
    return GENERIC_ERROR_TEXT[language];
  }
  const values: Record<string, unknown> = {
    ...valuesFromServerMessage(message),
    ...(details && typeof details === 'object' ? details : {}),
  };
  const currency = values.currency === undefined || values.currency === null ? '' : String(values.currency);
  const date = values.date;
  const dateSuffix = typeof date === 'string' && date !== '' ? `${DATE_SUFFIX_LEAD[language]}${date}` : '';
  const filled = fillPlaceholders(ERROR_CODE_TEXTS[code][language], { currency, dateSuffix });
  return filled.replace(/\s+(?=[.,])/g, '');
}
