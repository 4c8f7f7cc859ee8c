// The returns view: TWR and rolling return, yearly returns, the monthly heat
// map and the list of months.

import type { HistoryAnalysis } from '../../history/analysis';
import { returnCellStyle } from '../../history/analysisDisplay';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale } from '../../platform/languages';
import { HistoryChart } from './HistoryChart';
import { monthTooltip, useHistoryFormat } from './format';

export function ReturnsView({ analysis }: { analysis: HistoryAnalysis }) {
  const { t, language } = useI18n();
  const format = useHistoryFormat();
  const dates = analysis.points.map((p) => p.date);
  const years = [...new Set(analysis.months.map((m) => m.date.slice(0, 4)))].sort().reverse();
  const byMonth = new Map(analysis.months.map((m) => [m.date, m]));
  return (
    <>
      <HistoryChart title="TWR" dates={dates} series={[{ id: 'twr', label: 'TWR', values: analysis.points.map((p) => p.twr) }]} unit={{ percent: true }} includeZero />
      <HistoryChart title={t('history.rollingReturn')} dates={dates} series={[{ id: 'rolling', label: t('history.rollingReturn'), values: analysis.rolling.map((r) => r.returnPercent) }]} unit={{ percent: true }} includeZero />
      <table className="history-data-table" data-testid="yearly-returns">
        <thead>
          <tr>
            <th scope="col">{t('history.returnsYear')}</th>
            <th scope="col">TWR</th>
          </tr>
        </thead>
        <tbody>
          {analysis.years.map((year) => (
            <tr key={year.date}>
              <th scope="row">{year.date}</th>
              <td style={returnCellStyle(year.returnPercent)}>{format.percent(year.returnPercent, 2, true)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="history-table-scroll">
        <table className="history-data-table history-heatmap" data-testid="monthly-heatmap">
          <thead>
            <tr>
              <th scope="col">{t('history.returnsYear')}</th>
              {Array.from({ length: 12 }, (_, m) => (
                <th key={m} scope="col">
                  {new Intl.DateTimeFormat(dateLocale(format.locale), { month: 'short', timeZone: 'UTC' }).format(Date.UTC(2024, m, 15))}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {years.map((year) => (
              <tr key={year}>
                <th scope="row">{year}</th>
                {Array.from({ length: 12 }, (_, m) => {
                  const month = byMonth.get(`${year}-${String(m + 1).padStart(2, '0')}`);
                  return (
                    <td key={m} style={returnCellStyle(month?.returnPercent ?? null)} title={month ? monthTooltip(month, format, t, language) : undefined}>
                      {month ? format.percent(month.returnPercent, 1, true) : ''}
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <table className="history-data-table">
        <thead>
          <tr>
            <th scope="col">{t('history.month')}</th>
            <th scope="col">TWR</th>
          </tr>
        </thead>
        <tbody>
          {[...analysis.months].reverse().map((month) => (
            <tr key={month.date}>
              <th scope="row">{format.date(`${month.date}-01`, { month: 'short', year: 'numeric' })}</th>
              <td>{format.percent(month.returnPercent, 2, true)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </>
  );
}
