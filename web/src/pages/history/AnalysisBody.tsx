// The analysis of one run: the context line, the summary cards, warnings, the
// view tabs and the chosen view.

import type { AnalysisOutput } from '../../history/analysis';
import { ANALYSIS_VIEWS, type AnalysisView } from '../../history/analysisViews';
import { useI18n } from '../../i18n/I18nProvider';
import { Callout, InfoTip } from '../../ui/basics';
import { AnalysisBenchmarks } from '../benchmarks/BenchmarksPage';
import { AccountsView } from './AnalysisAccountsView';
import { BenchmarksView } from './AnalysisBenchmarksView';
import { DrawdownView } from './AnalysisDrawdownView';
import { FlowsView } from './AnalysisFlowsView';
import { ReturnsView } from './AnalysisReturnsView';
import { RiskView } from './AnalysisRiskView';
import { StructureView } from './AnalysisStructureView';
import { ValueView } from './AnalysisValueView';
import { useHistoryFormat } from './format';

export interface BodyProps {
  output: AnalysisOutput;
  extra: AnalysisOutput | null;
  view: AnalysisView;
  onView: (view: AnalysisView) => void;
  currency: string;
  onRange: (from: string, to: string) => void;
  seriesFailed: boolean;
  onRetrySeries: () => void;
  shared: boolean;
  /** The whole-portfolio comparison and benchmark management (outside a shared view, or one sharing accounts). */
  withComparison: boolean;
}

export function AnalysisBody({ output, extra, view, onView, currency, onRange, seriesFailed, onRetrySeries, shared, withComparison }: BodyProps) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const analysis = output.result;
  const summary = analysis.summary;

  return (
    <>
      <p className="history-context" data-testid="analysis-context">
        {t('history.analysisPeriod')}: {format.date(summary.from)} – {format.date(summary.to)} · {t('history.openingValuation')}:{' '}
        {summary.openingDate ? format.date(summary.openingDate) : t('history.firstValuation')} · {t('history.dataQuality')}: {summary.validObservations} / {summary.observations}{' '}
        {t('history.reliableObservations')} <InfoTip text={t('history.contextInfo')} />
      </p>
      <div className="history-cards">
        <section className="history-card">
          <h3>{t('history.closingValue')}</h3>
          <strong data-testid="closing-value">{format.money(summary.closing, currency)}</strong>
          <span>
            {t('history.investmentResult')}: {format.money(summary.profit, currency, true)}
          </span>
        </section>
        <section className="history-card">
          <h3>{t('history.returns')}</h3>
          <span title={t('history.twrHelp')}>
            TWR: <strong data-testid="summary-twr">{format.percent(summary.twr, 2, true)}</strong>
          </span>
          <span title={t('history.mwrHelp')}>
            {t('history.mwr')}: <strong>{format.percent(summary.xirr, 2, true)}</strong>
          </span>
        </section>
        <section className="history-card">
          <h3>{t('history.riskStability')}</h3>
          <span>
            {t('history.maximumDrawdown')}: <strong>{format.percent(summary.maximumDrawdown)}</strong>
          </span>
          <span>
            {t('history.annualVolatility')}: <strong>{format.percent(summary.volatility)}</strong>
          </span>
        </section>
        <section className="history-card">
          <h3>{t('history.cashFlows')}</h3>
          <span>
            {t('history.contributions')}: <strong>{format.money(summary.contributions, currency)}</strong>
          </span>
          <span>
            {t('history.withdrawals')}: <strong>{format.money(-summary.withdrawals, currency)}</strong>
          </span>
        </section>
      </div>
      {!summary.reliable ? <Callout tone="warning">{t('history.warnUnreliable')}</Callout> : null}
      {summary.provisionalObservations > 0 ? <Callout tone="warning">{t('history.warnProvisional', { count: summary.provisionalObservations })}</Callout> : null}
      {!summary.grossFlowsAvailable ? <Callout tone="info">{t('history.warnNoGrossFlows')}</Callout> : null}

      <div className="history-view-tabs" role="tablist" aria-label={t('history.views')}>
        {ANALYSIS_VIEWS.map((name) => (
          <button key={name} type="button" role="tab" aria-selected={view === name} className={view === name ? 'is-active' : undefined} onClick={() => onView(name)}>
            {t(`history.view.${name}` as never)}
          </button>
        ))}
      </div>

      {view === 'value' ? <ValueView analysis={analysis} currency={currency} /> : null}
      {view === 'returns' ? <ReturnsView analysis={analysis} /> : null}
      {view === 'flows' ? <FlowsView analysis={analysis} currency={currency} shared={shared} /> : null}
      {view === 'drawdown' ? <DrawdownView analysis={analysis} onRange={onRange} /> : null}
      {view === 'risk' ? <RiskView analysis={analysis} /> : null}
      {view === 'structure' ? <StructureView analysis={analysis} currency={currency} /> : null}
      {view === 'accounts' ? <AccountsView extra={extra} currency={currency} /> : null}
      {view === 'benchmarks' ? <BenchmarksView output={output} extra={extra} currency={currency} failed={seriesFailed} onRetry={onRetrySeries} withComparison={withComparison} /> : null}
      {view === 'benchmarks' && withComparison ? <AnalysisBenchmarks /> : null}
    </>
  );
}
