// The notices under a value chart: days valued at acquisition cost (estimated),
// the market data the current valuation lacks and the gaps of the valuation
// history inside the chart's window.

import { useMemo } from 'react';
import { Link, useLocation } from 'react-router';
import { fireNoticeIssues } from '../../fire/qualityNotice';
import { groupReadinessIssues } from '../../fire/readinessIssues';
import { PROBLEM_TEXTS, reasonWords } from '../../fire/qualityNotice';
import { normaliseValuationReason, type ValuationReason } from '../../fire/readinessIssues';
import type { TranslationKey } from '../../i18n/dictionary';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { formatDate } from '../../money/formatters';
import { Callout } from '../../ui/basics';
import { DATE_LOCALES } from '../../ui/dom';
import type { ChartPoint, DashboardSummary } from '../../dashboard/summaryLoader';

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

/** An interval of the valuation history without (or with only provisional) prices or rates. */
export interface HistoryGap {
  kind: 'PRICE' | 'FX';
  exchangeCode: string | null;
  ticker: string | null;
  name: string | null;
  currency: string | null;
  instrumentId: string | null;
  from: string;
  to: string;
  days: number;
}

export interface ShownGap extends HistoryGap {
  state: 'missing' | 'provisional';
}

/** Narrows the notices to one account: its id, and the instruments and currencies of its holding rows. */
export interface NoticeScope {
  accountId: string;
  instruments: ReadonlyArray<{ instrumentId?: string | null; exchangeCode?: string | null; ticker?: string | null }>;
  currencies: readonly string[];
}

const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);
const same = (a: string | null | undefined, b: string | null | undefined) => Boolean(a && b && a.toUpperCase() === b.toUpperCase());

function readGaps(value: unknown): HistoryGap[] {
  if (!Array.isArray(value)) return [];
  const gaps: HistoryGap[] = [];
  for (const entry of value as Array<Record<string, unknown>>) {
    if (!entry || (entry.kind !== 'PRICE' && entry.kind !== 'FX')) continue;
    const from = text(entry.from);
    const to = text(entry.to) ?? from;
    if (!from || !to) continue;
    gaps.push({
      kind: entry.kind,
      exchangeCode: text(entry.exchangeCode),
      ticker: text(entry.ticker),
      name: text(entry.name),
      currency: text(entry.currency),
      instrumentId: text(entry.instrumentId),
      from,
      to,
      days: typeof entry.days === 'number' && Number.isFinite(entry.days) ? entry.days : 0,
    });
  }
  return gaps;
}

interface NamedDetail {
  kind?: string | null;
  exchangeCode?: string | null;
  ticker?: string | null;
  instrumentId?: string | null;
  currency?: string | null;
}

/**
 * The history gaps to list: those overlapping the shown window that no group of
 * the notice already names (a price by exchange code and ticker, a rate by its
 * currency), within the scope's instruments and currencies when one is given.
 */
export function shownHistoryGaps(
  summary: Pick<DashboardSummary, 'historyMissingMarketData' | 'historyProvisionalMarketData'> | null | undefined,
  window: { from: string; to: string } | null,
  named: readonly NamedDetail[],
  scope?: NoticeScope,
): ShownGap[] {
  if (!summary || !window) return [];
  const tagged: ShownGap[] = [
    ...readGaps(summary.historyMissingMarketData).map((gap) => ({ ...gap, state: 'missing' as const })),
    ...readGaps(summary.historyProvisionalMarketData).map((gap) => ({ ...gap, state: 'provisional' as const })),
  ];
  return tagged.filter((gap) => {
    if (gap.from > window.to || gap.to < window.from) return false;
    if (gap.kind === 'FX') {
      if (named.some((detail) => !detail.ticker && !detail.instrumentId && same(detail.currency, gap.currency))) return false;
      return !scope || scope.currencies.some((currency) => same(currency, gap.currency));
    }
    if (named.some((detail) => same(detail.exchangeCode, gap.exchangeCode) && same(detail.ticker, gap.ticker))) return false;
    return (
      !scope ||
      scope.instruments.some(
        (instrument) => (gap.instrumentId && instrument.instrumentId === gap.instrumentId) || (same(instrument.exchangeCode, gap.exchangeCode) && same(instrument.ticker, gap.ticker)),
      )
    );
  });
}

/** "EXCHANGE:TICKER · name" of an estimated instrument, from the summary's entry or from an id EXCHANGE:TICKER:CURRENCY. */
export function estimatedInstrumentLabel(instrumentId: string, entries: unknown): string {
  const entry = Array.isArray(entries)
    ? (entries as Array<Record<string, unknown>>).find((item) => item && item.instrumentId === instrumentId)
    : undefined;
  const parts = instrumentId.split(':');
  const fromId = parts.length === 3 && parts[0] && parts[1] ? { exchangeCode: parts[0], ticker: parts[1] } : null;
  const exchangeCode = text(entry?.exchangeCode) ?? fromId?.exchangeCode ?? null;
  const ticker = text(entry?.ticker) ?? fromId?.ticker ?? null;
  const name = text(entry?.name) ?? instrumentId;
  const listing = [exchangeCode, ticker].filter(Boolean).join(':');
  return listing && listing !== name ? `${listing} · ${name}` : name;
}

