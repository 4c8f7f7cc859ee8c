// "/papers/:tab?": the current valuation of every position and cash balance,
// merged across accounts, per account, or as the matrix of which account holds
// what.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link, Navigate, useLocation, useNavigate, useParams, useSearchParams } from 'react-router';
import { useApiResource } from '../../api/useApiResource';
import { holdingValuationNote } from '../../fire/valuationReport';
import { ALL_ACCOUNTS_ID, cleanInstrumentName, isUserDefined, mergeHoldingRows, mergeKey, missingPriceDelay, num, type HoldingRow } from '../../holdings/rows';
import { lastTransactionAccount, tradeLink } from '../../holdings/tradeLinks';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { Badge, Callout, Field, PageHeading } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import { Tabs } from '../../ui/Tabs';
import { HoldingsTable } from '../accounts/HoldingsTable';
import { useReasonWords } from '../accounts/ValuationNotices';
import { HistoryRecalculationBanner, useRefreshingStatus } from './HistoryRecalculationBanner';
import { recalculationMarker, type HistoryRecalculation } from '../../holdings/recalculation';
import { PrivateValuationDialog, ValuationAgeBadge } from './PrivateValuation';
import { CurrencyCorrectionDialog } from './CurrencyCorrectionDialog';
import { AssetStructureSection } from './AssetStructureAnalysis';
import { useEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { EditInstrumentDialog } from './EditInstrument';
import { RetailBondsView, SERIES_KEYS } from './RetailBondsView';
import { isRetailBondGroupRow, isRetailBondRow, polishSeriesWord, retailBondGroupRows } from '../../holdings/retailBondView';
import { usePrivateVaultFreshness } from './usePrivateVaultFreshness';
import { usePageScope } from './pageScope';
import { useWorkspaceAssetClasses } from '../../workspaces/hooks';
import { ListingNotice, useListingStatuses } from './useListingStatuses';
import { hasListingIssue, publicKeyOf, publicKeys } from '../../holdings/marketStatus';
import type { Account, Portfolio } from '../accounts/model';
import '../accounts/overview.css';
import './papers.css';

export const VIEW_SEGMENTS = { assets: 'papers', 'by-account': 'account-papers', 'account-usage': 'asset-account-usage', 'retail-bonds': 'retail-bonds' } as const;
type Segment = keyof typeof VIEW_SEGMENTS;
type View = (typeof VIEW_SEGMENTS)[Segment];
const SEGMENT_OF: Record<string, Segment> = { papers: 'assets', 'account-papers': 'by-account', 'asset-account-usage': 'account-usage', 'retail-bonds': 'retail-bonds', assets: 'assets', 'by-account': 'by-account', 'account-usage': 'account-usage' };

/** The URL segment of a view. */
export const segmentOf = (view: View): Segment => (Object.keys(VIEW_SEGMENTS) as Segment[]).find((segment) => VIEW_SEGMENTS[segment] === view) ?? 'assets';

/** The view of a URL segment (or of a legacy `tab` parameter); null when unknown. */
export function viewOfSegment(segment: string | null | undefined): View | null {
  const known = segment ? SEGMENT_OF[segment] : undefined;
  return known ? VIEW_SEGMENTS[known] : null;
}

interface PapersAnswer {
  rows?: HoldingRow[];
  baseCurrency?: string;
  historyRecalculation?: HistoryRecalculation | null;
  localRevision?: string | null;
  historyRecalculationInstrumentIds?: string[] | null;
}

export function PortfolioPage() {
  const { t, language } = useI18n();
  const words = useReasonWords();
  const locale = LOCALE_TAGS[language];
  const { tab } = useParams();
  const location = useLocation();
  const [params, setParams] = useSearchParams();
  const { workspaceId, token, editor, privateWorkspace, publicView, basePath } = usePageScope();
  const headers = useMemo(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined), [workspaceId]);
  const enabled = Boolean(workspaceId && token);
  const [portfolioId, setPortfolioId] = useState('');
  const [valuing, setValuing] = useState<HoldingRow | null>(null);
  const [correcting, setCorrecting] = useState<string | null>(null);
  const [editing, setEditing] = useState<HoldingRow | null>(null);
  const features = useEnvironmentFeatures();
  const assetClasses = useWorkspaceAssetClasses<{ name?: string }>();
  const classNames = useMemo(() => assetClasses.list.map((entry) => entry?.name ?? '').filter(Boolean), [assetClasses.list]);

  const legacy = params.get('tab');
  const view = viewOfSegment(tab) ?? 'papers';
  const bondsView = view === 'retail-bonds';
  const [bondPortfolio, setBondPortfolio] = useState('');
  const [bondAccount, setBondAccount] = useState('');
  const [bondsSeen, setBondsSeen] = useState(false);
  const accountFilter = view === 'account-papers' ? (params.get('accountId') ?? '') : bondsView ? bondAccount : '';
  const portfolioFilter = bondsView ? bondPortfolio : portfolioId;

  const accounts = useApiResource<Account[]>('/accounts', { headers, token, enabled, refreshOnWorkspaceWrite: true });
  const portfolios = useApiResource<Portfolio[]>('/portfolios', { headers, token, enabled, refreshOnWorkspaceWrite: true });
  const query = new URLSearchParams();
  if (portfolioFilter) query.set('portfolioId', portfolioFilter);
  if (accountFilter) query.set('accountId', accountFilter);
  const path = `/papers${query.size ? `?${query.toString()}` : ''}`;
  const papers = useApiResource<PapersAnswer>(path, { headers, token, enabled, refreshOnWorkspaceWrite: true });

  // Positions without a current price are read again, a little later each time.
  const attempts = useRef(0);
  useEffect(() => {
    attempts.current = 0;
  }, [path, workspaceId]);
  const rows = useMemo(() => papers.data?.rows ?? [], [papers.data]);
  const anyBond = rows.some(isRetailBondRow);
  useEffect(() => {
    if (anyBond) setBondsSeen(true);
  }, [anyBond]);
  // A workspace switch forgets the bond tab and its filters and returns to the default view.
  const navigate = useNavigate();
  const previousWorkspace = useRef(workspaceId);
  useEffect(() => {
    const before = previousWorkspace.current;
    previousWorkspace.current = workspaceId;
    if (before && workspaceId && before !== workspaceId) {
      setBondsSeen(false);
      setBondPortfolio('');
      setBondAccount('');
      navigate(`${basePath}/papers/assets`, { replace: true });
    }
  }, [workspaceId, navigate, basePath]);
  const missing = rows.some((row) => row.kind === 'PAPER' && row.exchangeCode !== 'CUSTOM' && row.instrumentCategory !== 'RETAIL_TREASURY_BOND' && num(row.currentPrice) === null);
  const pending = rows.some((row) => row.fallbackReason === 'MARKET_DATA_PENDING');
  const { reloadBackground, backgroundRefreshing } = papers;
  useEffect(() => {
    if (privateWorkspace || !papers.data || backgroundRefreshing) return undefined;
    if (!missing) {
      attempts.current = 0;
      return undefined;
    }
    const delay = missingPriceDelay(attempts.current, pending);
    if (delay === null) return undefined;
    const timer = setTimeout(() => {
      attempts.current += 1;
      reloadBackground(true);
    }, delay);
    return () => clearTimeout(timer);
  }, [papers.data, missing, pending, privateWorkspace, backgroundRefreshing, reloadBackground]);

  const recalculating = Boolean(papers.data?.historyRecalculation);
  const refreshingShown = useRefreshingStatus(papers.refreshing || papers.backgroundRefreshing);
  useEffect(() => {
    if (!recalculating) return undefined;
    const timer = setInterval(() => reloadBackground(true), 15_000);
    return () => clearInterval(timer);
  }, [recalculating, reloadBackground]);

  usePrivateVaultFreshness({
    workspaceId,
    enabled: privateWorkspace && enabled,
    revision: papers.data?.localRevision,
    loading: papers.loading || papers.refreshing || backgroundRefreshing,
    reloadBackground: useCallback(() => reloadBackground(true), [reloadBackground]),
  });

  const statuses = useListingStatuses(useMemo(() => publicKeys(rows), [rows]), token, enabled && !publicView);
  const anyListingIssue = [...statuses.values()].some(hasListingIssue);
  const investment = (accounts.data ?? []).filter((account) => account.kind === 'INVESTMENT');
  const portfolioAccounts = investment.filter((account) => !portfolioFilter || account.portfolioId === portfolioFilter);
  const bondRows = useMemo(() => mergeHoldingRows(rows.filter(isRetailBondRow), { account: t('accountsOverview.allAccounts'), portfolio: t('accountsOverview.allPortfolios') }, locale), [rows, t, locale]);
  const shown = useMemo(() => {
    const cleaned = rows.filter((row) => !isRetailBondRow(row)).map((row) =>
      row.kind === 'CASH' ? { ...row, name: `${t('accountsOverview.cash')} · ${row.currency}` } : { ...row, name: cleanInstrumentName(row.name) },
    );
    // The retail bonds count in the table views' totals as one row (one per account by account), leading to their tab.
    const bonds = view === 'asset-account-usage' ? [] : retailBondGroupRows(rows, {
      perAccount: view === 'account-papers',
      label: t('papers.bondGroupRow'),
      seriesText: (count) => t(SERIES_KEYS[polishSeriesWord(count)], { count }),
      allAccounts: { id: ALL_ACCOUNTS_ID, account: t('accountsOverview.allAccounts'), portfolio: t('accountsOverview.allPortfolios') },
    });
    if (view === 'account-papers') return [...cleaned, ...bonds];
    return [...mergeHoldingRows(cleaned, { account: t('accountsOverview.allAccounts'), portfolio: t('accountsOverview.allPortfolios') }, locale), ...bonds];
  }, [rows, view, t, locale]);
  const usageAccounts = useMemo(() => {
    const holding = new Set(rows.map((row) => row.accountId));
    return portfolioAccounts.filter((account) => holding.has(account.id)).map((account) => ({ id: account.id, name: account.name }));
  }, [rows, portfolioAccounts]);
  const keysByAccount = useMemo(() => {
    const map = new Map<string, Set<string>>();
    for (const row of rows) map.set(row.accountId, (map.get(row.accountId) ?? new Set()).add(mergeKey(row)));
    return map;
  }, [rows]);

  if (legacy && viewOfSegment(legacy)) {
    const next = new URLSearchParams(params);
    next.delete('tab');
    return <Navigate replace to={`${basePath}/papers/${segmentOf(viewOfSegment(legacy)!)}${next.size ? `?${next}` : ''}`} />;
  }
  if (!tab || !viewOfSegment(tab)) return <Navigate replace to={`${basePath}/papers/assets${location.search}`} />;

  const returnTo = `${location.pathname}${location.search}`;
  const detailsPath = (row: HoldingRow) => {
    if (isRetailBondGroupRow(row)) return `${basePath}/papers/retail-bonds`;
    if (row.kind !== 'PAPER' || !row.instrumentId) return null;
    const q = new URLSearchParams();
    if (accountFilter) q.set('accountId', accountFilter);
    else if (portfolioFilter) q.set('portfolioId', portfolioFilter);
    q.set('returnTo', returnTo);
    return `${basePath}/papers/instrument/${encodeURIComponent(row.instrumentId)}?${q}`;
  };
  const tradePath = (row: HoldingRow, side: 'BUY' | 'SELL') =>
    row.kind === 'PAPER' && !isRetailBondGroupRow(row)
      ? tradeLink({ side, returnTo, instrument: row, holdings: rows.filter((r) => mergeKey(r) === mergeKey(row)), preferredAccountId: view === 'account-papers' ? row.accountId : bondsView && bondAccount ? bondAccount : lastTransactionAccount() })
      : null;
  const rowNote = (row: HoldingRow) => {
    if (row.kind !== 'PAPER' || isRetailBondGroupRow(row)) return null;
    const waiting = recalculationMarker(papers.data?.historyRecalculation, row.instrumentId, papers.data?.historyRecalculationInstrumentIds);
    // The date as the history notice above the table shows it.
    const date = waiting?.date ? new Date(`${waiting.date}T00:00:00Z`).toLocaleDateString(dateLocale(locale), { timeZone: 'UTC', dateStyle: 'medium' }) : '';
    const markerText = waiting ? t(waiting.running ? 'papers.recalcMarkerRunning' : 'papers.recalcMarkerPending', { date }) : '';
    const marker = waiting ? (
      <span className="recalc-marker" aria-label={markerText} title={markerText}>↻</span>
    ) : null;
    const note = qualityNote(row);
    return marker ? <>{marker}{note}</> : note;
  };
  const qualityNote = (row: HoldingRow) => {
    if (isUserDefined(row)) return <ValuationAgeBadge row={row} />;
    const key = publicKeyOf(row);
    if (key && hasListingIssue(statuses.get(key))) return <ListingNotice row={row} statuses={statuses} editor={editor} onCorrect={(target) => setCorrecting(target.instrumentId ?? null)} />;
    if (row.valuationQuality === 'ESTIMATED') return <Badge tone="warning">{t('accountsOverview.estimated')}</Badge>;
    const { valuationNote: note, priceDate } = holdingValuationNote(row);
    return note ? <span className="holdings-quality" title={words(note.reason, priceDate)}>!</span> : null;
  };
  const base = papers.data?.baseCurrency || 'PLN';

  let body;
  if (!accounts.data || !portfolios.data) body = <p className="muted" role="status">{t('papers.loadingAccounts')}</p>;
  else if (investment.length === 0)
    body = (
      <div className="accounts-empty">
        <h2>{t('papers.setupTitle')}</h2>
        <p className="muted">{t('papers.setupText')}</p>
        {editor ? <Link className="ui-button ui-button-primary" to="/portfolios-accounts">{t('papers.setupAction')}</Link> : null}
      </div>
    );
  else if (!papers.data && papers.error) body = <Callout tone="danger">{String((papers.error as Error)?.message ?? t('accountsOverview.dashboardFailed'))}</Callout>;
  else if (!papers.data) body = <p className="muted" role="status">{t(bondsView ? 'papers.bondLoading' : 'papers.loadingPrices')}</p>;
  else if (bondsView)
    body = (
      <RetailBondsView
        rows={bondRows}
        currency={base}
        detailsPath={detailsPath}
        menuItems={(row) => {
          const details = detailsPath(row);
          const buy = editor ? tradePath(row, 'BUY') : null;
          const sell = editor ? tradePath(row, 'SELL') : null;
          return [
            details ? { label: t('accountsOverview.menuDetails'), to: details } : null,
            buy ? { label: t('accountsOverview.buy'), to: buy } : null,
            sell ? { label: t('accountsOverview.sell'), to: sell } : null,
            editor && row.instrumentId ? { label: t('papers.menuEdit'), onSelect: () => setEditing(row) } : null,
          ];
        }}
      />
    );
  else if (shown.length === 0 && !portfolioId && !accountFilter && view !== 'asset-account-usage')
    body = (
      <div className="accounts-empty">
        <h2>{t('accountsOverview.noHoldingsTitle')}</h2>
        <p className="muted">{t('accountsOverview.noHoldingsText')}</p>
        {editor ? (
          <span className="position-actions">
            <Link className="ui-button ui-button-primary" to="/transactions/new">{t('accountsOverview.addFirstTransaction')}</Link>
            <Link className="ui-button ui-button-secondary" to="/transactions/import">{t('papers.importTransactions')}</Link>
          </span>
        ) : null}
      </div>
    );
  else
    body = (
      <HoldingsTable
        rows={shown}
        currency={base}
        freezeKey="papers"
        grouped={view === 'account-papers'}
        canEdit={editor}
        detailsPath={detailsPath}
        tradePath={tradePath}
        rowNote={rowNote}
        edit={{ label: t('papers.menuEdit'), onSelect: setEditing }}
        valuation={{ label: t('papers.updateValuation'), group: t('papers.menuOwnInstruments'), applies: isUserDefined, onSelect: setValuing }}
        usage={
          view === 'asset-account-usage'
            ? {
                accounts: usageAccounts,
                isUsed: (row, accountId) => keysByAccount.get(accountId)?.has(mergeKey(row)) ?? false,
                emptyText: t('papers.usageEmpty'),
                note: t('papers.usageNote'),
                heldLabel: t('papers.held'),
                notHeldLabel: t('papers.notHeld'),
              }
            : undefined
        }
      />
    );

  return (
    <div className="accounts-page papers-page">
      <PageHeading title={t('nav.assets')} subtitle={t('papers.subtitle')} />
      {refreshingShown ? <p className="muted papers-refreshing" role="status">{t('papers.refreshing')}</p> : null}
      <Tabs
        idPrefix="papers-views"
        links
        value={view}
        ariaLabel={t('papers.views')}
        items={[
          { value: 'papers', label: t('papers.viewAssets'), to: `${basePath}/papers/assets` },
          { value: 'account-papers', label: t('papers.viewByAccount'), to: `${basePath}/papers/by-account` },
          { value: 'asset-account-usage', label: t('papers.viewUsage'), to: `${basePath}/papers/account-usage` },
          ...(bondsSeen || bondsView ? [{ value: 'retail-bonds', label: t('papers.viewRetailBonds'), to: `${basePath}/papers/retail-bonds` }] : []),
        ]}
      />
      <div className="position-filters">
        <Field label={t('papers.portfolio')}>
          <select
            value={portfolioFilter}
            onChange={(event) => {
              if (bondsView) {
                setBondPortfolio(event.target.value);
                const kept = investment.find((account) => account.id === bondAccount);
                if (kept && event.target.value && kept.portfolioId !== event.target.value) setBondAccount('');
                return;
              }
              setPortfolioId(event.target.value);
              const kept = investment.find((account) => account.id === accountFilter);
              if (kept && event.target.value && kept.portfolioId !== event.target.value) {
                const next = new URLSearchParams(params);
                next.delete('accountId');
                setParams(next);
              }
            }}
          >
            <option value="">{t('papers.allPortfolios')}</option>
            {(portfolios.data ?? []).map((portfolio) => <option key={portfolio.id} value={portfolio.id}>{portfolio.name}</option>)}
          </select>
        </Field>
        {view === 'account-papers' || bondsView ? (
          <Field label={t('papers.account')}>
            <select
              value={accountFilter}
              onChange={(event) => {
                if (bondsView) {
                  setBondAccount(event.target.value);
                  return;
                }
                const next = new URLSearchParams(params);
                if (event.target.value) next.set('accountId', event.target.value);
                else next.delete('accountId');
                setParams(next);
              }}
            >
              <option value="">{t('papers.allAccounts')}</option>
              {portfolioAccounts.map((account) => (
                <option key={account.id} value={account.id}>
                  {account.name} — {account.portfolio ?? (portfolios.data ?? []).find((p) => p.id === account.portfolioId)?.name ?? ''}
                </option>
              ))}
            </select>
          </Field>
        ) : null}
      </div>
      <HistoryRecalculationBanner
        record={publicView ? null : papers.data?.historyRecalculation}
        recalculate={editor && workspaceId ? { workspaceId, token, onStarted: () => reloadBackground(true) } : null}
      />
      {anyListingIssue ? <Callout tone="warning" title={t('papers.checkSettings')}>{t('papers.checkSettingsText')}</Callout> : null}
      {body}
      {features.isEnabled('AI_ASSET_STRUCTURE_ANALYSIS') && !privateWorkspace && !publicView && !bondsView && papers.data && shown.length > 0 && workspaceId && token ? (
        <AssetStructureSection workspaceId={workspaceId} token={token} />
      ) : null}
      {correcting && workspaceId ? (
        <CurrencyCorrectionDialog
          instrumentId={correcting}
          workspaceId={workspaceId}
          token={token}
          onClose={() => setCorrecting(null)}
          onCorrected={(count) => {
            setCorrecting(null);
            // Like the page's other saved actions, the outcome is told in a dismissible toast.
            showToast(t('papers.corrected', { count }));
            papers.reload(true);
          }}
        />
      ) : null}
      {editing && workspaceId ? (
        <EditInstrumentDialog
          row={editing}
          assetClasses={classNames}
          workspaceId={workspaceId}
          token={token}
          onClose={() => setEditing(null)}
          onSaved={(update) => {
            papers.setData((current) =>
              current ? { ...current, rows: (current.rows ?? []).map((row) => (row.instrumentId === update.id ? { ...row, name: update.name, assetClass: update.assetClass } : row)) } : current,
            );
            papers.reload(true);
          }}
        />
      ) : null}
      {valuing && workspaceId ? (
        <PrivateValuationDialog row={valuing} workspaceId={workspaceId} token={token} onClose={() => setValuing(null)} onSaved={() => papers.reload(true)} />
      ) : null}
    </div>
  );
}
