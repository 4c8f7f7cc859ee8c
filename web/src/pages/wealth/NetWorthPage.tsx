// "/net-worth": the household balance sheet with its filters, liquidity and
// a compact history; "/net-worth/history": the wealth history by period with
// its components chart, table and CSV export.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { Link, useLocation } from 'react-router';
import { apiCached } from '../../api/readCache';
import { formatDate } from '../../money/formatters';
import { Button, Callout, Card, Field, Kpi, PageHeading, SegmentedControl } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import {
  ChartCard,
  ChartNavigator,
  LineChart,
  RANGE_PRESETS,
  bindChartRange,
  extentDays,
  formatAxisValue,
  useChartRange,
  type RangePreset,
} from '../../ui/charts';
import { stackedWealthScale } from '../../ui/charts/scale';
import { saveBlob } from '../../workspaces/setupDefaults';
import {
  NET_WORTH_GROUPS,
  assetGroupShares,
  balanceSheet,
  initials,
  itemValue,
  ownersOf,
  shownTotals,
  staleItems,
  type NetWorthAnswer,
  type NetWorthGroup,
  type NetWorthItem,
} from '../../netWorth/balanceSheet';
import {
  bucketHistory,
  compactDomain,
  filterHistory,
  historyCsv,
  historyNotices,
  periodLabel,
  toPoint,
  type Frequency,
  type HistoryPoint,
  type HistoryRow,
  type PeriodRow,
} from '../../netWorth/history';
import { apiMessage, useWealthScope, workspaceHeaders } from './shared';
import './wealth.css';

type Scope = ReturnType<typeof useWealthScope>;

interface HistoryAnswer {
  baseCurrency?: string;
  rows?: HistoryRow[];
}

function historyPath(owner: string | null): string {
  return owner === null ? '/net-worth/history' : `/net-worth/history?owner=${encodeURIComponent(owner)}`;
}

/** The history rows of the workspace (for an owner), loaded again when the owner changes. */
function useHistory(scope: Scope, owner: string | null, reloadKey: number) {
  const [state, setState] = useState<{ points: HistoryPoint[] | null; failed: boolean; currency: string | null }>({ points: null, failed: false, currency: null });
  const { workspaceId, token } = scope;
  useEffect(() => {
    if (!workspaceId || !token) return undefined;
    let live = true;
    setState((s) => ({ ...s, failed: false }));
    apiCached<HistoryAnswer>(historyPath(owner), { headers: workspaceHeaders(workspaceId) }, token, { force: reloadKey > 0, maxAgeMs: 30_000 }).then(
      (answer) => live && setState({ points: (answer?.rows ?? []).map(toPoint), failed: false, currency: answer?.baseCurrency ?? null }),
      () => live && setState({ points: [], failed: true, currency: null }),
    );
    return () => {
      live = false;
    };
  }, [workspaceId, token, owner, reloadKey]);
  return state;
}

export function NetWorthPage() {
  const location = useLocation();
  return location.pathname.replace(/\/$/, '') === '/net-worth/history' ? <WealthHistory /> : <BalanceSheetView />;
}

export default NetWorthPage;

// ---------------------------------------------------------------- balance sheet

