// The retail Treasury bond inventory: headline figures, one row per series
// (merged across accounts) and the interest valuation note.

import { useState } from 'react';
import { Link } from 'react-router';
import { retailBondTypeOf } from '../../bonds/retailBonds';
import { polishSeriesWord, retailBondTotals, rowProfitPercent } from '../../holdings/retailBondView';
import { num, type HoldingRow } from '../../holdings/rows';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { RowMenu, type MenuItem } from '../accounts/HoldingsTable';

export const SERIES_KEYS = { seria: 'papers.bondSeriesOne', serie: 'papers.bondSeriesFew', serii: 'papers.bondSeriesMany' } as const;

export interface RetailBondsViewProps {
  rows: readonly HoldingRow[];
  currency: string;
  detailsPath: (row: HoldingRow) => string | null;
  menuItems: (row: HoldingRow) => Array<MenuItem | null>;
}

export function RetailBondsView({ rows, currency, detailsPath, menuItems }: RetailBondsViewProps) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const [menu, setMenu] = useState<string | null>(null);
  const totals = retailBondTotals(rows);
  const money = (value: number | null) => (value === null ? '—' : value.toLocaleString(locale, { style: 'currency', currency, minimumFractionDigits: 2, maximumFractionDigits: 2 }));
  const signed = (value: number | null) => (value === null ? '—' : `${value > 0 ? '+' : ''}${money(value)}`);
  const percent = (value: number | null) => (value === null ? '' : `${value > 0 ? '+' : ''}${value.toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })}%`);
  const rate = (value: unknown) => {
    const n = num(value);
    return n === null ? '—' : `${(n * 100).toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })}%`;
  };
  const tone = (value: number | null) => (value === null || value === 0 ? '' : value > 0 ? 'is-positive' : 'is-negative');
  const date = (value: unknown) => (typeof value === 'string' && value ? new Date(`${value.slice(0, 10)}T00:00:00Z`).toLocaleDateString(dateLocale(locale), { timeZone: 'UTC' }) : '—');
  const ratePending = rows.some((row) => row.retailBondValuationComplete === false);

  if (rows.length === 0) return <p className="muted">{t('papers.bondEmpty')}</p>;
  return (
    <section className="retail-bonds">
      <div className="retail-bond-figures">
        <div>
          <span className="muted">{t('papers.bondValue')}</span>
          <strong>{money(totals.value)}</strong>
          <span className="muted">{t(SERIES_KEYS[polishSeriesWord(totals.series)], { count: totals.series })}</span>
        </div>
        <div>
          <span className="muted">{t('papers.bondAccrued')}</span>
          <strong>{money(totals.accrued)}</strong>
          <span className="muted">{t('papers.bondNotPaid')}</span>
        </div>
        <div>
          <span className="muted">{t('papers.bondInterestPaid')}</span>
          <strong>{money(totals.paid)}</strong>
        </div>
        <div>
          <span className="muted">{t('papers.bondResult')}</span>
          <strong className={tone(totals.profit)}>{signed(totals.profit)}</strong>
          {totals.profitPercent !== null ? <span className="muted">{percent(totals.profitPercent)} {t('papers.bondOfCost')}</span> : null}
        </div>
      </div>
      <div className="table-scroll">
        <table className="retail-bond-table">
          <thead>
            <tr>
              <th>{t('papers.bondColSeries')}</th>
              <th>{t('papers.bondColPurchase')}</th>
              <th>{t('papers.bondColUnits')}</th>
              <th>{t('papers.bondColRate')}</th>
              <th>{t('papers.bondColPayout')}</th>
              <th>{t('papers.bondColCost')}</th>
              <th>{t('papers.bondColValue')}</th>
              <th>{t('papers.bondAccrued')}</th>
              <th>{t('papers.bondResult')}</th>
              <th aria-label={t('accountsOverview.actions')} />
            </tr>
          </thead>
          <tbody>
            {rows.map((row, index) => {
              const key = `${row.instrumentId ?? row.ticker ?? ''}:${index}`;
              const type = retailBondTypeOf({ retailBondType: row.retailBondType as string | null, ticker: row.ticker });
              const details = detailsPath(row);
              const margin = num(row.retailBondMargin);
              const paid = num(row.retailBondPaidInterestBase);
              const profit = num(row.profitLossBase);
              const payout = typeof row.retailBondPayout === 'string' && ['MONTHLY', 'ANNUAL', 'AT_MATURITY'].includes(row.retailBondPayout)
                ? t(`papers.bondPayout${row.retailBondPayout as 'MONTHLY' | 'ANNUAL' | 'AT_MATURITY'}`)
                : '—';
              const items = menuItems(row);
              return (
                <tr key={key} data-series={row.ticker ?? ''}>
                  <td>
                    {details ? <Link to={details}>{row.ticker}</Link> : row.ticker}
                    {type ? <div className="muted">{t(`transactions.retailBondType${type}`)}</div> : null}
                  </td>
                  <td>
                    {date(row.firstPurchaseDate)}
                    <div className="muted">
                      {t('papers.bondUntil')} {date(row.firstMaturityDate)}
                      {row.retailBondMatured === true ? <> · {t('papers.bondMatured')}</> : null}
                    </div>
                  </td>
                  <td>
                    {(num(row.quantity) ?? 0).toLocaleString(locale, { maximumFractionDigits: 0 })}
                    {num(row.nominalValue) !== null ? <div className="muted">{t('papers.bondNominal')} {money(num(row.nominalValue))}</div> : null}
                  </td>
                  <td>
                    {rate(row.retailBondCurrentRate)}
                    {margin !== null && margin !== 0 ? <div className="muted">{t('papers.bondMargin')} {rate(margin)}</div> : null}
                  </td>
                  <td>{payout}</td>
                  <td>{money(num(row.costBase))}</td>
                  <td>{money(num(row.currentValueBase))}</td>
                  <td>
                    {money(num(row.retailBondAccruedInterestBase))}
                    {paid !== null && paid !== 0 ? <div className="muted">{t('papers.bondPaid')} {money(paid)}</div> : null}
                  </td>
                  <td className={tone(profit)}>
                    {signed(profit)}
                    <div className="muted">{percent(rowProfitPercent(row))}</div>
                  </td>
                  <td>
                    {items.some(Boolean) ? <RowMenu id={key} open={menu === key} onToggle={(next) => setMenu(next ? key : null)} label={t('accountsOverview.actions')} items={items} /> : null}
                  </td>
                </tr>
              );
            })}
          </tbody>
          <tfoot>
            <tr>
              <th colSpan={5}>{t('papers.bondTotal')}</th>
              <td>{money(totals.cost)}</td>
              <td>{money(totals.value)}</td>
              <td>{money(totals.accrued)}</td>
              <td className={tone(totals.profit)}>{signed(totals.profit)}</td>
              <td />
            </tr>
          </tfoot>
        </table>
      </div>
      <p className="muted retail-bond-note">
        {t('papers.bondAmountsIn')} {currency} · <strong>{t('papers.bondInterestValuation')}:</strong> {t('papers.bondInterestValuationText')}
        {ratePending ? <> · {t('retailBonds.rateNotPublished')}</> : null}
      </p>
    </section>
  );
}
