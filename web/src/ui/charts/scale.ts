// Axis scales and axis labels shared by every chart.

import { isAmountsHidden } from '../../money/amountPrivacy';
import { formatNumber, HIDDEN_AMOUNT, MISSING_VALUE } from '../../money/formatters';

export interface NiceScale {
  minimum: number;
  maximum: number;
  ticks: number[];
}

/** Only the finite numbers of a list; anything else never reaches a scale. */
export function finiteValues(values: Iterable<unknown>): number[] {
  const out: number[] = [];
  for (const value of values) if (typeof value === 'number' && Number.isFinite(value)) out.push(value);
  return out;
}

/** Cuts binary noise such as 0.30000000000000004 from a computed tick. */
function clean(value: number): number {
  const rounded = Number.parseFloat(value.toPrecision(12));
  return Object.is(rounded, -0) ? 0 : rounded;
}

/**
 * A domain and ticks with round steps (1, 2, 5 or 10 times a power of ten, about
 * three steps over the range). Non-finite values are ignored; with no values
 * the domain is 0 to 1.
 */
export function niceScale(values: Iterable<number | null | undefined>, includeZero = false, padding = 0): NiceScale {
  const finite = finiteValues(values);
  if (finite.length === 0) return { minimum: 0, maximum: 1, ticks: [0, 0.5, 1] };
  let minimum = Infinity;
  let maximum = -Infinity;
  for (const value of finite) {
    if (value < minimum) minimum = value;
    if (value > maximum) maximum = value;
  }
  if (includeZero) {
    minimum = Math.min(minimum, 0);
    maximum = Math.max(maximum, 0);
  }
  const range = maximum - minimum;
  if (padding > 0 && range > 0) {
    const pad = range * padding;
    minimum = minimum >= 0 ? Math.max(0, minimum - pad) : minimum - pad;
    maximum = maximum <= 0 ? Math.min(0, maximum + pad) : maximum + pad;
  }
  if (minimum === maximum) {
    const widen = Math.max(Math.abs(maximum) * 0.1, 1);
    minimum -= widen;
    maximum += widen;
  }
  const rawStep = (maximum - minimum) / 3;
  const power = 10 ** Math.floor(Math.log10(rawStep));
  // A relative tolerance keeps binary noise (0.1 vs 0.10000000000000002) from
  // pushing the step to the next multiple.
  const step =
    [1, 2, 5, 10].map((multiple) => multiple * power).find((candidate) => candidate >= rawStep * (1 - 1e-9)) ?? 10 * power;
  const niceMinimum = clean(Math.floor(minimum / step) * step);
  const niceMaximum = clean(Math.ceil(maximum / step) * step);
  const ticks: number[] = [];
  const tolerance = step * 0.001;
  for (let i = 0; ; i += 1) {
    const tick = niceMaximum - i * step;
    if (tick < niceMinimum - tolerance) break;
    ticks.push(Math.abs(tick) < tolerance ? 0 : clean(tick));
  }
  return { minimum: niceMinimum, maximum: niceMaximum, ticks };
}

/**
 * An axis label: "—" for a non-finite value, "•••" for a hidden amount (never
 * for percentages), small values with enough decimals to tell them apart,
 * values from 1,000 in short compact form, in the workspace's value format.
 */
export function formatAxisValue(value: number | null | undefined, locale: string, percent = false): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return MISSING_VALUE;
  if (!percent && isAmountsHidden()) return HIDDEN_AMOUNT;
  const v = Object.is(value, -0) ? 0 : value;
  const magnitude = Math.abs(v);
  let options: Intl.NumberFormatOptions;
  if (magnitude > 0 && magnitude < 1) {
    options = { maximumFractionDigits: Math.min(20, Math.ceil(-Math.log10(magnitude)) + 1) };
  } else if (magnitude >= 1000) {
    options = { notation: 'compact', compactDisplay: 'short', maximumFractionDigits: 1 };
  } else {
    options = { maximumFractionDigits: 2 };
  }
  const text = formatNumber(v, locale, options).replace(/^-/, '\u2212');
  return percent ? `${text}%` : text;
}
