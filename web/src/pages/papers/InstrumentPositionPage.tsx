// "/papers/instrument/:instrumentId": one instrument as the user holds it in
// the accounts in scope — value, cost and result, price and capital history,
// where the result comes from, the holding accounts and the open purchase lots.

import { Fragment, useEffect, useMemo, useState } from 'react';
import { Link, useLocation, useParams, useSearchParams } from 'react-router';
import { useApiResource } from '../../api/useApiResource';
import { safeReturnPath } from '../../auth/returnPath';
import { usePageScope } from './pageScope';
import { HistoryRecalculationBanner } from './HistoryRecalculationBanner';
import type { HistoryRecalculation } from '../../holdings/recalculation';
import {
  detailsPath, etfDetailsUrl, groupLots, hasScope, inScope, portfolioShare, positionAggregate, scopeAccountIds, shownAmount, type Lot, type PositionScope,
} from '../../holdings/position';
import { isUserDefined, num, type HoldingRow } from '../../holdings/rows';
import { PrivateValuationDialog, ValuationAgeBadge } from './PrivateValuation';
import { lastTransactionAccount, lotSellLink, tradeLink } from '../../holdings/tradeLinks';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../platform/languages';
import { formatDate, formatFixed, formatMoney, formatMoneyDigits, formatSignedPercent } from '../../money/formatters';
import { BackLink, Button, Callout, Field, Kpi, SegmentedControl } from '../../ui/basics';
import { ChartCard, LineChart, SeriesLegend, formatAxisValue, niceScale } from '../../ui/charts';
import { AccountsTable } from '../accounts/AccountsTable';
import { assetClassLabel } from '../history/labels';
import type { Account } from '../accounts/model';
import { accountMetaMap } from '../accounts/overview';
import '../accounts/overview.css';
import './papers.css';

interface DetailsAnswer {
  currency?: string;
  isin?: string | null;
  history?: Array<{ date: string; investmentBase?: string | null; currentValueBase?: string | null }>;
  priceHistory?: Array<{ date: string; price?: string | number | null }>;
  lots?: Lot[];
  attribution?: Record<string, string | number | null>;
  historyRecalculation?: unknown;
}

const ASSETS_PATH = '/papers/papers';

/** Where the back link leads: an in-app `returnTo` (inside a shared view, one under its base path), else the assets page. */
export function backTarget(returnTo: string | null, basePath = ''): string {
  const assets = `${basePath}${ASSETS_PATH}`;
  const target = returnTo ? safeReturnPath(returnTo, assets) : assets;
  return basePath && !target.startsWith(`${basePath}/`) ? assets : target;
}

const rowsOf = (answer: unknown): HoldingRow[] => {
  const list = Array.isArray(answer) ? answer : (answer as { rows?: unknown } | null)?.rows;
  return Array.isArray(list) ? (list as HoldingRow[]) : [];
};

const lotCountKey = (count: number): 'One' | 'Few' | 'Many' => (count === 1 ? 'One' : count < 5 ? 'Few' : 'Many');

