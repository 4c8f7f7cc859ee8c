// The benchmarks view: the portfolio against the benchmarks as an index or as
// hypothetical values of the same flows, their results and the real return.

import { useState } from 'react';
import type { AnalysisOutput } from '../../history/analysis';
import { useI18n } from '../../i18n/I18nProvider';
import { MISSING_VALUE } from '../../money/formatters';
import { Button, Callout, Field } from '../../ui/basics';
import { HistoryChart } from './HistoryChart';
import { useHistoryFormat } from './format';
import { benchmarkLabel, benchmarkQualityKey, returnKindKey } from './labels';

export function BenchmarksView({ output, extra, currency, failed, onRetry, withComparison }: { output: AnalysisOutput; extra: AnalysisOutput | null; currency: string; failed: boolean; onRetry: () => void; withComparison: boolean }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const [mode, setMode] = useState<'index' | 'flows'>('index');
  const benchmarks = extra?.benchmarks ?? [];
  const points = output.result.points;
  const dates = points.map((p) => p.date);
  const missing = failed || (extra !== null && benchmarks.every((b) => b.points.every((p) => p.index === null)));
  const cpi = benchmarks.find((b) => b.code === 'cpi');
  return (
    <>
      {withComparison ? <p className="muted">{t('history.benchmarksIntro')}</p> : null}
      <p className="muted">{t('history.benchmarksMethod')}</p>
      {missing ? (
        <Callout tone="warning">
          <p>{t('history.benchmarksMissing')}</p>
          {failed ? (
            <Button variant="secondary" onClick={onRetry}>
              {t('history.tryAgain')}
            </Button>
          ) : null}
        </Callout>
      ) : null}
      {extra ? (
        <>
          <Field label={t('history.benchmarkMode')}>
            <select value={mode} onChange={(event) => setMode(event.target.value as 'index' | 'flows')}>
              <option value="index">{t('history.modeIndex')}</option>
              <option value="flows">{t('history.modeFlows')}</option>
            </select>
          </Field>
          <HistoryChart
            title={t('history.view.benchmarks')}
            dates={dates}
            series={[
              { id: 'portfolio', label: t('history.portfolioLine'), values: mode === 'index' ? points.map((p) => p.index) : points.map((p) => p.value) },
              ...benchmarks.map((b) => ({ id: b.code, label: benchmarkLabel(b.code, b.name, t), values: b.points.map((p) => (mode === 'index' ? p.index : p.hypotheticalValue)) })),
            ]}
            unit={mode === 'index' ? { index: true } : { currency }}
          />
          <div className="history-table-scroll">
            <table className="history-data-table" data-testid="benchmarks-table">
              <thead>
                <tr>
                  <th scope="col">{t('history.benchmark')}</th>
                  <th scope="col">{t('history.currencies')}</th>
                  <th scope="col">{t('history.dataThrough')}</th>
                  <th scope="col">{t('history.quality')}</th>
                  <th scope="col">TWR</th>
                  <th scope="col">{t('history.maximumDrawdown')}</th>
                  <th scope="col">{t('history.volatility')}</th>
                  <th scope="col">{t('history.correlation')}</th>
                  <th scope="col">{t('history.trackingError')}</th>
                </tr>
              </thead>
              <tbody>
                {benchmarks.map((b) => (
                  <tr key={b.code} data-code={b.code}>
                    <th scope="row">
                      {benchmarkLabel(b.code, b.name, t)} <span className="muted">{b.source}</span>
                    </th>
                    <td>
                      {b.sourceCurrency} → {b.currency}
                    </td>
                    <td>{format.date(b.dataThrough)}</td>
                    <td>
                      {b.quality ? t(benchmarkQualityKey(b.quality)) : MISSING_VALUE} · {b.returnKind ? t(returnKindKey(b.returnKind)) : MISSING_VALUE}
                    </td>
                    <td>{format.percent(b.twr, 2, true)}</td>
                    <td>{format.percent(b.maximumDrawdown)}</td>
                    <td>{format.percent(b.volatility)}</td>
                    <td>{format.number(b.comparison.correlation, 3)}</td>
                    <td>{format.percent(b.comparison.trackingError)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          {cpi ? <HistoryChart title={t('history.realReturn')} dates={dates} series={[{ id: 'real', label: t('history.realReturn'), values: cpi.points.map((p) => p.realReturn) }]} unit={{ percent: true }} includeZero /> : null}
        </>
      ) : failed ? null : (
        <p className="muted">{t('history.analysing')}</p>
      )}
    </>
  );
}
