// The account results table: headline cards, search and grouping, one row per
// account with its value, result, today, deposits, cash and share, and the
// inactive accounts beneath.

import { Fragment, useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router';
import type { SummaryAccountRow } from '../../dashboard/summaryLoader';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../platform/languages';
import { pluralKey } from '../../i18n/plural';
import { Field, Kpi, SegmentedControl } from '../../ui/basics';
import { AccountsTable } from './AccountsTable';
import { DASH, makeFormat, tone } from './format';
import { figuresOf, finite, groupAccounts, searchRows, type AccountMeta, type Grouping } from './overview';

const NARROW_QUERY = '(max-width: 900px)';

export interface AccountResultsTableProps {
  rows: readonly SummaryAccountRow[];
  inactiveRows: readonly SummaryAccountRow[];
  currency: string;
  total?: Partial<SummaryAccountRow> | null;
  meta?: ReadonlyMap<string, AccountMeta> | null;
  groupings?: readonly Grouping[];
  /** Inside a shared view, its base path: accounts open its by-account assets view and groups are not links. */
  viewBasePath?: string | null;
}

export function AccountResultsTable({ rows, inactiveRows, currency, total, meta, groupings, viewBasePath = null }: AccountResultsTableProps) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const f = makeFormat(locale, currency);
  const offered: readonly Grouping[] = groupings ?? (meta ? ['portfolio', 'person', 'all'] : ['portfolio', 'all']);
  const [grouping, setGrouping] = useState<Grouping>(offered[0]);
  const [search, setSearch] = useState('');
  const [open, setOpen] = useState<string | null>(null);

  // A narrow window drops the search (the field is out of reach there).
  useEffect(() => {
    if (typeof window === 'undefined' || !window.matchMedia) return undefined;
    const query = window.matchMedia(NARROW_QUERY);
    const clear = () => query.matches && setSearch('');
    clear();
    query.addEventListener?.('change', clear);
    return () => query.removeEventListener?.('change', clear);
  }, []);

  const figures = useMemo(() => figuresOf(rows, total), [rows, total]);
  const filtered = useMemo(() => searchRows(rows, search, locale), [rows, search, locale]);
  const groups = useMemo(() => groupAccounts(filtered, grouping, meta ?? null, t('accountsOverview.noOwner')), [filtered, grouping, meta, t]);
  const portfolios = new Set(rows.map((r) => r.portfolio ?? '')).size;
  const cashShare = figures.value !== 0 ? (figures.cash / figures.value) * 100 : null;
  const topCash = [...rows].sort((a, b) => (finite(b.cashBase) ?? 0) - (finite(a.cashBase) ?? 0))[0];
  const count = (n: number) => t(pluralKey('accountsOverview.accounts', language, n), { count: n });
  const share = (value: number) => (figures.value !== 0 ? (value / figures.value) * 100 : null);
  const groupLink = (id: string | null) => (id === null || viewBasePath !== null ? null : `/accounts/${grouping === 'portfolio' ? 'portfolio' : 'person'}/${encodeURIComponent(id)}`);
  const accountLink = (id: string) =>
    viewBasePath !== null ? `${viewBasePath}/papers/by-account?accountId=${encodeURIComponent(id)}` : `/accounts/${encodeURIComponent(id)}`;

  const todayCell = (today: ReturnType<typeof figuresOf>['today']) =>
    today ? (
      <span className={tone(today.change)}>
        {f.signed(today.change)} <small>{f.percent(today.percent)}</small>
      </span>
    ) : (
      DASH
    );

  return (
    <div className="accounts-results">
      <div className="accounts-kpis">
        <Kpi hero label={t('accountsOverview.accountValue')} value={f.money(figures.value)} />
        <Kpi
          label={t('accountsOverview.result')}
          value={<span className={tone(figures.result)}>{f.signed(figures.result)}</span>}
          meta={`${f.percent(figures.resultPercent)} ${t('accountsOverview.onDeposits')}`}
        />
        <Kpi label={t('accountsOverview.netDeposits')} value={f.money(figures.deposits)} />
        <Kpi
          label={t('accountsOverview.cashInAccounts')}
          value={f.money(figures.cash)}
          meta={
            <>
              <span className={cashShare !== null && cashShare >= 20 ? 'accounts-highlight' : ''}>
                {f.share(cashShare)} {t('accountsOverview.ofValue')}
              </span>
              {topCash && (finite(topCash.cashBase) ?? 0) > 0 ? ` · ${t('accountsOverview.mostly')} ${topCash.account}` : null}
            </>
          }
        />
      </div>
      <section className="accounts-card">
        <header className="accounts-toolbar">
          <h2>{t('accountsOverview.activeAccounts')}</h2>
          <Field hideLabel className="accounts-search" label={t('accountsOverview.search')}>
            <input type="search" placeholder={t('accountsOverview.search')} value={search} onChange={(event) => setSearch(event.target.value)} />
          </Field>
          <span className="accounts-chip">{t('accountsOverview.sortedByValue')}</span>
          {offered.length > 1 ? (
            <SegmentedControl
              ariaLabel={t('accountsOverview.grouping')}
              value={grouping}
              onChange={setGrouping}
              options={offered.map((value) => ({
                value,
                label: t(value === 'portfolio' ? 'accountsOverview.byPortfolio' : value === 'person' ? 'accountsOverview.byPerson' : 'accountsOverview.all'),
              }))}
            />
          ) : null}
        </header>
        <AccountsTable
          columns={[
            { label: t('accountsOverview.colAccount') },
            { label: t('accountsOverview.colValue'), num: true },
            { label: t('accountsOverview.colResult'), num: true, title: t('accountsOverview.colResultTitle') },
            { label: t('accountsOverview.colToday'), num: true },
            { label: t('accountsOverview.colDeposits'), num: true },
            { label: t('accountsOverview.colCash'), num: true },
            { label: t('accountsOverview.colShare'), num: true },
            { label: t('accountsOverview.details'), hidden: true },
          ]}
        >
          <tbody>
            {filtered.length === 0 ? (
              <tr>
                <td colSpan={8} className="muted">{t('accountsOverview.noMatch')}</td>
              </tr>
            ) : null}
            {groups.map((group) => {
              const link = groupLink(group.linkId);
              return (
                <Fragment key={group.key}>
                  {grouping !== 'all' ? (
                    <tr className="accounts-group-row" data-group={group.key}>
                      <th scope="rowgroup">
                        {link ? <Link to={link}>{group.name}</Link> : group.name} <span className="muted">{count(group.rows.length)}</span>
                      </th>
                      <td className="num">{f.money(group.figures.value)}</td>
                      <td className="num">
                        <span className={tone(group.figures.result)}>{f.signed(group.figures.result)}</span> <small>{f.percent(group.figures.resultPercent)}</small>
                      </td>
                      <td className="num">{todayCell(group.figures.today)}</td>
                      <td className="num">{f.money(group.figures.deposits)}</td>
                      <td className="num">{f.money(group.figures.cash)}</td>
                      <td className="num">{f.share(share(group.figures.value))}</td>
                      <td />
                    </tr>
                  ) : null}
                  {group.rows.map((row) => {
                    const value = finite(row.accountValueBase) ?? 0;
                    const deposits = finite(row.netDepositsBase) ?? 0;
                    const cash = finite(row.cashBase) ?? 0;
                    const own = figuresOf([row]);
                    const cashOfAccount = value !== 0 ? cash / value : null;
                    const expanded = open === row.accountId;
                    return (
                      <Fragment key={row.accountId}>
                        <tr data-account={row.accountId}>
                          <th scope="row">
                            <Link to={accountLink(row.accountId)}>{row.account}</Link>
                            {grouping !== 'portfolio' && portfolios > 1 ? <small className="muted accounts-sub">{row.portfolio}</small> : null}
                          </th>
                          <td className="num">{f.money(value)}</td>
                          <td className="num" data-testid="account-result">
                            <span className={tone(value - deposits)}>{f.signed(value - deposits)}</span> <small>{f.percent(own.resultPercent)}</small>
                          </td>
                          <td className="num">{todayCell(own.today)}</td>
                          <td className="num">{f.money(deposits)}</td>
                          <td className="num">
                            <span className="accounts-stack">
                              <span className={cashOfAccount !== null && cashOfAccount >= 0.2 ? 'accounts-highlight' : ''}>{f.money(cash)}</span>
                              <small className="muted accounts-sub">
                                {f.share(cashOfAccount === null ? null : cashOfAccount * 100)} {t('accountsOverview.ofAccount')}
                              </small>
                            </span>
                          </td>
                          <td className="num">{f.share(share(value))}</td>
                          <td>
                            <button
                              type="button"
                              className="ui-button ui-button-ghost accounts-toggle"
                              aria-expanded={expanded}
                              aria-label={t('accountsOverview.details')}
                              title={t('accountsOverview.details')}
                              onClick={() => setOpen(expanded ? null : row.accountId)}
                            >
                              {expanded ? '▴' : '▾'}
                            </button>
                          </td>
                        </tr>
                        {expanded ? (
                          <tr className="accounts-detail-row">
                            <td colSpan={8}>
                              <dl className="accounts-facts">
                                <div><dt>{t('accountsOverview.unrealized')}</dt><dd>{f.signed(row.unrealizedProfitBase)}</dd></div>
                                <div><dt>{t('accountsOverview.realized')}</dt><dd>{f.signed(row.realizedProfitBase)}</dd></div>
                                <div><dt>{t('accountsOverview.xirr')}</dt><dd>{f.percent(row.xirr)}</dd></div>
                                <div><dt>{t('accountsOverview.dividend')}</dt><dd>{f.money(row.dividendsBase)}</dd></div>
                                <div><dt>{t('accountsOverview.fees')}</dt><dd>{f.money(row.commissionsBase)}</dd></div>
                              </dl>
                            </td>
                          </tr>
                        ) : null}
                      </Fragment>
                    );
                  })}
                </Fragment>
              );
            })}
          </tbody>
          <tfoot>
            <tr>
              <th scope="row">
                {t('accountsOverview.total')} <span className="muted">{count(rows.length)}</span>
              </th>
              <td className="num">{f.money(figures.value)}</td>
              <td className="num">
                <span className={tone(figures.result)}>{f.signed(figures.result)}</span> <small>{f.percent(figures.resultPercent)}</small>
              </td>
              <td className="num">{todayCell(figures.today)}</td>
              <td className="num">{f.money(figures.deposits)}</td>
              <td className="num">{f.money(figures.cash)}</td>
              <td className="num">100%</td>
              <td />
            </tr>
          </tfoot>
        </AccountsTable>
      </section>
      {inactiveRows.length > 0 ? (
        <details className="accounts-card accounts-inactive">
          <summary>{t('accountsOverview.inactiveSummary', { count: inactiveRows.length })}</summary>
          <AccountsTable
            columns={[
              { label: t('accountsOverview.colAccount') },
              { label: t('accountsOverview.realised'), num: true },
              { label: t('accountsOverview.xirr'), num: true },
              { label: t('accountsOverview.dividend'), num: true },
              { label: t('accountsOverview.fees'), num: true },
            ]}
          >
            <tbody>
              {inactiveRows.map((row) => (
                <tr key={row.accountId}>
                  <th scope="row">
                    <Link to={accountLink(row.accountId)}>{row.account}</Link>
                    <small className="muted accounts-sub">{row.portfolio}</small>
                  </th>
                  <td className="num">{f.signed(row.realizedProfitBase)}</td>
                  <td className="num">{f.percent(row.xirr)}</td>
                  <td className="num">{f.money(row.dividendsBase)}</td>
                  <td className="num">{f.money(row.commissionsBase)}</td>
                </tr>
              ))}
            </tbody>
          </AccountsTable>
        </details>
      ) : null}
      <p className="muted accounts-note">{t('accountsOverview.note', { currency })}</p>
    </div>
  );
}