function gapLabel(gap: HistoryGap): string {
  if (gap.kind === 'FX') return gap.ticker ?? gap.currency ?? '';
  const listing = [gap.exchangeCode, gap.ticker].filter(Boolean).join(':');
  return gap.name ? `${listing} · ${gap.name}` : listing;
}

function gapInstrumentId(gap: HistoryGap): string | null {
  if (gap.kind !== 'PRICE') return null;
  if (gap.instrumentId) return gap.instrumentId;
  if (!gap.exchangeCode || !gap.ticker || !gap.currency) return null;
  return `${gap.exchangeCode}:${gap.ticker}:${gap.currency}`.toUpperCase();
}

/** The shown words of a valuation reason in the page's language (a holding's "!" note, a notice row). */
export function useReasonWords(): (reason: ValuationReason, date: string | null) => string {
  const { t, language } = useI18n();
  return (reason, date) =>
    reasonWords(reason, date, (key, variables) => t(key as TranslationKey, variables), (day) => formatDate(day, DATE_LOCALES[language]));
}

export function ValuationNotices({
  points, summary, scope, window = null, shared = false,
}: {
  points: readonly ChartPoint[];
  summary: DashboardSummary | null;
  scope?: NoticeScope;
  /** The window the chart shows; history gaps outside it are left out. */
  window?: { from: string; to: string } | null;
  shared?: boolean;
}) {
  const { t, language } = useI18n();
  const words = useReasonWords();
  const location = useLocation();
  const locale = LOCALE_TAGS[language];
  const day = (date: string) => new Date(`${date}T12:00:00Z`).toLocaleDateString(dateLocale(locale), { dateStyle: 'medium', timeZone: 'UTC' });
  const estimated = useMemo(() => estimatedDays(points), [points]);
  const accountName = (id: string | null) => (id ? (summary?.accounts ?? []).concat(summary?.inactiveAccounts ?? []).find((row) => row.accountId === id)?.account ?? id : '');
  const accountId = scope?.accountId;
  const groups = useMemo(() => {
    const missing = Array.isArray(summary?.missingMarketData) ? summary.missingMarketData : [];
    const scoped = accountId ? missing.filter((entry) => !(entry as { accountId?: string }).accountId || (entry as { accountId?: string }).accountId === accountId) : missing;
    const issues = fireNoticeIssues({ summary: { valuationQuality: 'PROVISIONAL', missingMarketData: scoped }, netWorth: null, notice: { kind: 'PARTIAL', asOfDate: null, revision: null, issues: [] } });
    return groupReadinessIssues(issues);
  }, [summary, accountId]);
  const from = window?.from ?? null;
  const to = window?.to ?? null;
  const gaps = useMemo(
    () => shownHistoryGaps(summary, from && to ? { from, to } : null, groups.flatMap((group) => group.details as NamedDetail[]), scope),
    [summary, from, to, groups, scope],
  );
  const unreliable = points.some((point) => point.valuationQuality && !RELIABLE.has(point.valuationQuality));
  const returnTo = `${location.pathname}${location.search}`;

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
                <strong>{group.instrumentId ? estimatedInstrumentLabel(group.instrumentId, summary?.estimateInstruments) : ''}</strong>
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
      {unreliable || groups.length > 0 ? (
        <Callout tone="warning" title={t('accountsOverview.qualityHeadline')} className="market-data-notice">
          {groups.map((group) => (
            <div key={group.key} className="valuation-note-group">
              <p>{t(PROBLEM_TEXTS[group.problem].text as TranslationKey)}</p>
              <ul>
                {group.details.slice(0, ROW_LIMIT).map((detail, index) => {
                  const reason = normaliseValuationReason(detail.reason ?? detail.kind, group.problem);
                  return (
                    <li key={index}>
                      <strong>{[detail.exchangeCode, detail.ticker].filter(Boolean).join(':') || detail.currency}</strong> {detail.name ?? ''} — {words(reason, null)}
                    </li>
                  );
                })}
              </ul>
              {group.details.length > ROW_LIMIT ? <p className="muted">+{group.details.length - ROW_LIMIT}</p> : null}
            </div>
          ))}
          {gaps.length > 0 ? (
            <div className="valuation-note-group" data-testid="history-gaps">
              <h4>{t('accountsOverview.historyGapsTitle')}</h4>
              <ul>
                {gaps.map((gap, index) => {
                  const id = shared ? null : gapInstrumentId(gap);
                  const label = gapLabel(gap);
                  const period = `${day(gap.from)} – ${day(gap.to)}`;
                  return (
                    <li key={`${gap.state}:${gap.kind}:${label}:${index}`}>
                      <strong>{id ? <Link to={`/papers/instrument/${encodeURIComponent(id)}?returnTo=${encodeURIComponent(returnTo)}`}>{label}</Link> : label}</strong>
                      {' — '}
                      {gap.state === 'missing'
                        ? t('accountsOverview.historyGapMissing', { period, days: gap.days })
                        : t('accountsOverview.historyGapProvisional', { period, days: gap.days })}
                      {gap.state === 'missing' ? <p className="muted">{t('accountsOverview.historyGapMissingNote')}</p> : null}
                    </li>
                  );
                })}
              </ul>
            </div>
          ) : null}
          {groups.length > 0 || gaps.length > 0 ? <p className="muted">{t('accountsOverview.qualityFooter')}</p> : null}
        </Callout>
      ) : null}
    </>
  );
}
