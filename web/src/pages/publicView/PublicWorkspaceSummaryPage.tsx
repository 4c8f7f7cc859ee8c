// The one-page summary of a shared workspace whose owner shared no section.

import { useEffect, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { api } from '../../api/client';
import type { ChartPoint } from '../../dashboard/summaryLoader';
import { LanguageControl, useI18n } from '../../i18n/I18nProvider';
import type { Language } from '../../platform/languages';
import { formatMoneyDigits, formatNumber } from '../../money/formatters';
import { getValueFormatState, setValueFormat, type ValueFormatSettings } from '../../money/valueFormat';
import { BrandLogo } from '../../ui/Brand';
import { ColumnHeads, ColumnSettingsTable } from '../../ui/ColumnSettingsTable';
import { DashboardPerformanceChart } from '../accounts/DashboardPerformanceChart';
import { PublicLoading, PublicUnavailable } from './PublicScreens';
import { allocationPercent, barWidth, investmentResult, propertyCashFlow } from './publicPaths';
import { dateLocale } from '../../platform/languages';

type Amount = string | null;

export interface PublicSummary {
  generatedAt: string;
  workspace: { id: string; name: string; baseCurrency: string | null; valueFormatSettings: ValueFormatSettings | null };
  dashboard: {
    total: { accountValueBase: Amount; netDepositsBase: Amount };
    accounts: { accountId: string; account: string | null; portfolio: string | null; accountValueBase: Amount }[];
    chart: ChartPoint[];
    baseCurrency: string | null;
    assetAllocation: { assetClass: string | null; valueBase: Amount; portfolioPercent: Amount }[];
  };
  firePlan: { expectedAnnualReturn: Amount; annualInflation: Amount; safeWithdrawalRate: Amount; desiredMonthlySpending: Amount };
  properties: {
    id: string;
    type: string | null;
    name: string | null;
    currentValue: Amount;
    currentMonthlyCashFlow: Amount;
    occupancyRateNext12: Amount;
    scheduledNetYield: Amount;
  }[];
}

const LOCALES: Record<Language, string> = { en: 'en-GB', pl: 'pl-PL', de: 'de-DE', fr: 'fr-FR' };
const MISSING = '—';

function isSummary(value: unknown): value is PublicSummary {
  const summary = value as PublicSummary | null;
  return typeof summary === 'object' && summary !== null && typeof summary.workspace?.id === 'string' && typeof summary.dashboard?.total === 'object';
}

/** Keeps the workspace's value format while the page is shown, then gives back the one before. */
function useWorkspaceValueFormat(summary: PublicSummary | null): void {
  useEffect(() => {
    if (!summary) return undefined;
    const before = getValueFormatState();
    try {
      setValueFormat(summary.workspace.id, summary.workspace.valueFormatSettings ?? null);
    } catch {
      // An unreadable format keeps the defaults.
    }
    return () => setValueFormat(before.workspaceId, before.settings);
  }, [summary]);
}

function Section({ eyebrow, title, text, children }: { eyebrow?: string; title: string; text?: string; children: ReactNode }) {
  return (
    <section className="public-summary-section">
      {eyebrow ? <p className="public-summary-eyebrow">{eyebrow}</p> : null}
      <h2>{title}</h2>
      {text ? <p className="muted">{text}</p> : null}
      {children}
    </section>
  );
}

export function PublicWorkspaceSummaryPage({ slug }: { slug: string }) {
  const { t, language } = useI18n();
  const [state, setState] = useState<{ slug: string; summary: PublicSummary | null } | null>(null);

  useEffect(() => {
    let live = true;
    api<unknown>(`/public/workspaces/${encodeURIComponent(slug)}/summary`).then(
      (answer) => live && setState({ slug, summary: isSummary(answer) ? answer : null }),
      () => live && setState({ slug, summary: null }),
    );
    return () => {
      live = false;
    };
  }, [slug]);

  const summary = state?.slug === slug ? state.summary : null;
  useWorkspaceValueFormat(summary);
  if (state === null || state.slug !== slug) return <PublicLoading />;
  if (!summary) return <PublicUnavailable />;

  const locale = LOCALES[language];
  const currency = summary.workspace.baseCurrency || summary.dashboard.baseCurrency || 'PLN';
  const money = (value: Amount | number) => (value === null ? MISSING : formatMoneyDigits(value, currency, locale, 0));
  const percent = (value: Amount | number) =>
    value === null || value === '' ? MISSING : `${formatNumber(value, locale, { minimumFractionDigits: 0, maximumFractionDigits: 1 })}%`;
  const { total, accounts, chart, assetAllocation } = summary.dashboard;
  const generatedAt = new Date(summary.generatedAt);
  const updated = Number.isNaN(generatedAt.getTime())
    ? MISSING
    : new Intl.DateTimeFormat(dateLocale(locale), { dateStyle: 'medium', timeStyle: 'short' }).format(generatedAt);
  const figures: [string, string, string][] = [
    [t('publicView.portfolioValue'), money(total.accountValueBase), t('publicView.accountsCaption', { count: accounts.length })],
    [t('publicView.netDeposits'), money(total.netDepositsBase), t('publicView.netDepositsCaption')],
    [t('publicView.investmentResult'), money(investmentResult(total.accountValueBase, total.netDepositsBase)), t('publicView.investmentResultCaption')],
    [
      t('publicView.propertyCashFlow'),
      money(propertyCashFlow(summary.properties.map((property) => property.currentMonthlyCashFlow))),
      t('publicView.propertyCashFlowCaption'),
    ],
  ];
  const columns = [
    { id: 'account', label: t('publicView.colAccount') },
    { id: 'portfolio', label: t('publicView.colPortfolio') },
    { id: 'value', label: t('publicView.colValue') },
    { id: 'allocation', label: t('publicView.colAllocation') },
  ];
  const plan = summary.firePlan;
  // The built-in types by their names in the interface language; a type the owner named is shown as written.
  const propertyTypeLabel = (type: string | null) =>
    type === 'APARTMENT' || type === 'HOUSE' || type === 'OTHER' ? t(`wealth.type.${type}`) : (type ?? '');

  return (
    <div className="public-summary">
      <header className="public-view-header">
        <BrandLogo />
        <div className="public-view-header-actions">
          <LanguageControl compact />
          <Link to="/login">{t('publicView.logIn')}</Link>
          <Link className="ui-button ui-button-primary" to="/register">
            {t('publicView.buildOwn')}
          </Link>
        </div>
      </header>
      <main className="public-summary-main">
        <section className="public-summary-hero">
          <p className="public-summary-eyebrow">{t('publicView.eyebrow')}</p>
          <h1>{summary.workspace.name}</h1>
          <p>{t('publicView.lead')}</p>
          <p className="muted">
            {t('publicView.lastUpdated')}: {updated}
          </p>
        </section>

        <div className="public-summary-figures">
          {figures.map(([label, value, caption]) => (
            <div key={label} className="public-summary-figure" data-figure={label}>
              <span className="public-summary-figure-label">{label}</span>
              <strong className="public-summary-figure-value">{value}</strong>
              <span className="muted">{caption}</span>
            </div>
          ))}
        </div>

        {chart.length > 0 ? (
          <Section eyebrow={t('publicView.performanceEyebrow')} title={t('publicView.performanceTitle')} text={t('publicView.performanceText')}>
            <DashboardPerformanceChart
              points={chart}
              currency={currency}
              storageKey="tallowmere.chart-range.public-summary"
              views={['value']}
              showTitle={false}
            />
          </Section>
        ) : null}

        <Section eyebrow={t('publicView.portfolioEyebrow')} title={t('publicView.accountsTitle')} text={t('publicView.accountsText')}>
          <div className="table-card">
            <ColumnSettingsTable storageKey="public-workspace-accounts" columns={columns}>
              <ColumnHeads columns={columns} />
              <tbody>
                {accounts.map((row) => (
                  <tr key={row.accountId}>
                    <td>{row.account ?? MISSING}</td>
                    <td>{row.portfolio || MISSING}</td>
                    <td>{money(row.accountValueBase)}</td>
                    <td>{percent(allocationPercent(row.accountValueBase, total.accountValueBase))}</td>
                  </tr>
                ))}
              </tbody>
            </ColumnSettingsTable>
          </div>
        </Section>

        <Section title={t('publicView.allocationTitle')}>
          <ul className="public-summary-allocation">
            {assetAllocation.map((row, index) => (
              <li key={`${row.assetClass ?? ''}-${index}`}>
                <span>{row.assetClass ?? MISSING}</span>
                <span>{money(row.valueBase)}</span>
                <span className="public-summary-bar" aria-hidden="true">
                  <span style={{ width: `${barWidth(row.portfolioPercent)}%` }} />
                </span>
                <span>{percent(row.portfolioPercent)}</span>
              </li>
            ))}
          </ul>
        </Section>

        <Section eyebrow={t('publicView.fireEyebrow')} title={t('publicView.fireTitle')}>
          <dl className="public-summary-facts">
            <dt>{t('fire.expectedReturn')}</dt>
            <dd>{percent(plan.expectedAnnualReturn)}</dd>
            <dt>{t('fire.inflation')}</dt>
            <dd>{percent(plan.annualInflation)}</dd>
            <dt>{t('fire.withdrawalRate')}</dt>
            <dd>{percent(plan.safeWithdrawalRate)}</dd>
            <dt>{t('fire.monthlySpending')}</dt>
            <dd>{money(plan.desiredMonthlySpending)}</dd>
          </dl>
        </Section>

        {summary.properties.length > 0 ? (
          <Section eyebrow={t('publicView.propertiesEyebrow')} title={t('publicView.propertiesTitle')} text={t('publicView.propertiesText')}>
            <div className="public-summary-properties">
              {summary.properties.map((property) => (
                <article key={property.id} className="public-summary-property" data-property={property.id}>
                  <p className="public-summary-eyebrow">{propertyTypeLabel(property.type)}</p>
                  <h3>{property.name ?? MISSING}</h3>
                  <dl className="public-summary-facts">
                    <dt>{t('publicView.propertyValue')}</dt>
                    <dd>{money(property.currentValue)}</dd>
                    <dt>{t('publicView.propertyMonthly')}</dt>
                    <dd>{money(property.currentMonthlyCashFlow)}</dd>
                    <dt>{t('publicView.propertyOccupancy')}</dt>
                    <dd>{percent(property.occupancyRateNext12)}</dd>
                    <dt>{t('publicView.propertyYield')}</dt>
                    <dd>{percent(property.scheduledNetYield)}</dd>
                  </dl>
                </article>
              ))}
            </div>
          </Section>
        ) : null}
      </main>
      <footer className="public-summary-footer">
        <p>{t('publicView.footer')}</p>
        <Link to="/register">{t('publicView.buildOwn')}</Link>
      </footer>
    </div>
  );
}
