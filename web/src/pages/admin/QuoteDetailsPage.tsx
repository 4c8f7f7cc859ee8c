// The detail pages of the quote browsers: an EOD listing's or a currency
// pair's stored history as a chart and a table, newest first. The back link
// keeps the list's query.

import { Link, useParams, useSearchParams } from 'react-router';
import { useI18n } from '../../i18n/I18nProvider';
import { Callout } from '../../ui/basics';
import {
  QuoteHistoryChart,
  SourceBadge,
  eodChartPoints,
  eodHistoryPath,
  fxChartPoints,
  fxHistoryPath,
  mqlChartPoints,
  mqlHistoryPath,
  useQuoteHistory,
  type EodHistory,
  type FxHistory,
  type MqlHistory,
} from './QuoteHistory';
import { QuotesFrame } from './QuotesFrame';
import { quoteSectionLabel } from './quoteRules';

function BackLink({ section, label }: { section: string; label: string }) {
  const [params] = useSearchParams();
  const query = params.toString();
  return (
    <Link className="quote-back-link" to={`/market-quotes/${section}${query ? `?${query}` : ''}`}>
      ← {label}
    </Link>
  );
}

export function useQuoteTexts() {
  const { language } = useI18n();
  const longDate = (date: string) => new Date(`${date}T00:00:00Z`).toLocaleDateString(language, { timeZone: 'UTC', dateStyle: 'long' });
  const price = (value: number, unit: string, currency: string) => {
    const text = value.toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    return unit === 'PERCENT_OF_NOMINAL' ? `${text}%` : `${text} ${currency}`;
  };
  const twoDecimals = (value: string | null) => (value === null ? '—' : Number(value).toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 }));
  const rate = (value: number, base: string, quote: string) => `1 ${quote} = ${value.toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 6 })} ${base}`;
  return { longDate, price, twoDecimals, rate };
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

