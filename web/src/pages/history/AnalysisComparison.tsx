// The period comparison: the main and the comparison period's results side by side.

import type { AnalysisSummary } from '../../history/analysis';
import { useI18n } from '../../i18n/I18nProvider';
import { useHistoryFormat } from './format';

export function ComparisonTable({ main, other, currency }: { main: AnalysisSummary; other: AnalysisSummary; currency: string }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const lines: Array<[string, (s: AnalysisSummary) => string]> = [
    [t('history.investmentResult'), (s) => format.money(s.profit, currency, true)],
    ['TWR', (s) => format.percent(s.twr, 2, true)],
    ['XIRR', (s) => format.percent(s.xirr, 2, true)],
    [t('history.maximumDrawdown'), (s) => format.percent(s.maximumDrawdown)],
    [t('history.volatility'), (s) => format.percent(s.volatility)],
    [t('history.contributions'), (s) => format.money(s.contributions, currency)],
    [t('history.withdrawals'), (s) => format.money(-s.withdrawals, currency)],
  ];
  return (
    <div className="history-table-scroll">
      <table className="history-data-table" data-testid="comparison-table">
        <thead>
          <tr>
            <th scope="col" />
            <th scope="col">{t('history.mainPeriod')}</th>
            <th scope="col">{t('history.comparisonPeriod')}</th>
          </tr>
        </thead>
        <tbody>
          {lines.map(([label, value]) => (
            <tr key={label}>
              <th scope="row">{label}</th>
              <td>{value(main)}</td>
              <td>{value(other)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
