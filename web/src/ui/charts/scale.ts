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

const FOUR_TICK_MULTIPLES = [1, 2, 2.5, 5, 10];
const significant = (value: number) => {
  const rounded = Number.parseFloat(value.toPrecision(14));
  return Object.is(rounded, -0) ? 0 : rounded;
};

/** The first of 1, 2, 2.5, 5 or 10 times the power of ten at or below `raw` that is at least `raw`. */
export function niceStep(raw: number): number {
  const power = 10 ** Math.floor(Math.log10(raw));
  return FOUR_TICK_MULTIPLES.map((m) => m * power).find((step) => step >= raw * (1 - 1e-12)) ?? 10 * power;
}

/**
 * A scale of about `tickCount` round steps (1, 2, 2.5, 5 or 10 times a power of
 * ten). With `includeZero` the domain reaches 0; otherwise the range is widened
 * by 5 % (a single value by max(5 % of it, 1)) without crossing zero. Without
 * values, or with an empty range, the domain is 0 to 1 in quarters.
 */
export function fourTickNiceScale(values: Iterable<number | null | undefined>, includeZero = false, tickCount = 4): NiceScale {
  const finite = finiteValues(values);
  const empty: NiceScale = { minimum: 0, maximum: 1, ticks: [0, 0.25, 0.5, 0.75, 1] };
  if (includeZero) finite.push(0);
  if (finite.length === 0) return empty;
  let minimum = Math.min(...finite);
  let maximum = Math.max(...finite);
  if (!includeZero) {
    const widen = maximum > minimum ? (maximum - minimum) * 0.05 : Math.max(Math.abs(maximum) * 0.05, 1);
    const low = minimum - widen;
    const high = maximum + widen;
    minimum = minimum >= 0 ? Math.max(0, low) : low;
    maximum = maximum <= 0 ? Math.min(0, high) : high;
  }
  if (!(maximum > minimum)) return empty;
  const step = niceStep((maximum - minimum) / Math.min(10, Math.max(1, tickCount)));
  const niceMinimum = significant(Math.floor(minimum / step + 1e-9) * step);
  const niceMaximum = significant(Math.ceil(maximum / step - 1e-9) * step);
  const ticks: number[] = [];
  for (let i = 0; ; i += 1) {
    const tick = significant(niceMinimum + i * step);
    if (tick > niceMaximum + step * 1e-9) break;
    ticks.push(tick);
  }
  return { minimum: niceMinimum, maximum: niceMaximum, ticks };
}

/**
 * The stacked wealth chart's scale: the four-tick scale of the non-negative
 * values with zero, its minimum from the most negative value (a quarter of it
 * rounded up to a round step, then the value rounded down to that step); ticks
 * only at and above zero.
 */
export function stackedWealthScale(values: Iterable<number | null | undefined>): NiceScale {
  const finite = finiteValues(values);
  const scale = fourTickNiceScale(finite.filter((v) => v >= 0), true);
  const lowest = Math.min(0, ...finite);
  if (lowest >= 0) return scale;
  const step = niceStep(Math.abs(lowest) / 4);
  return { ...scale, minimum: significant(Math.floor(lowest / step) * step) };
}
