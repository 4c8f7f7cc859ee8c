// The notices under a value chart: days valued at acquisition cost (estimated)
// and the market data the current valuation lacks.

import { useMemo } from 'react';
import { fireNoticeIssues } from '../../fire/qualityNotice';
import { groupReadinessIssues } from '../../fire/readinessIssues';
import { PROBLEM_TEXTS, REASON_TEXTS } from '../../fire/valuationReport';
import { normaliseValuationReason } from '../../fire/readinessIssues';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../i18n/languages';
import { Callout } from '../../ui/basics';
import type { ChartPoint, DashboardSummary } from './summaryLoader';

const ROW_LIMIT = 25;

interface EstimatedGroup {
  key: string;
  accountId: string | null;
  instrumentId: string | null;
  days: string[];
}

/** Estimated days grouped per account and instrument; days no issue names an instrument for are "unassigned". */
export function estimatedDays(points: readonly ChartPoint[]): { total: number; groups: EstimatedGroup[]; unassigned: string[] } {
  const groups = new Map<string, EstimatedGroup>();
  const unassigned: string[] = [];
  let total = 0;
  for (const point of points) {
    if (point.valuationQuality !== 'ESTIMATED') continue;
    total += 1;
    let assigned = false;
    const issues = Array.isArray(point.marketDataIssues) ? (point.marketDataIssues as Array<Record<string, unknown>>) : [];
    for (const issue of issues) {
      if (!issue || issue.quality !== 'ESTIMATED') continue;
      const details = (issue.details ?? {}) as { estimatedInstrumentIds?: unknown };
      const ids = Array.isArray(details.estimatedInstrumentIds) ? details.estimatedInstrumentIds.filter((id): id is string => typeof id === 'string') : [];
      const accountId = typeof issue.accountId === 'string' ? issue.accountId : null;
      for (const id of ids) {
        const key = `${accountId ?? ''}:${id}`;
        const group = groups.get(key) ?? { key, accountId, instrumentId: id, days: [] };
        if (!group.days.includes(point.date)) group.days.push(point.date);
        groups.set(key, group);
        assigned = true;
      }
    }
    if (!assigned) unassigned.push(point.date);
  }
  return { total, groups: [...groups.values()], unassigned };
}

const RELIABLE = new Set(['MARKET', 'COMPLETE', 'ESTIMATED']);

export function ValuationNotices({ points, summary, accountId }: { points: readonly ChartPoint[]; summary: DashboardSummary | null; accountId?: string }) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const day = (date: string) => new Date(`${date}T12:00:00Z`).toLocaleDateString(locale, { dateStyle: 'medium', timeZone: 'UTC' });
  const estimated = useMemo(() => estimatedDays(points), [points]);
  const accountName = (id: string | null) => (id ? (summary?.accounts ?? []).concat(summary?.inactiveAccounts ?? []).find((row) => row.accountId === id)?.account ?? id : '');
  const groups = useMemo(() => {
    const missing = Array.isArray(summary?.missingMarketData) ? summary.missingMarketData : [];
    const scoped = accountId ? missing.filter((entry) => !(entry as { accountId?: string }).accountId || (entry as { accountId?: string }).accountId === accountId) : missing;
    const issues = fireNoticeIssues({ summary: { valuationQuality: 'PROVISIONAL', missingMarketData: scoped }, netWorth: null, notice: { kind: 'PARTIAL', asOfDate: null, revision: null, issues: [] } });
    return groupReadinessIssues(issues);
  }, [summary, accountId]);
  const unreliable = points.some((point) => point.valuationQuality && !RELIABLE.has(point.valuationQuality));

  return (
    <>
      {estimated.total > 0 ? (
        <div className="valuation-note" data-testid="estimated-notice">
          <p>{t('accountsOverview.estimatedNotice')}</p>
          <details>
            <summary>
              {t('accountsOverview.showDetails')} · {t('accountsOverview.affectedDays', { count: estimated.total })}
            </summary>
            {estimated.groups.map((group) => (
              <div key={group.key} className="valuation-note-group">
                <strong>{group.instrumentId}</strong>
                <div>{t('accountsOverview.colAccount')}: {accountName(group.accountId)}</div>
                <div>
                  {t('accountsOverview.period')}: {day(group.days[0])} – {day(group.days[group.days.length - 1])} ({group.days.length})
                </div>
                <p className="muted">{t('accountsOverview.estimatedDays')}</p>
                <p className="muted">{group.days.map(day).join(', ')}</p>
              </div>
            ))}
            {estimated.unassigned.length > 0 ? (
              <div className="valuation-note-group">
                <p>{t('accountsOverview.unassignedDays')}</p>
                <div>
                  {t('accountsOverview.period')}: {day(estimated.unassigned[0])} – {day(estimated.unassigned[estimated.unassigned.length - 1])} ({estimated.unassigned.length})
                </div>
                <p className="muted">{estimated.unassigned.map(day).join(', ')}</p>
              </div>
            ) : null}
          </details>
        </div>
      ) : null}
      {unreliable ? (
        <Callout tone="warning" title={t('accountsOverview.qualityHeadline')}>
          {groups.map((group) => (
            <div key={group.key} className="valuation-note-group">
              <p>{PROBLEM_TEXTS[group.problem].what}</p>
              <ul>
                {group.details.slice(0, ROW_LIMIT).map((detail, index) => {
                  const reason = normaliseValuationReason(detail.reason ?? detail.kind, group.problem);
                  return (
                    <li key={index}>
                      <strong>{[detail.exchangeCode, detail.ticker].filter(Boolean).join(':') || detail.currency}</strong> {detail.name ?? ''} — {REASON_TEXTS[reason].what}
                    </li>
                  );
                })}
              </ul>
              {group.details.length > ROW_LIMIT ? <p className="muted">+{group.details.length - ROW_LIMIT}</p> : null}
            </div>
          ))}
          {groups.length > 0 ? <p className="muted">{t('accountsOverview.qualityFooter')}</p> : null}
        </Callout>
      ) : null}
    </>
  );
}
