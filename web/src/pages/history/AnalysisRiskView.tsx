// The risk view: the histogram of daily returns, rolling volatility and the
// risk measures.

import type { HistoryAnalysis } from '../../history/analysis';
import { useI18n } from '../../i18n/I18nProvider';
import { ChartCard } from '../../ui/charts';
import { HistoryChart } from './HistoryChart';
import { useHistoryFormat } from './format';

export function RiskView({ analysis }: { analysis: HistoryAnalysis }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const s = analysis.summary;
  const rows: Array<[string, string]> = [
    [t('history.volatility'), format.percent(s.volatility)],
    [t('history.downside'), format.percent(s.downsideDeviation)],
    ['Sharpe', format.number(s.sharpe)],
    ['Sortino', format.number(s.sortino)],
    ['Calmar', format.number(s.calmar)],
    [t('history.var'), format.percent(s.varPercent)],
    [t('history.cvar'), format.percent(s.cvarPercent)],
    [t('history.positiveDays'), format.percent(s.positivePercent)],
    [t('history.median'), format.percent(s.median)],
    [t('history.bestDay'), format.percent(s.best)],
    [t('history.worstDay'), format.percent(s.worst)],
    [t('history.annualized'), format.percent(s.annualized)],
  ];
  const max = Math.max(1, ...analysis.histogram.map((b) => b.count));
  return (
    <>
      <div data-testid="histogram">
        <ChartCard
          className="history-histogram"
          title={t('history.histogram')}
          content={
            <>
              <div className="history-bars">
                {analysis.histogram.map((bucket) => (
                  <div key={bucket.from} className="history-bar" style={{ height: `${(bucket.count / max) * 100}%` }} title={`${format.percent(bucket.from)} – ${format.percent(bucket.to)}: ${bucket.count}`} />
                ))}
              </div>
              {analysis.histogram.length > 0 ? (
                <div className="history-bars-axis">
                  <span>{format.percent(analysis.histogram[0].from)}</span>
                  <span>{format.percent(analysis.histogram[analysis.histogram.length - 1].to)}</span>
                </div>
              ) : null}
            </>
          }
        />
      </div>
      <HistoryChart title={t('history.rollingVolatility')} dates={analysis.points.map((p) => p.date)} series={[{ id: 'vol', label: t('history.volatility'), values: analysis.rolling.map((r) => r.volatility) }]} unit={{ percent: true }} includeZero />
      <table className="history-data-table" data-testid="risk-table">
        <tbody>
          {rows.map(([label, value]) => (
            <tr key={label}>
              <th scope="row">{label}</th>
              <td>{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="muted">{t('history.riskNote')}</p>
    </>
  );
}
