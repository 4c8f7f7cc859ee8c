// The flows view: contributions and withdrawals, dividends and interest, costs
// and commissions per period.

import { Link } from 'react-router';
import type { HistoryAnalysis } from '../../history/analysis';
import { periodAxis } from '../../history/analysisDisplay';
import { useI18n } from '../../i18n/I18nProvider';
import { HistoryChart } from './HistoryChart';
import { periodLabel, useHistoryFormat } from './format';

export function FlowsView({ analysis, currency, shared }: { analysis: HistoryAnalysis; currency: string; shared: boolean }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const periods = periodAxis(analysis.periods);
  const axis = { dates: periods.dates, labels: periods.labels?.map((key) => periodLabel(key, format)) };
  return (
    <>
      <HistoryChart title={t('history.contributionsWithdrawals')} dates={axis.dates} labels={axis.labels} series={[{ id: 'c', label: t('history.contributions'), values: analysis.periods.map((p) => p.contributions) }, { id: 'w', label: t('history.withdrawals'), values: analysis.periods.map((p) => -p.withdrawals) }]} unit={{ currency }} includeZero />
      <HistoryChart title={t('history.dividendsInterest')} dates={axis.dates} labels={axis.labels} series={[{ id: 'd', label: t('history.dividends'), values: analysis.periods.map((p) => p.dividends) }, { id: 'i', label: t('history.interest'), values: analysis.periods.map((p) => p.interest) }]} unit={{ currency }} includeZero />
      <HistoryChart title={t('history.costsCommissions')} dates={axis.dates} labels={axis.labels} series={[{ id: 'k', label: t('history.costs'), values: analysis.periods.map((p) => -p.costs) }, { id: 'm', label: t('history.commissions'), values: analysis.periods.map((p) => -p.commissions) }]} unit={{ currency }} includeZero />
      <p className="muted">
        {t('history.flowsNote')} {shared ? null : <Link to="/transactions/transactions">{t('history.transactionsLink')}</Link>}
      </p>
    </>
  );
}
