// The value view: value, net contributions and cash over time, the value
// bridge from opening to closing, and the profit chart.

import type { HistoryAnalysis } from '../../history/analysis';
import { valueBridge } from '../../history/analysisDisplay';
import { useI18n } from '../../i18n/I18nProvider';
import { netDepositEvents } from '../../ui/charts';
import { HistoryChart } from './HistoryChart';
import { useHistoryFormat } from './format';

export function ValueView({ analysis, currency }: { analysis: HistoryAnalysis; currency: string }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const points = analysis.points;
  const dates = points.map((p) => p.date);
  const events = netDepositEvents(dates, points.map((p) => p.netDeposits), (change) => ({ label: change.kind === 'deposit' ? t('history.deposit') : t('history.withdrawal'), detail: format.money(change.change, currency, true) }));
  const bridge = valueBridge(analysis.summary);
  return (
    <>
      <HistoryChart
        testId="value-chart"
        title={t('history.valueChartTitle')}
        dates={dates}
        series={[
          { id: 'value', label: t('history.accountValue'), values: points.map((p) => p.value) },
          { id: 'net', label: t('history.netContributions'), values: points.map((p) => p.netDeposits) },
          { id: 'cash', label: t('history.cash'), values: points.map((p) => p.cash) },
        ]}
        unit={{ currency }}
        includeZero
        events={events}
      />
      <section className="history-bridge">
        <h3>{t('history.bridgeTitle')}</h3>
        <table className="history-data-table" data-testid="value-bridge">
          <tbody>
            {bridge.shown.map(({ label, value, end }) => (
              <tr key={label}>
                <th scope="row">{t(label)}</th>
                <td>{format.money(value, currency, !end)}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {bridge.zero.length > 0 ? (
          <p className="muted">
            {t('history.bridgeZero')}: {bridge.zero.map((label) => t(label)).join(', ')}
          </p>
        ) : null}
        <p className="muted">{t('history.bridgeNote')}</p>
      </section>
      <HistoryChart title={t('history.profitChart')} dates={dates} series={[{ id: 'profit', label: t('history.profitLoss'), values: points.map((p) => p.profit) }]} unit={{ currency }} includeZero />
    </>
  );
}