export function EodQuoteDetailsPage({ crypto }: { crypto: boolean }) {
  const { t } = useI18n();
  const { instrumentId = '' } = useParams();
  const section = crypto ? 'crypto-eod' : 'eod';
  const { data, error } = useQuoteHistory<EodHistory>(eodHistoryPath(crypto, instrumentId));
  const { longDate, price, twoDecimals } = useQuoteTexts();
  const rows = data ? [...data.history].reverse() : [];
  return (
    <QuotesFrame current={section}>
      <BackLink section={section} label={`${t('admin.quotesBack')} ${quoteSectionLabel(section)}`} />
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {data ? (
        <>
          <header className="admin-section-heading">
            <h2>{`${data.instrument.key} · ${data.instrument.name}`}</h2>
            <span className="muted">{t('admin.recordsCount', { value1: data.history.length })}</span>
          </header>
          <QuoteHistoryChart
            title={data.instrument.ticker}
            points={eodChartPoints(data)}
            info={<EodInfo answer={data} />}
            empty={t('admin.chartNoEod')}
            decimals={4}
            formatValue={(v) => price(v, data.instrument.quoteUnit, data.instrument.currency)}
          />
          {rows.length === 0 ? (
            <p className="muted">{t('admin.noEodHistory')}</p>
          ) : (
            <div className="admin-table-wrap">
              <table className="admin-table quote-history-table">
                <thead>
                  <tr>
                    <th>{t('admin.colDate')}</th>
                    <th>{t('admin.colPrice')}</th>
                    <th>{t('admin.cleanPrice')}</th>
                    <th>{t('admin.accruedInterest')}</th>
                    <th>{t('admin.currency')}</th>
                    <th>{t('admin.source')}</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row) => (
                    <tr key={row.date} data-date={row.date}>
                      <td>{longDate(row.date)}</td>
                      <td>{price(Number(row.price), data.instrument.quoteUnit, row.currency)}</td>
                      <td>{twoDecimals(row.cleanPrice)}</td>
                      <td>{twoDecimals(row.accruedInterest)}</td>
                      <td>{row.currency}</td>
                      <td>
                        <SourceBadge source={row.source} />
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </>
      ) : null}
    </QuotesFrame>
  );
}

export function FxQuoteDetailsPage() {
  const { t } = useI18n();
  const { baseCurrency = '', quoteCurrency = '' } = useParams();
  const { data, error } = useQuoteHistory<FxHistory>(fxHistoryPath(baseCurrency, quoteCurrency));
  const { longDate, rate } = useQuoteTexts();
  const rows = data ? [...data.history].reverse() : [];
  return (
    <QuotesFrame current="fx">
      <BackLink section="fx" label={t('admin.section.fx')} />
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {data ? (
        <>
          <header className="admin-section-heading">
            <h2>{`${data.pair.quoteCurrency}/${data.pair.baseCurrency} · ${t('admin.oneQuoteIn', { quote: data.pair.quoteCurrency, base: data.pair.baseCurrency })}`}</h2>
          </header>
          <QuoteHistoryChart
            title={`${data.pair.quoteCurrency}/${data.pair.baseCurrency}`}
            points={fxChartPoints(data)}
            info={<FxInfo answer={data} />}
            empty={t('admin.chartNoFx')}
            decimals={6}
            formatValue={(v) => rate(v, data.pair.baseCurrency, data.pair.quoteCurrency)}
          />
          {rows.length === 0 ? (
            <p className="muted">{t('admin.chartNoFx')}</p>
          ) : (
            <div className="admin-table-wrap">
              <table className="admin-table quote-history-table">
                <thead>
                  <tr>
                    <th>{t('admin.rateDate')}</th>
                    <th>{t('admin.lastRate')}</th>
                    <th>{t('admin.source')}</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row) => (
                    <tr key={row.date} data-date={row.date}>
                      <td>{longDate(row.date)}</td>
                      <td>{rate(Number(row.rate), data.pair.baseCurrency, data.pair.quoteCurrency)}</td>
                      <td>
                        <SourceBadge source={row.source} />
                        {row.isCarry ? (
                          <span className="ui-badge ui-badge-warning" title={t('admin.rateImported', { value1: longDate(row.sourceDate) })}>
                            {t('admin.carry')}
                          </span>
                        ) : null}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </>
      ) : null}
    </QuotesFrame>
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

export function MqlQuoteDetailsPage({ crypto }: { crypto: boolean }) {
  const { t, language } = useI18n();
  const { instrumentId = '' } = useParams();
  const section = crypto ? 'crypto-mql' : 'mql';
  const { data, error } = useQuoteHistory<MqlHistory>(mqlHistoryPath(crypto, instrumentId));
  const { longDate, price } = useQuoteTexts();
  const rows = data ? [...data.history].reverse() : [];
  const signed = (value: string | null, suffix = '') =>
    value === null ? '—' : `${Number(value) > 0 ? '+' : ''}${Number(value).toLocaleString(language, { minimumFractionDigits: 2, maximumFractionDigits: 2 })}${suffix}`;
  const age = useAge();
  return (
    <QuotesFrame current={section}>
      <BackLink section={section} label={`${t('admin.quotesBack')} ${quoteSectionLabel(section)}`} />
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {data ? (
        <>
          <header className="admin-section-heading">
            <h2>{`${data.instrument.key} · ${data.instrument.name}`}</h2>
            <span className="muted">{t('admin.recordsCount', { value1: data.history.length })}</span>
          </header>
          <QuoteHistoryChart
            title={data.instrument.ticker}
            points={mqlChartPoints(data)}
            info={<MqlInfo answer={data} />}
            empty={t('admin.chartNoMql')}
            decimals={4}
            formatValue={(v) => price(v, data.instrument.quoteUnit, data.instrument.currency)}
            readings
          />
          {rows.length === 0 ? (
            <p className="muted">{t('admin.noMqlHistory')}</p>
          ) : (
            <div className="admin-table-wrap">
              <table className="admin-table quote-history-table">
                <thead>
                  <tr>
                    <th>{t('admin.downloaded')}</th>
                    <th>{t('admin.quoteDate')}</th>
                    <th>{t('admin.colPrice')}</th>
                    <th>{t('admin.colChange')}</th>
                    <th>{t('admin.colChangePercent')}</th>
                    <th>{t('admin.source')}</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row, index) => (
                    <tr key={`${row.fetchedAt}-${index}`} data-fetched-at={row.fetchedAt}>
                      <td>
                        {new Date(row.fetchedAt).toLocaleString(language, { dateStyle: 'medium', timeStyle: 'medium' })}
                        <span className="admin-cell-sub">{age(row.fetchedAt)}</span>
                      </td>
                      <td>{longDate(row.date)}</td>
                      <td>{row.price === null ? t('admin.noPrice') : price(Number(row.price), data.instrument.quoteUnit, data.instrument.currency)}</td>
                      <td>{signed(row.dailyChange)}</td>
                      <td>{signed(row.dailyChangePercent, '%')}</td>
                      <td>
                        <SourceBadge source={row.source} />
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </>
      ) : null}
    </QuotesFrame>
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

export function MqlDetailsRoute() {
  return <MqlQuoteDetailsPage crypto={false} />;
}
export function CryptoMqlDetailsRoute() {
  return <MqlQuoteDetailsPage crypto />;
}
export function EodDetailsRoute() {
  return <EodQuoteDetailsPage crypto={false} />;
}
export function CryptoEodDetailsRoute() {
  return <EodQuoteDetailsPage crypto />;
}
export default FxQuoteDetailsPage;
