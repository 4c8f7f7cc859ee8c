// The detail pages of the quote browsers: an EOD listing's or a currency
// pair's stored history as a chart and a table, newest first. The back link
// keeps the list's query.

import type { ReactNode } from 'react';
import { Link, useParams, useSearchParams } from 'react-router';
import { useI18n } from '../../i18n/I18nProvider';
import { Callout } from '../../ui/basics';
import {
  CarryBadge,
  QuoteHistoryChart,
  SourceBadge,
  eodChartPoints,
  eodHistoryPath,
  fxChartPoints,
  fxHistoryPath,
  instrumentChart,
  mqlChartPoints,
  mqlHistoryPath,
  useQuoteHistory,
  type EodHistory,
  type FxHistory,
  type MqlHistory,
} from './QuoteHistory';
import { QuotesFrame } from './QuotesFrame';
import { AdminTable, type AdminColumn } from './AdminTable';
import { quoteSectionLabel, type QuoteSection } from '../../quotes/browser';
import { dateLocale } from '../../platform/languages';
import { MISSING_VALUE, formatNumber, formatSignedPercent } from '../../money/formatters';

function BackLink({ section, label }: { section: string; label: string }) {
  const [params] = useSearchParams();
  const query = params.toString();
  return (
    <Link className="quote-back-link" to={`/market-quotes/${section}${query ? `?${query}` : ''}`}>
      ← {label}
    </Link>
  );
}

/** A detail page's frame: the back link to its list, a load failure, and the heading with its record count. */
function DetailFrame({
  section,
  backLabel,
  error,
  heading,
  count,
  children,
}: {
  section: QuoteSection;
  backLabel: string;
  error: string | null;
  heading: string | null;
  count?: number;
  children: ReactNode;
}) {
  const { t } = useI18n();
  return (
    <QuotesFrame current={section}>
      <BackLink section={section} label={backLabel} />
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {heading !== null ? (
        <header className="admin-section-heading">
          <h2>{heading}</h2>
          {count !== undefined ? <span className="muted">{t('admin.recordsCount', { value1: count })}</span> : null}
        </header>
      ) : null}
      {children}
    </QuotesFrame>
  );
}

/** The frame of an instrument's history: back to its section's list, headed by the listing's key and name. */
function InstrumentDetailFrame({
  section,
  error,
  data,
  children,
}: {
  section: QuoteSection;
  error: string | null;
  data: { instrument: { key: string; name: string }; history: readonly unknown[] } | null;
  children: ReactNode;
}) {
  const { t } = useI18n();
  return (
    <DetailFrame
      section={section}
      backLabel={`${t('admin.quotesBack')} ${quoteSectionLabel(section)}`}
      error={error}
      heading={data ? `${data.instrument.key} · ${data.instrument.name}` : null}
      count={data?.history.length}
    >
      {children}
    </DetailFrame>
  );
}

/** A loaded history: its chart, then its records newest first, or the note that there are none. */
function HistoryBody<R>({
  chart,
  rows,
  empty,
  rowKey,
  rowAttributes,
  columns,
}: {
  chart: ReactNode;
  rows: readonly R[];
  empty: string;
  rowKey: (row: R, index: number) => string;
  rowAttributes: (row: R) => Record<`data-${string}`, string | undefined>;
  columns: readonly AdminColumn<R>[];
}) {
  return (
    <>
      {chart}
      <AdminTable className="quote-history-table" rows={rows} rowKey={rowKey} rowAttributes={rowAttributes} columns={columns} empty={empty} />
    </>
  );
}

/** A change with two decimals and an explicit sign ("+" above zero, the true minus below); "—" when missing. */
export function signedChange(value: string | null, locale: string, suffix: '' | '%' = ''): string {
  if (value === null) return MISSING_VALUE;
  if (suffix === '%') return formatSignedPercent(value, locale);
  return formatNumber(value, locale, { minimumFractionDigits: 2, maximumFractionDigits: 2, signDisplay: 'exceptZero' });
}

