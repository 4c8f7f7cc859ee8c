// The taxes tab: the yearly PIT-38 estimate the server computes, the sales of
// standard accounts, the accounts with separate rules, then the OKI panel.

import { useMemo, useState } from 'react';
import { useApiResource } from '../../api/useApiResource';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { pluralKey } from '../../i18n/plural';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, MINUS_SIGN, formatNumber } from '../../money/formatters';
import { Callout, Card, Field, Kpi } from '../../ui/basics';
import { useWorkspaceAccounts } from '../../workspaces/hooks';
import { apiMessage } from '../accounts/shared';
import { OkiPanel } from '../accounts/OkiPanel';

interface TaxAnswer {
  year: number;
  years?: number[];
  supported: boolean;
  pit38?: { revenue: string | number; costs: string | number; income: string | number; estimatedTax: string | number; readyEvents: number; reviewEvents: number };
  standardEvents?: Array<{ date: string; account: string; ticker: string; instrument: string; revenue: string | number; costs: string | number; result: string | number; status: string }>;
  deferred?: Record<string, number>;
}

const DEFERRED_TYPES = ['IKE', 'IKZE', 'OIPE', 'PPK', 'OKI'];

export function TaxesTab() {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const hidden = useAmountsHidden();
  const accounts = useWorkspaceAccounts();
  const [year, setYear] = useState<number | null>(null);
  const path = year === null ? '/transactions/taxes' : `/transactions/taxes?year=${year}`;
  const taxes = useApiResource<TaxAnswer>(path, { headers: accounts.headers, token: accounts.token, enabled: Boolean(accounts.workspaceId && accounts.token), maxAgeMs: 30_000 });
  const data = taxes.data;
  const chosen = year ?? data?.year ?? new Date().getFullYear();
  const years = useMemo(() => {
    const list = data?.years?.length ? [...data.years] : [new Date().getFullYear()];
    return list.sort((a, b) => b - a);
  }, [data?.years]);
  const pln = (value: unknown, withSign = false) => {
    if (hidden) return HIDDEN_AMOUNT;
    const n = Number(value);
    if (!Number.isFinite(n)) return '—';
    const sign = withSign && n > 0 ? '+' : n < 0 ? MINUS_SIGN : '';
    return `${sign}${formatNumber(Math.abs(n), locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} PLN`;
  };
  const weekdayDate = (date: string) => {
    const [y, m, d] = date.slice(0, 10).split('-').map(Number);
    return y ? new Intl.DateTimeFormat(dateLocale(locale), { weekday: 'short', day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' }).format(Date.UTC(y, m - 1, d, 12)) : date;
  };

  let body;
  if (taxes.loading && !data) body = <p className="muted">{t('activity.taxLoading')}</p>;
  else if (taxes.error && !data) body = <Callout tone="danger">{apiMessage(taxes.error, t('activity.taxFailed'))}</Callout>;
  else if (data && !data.supported) body = <Callout tone="info">{t('activity.taxUnsupported')}</Callout>;
  else if (data?.pit38) {
    const p = data.pit38;
    const events = data.standardEvents ?? [];
    const income = Number(p.income);
    body = (
      <>
        <div className="taxes-kpis">
          <Kpi label={t('activity.salesProceeds')} value={pln(p.revenue)} meta={t(pluralKey('activity.sales', language, events.length), { count: events.length })} />
          <Kpi label={t('activity.acquisitionCosts')} value={pln(p.costs)} />
          <Kpi label={t('activity.incomeLoss')} value={<span className={income < 0 ? 'taxes-negative' : income > 0 ? 'taxes-positive' : undefined}>{pln(p.income, true)}</span>} />
          <Kpi label={t('activity.estimatedTax')} value={pln(p.estimatedTax)} meta={`PIT-38 · ${chosen}`} hero />
        </div>
        <Callout tone={p.reviewEvents > 0 ? 'warning' : 'success'}>
          {p.readyEvents + p.reviewEvents} {t('activity.eventsFrom')} {chosen}: {p.readyEvents} {t('activity.included')}{' '}
          {p.reviewEvents > 0 ? t('activity.reviewNeeded', { value1: p.reviewEvents }) : t('activity.allReady')}
        </Callout>
        <Card title={t('activity.standardTitle')} subtitle={t('activity.standardHint')} actions={<span className="taxes-chip">{chosen} · PLN</span>}>
          {events.length === 0 ? (
            <p className="muted">{t('activity.noSales')}</p>
          ) : (
            <div className="table-card">
              <table className="taxes-table">
                <thead>
                  <tr>
                    <th>{t('activity.colDate')}</th>
                    <th>{t('activity.colAccount')}</th>
                    <th>{t('activity.colInstrument')}</th>
                    <th>{t('activity.proceeds')}</th>
                    <th>{t('activity.costs')}</th>
                    <th>{t('activity.result')}</th>
                    <th>{t('activity.status')}</th>
                  </tr>
                </thead>
                <tbody>
                  {events.map((event, index) => (
                    <tr key={`${event.date}-${event.ticker}-${index}`}>
                      <td>{weekdayDate(event.date)}</td>
                      <td>{event.account}</td>
                      <td>
                        <strong>{event.ticker}</strong> <span className="muted">{event.instrument}</span>
                      </td>
                      <td>{pln(event.revenue)}</td>
                      <td>{pln(event.costs)}</td>
                      <td>{pln(event.result, true)}</td>
                      <td>{event.status === 'READY' ? t('activity.done') : t('activity.needsReview')}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </Card>
        {data.deferred && Object.keys(data.deferred).length > 0 ? (
          <Card title={t('activity.separateTitle')} subtitle={t('activity.separateHint')}>
            <ul className="taxes-deferred">
              {Object.entries(data.deferred).map(([type, count]) => (
                <li key={type}>
                  <strong>
                    {type} · {t(pluralKey('activity.sales', language, count), { count })}
                  </strong>
                  {DEFERRED_TYPES.includes(type) ? <p className="muted">{t(`activity.deferred${type}` as TranslationKey)}</p> : null}
                </li>
              ))}
            </ul>
          </Card>
        ) : null}
      </>
    );
  }

  return (
    <div className="taxes-tab">
      {data?.supported ? (
        <Field className="taxes-year" label={t('activity.taxYear')}>
          <select name="taxYear" value={chosen} onChange={(e) => setYear(Number(e.target.value))}>
            {years.map((y) => (
              <option key={y} value={y}>
                {y}
              </option>
            ))}
          </select>
        </Field>
      ) : null}
      {body}
      <OkiPanel workspaceId={accounts.workspaceId} token={accounts.token} />
    </div>
  );
}