export function InstrumentPositionPage() {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const { instrumentId = '' } = useParams();
  const location = useLocation();
  const [params, setParams] = useSearchParams();
  const { workspaceId, token, editor, basePath, publicView } = usePageScope();
  const headers = useMemo(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined), [workspaceId]);
  const enabled = Boolean(workspaceId && token);
  const scope: PositionScope = { accountId: params.get('accountId'), portfolioId: params.get('portfolioId'), personId: params.get('personId') };
  const target = backTarget(params.get('returnTo'), basePath);
  const backLabel = target.startsWith(`${basePath}/accounts`) ? t('accountsOverview.backToAccounts') : t('position.backToAssets');

  const papers = useApiResource<unknown>('/papers', { headers, token, enabled, refreshOnWorkspaceWrite: true });
  const accounts = useApiResource<Account[]>('/accounts', { headers, token, enabled, refreshOnWorkspaceWrite: true });
  const owners = useMemo(() => (accounts.data ? accountMetaMap(accounts.data) : null), [accounts.data]);
  const ownerOf = (id: string) => owners?.get(id)?.ownerKey ?? null;
  const allRows = rowsOf(papers.data);
  const mine = allRows.filter((row) => row.kind === 'PAPER' && row.instrumentId === instrumentId);
  const waitingForPeople = Boolean(scope.personId) && !accounts.data;
  const ids = papers.data && !waitingForPeople ? scopeAccountIds(mine, scope, ownerOf) : null;
  const scoped = mine.filter((row) => inScope(row, scope, ownerOf));
  const detailsReady = Boolean(papers.data) && !waitingForPeople && (ids === null || ids.length > 0);
  const details = useApiResource<DetailsAnswer>(detailsPath(instrumentId, ids), { headers, token, enabled: enabled && detailsReady, refreshOnWorkspaceWrite: true });

  const [byDay, setByDay] = useState(true);
  const [lotPortfolio, setLotPortfolio] = useState('');
  const [lotAccount, setLotAccount] = useState('');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [view, setView] = useState<'price' | 'capital'>('price');
  const [valuing, setValuing] = useState(false);
  useEffect(() => {
    setByDay(true);
    setLotPortfolio('');
    setLotAccount('');
    setExpanded(new Set());
  }, [workspaceId, instrumentId, token]);

  const { reloadBackground: reloadDetails } = details;
  const { reloadBackground: reloadPapers } = papers;
  const recalculating = Boolean(details.data?.historyRecalculation);
  useEffect(() => {
    if (!recalculating) return undefined;
    const timer = setInterval(() => {
      reloadDetails(true);
      reloadPapers(true);
    }, 15_000);
    return () => clearInterval(timer);
  }, [recalculating, reloadDetails, reloadPapers]);

  const setScope = (name: keyof PositionScope, value: string) => {
    const next = new URLSearchParams(params);
    if (value) next.set(name, value);
    else next.delete(name);
    if (name !== 'accountId' && next.get('accountId')) {
      const kept = { accountId: next.get('accountId'), portfolioId: next.get('portfolioId'), personId: next.get('personId') };
      if (!mine.some((row) => inScope(row, kept, ownerOf))) next.delete('accountId');
    }
    setParams(next, { replace: true });
  };
  const clearFilters = () => {
    const next = new URLSearchParams(params);
    next.delete('accountId');
    next.delete('portfolioId');
    next.delete('personId');
    setParams(next, { replace: true });
  };

  const back = <BackLink to={target}>{backLabel}</BackLink>;
  if (!papers.data && papers.error) return <div className="accounts-page">{back}<Callout tone="danger">{String((papers.error as Error)?.message ?? '')}</Callout></div>;
  if (!papers.data || waitingForPeople) return <div className="accounts-page">{back}<p className="muted" role="status">{t('position.loading')}</p></div>;
  if (mine.length === 0) {
    return (
      <div className="accounts-page">
        {back}
        <div className="accounts-empty">
          <h2>{t('position.notFoundTitle')}</h2>
          <p className="muted">{t('position.notFoundText')}</p>
        </div>
      </div>
    );
  }

  const first = mine[0];
  const etfLink = etfDetailsUrl(import.meta.env.VITE_ETF_DETAILS_BASE_URL, details.data?.isin, first);
  const base = (papers.data as { baseCurrency?: string })?.baseCurrency || 'PLN';
  const currency = details.data?.currency || first.currency;
  const aggregate = positionAggregate(scoped);
  const scopeRows = ids === null ? allRows : allRows.filter((row) => ids.includes(row.accountId));
  const share = aggregate ? portfolioShare(aggregate.value, scopeRows) : null;
  const money = (value: number | null | undefined, cur = base) => formatMoney(value === null || value === undefined ? null : shownAmount(value), cur, locale);
  const signed = (value: number | null | undefined, cur = base) => formatMoneyDigits(value === null || value === undefined ? null : shownAmount(value), cur, locale, 2, true);
  const pct = (value: number | null | undefined) => formatSignedPercent(value ?? null, locale, 2);
  const toneOf = (value: number | null | undefined) => (!value || Math.abs(value) < 0.005 ? '' : value > 0 ? 'is-positive' : 'is-negative');
  const returnTo = `${location.pathname}${location.search}`;
  const trade = (side: 'BUY' | 'SELL') => tradeLink({ side, returnTo, instrument: first, holdings: scoped, preferredAccountId: lastTransactionAccount() });

  // Filter options, each computed with its own filter ignored.
  const optionRows = (ignore: keyof PositionScope) => mine.filter((row) => inScope(row, { ...scope, [ignore]: null }, ownerOf));
  const unique = (pairs: Array<[string, string]>) => [...new Map(pairs)].sort((a, b) => a[1].localeCompare(b[1], locale));
  const accountOptions = unique(optionRows('accountId').map((row) => [row.accountId, `${row.account} · ${row.portfolio ?? ''}`]));
  const portfolioOptions = unique(optionRows('portfolioId').filter((row) => row.portfolioId).map((row) => [row.portfolioId as string, row.portfolio ?? '']));
  const personOptions = unique(optionRows('personId').map((row) => [ownerOf(row.accountId) ?? 'none', owners?.get(row.accountId)?.ownerName ?? t('accountsOverview.noOwner')]));
  const showFilters = hasScope(scope) || new Set(mine.map((row) => row.accountId)).size > 1;

  const attribution = details.data?.attribution ?? {};
  const lots = details.data?.lots ?? [];
  const groups = groupLots(lots, byDay, { portfolio: lotPortfolio || null, account: lotAccount || null });
  const lotPortfolios = [...new Set(lots.map((lot) => lot.portfolio))].sort();
  const lotAccounts = [...new Set(lots.filter((lot) => !lotPortfolio || lot.portfolio === lotPortfolio).map((lot) => lot.account))].sort();
  const shownLots = groups.flatMap((group) => group.members);
  const days = new Set(lots.map((lot) => lot.date)).size;
  const collapse = () => setExpanded(new Set());
  const foot = {
    quantity: groups.reduce((s, g) => s + g.quantity, 0),
    purchaseValue: groups.reduce((s, g) => s + g.purchaseValue, 0),
    price: groups.reduce((s, g) => s + g.priceEffectBase, 0),
    fx: groups.reduce((s, g) => s + g.fxEffectBase, 0),
    fees: groups.reduce((s, g) => s + g.feeEffectBase, 0),
    result: groups.reduce((s, g) => s + g.totalProfitBase, 0),
  };
  const foreign = currency !== base;
  const showFees = lots.some((lot) => Math.abs(num(lot.feeEffectBase) ?? 0) > 0.004);

  return (
    <div className="accounts-page position-page">
      {back}
      <HistoryRecalculationBanner
        record={publicView ? null : (details.data?.historyRecalculation as HistoryRecalculation | null | undefined)}
        recalculate={editor && workspaceId ? { workspaceId, token, onStarted: () => reloadDetails(true) } : null}
      />
      <header className="accounts-detail-head">
        {aggregate ? (
          <>
            <h1>
              {first.ticker ?? first.name} <span className="position-name">{first.name}</span>
            </h1>
            <ValuationAgeBadge row={first} />
            {first.exchangeCode ? (
              <span className="accounts-chip">{isUserDefined(first) ? t('transactions.kindCUSTOM') : first.exchangeCode} · {currency}</span>
            ) : (
              <span className="accounts-chip">{currency}</span>
            )}
            {first.assetClass ? <span className="accounts-chip">{assetClassLabel(first.assetClass, t)}</span> : null}
            {details.data?.isin ? <span className="accounts-chip">{details.data.isin}</span> : null}
            {etfLink ? (
              <a className="accounts-chip" href={etfLink} target="_blank" rel="noopener noreferrer">
                atlasETF
              </a>
            ) : null}
          </>
        ) : (
          <div>
            <h1>{t('position.headingFallback')}</h1>
            <p className="muted">{t('position.headingFallbackText')}</p>
          </div>
        )}
        {editor ? (
          <span className="position-actions">
            {isUserDefined(first) ? <Button variant="secondary" onClick={() => setValuing(true)}>{t('papers.updateValuation')}</Button> : null}
            <Link className="ui-button ui-button-secondary" to={trade('SELL')}>{t('position.sell')}</Link>
            <Link className="ui-button ui-button-primary" to={trade('BUY')}>{t('position.buy')}</Link>
          </span>
        ) : null}
      </header>

      {showFilters ? (
        <div className="position-filters">
          <Field label={t('position.filterAccount')}>
            <select value={scope.accountId ?? ''} onChange={(event) => setScope('accountId', event.target.value)}>
              <option value="">{t('position.filterAll')}</option>
              {accountOptions.map(([value, label]) => <option key={value} value={value}>{label}</option>)}
            </select>
          </Field>
          <Field label={t('position.filterPortfolio')}>
            <select value={scope.portfolioId ?? ''} onChange={(event) => setScope('portfolioId', event.target.value)}>
              <option value="">{t('position.filterAll')}</option>
              {portfolioOptions.map(([value, label]) => <option key={value} value={value}>{label}</option>)}
            </select>
          </Field>
          <Field label={t('position.filterPerson')}>
            <select value={scope.personId ?? ''} onChange={(event) => setScope('personId', event.target.value)}>
              <option value="">{t('position.filterAll')}</option>
              {personOptions.map(([value, label]) => <option key={value} value={value}>{label}</option>)}
            </select>
          </Field>
          {hasScope(scope) ? <Button variant="ghost" onClick={clearFilters}>{t('position.clearFilters')}</Button> : null}
        </div>
      ) : null}

      {!aggregate ? (
        <Callout tone="warning">
          <p>{t('position.scopeEmpty')}</p>
          <Button variant="secondary" onClick={clearFilters}>{t('position.clearFilters')}</Button>
        </Callout>
      ) : (
        <>
          <div className="accounts-kpis">
            <Kpi
              hero
              label={t('position.positionValue')}
              value={money(aggregate.value)}
              meta={<span className={toneOf(aggregate.profit)}>{signed(aggregate.profit)} {aggregate.profitPercent === null ? '' : pct(aggregate.profitPercent)} {t('position.sincePurchase')}</span>}
            />
            <Kpi
              label={t('position.groupPosition')}
              value={`${formatFixed(aggregate.quantity, locale, 2)} · ${t('position.units')}`}
              meta={`${t('position.averagePrice')}: ${aggregate.averagePrice === null ? '—' : formatMoney(aggregate.averagePrice, currency, locale)} · ${t('position.currentPrice')}: ${num(first.currentPrice) === null ? '—' : formatMoney(num(first.currentPrice), currency, locale)}`}
            />
            <Kpi label={t('position.acquisitionCost')} value={money(aggregate.cost)} meta={`${t('position.changeToday')}: ${signed(aggregate.changeToday)} ${aggregate.changeTodayPercent === null ? '' : pct(aggregate.changeTodayPercent)}`} />
            <Kpi label={t('position.share')} value={share === null ? '—' : `${formatFixed(share, locale, 1)}%`} />
          </div>

          {details.data ? (
            <PositionChart details={details.data} ticker={first.ticker ?? ''} currency={currency} base={base} averagePrice={aggregate.averagePrice} view={view} onView={setView} />
          ) : null}

          {details.data ? (
            <section className="accounts-card">
              <h2>{t('position.bridgeTitle')}</h2>
              <p className="muted">{t('position.bridgeSubtitle', { currency: base })}</p>
              <Bridge
                rows={[
                  { label: t('position.acquisitionCost'), value: num(attribution.investmentBase) ?? 0, total: true },
                  { label: t('position.priceChange'), hint: t('position.priceIn', { currency }), value: num(attribution.priceEffectBase) ?? 0 },
                  ...(foreign ? [{ label: t('position.fxEffect'), hint: `${currency} / ${base}`, value: num(attribution.fxEffectBase) ?? 0 }] : []),
                  { label: t('position.fees'), value: num(attribution.feeEffectBase) ?? 0 },
                  { label: t('position.positionValue'), value: num(attribution.currentValueBase) ?? 0, total: true },
                ]}
                cost={num(attribution.investmentBase) ?? 0}
                format={signed}
                formatTotal={money}
                percent={(value) => formatSignedPercent(value, locale, 2)}
              />
              {foreign && aggregate.averageFx !== null ? (
                <p className="position-fx">
                  {currency}/{base} {t('position.averageAtPurchase')} {formatFixed(aggregate.averageFx, locale, 4)}
                  {num(first.currentFxRate) !== null ? (
                    <>
                      {' · '}
                      {t('position.today')} {formatFixed(num(first.currentFxRate), locale, 4)}{' '}
                      <span className={toneOf((num(first.currentFxRate)! / aggregate.averageFx - 1) * 100)}>{pct((num(first.currentFxRate)! / aggregate.averageFx - 1) * 100)}</span>
                    </>
                  ) : null}
                </p>
              ) : null}
            </section>
          ) : null}

          <section className="accounts-card">
            {scoped.length === 1 ? (
              <p>
                {t('position.heldIn')} <strong>{scoped[0].account}</strong> · {scoped[0].portfolio}
              </p>
            ) : (
              <AccountsTable
                columns={[
                  { label: t('position.colAccount') },
                  { label: t('position.units'), num: true },
                  { label: t('position.colValue'), num: true },
                  { label: t('position.colResult'), num: true },
                ]}
              >
                <tbody>
                  {scoped.map((row) => {
                    const cost = num(row.costBase) ?? 0;
                    const profit = (num(row.currentValueBase) ?? 0) - cost;
                    return (
                      <tr key={row.accountId} data-account={row.accountId}>
                        <th scope="row">{row.account}<small className="muted accounts-sub">{row.portfolio}</small></th>
                        <td className="num">{formatFixed(num(row.quantity), locale, 2)}</td>
                        <td className="num">{money(num(row.currentValueBase))}</td>
                        <td className="num"><span className={toneOf(profit)}>{signed(profit)}</span> <small>{cost !== 0 ? pct((profit / Math.abs(cost)) * 100) : ''}</small></td>
                      </tr>
                    );
                  })}
                </tbody>
              </AccountsTable>
            )}
          </section>

          {details.data ? (
            <section className="accounts-card position-lots">
              <header className="accounts-toolbar">
                <div>
                  <h2>{t('position.lotsTitle')}</h2>
                  <p className="muted">
                    {t(`position.day${lotCountKey(days)}`, { count: days })}, {t(`position.lot${lotCountKey(lots.length)}`, { count: lots.length })} · {t('position.lotSplit')}
                  </p>
                </div>
                <SegmentedControl
                  ariaLabel={t('position.groupByDay')}
                  value={byDay ? 'day' : 'lot'}
                  onChange={(value) => {
                    setByDay(value === 'day');
                    collapse();
                  }}
                  options={[{ value: 'day', label: t('position.byDay') }, { value: 'lot', label: t('position.eachLot') }]}
                />
                {lotPortfolios.length > 1 ? (
                  <Field compact label={t('position.filterPortfolio')}>
                    <select value={lotPortfolio} onChange={(event) => { setLotPortfolio(event.target.value); setLotAccount(''); collapse(); }}>
                      <option value="">{t('position.filterAll')}</option>
                      {lotPortfolios.map((name) => <option key={name} value={name}>{name}</option>)}
                    </select>
                  </Field>
                ) : null}
                {lotAccounts.length > 1 ? (
                  <Field compact label={t('position.filterAccount')}>
                    <select value={lotAccount} onChange={(event) => { setLotAccount(event.target.value); collapse(); }}>
                      <option value="">{t('position.filterAll')}</option>
                      {lotAccounts.map((name) => <option key={name} value={name}>{name}</option>)}
                    </select>
                  </Field>
                ) : null}
              </header>
              {groups.length === 0 ? (
                <p className="muted">{t('position.lotsEmpty')}</p>
              ) : (
                <AccountsTable
                  columns={[
                    { label: t('position.colDate') },
                    { label: t('position.units'), num: true },
                    { label: t(byDay ? 'position.colWeighted' : 'position.colPrice'), num: true },
                    { label: t('position.colPurchaseValue'), num: true },
                    { label: t('position.colSplit'), num: true },
                    { label: t('position.colResult'), num: true },
                    { label: t('accountsOverview.actions'), hidden: true },
                  ]}
                >
                  <tbody>
                    {groups.map((group) => {
                      const open = expanded.has(group.id);
                      const single = group.members.length === 1 ? group.members[0] : null;
                      const sell = single && editor ? lotSellLink(first, single, returnTo) : null;
                      const toggle = () => setExpanded((current) => {
                        const next = new Set(current);
                        if (next.has(group.id)) next.delete(group.id);
                        else next.add(group.id);
                        return next;
                      });
                      return (
                        <Fragment key={group.id}>
                          <tr data-lot-group={group.id}>
                            <th scope="row">
                              <button type="button" className="ui-button ui-button-ghost accounts-toggle" aria-expanded={open} aria-label={t('position.expand')} onClick={toggle}>
                                {open ? '▴' : '▾'}
                              </button>{' '}
                              {formatDate(group.date, locale)}
                              {group.members.length > 1 ? <span className="accounts-chip">{t('position.lotsCount', { count: group.members.length })}</span> : null}
                              <small className="muted accounts-sub">{group.accounts.join(', ')}</small>
                            </th>
                            <td className="num">{formatFixed(group.quantity, locale, 2)}</td>
                            <td className="num">
                              <span className="accounts-stack">
                                {group.purchasePrice === null ? '—' : formatMoney(group.purchasePrice, currency, locale)}
                                {Object.entries(group.accountPurchasePrices).filter(([cur]) => cur !== currency).map(([cur, price]) => (
                                  <small key={cur} className="muted accounts-sub">{formatMoney(price, cur, locale)}</small>
                                ))}
                              </span>
                            </td>
                            <td className="num">{formatMoney(group.purchaseValue, currency, locale)}</td>
                            <td className="num">
                              <span className="accounts-stack">
                                <small className="accounts-sub">{t('position.splitPrice')} {signed(group.priceEffectBase)}</small>
                                {foreign ? <small className="accounts-sub">{t('position.splitFx')} {signed(group.fxEffectBase)}</small> : null}
                                {Math.abs(group.feeEffectBase) > 0.004 ? <small className="accounts-sub">{t('position.splitCosts')} {signed(group.feeEffectBase)}</small> : null}
                              </span>
                            </td>
                            <td className="num">
                              <span className={toneOf(group.totalProfitBase)}>{signed(group.totalProfitBase)}</span>{' '}
                              <small>{group.investmentBase !== 0 ? pct((group.totalProfitBase / Math.abs(group.investmentBase)) * 100) : ''}</small>
                            </td>
                            <td>
                              {sell ? (
                                <Link
                                  to={sell}
                                  className="ui-button ui-button-ghost"
                                  title={t('position.sellLot', { quantity: formatFixed(num(single!.quantity), locale, 2), account: single!.account, date: formatDate(single!.date, locale) })}
                                >
                                  {t('position.sell')}
                                </Link>
                              ) : null}
                            </td>
                          </tr>
                          {open && single ? (
                            <tr className="accounts-detail-row">
                              <td colSpan={7}>
                                <dl className="accounts-facts">
                                  <div><dt>{t('position.purchaseFxRate')}</dt><dd>{num(single.purchaseFx) === null ? '—' : formatFixed(num(single.purchaseFx), locale, 4)}</dd></div>
                                  <div><dt>{t('position.acquisitionCost')}</dt><dd>{money(num(single.investmentBase))}</dd></div>
                                  <div><dt>{t('position.colValue')}</dt><dd>{money(num(single.currentValueBase))}</dd></div>
                                </dl>
                              </td>
                            </tr>
                          ) : null}
                          {open && !single
                            ? group.members.map((lot) => (
                                <tr key={lot.id} className="accounts-detail-row" data-lot={lot.id}>
                                  <th scope="row">{lot.account}<small className="muted accounts-sub">{lot.portfolio}</small></th>
                                  <td className="num">{formatFixed(num(lot.quantity), locale, 2)}</td>
                                  <td className="num">{formatMoney(num(lot.purchasePrice), currency, locale)}</td>
                                  <td className="num">{formatMoney((num(lot.purchasePrice) ?? 0) * (num(lot.quantity) ?? 0), currency, locale)}</td>
                                  <td className="num">{signed(num(lot.priceEffectBase))}</td>
                                  <td className="num">{signed(num(lot.totalProfitBase))}</td>
                                  <td>
                                    {editor && lotSellLink(first, lot, returnTo) ? (
                                      <Link to={lotSellLink(first, lot, returnTo)!} className="ui-button ui-button-ghost">{t('position.sell')}</Link>
                                    ) : null}
                                  </td>
                                </tr>
                              ))
                            : null}
                        </Fragment>
                      );
                    })}
                  </tbody>
                  <tfoot>
                    <tr>
                      <th scope="row">{t('position.total')}</th>
                      <td className="num">{formatFixed(foot.quantity, locale, 2)}</td>
                      <td className="num">{foot.quantity > 0 ? formatMoney(foot.purchaseValue / foot.quantity, currency, locale) : '—'}</td>
                      <td className="num">{formatMoney(foot.purchaseValue, currency, locale)}</td>
                      <td className="num">
                        <span className="accounts-stack">
                          <small className="accounts-sub">{t('position.splitPrice')} {signed(foot.price)}</small>
                          {foreign ? <small className="accounts-sub">{t('position.splitFx')} {signed(foot.fx)}</small> : null}
                        </span>
                      </td>
                      <td className="num"><span className={toneOf(foot.result)}>{signed(foot.result)}</span></td>
                      <td />
                    </tr>
                  </tfoot>
                </AccountsTable>
              )}
              <p className="muted accounts-note">
                {t('position.lotsNote', { currency, base })}
                {showFees ? ` · ${t('position.commissions')} ${signed(shownLots.reduce((s, lot) => s + (num(lot.feeEffectBase) ?? 0), 0))}` : ''}
              </p>
            </section>
          ) : details.error ? (
            <Callout tone="danger">{String((details.error as Error)?.message ?? '')}</Callout>
          ) : (
            <p className="muted" role="status">{t('position.loading')}</p>
          )}
        </>
      )}
      {valuing && workspaceId ? (
        <PrivateValuationDialog
          row={first}
          workspaceId={workspaceId}
          token={token}
          onClose={() => setValuing(false)}
          onSaved={() => {
            papers.reload(true);
            details.reload(true);
          }}
        />
      ) : null}
    </div>
  );
}

