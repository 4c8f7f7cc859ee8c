// Small rules shared by the pipeline and the template validator.

export const RETAIL_BOND_TYPES = ['OTS', 'ROR', 'DOR', 'TOS', 'COI', 'EDO', 'ROS', 'ROD'] as const;

/** Rounds half up to two decimals after adding the smallest double increment. */
export function round2(value: number): number {
  return Math.round((value + Number.EPSILON) * 100) / 100;
}

/** An empty ticker, "cash" or "gotówka" marks a cash row. */
export function isCashTicker(ticker: string | undefined): boolean {
  const t = (ticker ?? '').trim().toLowerCase();
  return t === '' || t === 'cash' || t === 'gotówka';
}

const trimUpper = (text: string | undefined) => (text ?? '').trim().toUpperCase();

/** The retail bond type of a purchase, or '' when it is not a retail bond. */
export function retailBondTypeOf(row: { type: string; retailBondType?: string; exchangeCode?: string; currency?: string; ticker?: string }): string {
  if (row.type !== 'BUY') return '';
  if (row.retailBondType) return row.retailBondType;
  if (trimUpper(row.exchangeCode) !== '' || trimUpper(row.currency) !== 'PLN') return '';
  const match = /^(OTS|ROR|DOR|TOS|COI|EDO|ROS|ROD)(?:\d{4}|[-_]\w+)$/.exec(trimUpper(row.ticker));
  return match ? match[1] : '';
}
