// The rows of the ETF returns table: held funds by current value with their
// share, sold funds apart, and the value-weighted average of the held ones.

import { averageFullYearReturn, weightedHistoricalReturn, type EtfAnnualPerformance, type WeightedReturn } from '../allocation';
import { etfPositionKey, type EtfInstrument } from './returns';

export interface EtfReturnsRow {
  instrument: EtfInstrument;
  key: string;
  currentValue: number | null;
  sharePercent: number | null;
  performance: EtfAnnualPerformance | null;
  average: { count: number; percent: number | null };
}

export interface EtfReturnsTable {
  held: EtfReturnsRow[];
  sold: EtfReturnsRow[];
  weighted: WeightedReturn;
}

/**
 * Splits the ETFs into held and sold ones. `values` is null while the papers
 * are missing; an ETF without a papers row is worth 0.
 */
export function etfReturnsTable(
  etfs: readonly EtfInstrument[],
  values: ReadonlyMap<string, number | null> | null,
  performanceOf: (instrument: EtfInstrument) => EtfAnnualPerformance | null,
  currentYear: number = new Date().getUTCFullYear(),
): EtfReturnsTable {
  const rows = etfs.map((instrument) => {
    const key = etfPositionKey(instrument);
    const currentValue = values === null ? null : (values.has(key) ? values.get(key) ?? null : 0);
    const performance = performanceOf(instrument);
    return { instrument, key, currentValue, sharePercent: null as number | null, performance, average: averageFullYearReturn(performance, currentYear) };
  });
  const weighted = weightedHistoricalReturn(rows.map((row) => ({ currentValue: row.currentValue, performance: row.performance })), currentYear);
  const total = rows.reduce((sum, row) => sum + (row.currentValue !== null && row.currentValue > 0 ? row.currentValue : 0), 0);
  const held = rows
    .filter((row) => row.currentValue === null || row.currentValue > 0)
    .map((row) => ({ ...row, sharePercent: row.currentValue !== null && total > 0 ? (row.currentValue / total) * 100 : null }))
    .sort((a, b) => (b.currentValue ?? 0) - (a.currentValue ?? 0) || (a.instrument.ticker < b.instrument.ticker ? -1 : a.instrument.ticker > b.instrument.ticker ? 1 : 0));
  const sold = rows.filter((row) => row.currentValue !== null && row.currentValue <= 0);
  return { held, sold, weighted };
}