interface BridgeRow {
  label: string;
  hint?: string;
  value: number;
  total?: boolean;
}

/** The result bridge: totals set the running sum, the other rows add to it. */
export function bridgeBars(rows: readonly BridgeRow[]): Array<{ start: number; end: number; left: number; width: number }> {
  let running = 0;
  const spans = rows.map((row) => {
    const start = row.total ? 0 : running;
    const end = row.total ? row.value : running + row.value;
    running = end;
    return { start, end };
  });
  const largest = Math.max(1, ...spans.flatMap((s) => [Math.abs(s.start), Math.abs(s.end)]));
  return spans.map(({ start, end }) => {
    const low = Math.min(start, end);
    const high = Math.max(start, end);
    return { start, end, left: Math.max(0, (low / largest) * 100), width: Math.max(0.6, ((high - low) / largest) * 100) };
  });
}

function Bridge({ rows, cost, format, formatTotal, percent }: { rows: BridgeRow[]; cost: number; format: (v: number) => string; formatTotal: (v: number) => string; percent: (v: number) => string }) {
  const bars = bridgeBars(rows);
  return (
    <ul className="position-bridge">
      {rows.map((row, index) => (
        <li key={row.label} className={row.total ? 'is-total' : row.value >= 0 ? 'is-up' : 'is-down'}>
          <span className="position-bridge-label">
            {row.label}
            {row.hint ? <small className="muted accounts-sub">{row.hint}</small> : null}
          </span>
          <span className="position-bridge-track" aria-hidden="true">
            <span style={{ left: `${bars[index].left}%`, width: `${bars[index].width}%` }} />
          </span>
          <span className="position-bridge-value">
            {row.total ? formatTotal(row.value) : format(row.value)}
            {!row.total && Math.abs(row.value) > 0.004 && cost !== 0 ? <small className="muted accounts-sub">{percent((row.value / Math.abs(cost)) * 100)}</small> : null}
          </span>
        </li>
      ))}
    </ul>
  );
}

