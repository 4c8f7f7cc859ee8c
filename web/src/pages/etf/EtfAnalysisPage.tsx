// "/etf-analysis/:tab?": what the held ETFs contain (the look-through) and
// their calendar-year returns.

import { useEffect, useMemo, useState } from 'react';
import { Navigate, useLocation, useParams, useSearchParams } from 'react-router';
import { api } from '../../api/client';
import { useApiResource } from '../../api/useApiResource';
import { useAuth } from '../../auth/AuthProvider';
import { useEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { FeatureRoute } from '../../app/guards';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { ContentLoadingSplash } from '../../app/shell/contentLoading';
import type { EtfAnalysis, EtfAnnualPerformance, EtfExposureEntry } from '../../allocation';
import { cardRows, companyName, countryCode, mergeExposures, regionKey, sectorKey, type ExposureKind, type ShownEntry } from '../../etf/exposures';
import { etfCurrentValues, etfPublicKey, loadEtfAnnualPerformance, peekEtfAnnualPerformance, selectEtfInstruments, type EtfInstrument } from '../../etf/returns';
import { etfReturnsTable, type EtfReturnsRow } from '../../etf/returnsTable';
import { returnBandClass } from '../../history/monthlyReturns';
import { useI18n } from '../../i18n/I18nProvider';
import { MISSING_VALUE } from '../../money/formatters';
import { Button, Callout, Field, Kpi, PageHeading, SegmentedControl } from '../../ui/basics';
import { useMediaQuery } from '../../ui/dom';
import { Modal } from '../../ui/Modal';
import { Tabs } from '../../ui/Tabs';
import { apiMessage } from '../accounts/shared';
import { useHistoryFormat } from '../history/format';
import '../history/history.css';
import './etf.css';

const BAND_CLASSES = ['is-n4', 'is-n3', 'is-n2', 'is-n1', 'is-p1', 'is-p2', 'is-p3', 'is-p4'] as const;

type Section = 'structure' | 'performance';

export function EtfAnalysisRoute() {
  const { tab } = useParams();
  const { search } = useLocation();
  const { ready, isEnabled } = useEnvironmentFeatures();
  if (!ready) return <ContentLoadingSplash />;
  const structure = isEnabled('ETF_STRUCTURE');
  if (tab !== 'structure' && tab !== 'performance') return <Navigate to={`/etf-analysis/${structure ? 'structure' : 'performance'}${search}`} replace />;
  if (tab === 'structure' && !structure) return <Navigate to={`/etf-analysis/performance${search}`} replace />;
  return (
    <FeatureRoute feature="BENCHMARKS">
      <EtfAnalysisPage section={tab} />
    </FeatureRoute>
  );
}

export function EtfAnalysisPage({ section }: { section: Section }) {
  const { t } = useI18n();
  const { search } = useLocation();
  const { isEnabled } = useEnvironmentFeatures();
  const { session } = useAuth();
  const workspace = useSelectedWorkspace();
  const token = session?.accessToken ?? null;
  if (!workspace) return null;
  const tabs = [
    ...(isEnabled('ETF_STRUCTURE') ? [{ value: 'structure' as const, label: t('etf.tabStructure'), to: `/etf-analysis/structure${search}` }] : []),
    { value: 'performance' as const, label: t('etf.tabPerformance'), to: `/etf-analysis/performance${search}` },
  ];
  return (
    <div className="etf-page">
      <PageHeading title={t('etf.title')} subtitle={t('etf.subtitle')} />
      <Tabs idPrefix="etf-tabs" links ariaLabel={t('etf.title')} value={section} items={tabs} />
      {section === 'structure' ? (
        <LookThrough key={workspace.id} workspaceId={workspace.id} token={token} privateWorkspace={workspace.storageMode === 'PRIVATE'} />
      ) : (
        <Returns key={workspace.id} workspaceId={workspace.id} token={token} />
      )}
    </div>
  );
}

// ---------------------------------------------------------------- look-through

interface LookThroughAnswer extends EtfAnalysis {
  calculationPending?: boolean;
  etfOptions: Array<{ instrumentId: string; ticker: string; name: string; exchangeCode: string; listingCurrency: string }>;
  etfs: Array<{ instrumentId: string; ticker: string; name: string | null; valueBase: number; etfPercent: number | null; terPercent: number | null; annualCostBase: number | null; asOfDate: string | null; configured: boolean }>;
  overlaps: Array<{ leftInstrumentId: string; rightInstrumentId: string; leftTicker: string; rightTicker: string; overlapPercent: number; commonHoldings: Array<{ name: string }> }>;
}

/** Below this width the exposure cards show one at a time. */
export const NARROW_QUERY = '(max-width: 760px)';

const CARDS: ReadonlyArray<{ kind: ExposureKind; limit: number }> = [
  { kind: 'regions', limit: 6 },
  { kind: 'sectors', limit: 6 },
  { kind: 'countries', limit: 6 },
  { kind: 'holdings', limit: 6 },
  { kind: 'listingCurrencies', limit: 6 },
  { kind: 'economicCurrencies', limit: 3 },
];

const SKIPPED_HOLDINGS = /^(USD|EUR|PLN|GBP|CHF|JPY|CAD|AUD|HKD|CNY|CASH|GOTÓWKA)$/i;

/** A fund name without the share-class and wrapper words. */
export function shortFundName(name: string | null | undefined): string {
  return (name ?? '')
    .replace(/\bUCITS ETF\b/gi, '')
    .replace(/\bUCITS\b/gi, '')
    .replace(/\b(USD|EUR|PLN|GBP)\b/g, '')
    .replace(/\s*\(?(Acc|Dist)\)?\s*$/i, '')
    .replace(/\s+(1C|1D)\s*$/i, '')
    .replace(/\s+/g, ' ')
    .trim();
}

function useExposureLabel(): (kind: ExposureKind, name: string) => string {
  const { t, language } = useI18n();
  const regions = useMemo(() => {
    try {
      return new Intl.DisplayNames([language], { type: 'region' });
    } catch {
      return null;
    }
  }, [language]);
  return (kind, name) => {
    if (kind === 'sectors') {
      const key = sectorKey(name);
      return key ? t(`etf.sector.${key}` as 'etf.sector.technology') : name;
    }
    if (kind === 'regions') {
      const key = regionKey(name);
      return key ? t(`etf.region.${key}` as 'etf.region.europe') : name;
    }
    if (kind === 'countries') {
      const code = countryCode(name);
      return code && regions ? (regions.of(code) ?? name) : name;
    }
    if (kind === 'holdings') return companyName(name);
    return name;
  };
}

function LookThrough({ workspaceId, token, privateWorkspace }: { workspaceId: string; token: string | null; privateWorkspace: boolean }) {
  const { t } = useI18n();
  const f = useHistoryFormat();
  const [params, setParams] = useSearchParams();
  const headers = useMemo(() => ({ 'X-Workspace-Id': workspaceId }), [workspaceId]);
  const portfolioId = params.get('portfolioId') ?? '';
  const accountId = params.get('accountId') ?? '';
  const instrumentId = params.get('instrumentId') ?? '';
  const query = new URLSearchParams();
  if (portfolioId) query.set('portfolioId', portfolioId);
  if (accountId) query.set('accountId', accountId);
  if (instrumentId) query.set('instrumentId', instrumentId);
  const path = `/etf-look-through${query.size > 0 ? `?${query}` : ''}`;
  const resource = useApiResource<LookThroughAnswer>(path, { headers, token, refreshOnWorkspaceWrite: true });
  const portfolios = useApiResource<Array<{ id: string; name: string }>>('/portfolios', { headers, token });
  const accounts = useApiResource<Array<{ id: string; name: string; kind?: string; portfolioId?: string | null; portfolio?: { name?: string } | null }>>('/accounts', { headers, token });
  const [fetching, setFetching] = useState(false);
  const [fetchError, setFetchError] = useState<unknown>(null);
  const [fullList, setFullList] = useState<ExposureKind | null>(null);
  const [pair, setPair] = useState<string | null>(null);
  const narrow = useMediaQuery(NARROW_QUERY);
  const [shownCard, setShownCard] = useState<ExposureKind>('regions');
  const cardLabel = (kind: ExposureKind) =>
    kind === 'holdings' || kind === 'economicCurrencies' ? t(`etf.cardShort.${kind}`) : t(`etf.card.${kind}` as 'etf.card.regions');
  const label = useExposureLabel();
  const data = resource.data;

  const setFilter = (changes: Record<string, string>) => {
    const next = new URLSearchParams(params);
    for (const [key, value] of Object.entries(changes)) {
      if (value) next.set(key, value);
      else next.delete(key);
    }
    setParams(next, { replace: true });
  };
  const portfolioAccounts = (accounts.data ?? []).filter((account) => (account.kind ?? 'INVESTMENT') === 'INVESTMENT' && (!portfolioId || account.portfolioId === portfolioId));
  // Filters that no longer match are cleared.
  useEffect(() => {
    if (accountId && accounts.data && !portfolioAccounts.some((account) => account.id === accountId)) setFilter({ accountId: '' });
    if (instrumentId && data && !data.etfOptions.some((option) => option.instrumentId === instrumentId)) setFilter({ instrumentId: '' });
  });

  const refresh = async () => {
    setFetching(true);
    setFetchError(null);
    try {
      await api('/etf-look-through/refresh', { method: 'POST', headers }, token);
      resource.reload(true);
    } catch (error) {
      setFetchError(error);
    } finally {
      setFetching(false);
    }
  };

  if (!data) {
    if (resource.error) {
      return (
        <Callout tone="danger">
          <p>{apiMessage(resource.error, t('etf.loadFailed'))}</p>
          <Button variant="secondary" onClick={() => resource.reload(true)}>{t('etf.tryAgain')}</Button>
        </Callout>
      );
    }
    return <p className="muted">{t('etf.loading')}</p>;
  }

  const currency = data.baseCurrency;
  const totals = data.totals;
  const configured = data.etfs.filter((fund) => fund.configured).length;
  const missing = data.etfs.filter((fund) => !fund.configured);
  const dates = data.etfs.map((fund) => fund.asOfDate).filter((date): date is string => Boolean(date)).sort();
  const oldest = dates[0] ?? data.asOfDate;
  const largestCost = data.etfs.reduce<(typeof data.etfs)[number] | null>((best, fund) => ((fund.annualCostBase ?? 0) > (best?.annualCostBase ?? 0) ? fund : best), null);
  const stale = (date: string | null) => Boolean(date && data.asOfDate && Date.parse(data.asOfDate) - Date.parse(date) > 14 * 86_400_000);
  const overlaps = data.overlaps ?? [];
  const pairKey = (o: { leftInstrumentId: string; rightInstrumentId: string }) => `${o.leftInstrumentId}|${o.rightInstrumentId}`;
  const chosen = overlaps.find((o) => pairKey(o) === pair) ?? [...overlaps].sort((a, b) => b.overlapPercent - a.overlapPercent)[0] ?? null;
  const overlapOf = (a: string, b: string) => overlaps.find((o) => (o.leftInstrumentId === a && o.rightInstrumentId === b) || (o.leftInstrumentId === b && o.rightInstrumentId === a)) ?? null;
  const card = (kind: ExposureKind) => mergeExposures((data.exposures[kind] ?? []) as EtfExposureEntry[], (name) => label(kind, name));

  return (
    <section className="etf-look" aria-label={t('etf.tabStructure')}>
      <div className="etf-filters">
        <Field label={t('etf.portfolio')}>
          <select value={portfolioId} onChange={(event) => setFilter({ portfolioId: event.target.value, accountId: '' })}>
            <option value="">{t('etf.allPortfolios')}</option>
            {(portfolios.data ?? []).map((p) => <option key={p.id} value={p.id}>{p.name}</option>)}
          </select>
        </Field>
        <Field label={t('etf.account')}>
          <select value={accountId} onChange={(event) => setFilter({ accountId: event.target.value })}>
            <option value="">{t('etf.allAccounts')}</option>
            {portfolioAccounts.map((a) => <option key={a.id} value={a.id}>{a.portfolio?.name ? `${a.name} — ${a.portfolio.name}` : a.name}</option>)}
          </select>
        </Field>
        <Field label={t('etf.fund')}>
          <select value={instrumentId} onChange={(event) => setFilter({ instrumentId: event.target.value })}>
            <option value="">{t('etf.allEtfs', { count: data.etfOptions.length })}</option>
            {data.etfOptions.map((o) => <option key={o.instrumentId} value={o.instrumentId}>{`${o.ticker} · ${o.name} (${o.exchangeCode} ${o.listingCurrency})`}</option>)}
          </select>
        </Field>
      </div>

      {data.calculationPending ? (
        <Callout tone="info" title={t('etf.pendingTitle')}>
          <p>{t('etf.pendingText')}</p>
          <Button variant="secondary" onClick={() => resource.reload(true)}>{t('etf.refresh')}</Button>
        </Callout>
      ) : null}

      {data.etfs.length === 0 ? (
        <section className="etf-empty" data-testid="etf-empty">
          <h3>{t('etf.noEtfsTitle')}</h3>
          <p className="muted">{t('etf.noEtfsText')}</p>
        </section>
      ) : (
        <>
          <div className="etf-kpis" data-testid="etf-headline">
            <Kpi label={t('etf.valueHeld')} value={f.money(totals.etfValue, currency)} meta={t('etf.ofPortfolio', { percent: f.percent(totals.etfPortfolioPercent, 1) })} />
            <Kpi label={t('etf.coverage')} value={f.percent(totals.lookThroughCoveragePercent, 1)} meta={t('etf.fundsCount', { count: configured, total: data.etfs.length })} />
            <Kpi
              label={t('etf.weightedTer')}
              value={f.percent(totals.effectiveTerPercent, 2)}
              meta={`${t('etf.perYear')}${totals.terCoveragePercent !== null && totals.terCoveragePercent !== 100 ? ` · ${t('etf.terCovered', { percent: f.percent(totals.terCoveragePercent, 1) })}` : ''}`}
            />
            <Kpi label={t('etf.annualCost')} value={f.money(totals.annualCostBase, currency)} meta={t('etf.annualCostNote')} />
          </div>

          {missing.length > 0 ? (
            <Callout tone="warning" title={t('etf.missingTitle')}>
              <p>{t('etf.missingList')} {missing.map((fund) => fund.ticker).join(', ')}</p>
              <p>{t('etf.missingText')}</p>
              <p className="muted">{t('etf.oldest')} {f.date(oldest)}</p>
              {privateWorkspace ? (
                <Button variant="secondary" disabled={fetching} onClick={() => void refresh()}>{fetching ? t('etf.fetching') : t('etf.fetch')}</Button>
              ) : null}
              {fetchError ? <p className="etf-error">{apiMessage(fetchError, t('etf.loadFailed'))}</p> : null}
            </Callout>
          ) : privateWorkspace && fetchError ? <p className="etf-error">{apiMessage(fetchError, t('etf.loadFailed'))}</p> : null}

          <h3>{instrumentId ? t('etf.exposureOne') : t('etf.exposureAll')}</h3>
          {narrow ? (
            <SegmentedControl
              className="etf-card-switch"
              ariaLabel={t('etf.cardSwitch')}
              value={shownCard}
              onChange={setShownCard}
              options={CARDS.map(({ kind }) => ({ value: kind, label: cardLabel(kind) }))}
            />
          ) : null}
          <div className="etf-cards">
            {CARDS.filter(({ kind }) => !narrow || kind === shownCard).map(({ kind, limit }) => (
              <ExposureCard key={kind} kind={kind} limit={limit} entries={card(kind)} onFullList={() => setFullList(kind)} />
            ))}
          </div>

          <section className="etf-funds" aria-label={t('etf.fundsTitle')}>
            <h3>{t('etf.fundsTitle')}</h3>
            <p className="muted">{t('etf.fundsSubtitle')}</p>
            <table className="etf-table" data-testid="etf-funds">
              <thead>
                <tr>
                  <th>{t('etf.fund')}</th><th>{t('etf.colValue')}</th><th>{t('etf.colShare')}</th><th>{t('etf.colTer')}</th><th>{t('etf.colCost')}</th><th>{t('etf.colData')}</th>
                </tr>
              </thead>
              <tbody>
                {data.etfs.map((fund) => (
                  <tr key={fund.instrumentId} data-ticker={fund.ticker} className={fund === largestCost && (fund.annualCostBase ?? 0) > 0 ? 'is-costliest' : undefined}>
                    <td><strong>{fund.ticker}</strong> <span className="muted">{shortFundName(fund.name)}</span></td>
                    <td>{f.number(fund.valueBase, 0)}</td>
                    <td>{f.percent(fund.etfPercent, 1)}</td>
                    <td>{fund.terPercent === null ? MISSING_VALUE : f.percent(fund.terPercent, 2)}</td>
                    <td>{fund.annualCostBase === null ? MISSING_VALUE : f.number(fund.annualCostBase, 0)}</td>
                    <td>
                      {fund.asOfDate ? f.date(fund.asOfDate, { day: '2-digit', month: 'short' }) : t('etf.missing')}
                      {stale(fund.asOfDate) ? <span className="etf-stale" title={t('etf.stale')}> · {t('etf.stale')}</span> : null}
                    </td>
                  </tr>
                ))}
              </tbody>
              <tfoot>
                <tr>
                  <td>{t('etf.total')}</td>
                  <td>{f.number(totals.etfValue, 0)}</td>
                  <td>{totals.etfValue > 0 ? '100%' : MISSING_VALUE}</td>
                  <td>{f.percent(totals.effectiveTerPercent, 2)}</td>
                  <td>{f.number(totals.annualCostBase, 0)}</td>
                  <td />
                </tr>
              </tfoot>
            </table>
            <p className="muted">{t('etf.amountsIn', { currency })}</p>
            {largestCost && totals.annualCostBase > 0 && totals.etfValue > 0 ? (
              <p className="muted">
                {t('etf.costShare', {
                  ticker: largestCost.ticker,
                  costShare: f.number(Math.round(((largestCost.annualCostBase ?? 0) / totals.annualCostBase) * 1000) / 10, 1).replace(/[.,]0$/, ''),
                  valueShare: f.number(Math.round((largestCost.valueBase / totals.etfValue) * 1000) / 10, 1).replace(/[.,]0$/, ''),
                })}
              </p>
            ) : null}
          </section>

          <section className="etf-overlap" aria-label={t('etf.overlapTitle')}>
            <h3>{t('etf.overlapTitle')}</h3>
            <p className="muted">{t('etf.overlapSubtitle')}</p>
            {data.etfs.length < 2 || overlaps.length === 0 ? (
              <p className="muted">{t('etf.noOverlap')}</p>
            ) : (
              <>
                <table className="etf-matrix" data-testid="etf-overlap">
                  <caption>{t('etf.overlapCaption')}</caption>
                  <thead><tr><th />{data.etfs.map((fund) => <th key={fund.instrumentId}>{fund.ticker}</th>)}</tr></thead>
                  <tbody>
                    {data.etfs.map((row) => (
                      <tr key={row.instrumentId}>
                        <th>{row.ticker}</th>
                        {data.etfs.map((column) => {
                          const overlap = row.instrumentId === column.instrumentId ? null : overlapOf(row.instrumentId, column.instrumentId);
                          if (!overlap) return <td key={column.instrumentId}>{MISSING_VALUE}</td>;
                          const rounded = Math.round(overlap.overlapPercent);
                          return (
                            <td key={column.instrumentId} className={rounded === 0 ? 'is-zero' : overlap.overlapPercent >= 50 ? 'is-high' : undefined}>
                              <button type="button" aria-pressed={chosen === overlap} onClick={() => setPair(pairKey(overlap))}>{`${rounded}%`}</button>
                            </td>
                          );
                        })}
                      </tr>
                    ))}
                  </tbody>
                </table>
                {chosen ? (
                  <div className="etf-pair">
                    <strong>{`${chosen.leftTicker} + ${chosen.rightTicker}`}</strong> {f.percent(chosen.overlapPercent, 1)} {t('etf.commonComposition')}
                    <ul>
                      {chosen.commonHoldings.filter((h) => !SKIPPED_HOLDINGS.test(h.name.trim()) && !/FUT/i.test(h.name)).slice(0, 7).map((h) => <li key={h.name}>{companyName(h.name)}</li>)}
                    </ul>
                    {(() => {
                      const kept = chosen.commonHoldings.filter((h) => !SKIPPED_HOLDINGS.test(h.name.trim()) && !/FUT/i.test(h.name)).length;
                      return kept > 7 ? <p className="muted">+{kept - 7}</p> : null;
                    })()}
                  </div>
                ) : null}
              </>
            )}
          </section>
        </>
      )}
      {fullList ? <FullList kind={fullList} entries={card(fullList)} onClose={() => setFullList(null)} currency={currency} /> : null}
    </section>
  );
}

function ExposureCard({ kind, limit, entries, onFullList }: { kind: ExposureKind; limit: number; entries: ShownEntry[]; onFullList: () => void }) {
  const { t } = useI18n();
  const f = useHistoryFormat();
  const card = cardRows(entries, limit, t('etf.other'));
  const largest = Math.max(0, ...card.rows.map((row) => row.percentOfEtfs ?? 0));
  const digits = kind === 'holdings' ? 2 : 1;
  const share = (value: number | null) => (value === null ? MISSING_VALUE : `${f.number(value, digits)} %`);
  const undetermined = card.rows.filter((row) => row.isUndetermined).reduce((sum, row) => sum + (row.percentOfEtfs ?? 0), 0);
  const identified = card.rows.filter((row) => !row.isUndetermined).reduce((sum, row) => sum + (row.percentOfEtfs ?? 0), 0);
  return (
    <section className="etf-card" data-card={kind} aria-label={t(`etf.card.${kind}` as 'etf.card.regions')}>
      <header>
        <h4>{t(`etf.card.${kind}` as 'etf.card.regions')}</h4>
        {card.determinedCount > card.shownCount ? <span className="etf-top">{t('etf.top', { count: card.shownCount })}</span> : null}
      </header>
      {card.rows.length === 0 ? (
        <p className="muted">{t('etf.noData')}</p>
      ) : (
        <ul className="etf-card-rows">
          {card.rows.map((row) => (
            <li key={`${row.isUndetermined ? 'u' : 'd'}:${row.name}`} data-name={row.isUndetermined ? 'undetermined' : row.name}>
              <span>{row.isUndetermined ? t('etf.undetermined') : row.name}</span>
              <span className="etf-bar" aria-hidden="true"><span style={{ width: `${largest > 0 ? ((row.percentOfEtfs ?? 0) / largest) * 100 : 0}%` }} /></span>
              <span>{share(row.percentOfEtfs)}</span>
            </li>
          ))}
        </ul>
      )}
      {kind === 'economicCurrencies' && undetermined > 0 ? (
        <p className="muted">{t('etf.identified', { value1: share(identified), value2: share(undetermined) })}</p>
      ) : null}
      {kind === 'economicCurrencies' ? <p className="muted etf-caveat">{t('etf.currencyCaveat')}</p> : null}
      {card.determinedCount > card.shownCount ? <Button variant="link" onClick={onFullList}>{t('etf.showAll', { count: card.determinedCount })}</Button> : null}
    </section>
  );
}

function FullList({ kind, entries, currency, onClose }: { kind: ExposureKind; entries: ShownEntry[]; currency: string; onClose: () => void }) {
  const { t, language } = useI18n();
  const f = useHistoryFormat();
  const [query, setQuery] = useState('');
  const [byName, setByName] = useState(false);
  const determined = entries.filter((e) => !e.isUndetermined && (e.percentOfEtfs ?? 0) > 0).sort((a, b) => (b.percentOfEtfs ?? 0) - (a.percentOfEtfs ?? 0)).map((entry, index) => ({ entry, rank: index + 1 }));
  const undetermined = entries.filter((e) => e.isUndetermined && (e.percentOfEtfs ?? 0) > 0);
  const collator = new Intl.Collator(language, { sensitivity: 'base' });
  const needle = query.trim().toLocaleLowerCase(language);
  const shown = determined.filter(({ entry }) => !needle || entry.name.toLocaleLowerCase(language).includes(needle));
  if (byName) shown.sort((a, b) => collator.compare(a.entry.name, b.entry.name));
  const determinedShare = determined.reduce((sum, { entry }) => sum + (entry.percentOfEtfs ?? 0), 0);
  const undeterminedShare = undetermined.reduce((sum, entry) => sum + (entry.percentOfEtfs ?? 0), 0);
  const unclassified = 100 - determinedShare - undeterminedShare;
  const digits = kind === 'holdings' ? 2 : 1;
  return (
    <Modal onClose={onClose} title={t(`etf.card.${kind}` as 'etf.card.regions')} subtitle={t('etf.fullListTitle', { count: determined.length })} footer={<Button variant="secondary" onClick={onClose}>{t('etf.close')}</Button>}>
      <div className="etf-list-tools">
        {determined.length > 10 ? (
          <Field compact label={t('etf.search')}>
            <input placeholder={t('etf.search')} value={query} onChange={(event) => setQuery(event.target.value)} />
          </Field>
        ) : null}
        <Button variant="secondary" aria-pressed={!byName} onClick={() => setByName(false)}>{t('etf.sortShare')}</Button>
        <Button variant="secondary" aria-pressed={byName} onClick={() => setByName(true)}>{t('etf.sortName')}</Button>
      </div>
      {shown.length === 0 ? <p className="muted">{t('etf.noMatch')}</p> : null}
      <ol className="etf-full-list" data-testid="etf-full-list">
        {shown.map(({ entry, rank }) => (
          <li key={entry.name} value={rank}>
            <span>{entry.name}</span> <span>{f.number(entry.percentOfEtfs, digits)} %</span> <span className="muted">{f.number(entry.valueBase, 0)} {currency}</span>
          </li>
        ))}
        {!needle ? undetermined.map((entry) => (
          <li key={`u:${entry.name}`} className="muted">{t('etf.undetermined')} {f.number(entry.percentOfEtfs, digits)} %</li>
        )) : null}
      </ol>
      <p className="muted">{t('etf.listTotal', { count: determined.length, value: `${f.number(determinedShare, 1)} %` })}</p>
      {kind !== 'economicCurrencies' && unclassified >= 0.05 ? <p className="muted">{t('etf.notClassified', { value: `${f.number(unclassified, 1)} %` })}</p> : null}
    </Modal>
  );
}

// ---------------------------------------------------------------- returns

function Returns({ workspaceId, token }: { workspaceId: string; token: string | null }) {
  const { t } = useI18n();
  const f = useHistoryFormat();
  const headers = useMemo(() => ({ 'X-Workspace-Id': workspaceId }), [workspaceId]);
  const transactions = useApiResource<unknown>('/transactions', { headers, token });
  const papers = useApiResource<unknown>('/papers', { headers, token });
  const [round, setRound] = useState(0);
  const [performances, setPerformances] = useState<ReadonlyMap<string, EtfAnnualPerformance | null>>(new Map());
  const [failed, setFailed] = useState(false);
  const [allYears, setAllYears] = useState(false);

  const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : Array.isArray((value as { rows?: unknown } | null)?.rows) ? (value as { rows: unknown[] }).rows : []);
  const etfs = useMemo(() => selectEtfInstruments(list(transactions.data)), [transactions.data]);
  const keys = etfs.map(etfPublicKey).join('\n');
  const values = useMemo(() => (papers.data ? etfCurrentValues(list(papers.data)) : null), [papers.data]);

  useEffect(() => {
    let current = true;
    const force = round > 0;
    setFailed(false);
    setPerformances(new Map(etfs.map((etf) => [etfPublicKey(etf), peekEtfAnnualPerformance(etf)])));
    for (const etf of etfs) {
      loadEtfAnnualPerformance(etf, { force, token }).then(
        (value) => current && setPerformances((known) => new Map(known).set(etfPublicKey(etf), value)),
        () => current && setFailed(true),
      );
    }
    return () => {
      current = false;
    };
    // The list reloads when the set of funds changes or on "Refresh".
  }, [keys, round, token]);

  const currentYear = new Date().getUTCFullYear();
  const table = etfReturnsTable(etfs, values, (etf) => performances.get(etfPublicKey(etf)) ?? null, currentYear);
  const earliest = Math.min(currentYear, ...[...performances.values()].flatMap((p) => (p?.years ?? []).map((y) => y.year)));
  const years: number[] = [];
  for (let year = currentYear - 1; year >= earliest; year -= 1) years.push(year);
  const shownYears = allYears ? years : years.slice(0, 10);
  const olderYears = years.slice(10);
  const asOf = [...performances.values()].map((p) => p?.asOfDate ?? '').filter(Boolean).sort().at(-1);
  const sourceFailed = Boolean(transactions.error || papers.error) || failed;
  const largest = Math.max(0, ...table.held.map((row) => row.currentValue ?? 0));

  const refresh = () => {
    transactions.reload(true);
    papers.reload(true);
    setRound((n) => n + 1);
  };

  if (!transactions.data) {
    if (transactions.error) {
      return (
        <Callout tone="danger">
          <p>{t('etf.returnsPartial')}</p>
          <Button variant="secondary" onClick={refresh}>{t('etf.tryAgain')}</Button>
        </Callout>
      );
    }
    return <p className="muted">{t('etf.returnsLoading')}</p>;
  }
  if (etfs.length === 0) return <p className="muted">{t('etf.returnsNone')}</p>;

  const weighted = table.weighted;
  const cell = (row: EtfReturnsRow, year: number) => {
    const record = row.performance?.years.find((y) => y.year === year);
    if (!record || typeof record.returnPercent !== 'number') return <td key={year} className="history-return-cell is-missing" title={t('etf.noYear')} />;
    return (
      <td key={year} className={`history-return-cell ${returnBandClass(record.returnPercent, 10)}`}>
        {f.percent(record.returnPercent, 1, true)}{record.period === 'INCEPTION' ? <sup>¹</sup> : null}
      </td>
    );
  };
  const renderRow = (row: EtfReturnsRow, sold: boolean) => {
    const older = olderYears.filter((year) => row.performance?.years.some((y) => y.year === year)).length;
    const ytd = row.performance?.years.find((y) => y.year === currentYear);
    return (
      <tr key={row.key} data-ticker={row.instrument.ticker}>
        <th scope="row">{row.instrument.ticker} <span className="muted">{shortFundName(row.instrument.name)}</span></th>
        <td>
          {sold ? t('etf.sold') : row.sharePercent === null ? MISSING_VALUE : f.percent(row.sharePercent, 1)}
          {!sold && row.currentValue !== null && largest > 0 ? <span className="etf-bar" aria-hidden="true"><span style={{ width: `${Math.max(4, (row.currentValue / largest) * 100)}%` }} /></span> : null}
        </td>
        <td data-cell="average">{row.average.percent === null ? MISSING_VALUE : f.percent(row.average.percent, 1, true)} <span className="muted">{t('etf.fullYears', { count: row.average.count })}</span></td>
        <td className={`history-return-cell ${returnBandClass(ytd?.returnPercent ?? null, 10)}`}>{ytd && typeof ytd.returnPercent === 'number' ? f.percent(ytd.returnPercent, 1, true) : ''}</td>
        {shownYears.map((year) => cell(row, year))}
        {!allYears && olderYears.length > 0 ? <td>{older > 0 ? t('etf.olderCount', { count: older }) : ''}</td> : null}
      </tr>
    );
  };

  return (
    <section className="etf-returns" aria-label={t('etf.tabPerformance')}>
      <div className="etf-kpis" data-testid="etf-weighted">
        <Kpi
          label={t('etf.returnsTitle')}
          value={weighted.missingValuations > 0 ? MISSING_VALUE : f.percent(weighted.percent, 1, true)}
          meta={t('etf.returnsWeighted', { count: table.held.length })}
        />
        <Kpi label={t('etf.returnsCoverage')} value={f.percent(weighted.coveragePercent, 0)} />
        <Kpi label={t('etf.returnsAmount')} value={weighted.annualAmount === null ? MISSING_VALUE : `≈ ${f.number(Math.round(weighted.annualAmount / 100) * 100, 0)}`} meta={t('etf.returnsAmountNote')} />
      </div>
      {weighted.missingValuations > 0 ? <Callout tone="warning">{t('etf.missingValuations')}</Callout> : null}
      <p className="muted">{t('etf.returnsSubtitle')}{asOf ? t('etf.dataAsOf', { date: f.date(asOf) }) : ''}</p>
      {sourceFailed ? (
        <Callout tone="warning">
          <p>{t('etf.returnsPartial')}</p>
          <Button variant="secondary" onClick={refresh}>{t('etf.tryAgain')}</Button>
        </Callout>
      ) : null}
      <div className="etf-returns-tools">
        {years.length > 10 ? (
          <>
            <Button variant="secondary" aria-pressed={!allYears} onClick={() => setAllYears(false)}>{t('etf.last10')}</Button>
            <Button variant="secondary" aria-pressed={allYears} onClick={() => setAllYears(true)}>{t('etf.allYears')}</Button>
          </>
        ) : null}
        <Button variant="secondary" onClick={refresh}>{t('etf.refresh')}</Button>
      </div>
      <table className="etf-table" data-testid="etf-returns">
        <thead>
          <tr>
            <th>{t('etf.fund')}</th><th>{t('etf.colShare')}</th><th>{t('etf.colAverage')}</th><th>{`${currentYear} ${t('etf.ytd')}`}</th>
            {shownYears.map((year) => <th key={year}>{year}</th>)}
            {!allYears && olderYears.length > 0 ? <th>{t('etf.older')}</th> : null}
          </tr>
        </thead>
        <tbody>{table.held.map((row) => renderRow(row, false))}</tbody>
        {table.sold.length > 0 ? (
          <tbody data-testid="etf-sold">
            <tr><th colSpan={4 + shownYears.length + (!allYears && olderYears.length > 0 ? 1 : 0)}>{t('etf.soldTitle')}</th></tr>
            {table.sold.map((row) => renderRow(row, true))}
          </tbody>
        ) : null}
      </table>
      <ul className="history-returns-legend etf-legend" data-testid="etf-returns-legend">
        {BAND_CLASSES.map((name, i) => (
          <li key={name}>
            <span className={`history-return-swatch ${name}`} aria-hidden="true" /> {t(`etf.band.${i}` as 'etf.band.0')}
          </li>
        ))}
        <li>
          <sup>¹</sup> {t('etf.partialLegend')}
        </li>
        <li>
          <span className="history-return-swatch is-missing" aria-hidden="true" /> {t('etf.noHistoryLegend')}
        </li>
      </ul>
      <details>
        <summary>{t('etf.howWeCalculate')}</summary>
        <p>{t('etfPerformance.averageNote')}</p>
        <p>{t('etfPerformance.note')}</p>
      </details>
    </section>
  );
}

