// The dashboard's tiles (all but the FIRE tile, which has its own file).

import { useEffect, useMemo, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { useApiResource } from '../../api/useApiResource';
import { tileViews, type DashboardLayout, type ResultColumn, type ResultTileKind } from '../../dashboard/layout';
import { accountPeriodResults, securityPeriodResult, type PeriodKey, type PeriodResult, type UnavailableReason } from '../../dashboard/periods';
import {
  accountResultRows, allocationRows, netWorthParts, num, portfolioRows, propertyFigures, securityResultRows, structureRows,
  type PaperRow, type PropertyLike, type ResultRow,
} from '../../dashboard/tiles';
import { useI18n } from '../../i18n/I18nProvider';
import { exactlyOneKey, pluralKey } from '../../i18n/plural';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { formatMoneyDigits, formatSignedPercent, formatFixed, formatMoney } from '../../money/formatters';
import { Button, SegmentedControl } from '../../ui/basics';
import { DashboardPerformanceChart, type PerformanceView } from '../accounts/DashboardPerformanceChart';
import type { DashboardSummary } from '../../dashboard/summaryLoader';

export interface Loaded<T> {
  data: T | null;
  error: unknown;
}

export interface TileData {
  summary: DashboardSummary;
  currency: string;
  periods: PeriodResult[];
  reasonText: string;
  layout: DashboardLayout;
  properties: Loaded<PropertyLike[]>;
  wealthAssets: Loaded<{ totalValueBase?: unknown }>;
  positions: Loaded<unknown> & { loading: boolean };
  workspaceId: string;
  headers: Record<string, string>;
  token: string | null;
  shared: boolean;
  phone: boolean;
  periodChips: boolean;
  monthContributions: number | null;
}

const tone = (value: number | null | undefined) => (value === null || value === undefined || value === 0 ? '' : value > 0 ? 'is-positive' : 'is-negative');

function useFormat(currency: string) {
  const { language } = useI18n();
  const locale = LOCALE_TAGS[language];
  return {
    locale,
    money: (value: number | null) => formatMoney(value, currency, locale),
    signed: (value: number | null) => formatMoneyDigits(value, currency, locale, 2, true),
    whole: (value: number | null) => formatMoneyDigits(value, currency, locale, 0, false),
    percent: (value: number | null) => formatSignedPercent(value, locale, 2),
    share: (value: number, digits = 1) => `${formatFixed(value, locale, digits)}%`,
  };
}

function TileHead({ title, link }: { title: string; link?: { to: string; label: string } | null }) {
  const { t } = useI18n();
  return (
    <header className="dash-tile-head">
      <h3>{title}</h3>
      {link ? <Link to={link.to}>{t('dashboard.linkArrow', { label: link.label })}</Link> : null}
    </header>
  );
}

// ---------------------------------------------------------------- account value

const CHIP_KEYS: readonly PeriodKey[] = ['today', 'yesterday', 'week', 'month', 'year', 'allTime'];

/** Positions the current valuation has no price for: the summary's missing market data that names an instrument. */
export function unpricedPositions(summary: { missingMarketData?: unknown }): number {
  if (!Array.isArray(summary.missingMarketData)) return 0;
  return (summary.missingMarketData as Array<Record<string, unknown> | null>).filter((entry) => Boolean(entry && (entry.instrumentId || entry.instrumentTicker))).length;
}

export function AccountValueTile({ data }: { data: TileData }) {
  const { t, language } = useI18n();
  const unpriced = unpricedPositions(data.summary);
  const f = useFormat(data.currency);
  const [chip, setChip] = useState<PeriodKey>('today');
  const total = data.summary.total ?? {};
  const value = num(total.accountValueBase) ?? 0;
  const deposits = num(total.netDepositsBase) ?? 0;
  const result = value - deposits;
  const todayValue = num(data.summary.dailyChangeBase);
  const todayPercent = num(data.summary.dailyChangePercent);
  const year = data.periods.find((p) => p.key === 'year');
  const chosen = data.periods.find((p) => p.key === chip);
  return (
    <section className="dash-tile dash-account-value">
      <div className="dash-hero">
        <span className="muted">{t('dashboard.tile.accountValue.name')}</span>
        <strong className="dash-hero-value" data-testid="dashboard-account-value">{f.money(value)}</strong>
        {unpriced > 0 ? (
          <span className="dash-incomplete" data-testid="account-value-incomplete">
            {t(pluralKey('dashboard.incompleteValue', language, unpriced), { count: unpriced })}
          </span>
        ) : null}
        {todayValue === null ? <span className="muted">—</span> : (
          <span className={tone(todayValue)}>
            {f.signed(todayValue)} <span className="dash-pill">{f.percent(todayPercent)}</span> {t('dashboard.today')}
          </span>
        )}
      </div>
      <dl className="dash-figures">
        <div>
          <dt>{t('dashboard.investmentResult')}</dt>
          <dd className={tone(result)}>{f.signed(result)} <span className="muted">{deposits === 0 ? '—' : f.percent((result / Math.abs(deposits)) * 100)}</span></dd>
        </div>
        <div>
          <dt>{t('dashboard.netDeposits')}</dt>
          <dd>
            {f.money(deposits)}
            {data.monthContributions !== null ? <span className="muted"> · {t('dashboard.thisMonth')} {f.money(data.monthContributions)}</span> : null}
          </dd>
        </div>
        <div>
          <dt>{t('dashboard.resultThisYear')}</dt>
          <dd className={tone(year?.value)} title={year?.value === null ? data.reasonText : undefined}>
            {year && year.value !== null ? (
              <>
                {f.signed(year.value)} {year.percent !== null ? <span className="muted">{f.percent(year.percent)}{t('dashboard.twrSuffix')}</span> : null}
              </>
            ) : (
              <>— <span className="muted">{t('dashboard.reason.incompleteShort')}</span></>
            )}
          </dd>
        </div>
      </dl>
      {data.periodChips ? (
        <div className="dash-chips" data-testid="period-chips">
          <SegmentedControl
            ariaLabel={t('dashboard.tile.periodResults.name')}
            value={chip}
            onChange={(key) => setChip(key)}
            options={CHIP_KEYS.map((key) => ({ value: key, label: t(key === 'allTime' ? 'dashboard.period.allTimeChip' : `dashboard.period.${key}`) }))}
          />
          <p className={tone(chosen?.value)} title={chosen?.value === null ? data.reasonText : undefined}>
            {chosen && chosen.value !== null ? `${f.signed(chosen.value)} ${chosen.percent === null ? '' : f.percent(chosen.percent)}` : '—'}
          </p>
        </div>
      ) : null}
    </section>
  );
}

// ---------------------------------------------------------------- results by period

export function PeriodResultsTile({ data, id }: { data: TileData; id: string }) {
  const { t } = useI18n();
  const f = useFormat(data.currency);
  const keys = tileViews(data.layout, id) as PeriodKey[];
  const rows = keys.map((key) => data.periods.find((p) => p.key === key)!).filter(Boolean);
  const missing = rows.some((row) => row.value === null);
  return (
    <section className="dash-tile">
      <header className="dash-tile-head">
        <h3>{t('dashboard.tile.periodResults.name')}</h3>
        <span className="dash-chip">{data.currency} · %</span>
      </header>
      <table className="dash-table" data-testid="period-results">
        <thead>
          <tr><th>{t('dashboard.periodColumn')}</th><th>{t('dashboard.resultColumn')}</th><th>{t('dashboard.changeColumn')}</th></tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.key} data-period={row.key}>
              <th scope="row">{t(`dashboard.period.${row.key}`)}</th>
              <td className={tone(row.value)} title={row.value === null ? data.reasonText : undefined}>{row.value === null ? '—' : f.signed(row.value)}</td>
              <td className={tone(row.percent)} title={row.percent === null ? data.reasonText : undefined}>
                {row.percent === null ? '—' : `${f.percent(row.percent)}${row.key === 'today' ? '' : t('dashboard.twrSuffix')}`}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {missing ? <p className="muted dash-note">{data.reasonText}</p> : null}
    </section>
  );
}

