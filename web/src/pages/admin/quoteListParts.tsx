// The pieces the quote lists share: section heading, list filters, the chart
// area a row opens, and the instrument, details and chart cells.

import type { ComponentProps } from 'react';
import { Link, useSearchParams } from 'react-router';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale } from '../../platform/languages';
import { Button, Callout, Field } from '../../ui/basics';
import { AdminFilterBar } from './AdminFilterBar';
import { QuoteHistoryChart, sourceLabel } from './QuoteHistory';
import { quoteFiltersOf, quoteFiltersQuery, type QuoteListFilters } from '../../quotes/browser';

/** The heading of a quote section: its title, intro and count line. */
export function SectionHeading({ title, intro, count }: { title: string; intro: string; count: string }) {
  return (
    <header className="admin-section-heading">
      <h2>{title}</h2>
      <p className="muted">{intro}</p>
      <span className="muted">{count}</span>
    </header>
  );
}

/** A select of a list filter whose first choice, "all", lifts it. */
export function AllSelect({ label, value, values, text = (v) => v, onChange }: { label: string; value: string; values: string[]; text?: (value: string) => string; onChange: (value: string) => void }) {
  const { t } = useI18n();
  return (
    <Field label={label}>
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="all">{t('admin.all')}</option>
        {values.map((v) => (
          <option key={v} value={v}>
            {text(v)}
          </option>
        ))}
      </select>
    </Field>
  );
}

/** The list's load error, the chart's error and, once its history is loaded, the chart a row opened. */
export function ChartArea<T>({
  error,
  chart,
  open,
  onCollapse,
  chartProps,
}: {
  error: string | null;
  chart: { data: T | null; error: string | null };
  open: boolean;
  onCollapse: () => void;
  chartProps: (data: T) => Omit<ComponentProps<typeof QuoteHistoryChart>, 'defaultExpanded' | 'onCollapse'>;
}) {
  return (
    <>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {chart.error ? <Callout tone="danger">{chart.error}</Callout> : null}
      {open && chart.data ? <QuoteHistoryChart {...chartProps(chart.data)} defaultExpanded onCollapse={onCollapse} /> : null}
    </>
  );
}

export function useQuoteFilters(crypto: boolean) {
  const [params, setParams] = useSearchParams();
  const filters = quoteFiltersOf(params, crypto);
  const set = (next: Partial<QuoteListFilters>) => setParams(quoteFiltersQuery({ ...filters, ...next }), { replace: true });
  const clear = () => setParams(new URLSearchParams(), { replace: true });
  return { filters, set, clear };
}

export function FilterBar({
  options,
  filters,
  set,
  clear,
  crypto,
  listing,
  delistedCount,
}: {
  options: { markets: string[]; currencies: string[]; sources: string[] };
  filters: QuoteListFilters;
  set: (next: Partial<QuoteListFilters>) => void;
  clear: () => void;
  crypto: boolean;
  listing: boolean;
  delistedCount: number;
}) {
  const { t } = useI18n();
  const select = (label: string, value: string, values: string[], name: 'market' | 'currency' | 'source', text?: (v: string) => string) => (
    <AllSelect label={label} value={value} values={values} text={text} onChange={(v) => set({ [name]: v })} />
  );
  return (
    <AdminFilterBar
      title={t('admin.quoteFilters')}
      description={t('admin.quoteFiltersIntro')}
      fieldCount={listing && !crypto ? 5 : 4}
      className="quote-filter-bar"
      action={
        <Button variant="ghost" onClick={clear}>
          {t('admin.clear')}
        </Button>
      }
    >
      <Field label={t('admin.searchQuotes')}>
        <input type="search" value={filters.q} placeholder={t('admin.searchQuotesPlaceholder')} onChange={(e) => set({ q: e.target.value })} />
      </Field>
      {select(t('admin.market'), filters.market, options.markets, 'market')}
      {select(t('admin.currency'), filters.currency, options.currencies, 'currency')}
      {select(t('admin.source'), filters.source, options.sources, 'source', (v) => sourceLabel(v, t))}
      {listing && !crypto ? (
        <Field label={t('admin.listingStatus')}>
          <select value={filters.listing} onChange={(e) => set({ listing: e.target.value as QuoteListFilters['listing'] })}>
            <option value="current">{t('admin.listingCurrent')}</option>
            <option value="delisted">{t('admin.listingDelisted', { count: delistedCount })}</option>
            <option value="all">{t('admin.all')}</option>
          </select>
        </Field>
      ) : null}
    </AdminFilterBar>
  );
}

/** The link to a detail page, carrying the list's query. */
export function DetailsLink({ to, query, label }: { to: string; query: URLSearchParams; label: string }) {
  const { t } = useI18n();
  const text = query.toString();
  return (
    <Link className="ui-button ui-button-secondary" to={`${to}${text ? `?${text}` : ''}`} aria-label={label}>
      {t('admin.viewDetails')}
    </Link>
  );
}

/** The instrument cell of the lists: ticker (name as tooltip), marketplace · currency, name, ISIN and the delisting date. */
export function InstrumentCell({ row, delistedAt }: { row: { ticker: string; name: string; marketplace: string; currency: string; isin: string | null }; delistedAt?: string | null }) {
  const { t, language } = useI18n();
  return (
    <>
      <strong title={row.name}>{row.ticker}</strong>
      <span className="admin-cell-sub">
        {row.marketplace} · {row.currency}
      </span>
      {row.name && row.name !== row.ticker ? <span className="admin-cell-sub">{row.name}</span> : null}
      {row.isin ? <span className="admin-cell-sub">ISIN {row.isin}</span> : null}
      {delistedAt ? (
        <span className="admin-cell-sub quote-delisted-on">
          {t('admin.delistedOn', { date: new Date(`${delistedAt.slice(0, 10)}T00:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', dateStyle: 'medium' }) })}
        </span>
      ) : null}
    </>
  );
}

/** "View chart" of a row: "…" while its history loads. */
export function ChartButton({ label, loading, disabled, title, onClick }: { label: string; loading: boolean; disabled?: boolean; title?: string; onClick: () => void }) {
  const { t } = useI18n();
  return (
    <Button variant="secondary" disabled={disabled} title={title} aria-label={t('admin.viewChartOf', { value1: label })} onClick={onClick}>
      {loading ? t('admin.loadingChart') : t('admin.viewChart')}
    </Button>
  );
}
