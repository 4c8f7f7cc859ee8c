// The monthly return table: a row per year, newest first, with twelve month
// cells and a full-year cell coloured by return bands, and its legend.

import { useMemo } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { MONTH_BAND, YEAR_BAND, monthlyReturns, returnBandClass, type MonthlyReturnRow, type ReturnCell } from '../../history/monthlyReturns';
import { useHistoryFormat } from './format';
import { dateLocale } from '../../platform/languages';

const LEGEND_CLASSES = ['is-n4', 'is-n3', 'is-n2', 'is-n1', 'is-p1', 'is-p2', 'is-p3', 'is-p4'] as const;
const LEGEND_RANGES = ['< −9%', '−9…−6%', '−6…−3%', '−3…0%', '0…3%', '3…6%', '6…9%', '> 9%'];

export function MonthlyReturnsTable({ rows }: { rows: readonly MonthlyReturnRow[] }) {
  const { t } = useI18n();
  const format = useHistoryFormat();
  const years = useMemo(() => monthlyReturns(rows), [rows]);
  const monthName = (m: number) => new Intl.DateTimeFormat(dateLocale(format.locale), { month: 'short', timeZone: 'UTC' }).format(Date.UTC(2024, m, 15));
  const cell = (value: ReturnCell | null, width: number, key: string) => (
    <td
      key={key}
      className={`history-return-cell ${returnBandClass(value?.returnPercent, width)}`}
      title={value ? `${format.date(value.from)} – ${format.date(value.to)}` : t('history.returnsNoValuations')}
    >
      {value ? format.percent(value.returnPercent, 1, true) : ''}
      {value?.partial ? <sup>¹</sup> : null}
    </td>
  );
  if (years.length === 0) return <p className="muted">{t('history.noValuations')}</p>;
  return (
    <div className="history-returns" data-testid="monthly-returns">
      <div className="history-table-scroll">
        <table className="history-returns-table">
          <thead>
            <tr>
              <th scope="col">{t('history.returnsYear')}</th>
              {Array.from({ length: 12 }, (_, m) => (
                <th key={m} scope="col">
                  {monthName(m)}
                </th>
              ))}
              <th scope="col">{t('history.returnsFullYear')}</th>
            </tr>
          </thead>
          <tbody>
            {years.map((year) => (
              <tr key={year.year} data-year={year.year}>
                <th scope="row">{year.year}</th>
                {year.months.map((month, m) => cell(month, MONTH_BAND, String(m)))}
                {cell(year.total, YEAR_BAND, 'total')}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <ul className="history-returns-legend">
        {LEGEND_CLASSES.map((name, i) => (
          <li key={name}>
            <span className={`history-return-swatch ${name}`} aria-hidden="true" /> {LEGEND_RANGES[i]}
          </li>
        ))}
        <li>{t('history.returnsYearBands')}</li>
        <li>
          <sup>¹</sup> {t('history.returnsPartial')}
        </li>
        <li>
          <span className="history-return-swatch is-missing" aria-hidden="true" /> {t('history.returnsNoValuations')}
        </li>
      </ul>
      <details className="history-returns-method">
        <summary>{t('history.returnsHowTitle')}</summary>
        <p>{t('history.returnsHowText')}</p>
      </details>
    </div>
  );
}