function PositionChart({ details, ticker, currency, base, averagePrice, view, onView }: {
  details: DetailsAnswer; ticker: string; currency: string; base: string; averagePrice: number | null; view: 'price' | 'capital'; onView: (view: 'price' | 'capital') => void;
}) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const prices = (details.priceHistory ?? []).map((p) => ({ date: p.date, price: num(p.price) })).filter((p): p is { date: string; price: number } => p.price !== null);
  const history = details.history ?? [];
  const hasPrice = prices.length > 0;
  const hasCapital = history.length > 1;
  if (!hasPrice && !hasCapital) return null;
  const shown = hasPrice && (view === 'price' || !hasCapital) ? 'price' : 'capital';
  const labels = shown === 'price' ? prices.map((p) => p.date) : history.map((h) => h.date);
  const series =
    shown === 'price'
      ? [
          { id: 'price', label: t('position.priceLegend', { ticker, currency }), values: prices.map((p) => p.price), className: 'chart-series-1' },
          ...(averagePrice !== null ? [{ id: 'average', label: `${t('position.averagePrice')} ${formatMoney(averagePrice, currency, locale)}`, values: prices.map(() => averagePrice), className: 'chart-series-3' }] : []),
        ]
      : [
          { id: 'invested', label: t('position.investedCapital', { currency: base }), values: history.map((h) => num(h.investmentBase)), className: 'chart-series-2' },
          { id: 'value', label: t('position.positionValueIn', { currency: base }), values: history.map((h) => num(h.currentValueBase)), className: 'chart-series-1' },
        ];
  const scale = niceScale(series.flatMap((s) => s.values));
  const tick = (value: number) => (shown === 'price' ? formatFixed(value, locale, Math.abs(value) >= 100 ? 0 : 2) : formatAxisValue(value, locale));
  return (
    <ChartCard
      title={t('position.chartTitle')}
      views={hasPrice && hasCapital ? { options: [{ value: 'price', label: t('position.viewPrice') }, { value: 'capital', label: t('position.viewCapital') }], value: shown, onChange: (v) => onView(v as 'price' | 'capital'), ariaLabel: t('position.chartTitle') } : undefined}
      info={<SeriesLegend items={series.map((s) => ({ id: s.id, label: s.label, className: s.className }))} />}
    >
      {(expanded) => (
        <LineChart
          ariaLabel={t('position.chartTitle')}
          labels={labels}
          series={series.map((s) => ({ id: s.id, values: s.values, className: s.className }))}
          domain={scale}
          yTicks={scale.ticks}
          formatYTick={tick}
          xTickCount={4}
          height={expanded ? 520 : 260}
          renderTooltip={(index) => (
            <div>
              <strong>{formatDate(labels[index], locale)}</strong>
              {series.map((s) => <div key={s.id}>{s.label}: {s.values[index] === null ? '—' : formatFixed(s.values[index], locale, 2)}</div>)}
            </div>
          )}
          renderCompareTooltip={(from, to) => {
            const a = series[0].values[from];
            const b = series[0].values[to];
            const days = Math.round((Date.parse(labels[to]) - Date.parse(labels[from])) / 86_400_000);
            return (
              <div>
                {formatDate(labels[from], locale)} → {formatDate(labels[to], locale)}
                <div>{a === null || b === null ? '—' : `${formatFixed(a, locale, 2)} → ${formatFixed(b, locale, 2)} (${formatFixed(b - a, locale, 2)}${a ? `, ${formatSignedPercent(((b - a) / a) * 100, locale, 2)}` : ''})`}</div>
                <div>{t('position.daysCount', { count: days })}</div>
              </div>
            );
          }}
        />
      )}
    </ChartCard>
  );
}