// ---------------------------------------------------------------- account and security results

const HISTORY_POLL_MS = 5_000;

function RowPeriodCells({ row, kind, columns, data }: { row: ResultRow; kind: ResultTileKind; columns: readonly ResultColumn[]; data: TileData }) {
  const { t } = useI18n();
  const f = useFormat(data.currency);
  const wanted = columns.includes('year') || columns.includes('month');
  const history = useApiResource<unknown>(row.historyPath || '/', { headers: data.headers, token: data.token, enabled: wanted && Boolean(row.historyPath) });
  const { reloadBackground } = history;
  const asOf = data.summary.asOfDate ?? null;
  // Reload in the background when the valuation date or the row's figures change.
  useEffect(() => {
    if (wanted) reloadBackground(true);
  }, [wanted, asOf, row.resultBase, row.todayBase, reloadBackground]);
  const recalculating = kind === 'accountResults' && (() => {
    const state = (history.data as { recalculation?: { state?: string } } | null)?.recalculation?.state;
    return Boolean(state && state !== 'READY');
  })();
  useEffect(() => {
    if (!recalculating) return undefined;
    const timer = setInterval(() => reloadBackground(true), HISTORY_POLL_MS);
    return () => clearInterval(timer);
  }, [recalculating, reloadBackground]);
  const today = asOf ?? new Date().toISOString().slice(0, 10);
  const figures = useMemo(() => {
    if (!history.data) return null;
    if (kind === 'accountResults') return accountPeriodResults(history.data as Parameters<typeof accountPeriodResults>[0], today);
    const details = history.data as Parameters<typeof securityPeriodResult>[0];
    const at = (start: string) => securityPeriodResult(details, start);
    return { year: at(`${today.slice(0, 4)}-01-01`), month: at(`${today.slice(0, 8)}01`) };
  }, [history.data, kind, today]);
  const cell = (key: 'year' | 'month') => {
    if (!history.data && history.error) {
      return <td key={key}><button type="button" className="dash-retry" title={t('dashboard.periodFailed')} aria-label={t('dashboard.periodFailed')} onClick={() => history.reload(true)}>↻</button></td>;
    }
    const result = figures?.[key] ?? null;
    return amountCell(key, result?.value ?? null, result?.percent ?? null);
  };
  // The amount, and its percent on a line below; a single "—" without an amount.
  const amountCell = (key: string, value: number | null, percent: number | null) => (
    <td key={key} className={tone(value)}>
      {value === null ? '—' : <span>{f.signed(value)}{percent !== null ? <span className="muted dash-cell-percent">{f.percent(percent)}</span> : null}</span>}
    </td>
  );
  return (
    <>
      {columns.map((column) => {
        if (column === 'result') return amountCell(column, row.resultBase, row.resultPercent);
        if (column === 'day') return amountCell(column, row.todayBase, row.todayPercent);
        return cell(column);
      })}
    </>
  );
}