function BalanceSheetView() {
  const scope = useWealthScope();
  const { t, locale, token, workspaceId, money, percent } = scope;
  const [answer, setAnswer] = useState<NetWorthAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [owner, setOwner] = useState<string | null>(null);
  const [group, setGroup] = useState<NetWorthGroup | null>(null);
  const [reloadKey, setReloadKey] = useState(0);
  const history = useHistory(scope, owner, reloadKey);

  const load = useCallback(
    (force: boolean) => {
      if (!workspaceId || !token) return;
      setError(null);
      apiCached<NetWorthAnswer>('/net-worth', { headers: workspaceHeaders(workspaceId) }, token, { force, maxAgeMs: 30_000 }).then(
        (value) => setAnswer({ ...value, items: Array.isArray(value?.items) ? value.items : [] }),
        (e) => setError(apiMessage(e, t('wealth.loadFailed'))),
      );
      if (force) setReloadKey((k) => k + 1);
    },
    [workspaceId, token, t],
  );
  useEffect(() => load(false), [load]);

  const filter = { owner, group };
  const base = answer?.baseCurrency || 'PLN';
  const items = useMemo(() => (answer ? answer.items.filter((i) => (owner === null || i.ownerName === owner) && (group === null || i.group === group)) : []), [answer, owner, group]);
  const totals = answer ? shownTotals(answer, filter) : null;
  const owners = answer ? ownersOf(answer.items) : [];
  const stale = answer ? staleItems(items, answer.asOfDate) : [];
  const staleIds = new Set(stale.map((i) => i.id));
  const sheet = balanceSheet(items);
  const shares = assetGroupShares(items);
  const points = useMemo(() => filterHistory(history.points ?? [], group), [history.points, group]);

  const heading = (
    <PageHeading
      title={t('wealth.title')}
      subtitle={
        answer ? `${t('wealth.asOf', { date: formatDate(answer.asOfDate, locale) })} · ${t('wealth.subtitle')}` : t('wealth.subtitle')
      }
    />
  );
  if (error && !answer) {
    return (
      <div className="wealth-page">
        {heading}
        <Callout tone="danger">
          {error}{' '}
          <Button variant="secondary" onClick={() => load(true)}>
            {t('wealth.tryAgain')}
          </Button>
        </Callout>
      </div>
    );
  }
  if (!answer || !totals) {
    return (
      <div className="wealth-page">
        {heading}
        <p className="muted">{t('wealth.loading')}</p>
      </div>
    );
  }
  if (answer.items.length === 0) {
    return (
      <div className="wealth-page">
        {heading}
        <Card title={t('wealth.emptyTitle')}>
          <div className="wealth-actions">
            <Link className="ui-button ui-button-primary" to="/portfolios-accounts">
              {t('wealth.addFirst')}
            </Link>
            <Link className="ui-button ui-button-secondary" to="/balances">
              {t('wealth.enterBalance')}
            </Link>
          </div>
        </Card>
      </div>
    );
  }

  const ownerOptions = [{ value: '', label: t('wealth.all') }, ...owners.map((name) => ({ value: name, label: name }))];
  return (
    <div className="wealth-page">
      {heading}
      <div className="wealth-filters">
        {owners.length > 0 && owners.length <= 4 ? (
          <SegmentedControl ariaLabel={t('wealth.owner')} options={ownerOptions} value={owner ?? ''} onChange={(value) => setOwner(value === '' ? null : value)} />
        ) : owners.length > 4 ? (
          <Field label={t('wealth.owner')}>
            <select value={owner ?? ''} onChange={(e) => setOwner(e.target.value === '' ? null : e.target.value)}>
              {ownerOptions.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
            </select>
          </Field>
        ) : null}
        <Field label={t('wealth.category')}>
          <select value={group ?? ''} onChange={(e) => setGroup(e.target.value === '' ? null : (e.target.value as NetWorthGroup))}>
            <option value="">{t('wealth.all')}</option>
            {NET_WORTH_GROUPS.map((g) => (
              <option key={g} value={g}>
                {t(`wealth.group.${g}`)}
              </option>
            ))}
          </select>
        </Field>
      </div>

      {stale.length > 0 ? (
        <Callout tone="warning" className="wealth-stale">
          {t('wealth.staleBanner', { count: stale.length, names: stale.map((i) => i.name).join(', ') })}{' '}
          <Link to={stale[0].managementPath || '/net-worth'}>{t('wealth.updateValuations')} →</Link>
        </Callout>
      ) : null}

      <div className="wealth-grid">
        <Card className="wealth-summary">
          <Kpi hero label={t('wealth.title')} value={money(totals.netWorthBase, base)} />
          <p className="wealth-equation" data-testid="net-worth-equation">
            {t('wealth.totalAssets')} {money(totals.assetsBase, base)} − {t('wealth.group.LIABILITIES')} {money(totals.liabilitiesBase, base)}
          </p>
          <div className="wealth-bar" aria-hidden="true">
            {shares.map((s, index) => (
              <span key={s.group} style={{ width: `${s.share}%`, background: `var(--wealth-series-${index + 1})` }} />
            ))}
          </div>
          <ul className="wealth-legend">
            {shares.map((s, index) => (
              <li key={s.group}>
                <span className="wealth-swatch" style={{ background: `var(--wealth-series-${index + 1})` }} />
                {t(`wealth.group.${s.group}`)} {percent(s.share)}
              </li>
            ))}
          </ul>
          <p className="muted">
            {t('wealth.basedOnValuations')} · {formatDate(answer.asOfDate, locale)}
          </p>
        </Card>
        <Card className="wealth-liquidity" title={t('wealth.liquidityTitle')}>
          <dl className="wealth-facts" data-testid="net-worth-liquidity">
            <dt>{t('wealth.title')}</dt>
            <dd>{money(totals.netWorthBase, base)}</dd>
            <dt>{t('wealth.outsideLiquid')}</dt>
            <dd>{money(totals.netWorthBase - totals.liquidNetWorthBase, base)}</dd>
            <dt>
              {t('wealth.liquidNet')} <small className="muted">{t('wealth.liquidNetHint')}</small>
            </dt>
            <dd>{money(totals.liquidNetWorthBase, base)}</dd>
            <dt>
              {t('wealth.fireCapital')} <small className="muted">{t('wealth.fireCapitalHint')}</small>
            </dt>
            <dd>{money(totals.fireCapitalBase, base)}</dd>
          </dl>
          <p className="muted">{t('wealth.liquidityNote')}</p>
        </Card>
      </div>

      {history.failed ? <Callout tone="warning">{t('wealth.loadFailed')}</Callout> : null}
      <CompactHistory scope={scope} points={points} currency={base} />
      {historyNotices(points).estimated ? <Callout tone="warning">{t('wealth.estimatedNotice')}</Callout> : null}
      {historyNotices(points).provisional ? <Callout tone="warning">{t('wealth.provisionalNotice')}</Callout> : null}

      <Card title={t('wealth.sheetTitle')} subtitle={t('wealth.sheetSubtitle')}>
        <table className="wealth-table" data-testid="balance-sheet">
          <thead>
            <tr>
              <th>{t('wealth.colName')}</th>
              <th>{t('wealth.colOwner')}</th>
              <th>{t('wealth.colSource')}</th>
              <th>{t('wealth.colLiquidity')}</th>
              <th>{t('wealth.colFire')}</th>
              <th>{t('wealth.colShare')}</th>
              <th className="num">{t('wealth.colValue')}</th>
            </tr>
          </thead>
          {sheet.groups.map((g) => (
            <tbody key={g.group}>
              <tr className="wealth-group-row">
                <th colSpan={5}>
                  {t(`wealth.group.${g.group}`)} ({g.items.length})
                </th>
                <td>{g.share === null ? '—' : percent(g.share)}</td>
                <td className="num">{money(g.group === 'LIABILITIES' ? -g.sum : g.sum, base)}</td>
              </tr>
              {g.items.map((item) => (
                <ItemRow key={item.id} scope={scope} item={item} base={base} stale={staleIds.has(item.id)} />
              ))}
            </tbody>
          ))}
          <tfoot>
            <tr>
              <th colSpan={6}>{t('wealth.title')}</th>
              <td className="num">{money(totals.netWorthBase, base)}</td>
            </tr>
          </tfoot>
        </table>
        {sheet.hidden > 0 ? <p className="muted">{t('wealth.hiddenZero', { count: sheet.hidden })}</p> : null}
        <p className="muted">{t('wealth.footnoteOnce')}</p>
        {items.some((i) => i.effect === 'LIABILITY' && i.valuationSource === 'MODEL') ? <p className="muted">{t('wealth.footnoteModel')}</p> : null}
      </Card>
    </div>
  );
}

function ItemRow({ scope, item, base, stale }: { scope: Scope; item: NetWorthItem; base: string; stale: boolean }) {
  const { t, locale, money } = scope;
  const liability = item.effect === 'LIABILITY';
  const source = ['MANUAL', 'MARKET', 'CONNECTOR', 'MODEL'].includes(item.valuationSource) ? t(`wealth.source.${item.valuationSource as 'MANUAL'}`) : item.valuationSource;
  const liquidity = ['HIGH', 'MEDIUM', 'LOW'].includes(item.liquidity) ? t(`wealth.liquidity.${item.liquidity as 'HIGH'}`) : item.liquidity;
  return (
    <tr>
      <td>
        {item.managementPath ? <Link to={item.managementPath}>{item.name}</Link> : item.name}
        {stale ? <span className="wealth-stale-dot" title={t('wealth.staleDot')} aria-label={t('wealth.staleDot')} /> : null}
        <small className="muted">
          {' '}
          {t(`wealth.group.${item.group}`)} · {item.currency}
        </small>
      </td>
      <td title={item.ownerName ?? ''}>{initials(item.ownerName)}</td>
      <td>
        {source}
        {item.valuationDate ? ` · ${formatDate(item.valuationDate, locale)}` : ''}
      </td>
      <td>{liquidity}</td>
      <td>{item.includeInFire ? '✓' : '—'}</td>
      <td />
      <td className="num">{money(liability ? -itemValue(item) : itemValue(item), base)}</td>
    </tr>
  );
}

function CompactHistory({ scope, points, currency }: { scope: Scope; points: HistoryPoint[]; currency: string }) {
  const { t, locale, money } = scope;
  const dates = useMemo(() => points.map((p) => p.date), [points]);
  const values = useMemo(() => points.map((p) => p.netWorth), [points]);
  const range = useChartRange('net-worth-compact', dates, { urlSync: false, defaultPreset: 'all' });
  const bound = bindChartRange(range);
  const shownDates = bound.slice(dates);
  const shown = bound.slice(values);
  const domain = compactDomain(shown);
  const latest = values.at(-1) ?? null;
  return (
    <ChartCard
      title={t('wealth.historyTitle')}
      range={{
        options: RANGE_PRESETS.map((preset) => ({ value: preset, label: t(`charts.range.${preset}` as never), days: preset === 'all' ? undefined : Number(preset) })),
        value: range.activePreset,
        onChange: (preset) => range.setPreset(preset as RangePreset),
        extentDays: extentDays(dates),
        ariaLabel: t('charts.range.label'),
      }}
      info={
        <span className="muted">
          {t('wealth.title')}: <strong>{money(latest, currency)}</strong>
        </span>
      }
      navigator={dates.length > 2 ? <ChartNavigator values={values} {...bound.navigator} formatIndex={(i) => dates[i]} ariaLabel={t('wealth.period')} /> : undefined}
    >
      {(expanded) =>
        shownDates.length === 0 ? (
          <p className="muted">{t('wealth.noHistory')}</p>
        ) : (
          <LineChart
            ariaLabel={t('wealth.historyTitle')}
            labels={shownDates}
            series={[{ id: 'net-worth', values: shown, className: 'chart-series-1' }]}
            areaSeriesId="net-worth"
            domain={domain}
            yTicks={domain.ticks}
            formatYTick={(tick) => formatAxisValue(tick, locale)}
            formatXTick={(label) => formatDate(label, locale)}
            xTickCount={3}
            height={expanded ? 480 : 220}
            renderTooltip={(index) => (
              <div>
                <strong>{formatDate(shownDates[index], locale)}</strong>
                <div>
                  {t('wealth.title')}: {money(shown[index], currency)}
                </div>
              </div>
            )}
            renderCompareTooltip={(from, to) => (
              <div>
                {formatDate(shownDates[from], locale)} → {formatDate(shownDates[to], locale)}
                <div>
                  {t('wealth.change')}: {money(shown[to] - shown[from], currency)}
                </div>
              </div>
            )}
            {...bound.lineChart}
          />
        )
      }
    </ChartCard>
  );
}

// ---------------------------------------------------------------- wealth history

const FREQUENCIES: Frequency[] = ['MONTHLY', 'QUARTERLY', 'YEARLY'];
const COMPONENTS = [
  ['realEstate', 'wealth.group.REAL_ESTATE'],
  ['investments', 'wealth.group.INVESTMENTS'],
  ['cashAndSavings', 'wealth.balanceAccounts'],
  ['otherAssets', 'wealth.group.OTHER_ASSETS'],
] as const;

function WealthHistory() {
  const scope = useWealthScope();
  const { t, locale, money, percent } = scope;
  const [reloadKey, setReloadKey] = useState(0);
  const history = useHistory(scope, null, reloadKey);
  const [frequency, setFrequency] = useState<Frequency>('MONTHLY');
  const [period, setPeriod] = useState<{ from: string | null; to: string | null }>({ from: null, to: null });
  const [draft, setDraft] = useState<{ from: string; to: string } | null>(null);
  const [view, setView] = useState<'components' | 'netWorth'>('components');
  const [showAll, setShowAll] = useState(false);
  const currency = history.currency || 'PLN';
  const points = history.points ?? [];
  const rows = useMemo(() => bucketHistory(points, frequency, period.from, period.to), [points, frequency, period]);
  const notices = historyNotices(points);

  const heading = <PageHeading title={t('wealth.historyPageTitle')} subtitle={t('wealth.historyPageSubtitle')} />;
  if (history.points === null) {
    return (
      <div className="wealth-page">
        {heading}
        <p className="muted">{t('wealth.loading')}</p>
      </div>
    );
  }
  if (history.failed) {
    return (
      <div className="wealth-page">
        {heading}
        <Callout tone="danger">
          {t('wealth.loadFailed')}{' '}
          <Button variant="secondary" onClick={() => setReloadKey((k) => k + 1)}>
            {t('wealth.tryAgain')}
          </Button>
        </Callout>
      </div>
    );
  }

  const first = rows[0];
  const last = rows.at(-1);
  const label = (row: PeriodRow) => periodLabel(row, locale);
  const largest = last
    ? COMPONENTS.map(([field, key]) => ({ key, value: last[field] })).reduce((a, b) => (b.value > a.value ? b : a))
    : null;
  const overall = first && last ? last.netWorth - first.netWorth : null;
  const exportCsv = () => {
    const csv = historyCsv(rows, currency, {
      period: t('wealth.period'),
      netWorth: t('wealth.title'),
      change: t('wealth.change'),
      investments: t('wealth.group.INVESTMENTS'),
      balanceAccounts: t('wealth.balanceAccounts'),
      realEstate: t('wealth.group.REAL_ESTATE'),
      otherAssets: t('wealth.group.OTHER_ASSETS'),
      liabilities: t('wealth.group.LIABILITIES'),
    });
    saveBlob(new Blob([csv.text], { type: csv.type }), csv.name);
  };
  const newestFirst = [...rows].reverse();
  const shownRows = showAll ? newestFirst : newestFirst.slice(0, 6);
  const cell = (value: number | null) => (value === null || Math.abs(value) < 0.005 ? '—' : money(value, currency));

  return (
    <div className="wealth-page">
      {heading}
      <div className="wealth-filters">
        <SegmentedControl
          ariaLabel={t('wealth.frequency')}
          options={FREQUENCIES.map((f) => ({ value: f, label: t(`wealth.frequency.${f as 'MONTHLY'}`) }))}
          value={frequency}
          onChange={setFrequency}
        />
        <div className="wealth-popover-anchor">
          <Button variant="secondary" aria-expanded={draft !== null} onClick={() => setDraft(draft ? null : { from: period.from ?? '', to: period.to ?? '' })}>
            {t('wealth.period')}
            {period.from || period.to ? `: ${period.from ? formatDate(period.from, locale) : '…'} – ${period.to ? formatDate(period.to, locale) : '…'}` : ''}
          </Button>
          {draft ? (
            <div className="wealth-popover" role="dialog" aria-label={t('wealth.period')}>
              <Field label={t('wealth.from')}>
                <DatePicker ariaLabel={t('wealth.from')} value={draft.from || null} onChange={(from) => setDraft({ ...draft, from: from ?? '' })} />
              </Field>
              <Field label={t('wealth.to')}>
                <DatePicker ariaLabel={t('wealth.to')} value={draft.to || null} onChange={(to) => setDraft({ ...draft, to: to ?? '' })} />
              </Field>
              <div className="wealth-actions">
                <Button
                  disabled={Boolean(draft.from && draft.to && draft.from > draft.to)}
                  onClick={() => {
                    setPeriod({ from: draft.from || null, to: draft.to || null });
                    setDraft(null);
                  }}
                >
                  {t('wealth.apply')}
                </Button>
                <Button variant="secondary" onClick={() => setDraft(null)}>
                  {t('wealth.close')}
                </Button>
              </div>
            </div>
          ) : null}
        </div>
        <Button variant="secondary" disabled={rows.length === 0} onClick={exportCsv}>
          {t('wealth.exportCsv')}
        </Button>
      </div>

      {last ? (
        <div className="wealth-kpis">
          <Kpi
            label={`${t('wealth.title')} · ${label(last)}`}
            value={money(last.netWorth, currency)}
            meta={last.change === null ? undefined : `${last.change >= 0 ? '▲' : '▼'} ${money(last.change, currency)} ${t('wealth.sincePrevious')}`}
          />
          <Kpi
            label={t('wealth.changeOverPeriod')}
            value={money(overall, currency)}
            meta={`${first && first.netWorth !== 0 && overall !== null ? `${percent((overall / Math.abs(first.netWorth)) * 100)} ` : ''}${first ? t('wealth.since', { period: label(first) }) : ''}`}
          />
          {largest ? (
            <Kpi
              label={t('wealth.largestComponent')}
              value={`${t(largest.key)} · ${money(largest.value, currency)}`}
              meta={last.netWorth !== 0 ? t('wealth.ofNetWorth', { share: percent((largest.value / last.netWorth) * 100) }) : undefined}
            />
          ) : null}
        </div>
      ) : null}
      {notices.estimated ? <Callout tone="warning">{t('wealth.estimatedNotice')}</Callout> : null}
      {notices.provisional ? <Callout tone="warning">{t('wealth.provisionalNotice')}</Callout> : null}

      <ComponentsChart scope={scope} rows={rows} currency={currency} view={view} onView={setView} />

      <Card title={t('wealth.tableTitle')} subtitle={t('wealth.tableSubtitle', { currency, count: rows.length })}>
        {rows.length === 0 ? (
          <p className="muted">{t('wealth.noHistory')}</p>
        ) : (
          <table className="wealth-table" data-testid="history-table">
            <thead>
              <tr>
                <th>{t('wealth.period')}</th>
                <th className="num">{t('wealth.title')}</th>
                <th className="num">{t('wealth.change')}</th>
                <th className="num">{t('wealth.group.INVESTMENTS')}</th>
                <th className="num">{t('wealth.balanceAccounts')}</th>
                <th className="num">{t('wealth.group.REAL_ESTATE')}</th>
                <th className="num">{t('wealth.group.OTHER_ASSETS')}</th>
                <th className="num">{t('wealth.group.LIABILITIES')}</th>
              </tr>
            </thead>
            <tbody>
              {shownRows.map((row) => (
                <tr key={row.date}>
                  <th>{label(row)}</th>
                  <td className="num">{cell(row.netWorth)}</td>
                  <td className="num">{cell(row.change)}</td>
                  <td className="num">{cell(row.investments)}</td>
                  <td className="num">{cell(row.cashAndSavings)}</td>
                  <td className="num">{cell(row.realEstate)}</td>
                  <td className="num">{cell(row.otherAssets)}</td>
                  <td className="num">{cell(-row.liabilities)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {!showAll && rows.length > 6 ? (
          <Button variant="link" onClick={() => setShowAll(true)}>
            {t('wealth.showAll')}
          </Button>
        ) : null}
      </Card>
    </div>
  );
}

function ComponentsChart({
  scope,
  rows,
  currency,
  view,
  onView,
}: {
  scope: Scope;
  rows: PeriodRow[];
  currency: string;
  view: 'components' | 'netWorth';
  onView: (view: 'components' | 'netWorth') => void;
}) {
  const { t, locale, money } = scope;
  const dates = useMemo(() => rows.map((r) => r.date), [rows]);
  const range = useChartRange('net-worth-components', dates, { urlSync: false, defaultPreset: 'all' });
  const bound = bindChartRange(range);
  const shown = bound.slice(rows);
  const labels = shown.map((r) => r.date);
  // Bands stacked on each other: real estate, investments, balance accounts, other assets.
  let running = shown.map(() => 0);
  const bands = COMPONENTS.map(([field], index) => {
    const lower = running;
    const upper = shown.map((r, i) => lower[i] + Math.max(0, r[field]));
    running = upper;
    return { id: field, lower, upper, color: `var(--wealth-series-${index + 1})` };
  });
  const liabilities = { id: 'liabilities', lower: shown.map(() => 0), upper: shown.map((r) => -Math.abs(r.liabilities)), color: 'var(--rd-danger, #b42318)' };
  const netWorth = shown.map((r) => r.netWorth);
  const scale =
    view === 'components'
      ? stackedWealthScale([...running, ...liabilities.upper, ...netWorth])
      : stackedWealthScale(netWorth);
  const middle = Math.floor((labels.length - 1) / 2);
  return (
    <ChartCard
      views={{
        options: [
          { value: 'components', label: t('wealth.viewComponents') },
          { value: 'netWorth', label: t('wealth.viewNetWorthOnly') },
        ],
        value: view,
        onChange: (value) => onView(value as 'components' | 'netWorth'),
        ariaLabel: t('wealth.componentsChart'),
      }}
      title={t('wealth.componentsChart')}
      range={{
        options: RANGE_PRESETS.map((preset) => ({ value: preset, label: t(`charts.range.${preset}` as never), days: preset === 'all' ? undefined : Number(preset) })),
        value: range.activePreset,
        onChange: (preset) => range.setPreset(preset as RangePreset),
        extentDays: extentDays(dates),
        ariaLabel: t('charts.range.label'),
      }}
      navigator={dates.length > 2 ? <ChartNavigator values={rows.map((r) => r.netWorth)} {...bound.navigator} formatIndex={(i) => dates[i]} ariaLabel={t('wealth.period')} /> : undefined}
      footer={<p className="muted">{t('wealth.propertyNote')}</p>}
    >
      {(expanded) =>
        labels.length === 0 ? (
          <p className="muted">{t('wealth.noHistory')}</p>
        ) : (
          <LineChart
            ariaLabel={t('wealth.componentsChart')}
            labels={labels}
            series={[{ id: 'net-worth', values: netWorth, className: 'chart-series-1' }]}
            bands={view === 'components' ? [...bands, liabilities] : []}
            domain={scale}
            yTicks={scale.ticks}
            formatYTick={(tick) => formatAxisValue(tick, locale)}
            formatXTick={(label) => formatDate(label, locale)}
            xTickIndexes={labels.length > 2 ? [0, middle, labels.length - 1] : labels.map((_, i) => i)}
            zeroLine
            height={expanded ? 520 : 300}
            renderTooltip={(index) => (
              <div>
                <strong>{periodLabel(shown[index], locale)}</strong>
                <div>
                  {t('wealth.title')}: {money(shown[index].netWorth, currency)}
                </div>
                {view === 'components'
                  ? COMPONENTS.map(([field, key]) => (
                      <div key={field}>
                        {t(key)}: {money(shown[index][field], currency)}
                      </div>
                    ))
                  : null}
                {view === 'components' ? (
                  <div>
                    {t('wealth.group.LIABILITIES')}: {money(-shown[index].liabilities, currency)}
                  </div>
                ) : null}
              </div>
            )}
            {...bound.lineChart}
          />
        )
      }
    </ChartCard>
  );
}
