// The accounts view: each account's index, results and the correlations
// between accounts.

import type { AnalysisOutput } from '../../history/analysis';
import { useI18n } from '../../i18n/I18nProvider';
import { HistoryChart } from './HistoryChart';
import { useHistoryFormat } from './format';

export function AccountsView({ extra, currency }: { extra: AnalysisOutput | null; currency: string }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  if (!extra) return <p className="muted">{t('history.analysing')}</p>;
  const dates = [...new Set(extra.accounts.flatMap((a) => a.analysis.points.map((p) => p.date)))].sort();
  const ordered = [...extra.accounts].sort((a, b) => b.analysis.summary.profit - a.analysis.summary.profit);
  return (
    <>
      <HistoryChart
        title={t('history.accountIndex')}
        dates={dates}
        series={extra.accounts.map((account) => {
          const byDate = new Map(account.analysis.points.map((p) => [p.date, p.index]));
          return { id: account.id, label: account.name, values: dates.map((d) => byDate.get(d) ?? null) };
        })}
        unit={{ index: true }}
      />
      <div className="history-table-scroll">
        <table className="history-data-table" data-testid="accounts-table">
          <thead>
            <tr>
              <th scope="col">{t('history.account')}</th>
              <th scope="col">{t('history.closingValue')}</th>
              <th scope="col">{t('history.profitLoss')}</th>
              <th scope="col">TWR</th>
              <th scope="col">XIRR</th>
              <th scope="col">{t('history.volatility')}</th>
            </tr>
          </thead>
          <tbody>
            {ordered.map((account) => (
              <tr key={account.id}>
                <th scope="row">{account.name}</th>
                <td>{format.money(account.analysis.summary.closing, currency)}</td>
                <td>{format.money(account.analysis.summary.profit, currency, true)}</td>
                <td>{format.percent(account.analysis.summary.twr, 2, true)}</td>
                <td>{format.percent(account.analysis.summary.xirr, 2, true)}</td>
                <td>{format.percent(account.analysis.summary.volatility)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="history-table-scroll">
        <table className="history-data-table" data-testid="correlations">
          <thead>
            <tr>
              <th scope="col">{t('history.pair')}</th>
              <th scope="col">{t('history.correlation')}</th>
              <th scope="col">Beta</th>
              <th scope="col">{t('history.trackingError')}</th>
              <th scope="col">{t('history.observations')}</th>
            </tr>
          </thead>
          <tbody>
            {extra.correlations.map((pair) => (
              <tr key={`${pair.left}:${pair.right}`}>
                <th scope="row">
                  {pair.left} / {pair.right}
                </th>
                <td>{format.number(pair.correlation, 3)}</td>
                <td>{format.number(pair.beta, 3)}</td>
                <td>{format.percent(pair.trackingError)}</td>
                <td>{pair.observations}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}