export function useQuoteTexts() {
  const { language } = useI18n();
  const longDate = (date: string) => new Date(`${date}T00:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', dateStyle: 'long' });
  const price = (value: number, unit: string, currency: string) => {
    const text = value.toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    return unit === 'PERCENT_OF_NOMINAL' ? `${text}%` : `${text} ${currency}`;
  };
  const twoDecimals = (value: string | null) => (value === null ? '—' : Number(value).toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 }));
  const rate = (value: number, base: string, quote: string) => `1 ${quote} = ${value.toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 6 })} ${base}`;
  const signed = (value: string | null, suffix: '' | '%' = '') => signedChange(value, language, suffix);
  return { longDate, price, twoDecimals, rate, signed };
}

export function EodInfo({ answer }: { answer: EodHistory }) {
  const { t } = useI18n();
  const { price } = useQuoteTexts();
  const { instrument } = answer;
  const latest = answer.history.at(-1);
  return (
    <span className="muted">
      {[instrument.marketplace, instrument.name, instrument.currency].join(' · ')}
      {latest ? (
        <>
          {' · '}
          {t('admin.latestValue')}: <strong>{price(Number(latest.price), instrument.quoteUnit, instrument.currency)}</strong>
        </>
      ) : null}
    </span>
  );
}

export function FxInfo({ answer }: { answer: FxHistory }) {
  const { t } = useI18n();
  const { rate } = useQuoteTexts();
  const { baseCurrency: base, quoteCurrency: quote } = answer.pair;
  const latest = answer.history.at(-1);
  return (
    <span className="muted">
      {`${t('admin.valueOfOne')} ${quote} ${t('admin.expressedIn')} ${base}`}
      {latest ? (
        <>
          {' · '}
          {t('admin.lastRate')}: <strong>{rate(Number(latest.rate), base, quote)}</strong>
        </>
      ) : null}
    </span>
  );
}

function EodQuoteDetails({ crypto }: { crypto: boolean }) {
  const { t } = useI18n();
  const { instrumentId = '' } = useParams();
  const section = crypto ? 'crypto-eod' : 'eod';
  const { data, error } = useQuoteHistory<EodHistory>(eodHistoryPath(crypto, instrumentId));
  const { longDate, price, twoDecimals } = useQuoteTexts();
  const rows = data ? [...data.history].reverse() : [];
  return (
    <InstrumentDetailFrame section={section} error={error} data={data}>
      {data ? (
        <HistoryBody
          chart={
            <QuoteHistoryChart
              {...instrumentChart(data, price)}
              points={eodChartPoints(data)}
              info={<EodInfo answer={data} />}
              empty={t('admin.chartNoEod')}
            />
          }
          rows={rows}
          empty={t('admin.noEodHistory')}
          rowKey={(row) => row.date}
          rowAttributes={(row) => ({ 'data-date': row.date })}
          columns={[
            { key: 'date', header: t('admin.colDate'), cell: (row) => longDate(row.date) },
            { key: 'price', header: t('admin.colPrice'), cell: (row) => price(Number(row.price), data.instrument.quoteUnit, row.currency) },
            { key: 'clean', header: t('admin.cleanPrice'), cell: (row) => twoDecimals(row.cleanPrice) },
            { key: 'accrued', header: t('admin.accruedInterest'), cell: (row) => twoDecimals(row.accruedInterest) },
            { key: 'currency', header: t('admin.currency'), cell: (row) => row.currency },
            { key: 'source', header: t('admin.source'), cell: (row) => <SourceBadge source={row.source} /> },
          ]}
        />
      ) : null}
    </InstrumentDetailFrame>
  );
}

export function AdminFxQuoteDetailsPage() {
  const { t } = useI18n();
  const { baseCurrency = '', quoteCurrency = '' } = useParams();
  const { data, error } = useQuoteHistory<FxHistory>(fxHistoryPath(baseCurrency, quoteCurrency));
  const { longDate, rate } = useQuoteTexts();
  const rows = data ? [...data.history].reverse() : [];
  return (
    <DetailFrame
      section="fx"
      backLabel={t('admin.section.fx')}
      error={error}
      heading={data ? `${data.pair.quoteCurrency}/${data.pair.baseCurrency} · ${t('admin.oneQuoteIn', { quote: data.pair.quoteCurrency, base: data.pair.baseCurrency })}` : null}
    >
      {data ? (
        <HistoryBody
          chart={
            <QuoteHistoryChart
              title={`${data.pair.quoteCurrency}/${data.pair.baseCurrency}`}
              points={fxChartPoints(data)}
              info={<FxInfo answer={data} />}
              empty={t('admin.chartNoFx')}
              decimals={6}
              formatValue={(v) => rate(v, data.pair.baseCurrency, data.pair.quoteCurrency)}
            />
          }
          rows={rows}
          empty={t('admin.chartNoFx')}
          rowKey={(row) => row.date}
          rowAttributes={(row) => ({ 'data-date': row.date })}
          columns={[
            { key: 'date', header: t('admin.rateDate'), cell: (row) => longDate(row.date) },
            { key: 'rate', header: t('admin.lastRate'), cell: (row) => rate(Number(row.rate), data.pair.baseCurrency, data.pair.quoteCurrency) },
            {
              key: 'source',
              header: t('admin.source'),
              cell: (row) => (
                <>
                  <SourceBadge source={row.source} />
                  {row.isCarry ? <CarryBadge title={t('admin.rateImported', { value1: longDate(row.sourceDate) })} /> : null}
                </>
              ),
            },
          ]}
        />
      ) : null}
    </DetailFrame>
  );
}

export function MqlInfo({ answer }: { answer: MqlHistory }) {
  const { t } = useI18n();
  const { price } = useQuoteTexts();
  const { instrument } = answer;
  const latest = answer.history.filter((p) => p.price !== null).at(-1);
  return (
    <span className="muted">
      {`${t('admin.mqlChartInfo')} ${instrument.marketplace} · ${instrument.currency}`}
      {latest ? (
        <>
          {' · '}
          {t('admin.lastReading')}: <strong>{price(Number(latest.price), instrument.quoteUnit, instrument.currency)}</strong>
        </>
      ) : null}
    </span>
  );
}

function MqlQuoteDetails({ crypto }: { crypto: boolean }) {
  const { t, language } = useI18n();
  const { instrumentId = '' } = useParams();
  const section = crypto ? 'crypto-mql' : 'mql';
  const { data, error } = useQuoteHistory<MqlHistory>(mqlHistoryPath(crypto, instrumentId));
  const { longDate, price, signed } = useQuoteTexts();
  const rows = data ? [...data.history].reverse() : [];
  const age = useAge();
  return (
    <InstrumentDetailFrame section={section} error={error} data={data}>
      {data ? (
        <HistoryBody
          chart={
            <QuoteHistoryChart
              {...instrumentChart(data, price)}
              points={mqlChartPoints(data)}
              info={<MqlInfo answer={data} />}
              empty={t('admin.chartNoMql')}
              readings
            />
          }
          rows={rows}
          empty={t('admin.noMqlHistory')}
          rowKey={(row, index) => `${row.fetchedAt}-${index}`}
          rowAttributes={(row) => ({ 'data-fetched-at': row.fetchedAt })}
          columns={[
            {
              key: 'downloaded',
              header: t('admin.downloaded'),
              cell: (row) => (
                <>
                  {new Date(row.fetchedAt).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'medium' })}
                  <span className="admin-cell-sub">{age(row.fetchedAt)}</span>
                </>
              ),
            },
            { key: 'date', header: t('admin.quoteDate'), cell: (row) => longDate(row.date) },
            {
              key: 'price',
              header: t('admin.colPrice'),
              cell: (row) => (row.price === null ? t('admin.noPrice') : price(Number(row.price), data.instrument.quoteUnit, data.instrument.currency)),
            },
            { key: 'change', header: t('admin.colChange'), cell: (row) => signed(row.dailyChange) },
            { key: 'changePercent', header: t('admin.colChangePercent'), cell: (row) => signed(row.dailyChangePercent, '%') },
            { key: 'source', header: t('admin.source'), cell: (row) => <SourceBadge source={row.source} /> },
          ]}
        />
      ) : null}
    </InstrumentDetailFrame>
  );
}

/** The relative age of a moment: just now, minutes, hours or days ago. */
export function useAge() {
  const { t } = useI18n();
  return (iso: string) => {
    const minutes = Math.floor((Date.now() - Date.parse(iso)) / 60_000);
    if (minutes < 1) return t('admin.justNow');
    if (minutes < 60) return t('admin.minAgo', { value1: minutes });
    if (minutes < 24 * 60) return t('admin.hrAgo', { value1: Math.floor(minutes / 60) });
    return t('admin.daysAgo', { value1: Math.floor(minutes / 1440) });
  };
}

export function AdminMqlQuoteDetailsPage() {
  return <MqlQuoteDetails crypto={false} />;
}
export function AdminCryptoMqlQuoteDetailsPage() {
  return <MqlQuoteDetails crypto />;
}
export function AdminEodQuoteDetailsPage() {
  return <EodQuoteDetails crypto={false} />;
}
export function AdminCryptoEodQuoteDetailsPage() {
  return <EodQuoteDetails crypto />;
}
export default AdminFxQuoteDetailsPage;
