// The overview of the FIRE page: heading, AI card, data-quality notice, hero
// and plan progress, assumptions, the projection chart, income benchmarks and
// how the indicators are calculated.

import { useMemo } from 'react';
import { useLocation } from 'react-router';
import { useEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { fireFundingSummary } from '../../fire/engine';
import type { WorkingFirePlan } from '../../fire/engine/planInputs';
import { BENCHMARK_CURRENCY, householdIncomeBenchmarks, monthsUntil, targetCapitalAtFire, type FirePlanReads } from '../../fire/planView';
import { fireNoticeIssues, fireQualityNotice, noticeAccountNames } from '../../fire/qualityNotice';
import type { FireSnapshot } from '../../fire/session';
import type { TranslationKey } from '../../i18n/dictionary';
import { useI18n } from '../../i18n/I18nProvider';
import { pluralKey } from '../../i18n/plural';
import { Card, InfoTip, PageHeading, SegmentedControl } from '../../ui/basics';
import { Link } from 'react-router';
import { FireAiAnalysisCard } from './FireAiAnalysisCard';
import { FireProjectionChart } from './FireProjectionChart';
import { FireQualityNoticeView } from './FireQualityNoticeView';
import { money, monthYear, monthYearAfterPreposition, percent, wholeMoney, type ValueMode } from './format';
import { FireDateExplanation } from './FireDateExplanation';
import type { FireLoads } from './useFireData';

export interface FireOverviewProps {
  draft: WorkingFirePlan;
  setDraft: (update: (draft: WorkingFirePlan | null) => WorkingFirePlan | null) => void;
  snapshot: FireSnapshot | null;
  variants: FireSnapshot[] | null;
  fireIndex: number | null;
  loads: FireLoads;
  reads: FirePlanReads;
  canEdit: boolean;
  owner: boolean;
  privateMode: boolean;
  shared: boolean;
  workspaceId: string | null;
  token: string | null;
  accounts: ReadonlyArray<Record<string, unknown>>;
  onRetry: () => void;
}

const toNumber = (value: unknown): number => {
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? n : 0;
};

export function FireOverview(props: FireOverviewProps) {
  const { t, language } = useI18n();
  const location = useLocation();
  const { isEnabled } = useEnvironmentFeatures();
  const { draft, snapshot, fireIndex, loads, reads } = props;
  const mode: ValueMode = draft.valueDisplayMode;
  const currency = snapshot?.input.baseCurrency ?? reads.summary?.baseCurrency ?? 'PLN';
  const rows = snapshot?.result.rows ?? [];
  const fireRow = fireIndex !== null ? rows[fireIndex] ?? null : null;

  const notice = fireQualityNotice({
    loaded: loads.loaded,
    failures: loads.failures,
    staleResult: (reads.netWorth as { readiness?: { status?: string } } | null)?.readiness?.status === 'STALE',
    readiness: snapshot?.readiness ?? null,
  });
  const issues = notice ? fireNoticeIssues({ summary: reads.summary, netWorth: reads.netWorth as never, notice }) : [];
  const accountNames = useMemo(() => noticeAccountNames(props.accounts, reads.summary), [props.accounts, reads.summary]);

  const funding = snapshot && rows.length > 0 ? fireFundingSummary(snapshot) : null;
  const target = snapshot && rows.length > 0 ? targetCapitalAtFire(snapshot, fireIndex) : null;
  const untilFire = fireRow ? Math.max(0, monthsUntil(fireRow.date)) : null;
  const needAtFire = fireRow ? (snapshot?.input.monthlySpendingToday ?? 0) * fireRow.inflationFactor : null;
  const phases = draft.contributionPhases.length;
  const endMonth = draft.projectionEndMonth;
  const aiShown = isEnabled('AI_FIRE_ANALYSIS') && !props.privateMode && !props.shared;

  return (
    <div className="fire-overview">
      <PageHeading
        title={t(props.owner ? 'fire.titleOwner' : 'fire.titleWorkspace')}
        subtitle={endMonth ? t('fire.subtitleThrough', { date: monthYearAfterPreposition(endMonth, language) }) : t('fire.subtitleHorizon')}
        actions={
          <SegmentedControl
            ariaLabel={t('fire.valueDisplay')}
            value={mode}
            onChange={(value) => props.setDraft((current) => (current ? { ...current, valueDisplayMode: value } : current))}
            options={[
              { value: 'TODAY_PURCHASING_POWER', label: t('fire.todayMoney') },
              { value: 'FUTURE_NOMINAL_VALUE', label: t('fire.nominalMoney') },
            ]}
          />
        }
      />
      {aiShown && props.workspaceId && props.token ? (
        <FireAiAnalysisCard workspaceId={props.workspaceId} token={props.token} canEdit={props.canEdit} />
      ) : null}
      {notice ? (
        <FireQualityNoticeView
          notice={notice}
          issues={issues}
          canEdit={props.canEdit}
          returnTo={`${location.pathname}${location.search}`}
          accountNames={accountNames}
          onRetry={props.onRetry}
        />
      ) : null}

      {snapshot && rows.length > 0 && funding && target ? (
        <>
          <section className="fire-hero" data-testid="fire-hero">
            <div className="fire-hero-date">
              <span className="fire-hero-label">{t('fire.estimatedDate')}</span>
              <strong className="fire-hero-value" data-testid="fire-date">{fireRow ? monthYear(fireRow.date, language) : t('fire.beyondHorizon')}</strong>
              {untilFire !== null ? (
                <span className="fire-chip">{t('fire.untilFire', { years: Math.floor(untilFire / 12), months: untilFire % 12 })}</span>
              ) : null}
              <dl className="fire-hero-figures">
                <div>
                  <dt>{t('fire.targetToday')}</dt>
                  <dd data-testid="fire-target-today">{wholeMoney(target.today, currency, language)}</dd>
                </div>
                <div>
                  <dt>{t('fire.targetNominal', { date: fireRow ? monthYear(fireRow.date, language) : '—' })}</dt>
                  <dd data-testid="fire-target-nominal">{wholeMoney(target.nominal, currency, language)}</dd>
                </div>
                <div>
                  <dt>{t('fire.capitalCounted')}</dt>
                  <dd data-testid="fire-capital">{wholeMoney(snapshot.input.currentValue ?? 0, currency, language)}</dd>
                </div>
              </dl>
            </div>
            <Card title={t('fire.planProgress')} className="fire-progress">
              <div className="fire-progress-row">
                <span>
                  {t('fire.coverage')} <InfoTip text={`${t('fire.coverageHelp')} ${needAtFire !== null ? t('fire.requiredAtFire', { amount: money(needAtFire, currency, language) }) : ''}`} />
                </span>
                <strong data-testid="fire-coverage">{percent(Math.min(100, funding.spendingCoveragePercent), language)}</strong>
                <Meter value={funding.spendingCoveragePercent} />
                <span className="fire-progress-meta">
                  {money(funding.spendableIncome, currency, language)} {t('fire.of')} {money(funding.spendingNeed, currency, language)}
                </span>
                <span className="fire-progress-meta">
                  {t('fire.shortfall')}: {money(Math.max(0, funding.spendingNeed - funding.spendableIncome), currency, language)}
                </span>
              </div>
              <div className="fire-progress-row">
                <span>
                  {t('fire.capitalRatio')} <InfoTip text={t('fire.capitalRatioHelp')} />
                </span>
                <strong data-testid="fire-capital-ratio">{percent(Math.min(100, funding.capitalFundingPercent), language)}</strong>
                <Meter value={funding.capitalFundingPercent} />
                <span className="fire-progress-meta">
                  {wholeMoney(snapshot.input.currentValue ?? 0, currency, language)} {t('fire.of')} {wholeMoney(funding.simpleCapitalTarget, currency, language)}
                </span>
              </div>
            </Card>
          </section>

          <Card title={t('fire.assumptions')} className="fire-assumptions" actions={props.canEdit ? <Link to="/fire/configuration">{t('fire.editPlan')}</Link> : undefined}>
            <dl className="fire-assumption-list">
              <Assumption label={t('fire.expectedReturn')} value={percent(toNumber(draft.expectedAnnualReturn), language, 2)} />
              <Assumption label={t('fire.inflation')} value={percent(toNumber(draft.annualInflation), language, 2)} />
              <Assumption label={t('fire.withdrawalRate')} value={percent(toNumber(draft.safeWithdrawalRate), language, 2)} />
              <Assumption label={t('fire.monthlySpending')} value={money(toNumber(draft.desiredMonthlySpending), currency, language)} />
              <Assumption label={t('fire.endMonth')} value={monthYear(endMonth, language)} />
              <Assumption label={t('fire.household')} value={String(draft.householdSize)} />
              <Assumption label={t('fire.contributions')} value={phases > 0 ? t(pluralKey('fire.contributionPeriods', language, phases), { value1: phases }) : t('fire.notDefined')} />
            </dl>
          </Card>

          <FireProjectionChart snapshot={snapshot} variants={props.variants} fireIndex={fireIndex} mode={mode} currency={currency} />

          <details className="fire-collapsible" data-testid="fire-benchmarks">
            <summary>{t('fire.benchmarks')}</summary>
            <Benchmarks draft={draft} currency={currency} />
          </details>

          <details className="fire-collapsible">
            <summary>{t('fire.howCalculated')}</summary>
            <div className="fire-explanation">
              <p>{t('fire.coverageFormula', { income: money(funding.spendableIncome, currency, language), need: money(funding.spendingNeed, currency, language), value: percent(funding.spendingCoveragePercent, language) })}</p>
              <p>{t('fire.capitalFormula', {
                capital: wholeMoney(snapshot.input.currentValue ?? 0, currency, language),
                spending: money(snapshot.input.monthlySpendingToday ?? 0, currency, language),
                rate: percent(snapshot.input.withdrawalRatePercent ?? 0, language, 2),
                target: wholeMoney(funding.simpleCapitalTarget, currency, language),
                value: percent(funding.capitalFundingPercent, language),
              })}</p>
              <FireDateExplanation snapshot={snapshot} fireIndex={fireIndex} currency={currency} />
            </div>
          </details>
        </>
      ) : loads.failures.length > 0 ? null : (
        <div className="fire-skeleton" aria-busy="true">
          <div className="fire-skeleton-block" />
          <span>{t('fire.loadingPlan')}</span>
        </div>
      )}
    </div>
  );

}

function Benchmarks({ draft: plan, currency: code }: { draft: WorkingFirePlan; currency: string }) {
  const { t, language } = useI18n();
  const net = plan.withdrawalStrategySettings.monthlyTargetMode !== 'GROSS';
  const list = householdIncomeBenchmarks(net ? 'NET' : 'GROSS', plan.householdSize);
  const spending = toNumber(plan.desiredMonthlySpending);
  const entries: Array<{ id: string; label: string; perPerson: number | null; people: number; household: number; source: string | null }> = list.map((b) => ({
    id: b.id, label: t(`fire.benchmark.${b.id}` as TranslationKey), perPerson: b.perPerson, people: b.people, household: b.household, source: t(b.source as TranslationKey),
  }));
  // The plan's spending joins the benchmarks only when it is in their currency.
  if (code === BENCHMARK_CURRENCY) entries.push({ id: 'plan', label: t('fire.benchmarkPlan'), perPerson: null, people: plan.householdSize, household: spending, source: null });
  entries.sort((a, b) => a.household - b.household);
  return (
    <div className="fire-benchmarks">
      <table>
        <tbody>
          {entries.map((entry) => (
            <tr key={entry.id} className={entry.id === 'plan' ? 'fire-benchmark-plan' : undefined}>
              <th scope="row">{entry.label}</th>
              <td>{money(entry.household, BENCHMARK_CURRENCY, language)}</td>
              <td className="fire-benchmark-meta">
                {entry.perPerson !== null ? `${money(entry.perPerson, BENCHMARK_CURRENCY, language)} × ${entry.people}` : ''}
                {entry.source ? ` · ${entry.source}` : ''}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="fire-note">{t('fire.benchmarkNote')}</p>
      {net ? <p className="fire-note">{t('fire.benchmarkNetNote')}</p> : null}
    </div>
  );
}

function Assumption({ label, value }: { label: string; value: string }) {
  return (
    <div>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function Meter({ value }: { value: number }) {
  const width = Math.max(0, Math.min(100, value));
  return (
    <span className="fire-meter" aria-hidden="true">
      <span style={{ width: `${width}%` }} />
    </span>
  );
}
