import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n/translate';
import { BENCHMARK_CATALOGUE } from '../../vault/service/benchmarks';
import { benchmarkLabel } from './labels';

describe('benchmark labels', () => {
  it.each([
    ['LON:CSPX', 'S&P 500 · duże spółki z USA'],
    ['WSE:WIG', 'WIG · szeroki rynek polski'],
    ['cpi', 'CPI · inflacja'],
    ['INDEX:DAX', 'DAX · Niemcy'],
    ['INDEX:SXXP', 'STOXX Europe 600'],
  ])('%s keeps its index name and reads its description in Polish', (code, text) => {
    const answered = BENCHMARK_CATALOGUE.find((b) => b.code === code)!.name;
    expect(benchmarkLabel(code, answered, (key) => translate('pl', key))).toBe(text);
  });

  it('in English every catalogue benchmark reads as the analysis names it', () => {
    for (const entry of BENCHMARK_CATALOGUE) expect(benchmarkLabel(entry.code, entry.name, (key) => translate('en', key))).toBe(entry.name);
  });

  it('an unknown code shows the answered label, else its code', () => {
    expect(benchmarkLabel('XETRA:EUNL', 'iShares Core MSCI World', (key) => translate('pl', key))).toBe('iShares Core MSCI World');
    expect(benchmarkLabel('XETRA:EUNL', null, (key) => translate('pl', key))).toBe('XETRA:EUNL');
  });
});