export function ResultsTile({ data, kind }: { data: TileData; kind: ResultTileKind }) {
  const { t } = useI18n();
  const location = useLocation();
  const settings = data.layout.resultSettings?.[kind];
  const columns: ResultColumn[] = settings?.columns ?? ['result', 'day'];
  const accounts = kind === 'accountResults';
  const rows = useMemo(() => {
    if (accounts) return accountResultRows(data.summary.accounts as never, data.summary.inactiveAccounts as never).filter((row) => !settings?.hiddenAccountIds.includes(row.key));
    const list = Array.isArray(data.positions.data) ? data.positions.data : (data.positions.data as { rows?: unknown } | null)?.rows;
    return securityResultRows((Array.isArray(list) ? list : []) as PaperRow[], `${location.pathname}${location.search}`).filter((row) => !settings?.hiddenPositionKeys.includes(row.key));
  }, [accounts, data.summary, data.positions.data, settings, location.pathname, location.search]);
  const loading = !accounts && data.positions.data === null && !data.positions.error;
  return (
    <section className="dash-tile">
      <TileHead
        title={t(`dashboard.tile.${kind}.name`)}
        link={data.shared ? null : accounts ? { to: '/accounts', label: t('dashboard.accountsLink') } : { to: '/papers', label: t('dashboard.assetsLink') }}
      />
      <p className="muted">{t('dashboard.amountsIn')}{data.currency}</p>
      {loading ? <p className="muted" role="status">{t('dashboard.tileLoading')}</p> : rows.length === 0 ? (
        <p className="muted">{t(accounts ? 'dashboard.noAccounts' : 'dashboard.noSecurities')}</p>
      ) : (
        <div className="dash-table-wrap">
          <table className="dash-table">
            <thead>
              <tr>
                <th>{t(accounts ? 'dashboard.accountColumn' : 'dashboard.securityColumn')}</th>
                {columns.map((column) => <th key={column}>{t(`dashboard.column.${column}`)}</th>)}
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <tr key={row.key}>
                  <th scope="row">
                    {data.shared ? row.label : <Link to={row.href}>{row.label}</Link>}
                    {row.description ? <span className="muted dash-row-note">{row.description}</span> : null}
                  </th>
                  <RowPeriodCells row={row} kind={kind} columns={columns} data={data} />
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

// ---------------------------------------------------------------- net worth

export function NetWorthTile({ data }: { data: TileData }) {
  const { t } = useI18n();
  const f = useFormat(data.currency);
  const failed = Boolean((data.properties.error && !data.properties.data) || (!data.shared && data.wealthAssets.error && !data.wealthAssets.data));
  const waiting = !failed && (data.properties.data === null || (!data.shared && data.wealthAssets.data === null));
  const head = <TileHead title={t('dashboard.tile.netWorth.name')} link={data.shared ? null : { to: '/net-worth', label: t('dashboard.balanceSheet') }} />;
  if (failed) return <section className="dash-tile">{head}<p className="muted">{t('dashboard.netWorthFailed')}</p></section>;
  if (waiting) return <section className="dash-tile">{head}<p className="muted" role="status">{t('dashboard.tileLoading')}</p></section>;
  const parts = netWorthParts({
    accountValue: data.summary.total?.accountValueBase,
    balanceAssets: data.summary.balanceAssetsBase,
    balanceLiabilities: data.summary.balanceLiabilitiesBase,
    properties: data.properties.data ?? [],
    wealthAssetsTotal: data.wealthAssets.data?.totalValueBase,
  });
  return (
    <section className="dash-tile">
      {head}
      <div className="dash-stack-bar" aria-hidden="true">
        {parts.parts.map((part) => <span key={part.key} className={`dash-part-${part.key}`} style={{ width: `${part.share}%` }} />)}
      </div>
      <dl className="dash-ledger">
        {parts.parts.map((part) => (
          <div key={part.key}>
            <dt><span className={`dash-dot dash-part-${part.key}`} />{t(part.key === 'properties' ? 'dashboard.tile.properties.name' : `dashboard.${part.key}`)}</dt>
            <dd>{f.money(part.value)} <span className="muted">{f.share(part.share)}</span></dd>
          </div>
        ))}
        <div className="dash-ledger-total"><dt>{t('dashboard.totalAssets')}</dt><dd>{f.money(parts.totalAssets)}</dd></div>
        <div><dt>{t('dashboard.liabilities')}</dt><dd className={parts.liabilities ? 'is-negative' : ''}>{f.money(-parts.liabilities)}</dd></div>
        <div className="dash-ledger-total"><dt>{t('dashboard.tile.netWorth.name')}</dt><dd data-testid="dashboard-net-worth">{f.money(parts.netWorth)}</dd></div>
      </dl>
    </section>
  );
}

// ---------------------------------------------------------------- value chart

export function ChartTile({ data, id }: { data: TileData; id: string }) {
  const points = data.summary.chart ?? [];
  return (
    <div className="dash-chart-tile">
      <DashboardPerformanceChart
        points={points}
        currency={data.currency}
        storageKey={`tallowmere.chart-range.dashboard:${data.workspaceId}:${id}`}
        views={tileViews(data.layout, id) as PerformanceView[]}
        summary={data.summary}
        shared={data.shared}
      />
    </div>
  );
}

// ---------------------------------------------------------------- structure

type StructureView = 'accounts' | 'portfolios' | 'classes';
const PHONE_ROWS = 3;

export function StructureTile({ data, id }: { data: TileData; id: string }) {
  const { t } = useI18n();
  const f = useFormat(data.currency);
  const views = tileViews(data.layout, id) as StructureView[];
  const [view, setView] = useState<StructureView>(views[0] ?? 'accounts');
  const [all, setAll] = useState(false);
  const current = views.includes(view) ? view : views[0] ?? 'accounts';
  const cashPrefix = `Cash in ${data.currency}`;
  const className = (name: string) => (name === cashPrefix ? t('dashboard.cashIn', { currency: data.currency }) : name === 'Foreign currencies' ? t('dashboard.foreignCurrencies') : name);
  const accounts = (data.summary.accounts ?? []) as Array<{ account?: string | null; portfolio?: string | null; accountValueBase?: unknown }>;
  const items = current === 'accounts'
    ? accounts.map((a) => ({ name: a.account ?? '', value: a.accountValueBase }))
    : current === 'portfolios'
      ? accounts.map((a) => ({ name: a.portfolio ?? '', value: a.accountValueBase }))
      : ((data.summary.assetAllocation ?? []) as Array<{ assetClass?: string; name?: string; valueBase?: unknown }>).map((row) => ({ name: className(row.assetClass ?? row.name ?? ''), value: row.valueBase }));
  const rows = structureRows(items, data.summary.total?.accountValueBase);
  const shown = data.phone && !all ? rows.slice(0, PHONE_ROWS) : rows;
  const title = views.length === 1 ? `${t('dashboard.tile.structure.name')} - ${t(`dashboard.structure.${current}`)}` : t('dashboard.tile.structure.name');
  return (
    <section className="dash-tile">
      <header className="dash-tile-head">
        <div>
          <h3>{title}</h3>
          <p className="muted">{t('dashboard.structureBy')}</p>
        </div>
        {views.length > 1 ? (
          <SegmentedControl ariaLabel={t('dashboard.structureSwitch')} value={current} onChange={(v) => setView(v)} options={views.map((v) => ({ value: v, label: t(`dashboard.structure.${v}`) }))} />
        ) : null}
      </header>
      <ul className="dash-bars">
        {shown.map((row) => (
          <li key={row.name}>
            <span className="dash-bar-name">{row.name}</span>
            <span className="dash-bar" aria-hidden="true"><span style={{ width: `${Math.max(0, Math.min(100, row.share))}%` }} /></span>
            <span>{f.money(row.value)}</span>
            <span className="muted">{f.share(row.share, 2)}</span>
          </li>
        ))}
      </ul>
      {data.phone && !all && rows.length > PHONE_ROWS ? <Button variant="ghost" onClick={() => setAll(true)}>{t('dashboard.showAll', { count: rows.length })}</Button> : null}
    </section>
  );
}

// ---------------------------------------------------------------- allocation in a shared view

export function SharedAllocationTile({ data }: { data: TileData }) {
  const { t } = useI18n();
  const f = useFormat(data.currency);
  const rows = allocationRows(data.summary.assetAllocation as never);
  const status = { outside: 'dashboard.outsidePlan', under: 'dashboard.underweight', over: 'dashboard.overweight', onTarget: 'dashboard.onTarget' } as const;
  return (
    <section className="dash-tile">
      <header className="dash-tile-head">
        <div>
          <h3>{t('dashboard.tile.allocation.name')}</h3>
          <p className="muted">{t('dashboard.allocationLegend')}</p>
        </div>
      </header>
      <ul className="dash-bars">
        {rows.map((row) => (
          <li key={row.name}>
            <span className="dash-bar-name">{row.name}</span>
            <span className="dash-bar" aria-hidden="true"><span style={{ width: `${row.current}%` }} /><i style={{ left: `${row.target}%` }} /></span>
            <span>{f.share(row.current)}</span>
            <span className="muted">{t(status[row.status])} · {t('dashboard.target')} {f.share(row.target)}</span>
          </li>
        ))}
      </ul>
      <p className="muted dash-note">{t('dashboard.zeroHidden')}</p>
      <p className="muted">{t('dashboard.linkArrow', { label: t('dashboard.allocationPlan') })}</p>
    </section>
  );
}

// ---------------------------------------------------------------- portfolios

export function PortfoliosTile({ data, narrow }: { data: TileData; narrow: boolean }) {
  const { t, language } = useI18n();
  const f = useFormat(data.currency);
  const rows = portfolioRows(data.summary.accounts as never, data.summary.total?.accountValueBase);
  const totals = rows.reduce((s, r) => ({ value: s.value + r.value, deposits: s.deposits + r.deposits }), { value: 0, deposits: 0 });
  const head = (
    <header className="dash-tile-head">
      <div>
        <h3>{t('dashboard.tile.portfolios.name')}</h3>
        <p className="muted">{t('dashboard.portfoliosSubtitle')}</p>
      </div>
    </header>
  );
  if (narrow) {
    return (
      <section className="dash-tile">
        {head}
        <ul className="dash-list">
          {rows.map((row) => (
            <li key={row.name}>
              <strong>{row.name}</strong> <span className="muted">{t(pluralKey('dashboard.accountCount', language, row.accounts), { count: row.accounts })}</span>
              <div>{f.money(row.value)} · <span className={tone(row.result)}>{f.signed(row.result)}</span> · {f.share(row.share)}</div>
            </li>
          ))}
        </ul>
      </section>
    );
  }
  return (
    <section className="dash-tile">
      {head}
      <div className="dash-table-wrap">
        <table className="dash-table">
          <thead>
            <tr>
              <th>{t('dashboard.portfolioColumn')}</th><th>{t('dashboard.accountValueColumn')}</th><th>{t('dashboard.investmentResult')}</th>
              <th>{t('dashboard.netDeposits')}</th><th>{t('dashboard.portfolioShare')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.name}>
                <th scope="row">{row.name} <span className="muted dash-row-note">{t(pluralKey('dashboard.accountCount', language, row.accounts), { count: row.accounts })}</span></th>
                <td>{f.money(row.value)}</td>
                <td className={tone(row.result)}>{f.signed(row.result)} <span className="muted">{f.percent(row.resultPercent)}</span></td>
                <td>{f.money(row.deposits)}</td>
                <td>{f.share(row.share)}</td>
              </tr>
            ))}
            <tr className="dash-total">
              <th scope="row">{t('dashboard.total')}</th>
              <td>{f.money(totals.value)}</td>
              <td className={tone(totals.value - totals.deposits)}>{f.signed(totals.value - totals.deposits)}</td>
              <td>{f.money(totals.deposits)}</td>
              <td>{f.share(100)}</td>
            </tr>
          </tbody>
        </table>
      </div>
    </section>
  );
}

// ---------------------------------------------------------------- properties

export function PropertiesTile({ data }: { data: TileData }) {
  const { t, language } = useI18n();
  const f = useFormat(data.currency);
  const list = data.properties.data;
  if (!list) return <section className="dash-tile"><TileHead title={t('dashboard.tile.properties.name')} /><p className="muted" role="status">{t('dashboard.tileLoading')}</p></section>;
  const figures = propertyFigures(list);
  const countKey = language === 'pl' ? pluralKey('dashboard.propertyCount', language, list.length) : exactlyOneKey('dashboard.propertyCount', list.length);
  return (
    <section className="dash-tile">
      <TileHead title={t('dashboard.tile.properties.name')} link={data.shared ? null : { to: '/properties', label: t(countKey, { count: list.length }) }} />
      <dl className="dash-figures">
        <div><dt>{t('dashboard.cashFlow')}</dt><dd className={tone(figures.cashFlow)}>{f.signed(figures.cashFlow)}</dd></div>
        <div><dt>{t('dashboard.netIncome12')}</dt><dd>{f.money(figures.income)}</dd></div>
        <div><dt title={t('dashboard.yieldTip')}>{t('dashboard.netYield12')}</dt><dd title={t('dashboard.yieldTip')}>{figures.yieldPercent === null ? '—' : f.share(figures.yieldPercent, 2)}</dd></div>
        <div><dt>{t('dashboard.valueInBase')}</dt><dd>{f.money(figures.value)}</dd></div>
      </dl>
    </section>
  );
}

export function reasonText(reason: UnavailableReason, t: (key: never, vars?: Record<string, unknown>) => string, locale: string): string {
  if (reason.kind === 'recalculating') return t('dashboard.reason.recalculating' as never);
  if (reason.kind === 'incomplete') return t('dashboard.reason.incomplete' as never);
  const since = t('dashboard.reason.since' as never);
  const items = reason.items
    .map((item) => (item.since ? `${item.label} ${since} ${new Date(`${item.since}T12:00:00Z`).toLocaleDateString(dateLocale(locale), { dateStyle: 'medium', timeZone: 'UTC' })}` : item.label))
    .join(', ');
  return t('dashboard.reason.missingPrices' as never, { items: reason.more > 0 ? `${items} (+${reason.more})` : items });
}
