// Number formatting shared by the accounts overview and holdings tables.

import { formatMoney, formatMoneyDigits, formatSignedPercent, formatFixed } from '../../money/formatters';
import { finite } from './overview';

export const DASH = '—';

export function makeFormat(locale: string, currency: string) {
  return {
    money: (value: unknown, cur = currency) => formatMoney(finite(value), cur, locale),
    signed: (value: unknown, cur = currency) => formatMoneyDigits(finite(value), cur, locale, 2, true),
    percent: (value: unknown, digits = 2) => (finite(value) === null ? DASH : formatSignedPercent(finite(value), locale, digits)),
    share: (value: number | null) => (value === null || !Number.isFinite(value) ? DASH : `${formatFixed(value, locale, 1)}%`),
    price: (value: unknown, cur: string) => (finite(value) === null ? DASH : formatMoney(finite(value), cur, locale)),
  };
}

export const tone = (value: number | null | undefined) => (value === null || value === undefined || value === 0 ? '' : value > 0 ? 'is-positive' : 'is-negative');
