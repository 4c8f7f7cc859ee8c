// "/public/:publicSlug/*": the shared read-only view of a workspace. The
// access answer is requested on entry, again when the slug changes, shortly
// before its view token expires and whenever a read with that token is
// refused; the sections then read on with the new token. The shared sections
// render the application's own pages inside the layout, each only with its
// permission, and a view with nothing shared shows the summary.

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Navigate, Route, Routes, useParams } from 'react-router';
import { api } from '../../api/client';
import { onPublicViewTokenRejected, tokenExpiresAt, tokenPayload } from '../../api/token';
import { PublicViewContext, type PublicViewPermissions, type PublicViewValue } from '../../workspaces/publicView';
import { AppShell } from '../../app/shell/AppShell';
import { ContentLoadingSplash } from '../../app/shell/contentLoading';
import type { ValueFormatSettings } from '../../money/valueFormat';
import { AccountsPage } from '../accounts/AccountPages';
import { BenchmarksRoute, HistoryRoute } from '../history/HistoryRoute';
import { InstrumentPositionPage } from '../papers/InstrumentPositionPage';
import { PortfolioPage } from '../papers/PortfolioPage';
import { PortfolioActivityPage } from '../transactions/PortfolioActivityPage';
import { PublicLoading, PublicUnavailable } from './PublicScreens';
import { hasSharedSection, publicBasePath, publicFirstPath } from './publicPaths';
import { PublicWorkspaceSummaryPage } from './PublicWorkspaceSummaryPage';
import './publicView.css';

const DashboardPage = lazy(() => import('../dashboard/DashboardPage'));
const FirePage = lazy(() => import('../fire/FirePage'));
const InvestmentPropertiesPage = lazy(() => import('../wealth/InvestmentPropertiesPage'));

export interface PublicAccessAnswer {
  accessToken: string;
  workspace: { id: string; name: string; baseCurrency?: string; valueFormatSettings?: ValueFormatSettings | null };
  permissions: PublicViewPermissions;
}

function isAccessAnswer(value: unknown): value is PublicAccessAnswer {
  const answer = value as PublicAccessAnswer | null;
  return (
    typeof answer === 'object' &&
    answer !== null &&
    typeof answer.accessToken === 'string' &&
    typeof answer.workspace?.id === 'string' &&
    typeof answer.permissions === 'object' &&
    answer.permissions !== null
  );
}

type Loaded = { slug: string; answer: PublicAccessAnswer | null };

/** How long before its expiry a view token is renewed. */
export const VIEW_TOKEN_RENEWAL_LEAD_MS = 60_000;
/** The shortest wait before a renewal, so a token issued already near its end is not asked for in a loop. */
const MIN_RENEWAL_DELAY_MS = 5_000;

/**
 * How long after its arrival a view token is renewed. Timed by the token's own
 * lifetime (issued to expiry), so a device clock set apart from the server's
 * neither renews it over and over nor lets it lapse; by its expiry only when it
 * names no issue time.
 */
function renewalDelay(token: string): number | null {
  const payload = tokenPayload(token);
  const expiresAt = tokenExpiresAt(token);
  if (expiresAt === null) return null;
  const issued = payload?.iat;
  const remaining = typeof issued === 'number' && Number.isFinite(issued) ? expiresAt - issued * 1000 : expiresAt - Date.now();
  return Math.max(MIN_RENEWAL_DELAY_MS, remaining - VIEW_TOKEN_RENEWAL_LEAD_MS);
}

const requestAccess = (slug: string) =>
  api<unknown>(`/public/workspaces/${encodeURIComponent(slug)}/access`).then(
    (answer) => (isAccessAnswer(answer) ? answer : null),
    () => null,
  );

export function PublicWorkspaceRoute() {
  const { publicSlug = '' } = useParams();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  // The slug whose access is being asked for again, so overlapping triggers send one request.
  const renewing = useRef<string | null>(null);
  // The token a renewal after a refusal brought, and when: refused again before its own
  // renewal was due, the server will not take this view's tokens, and the view has ended.
  const afterRefusal = useRef<{ token: string; at: number } | null>(null);

  useEffect(() => {
    let live = true;
    requestAccess(publicSlug).then((answer) => live && setLoaded({ slug: publicSlug, answer }));
    return () => {
      live = false;
    };
  }, [publicSlug]);

  const current = loaded?.slug === publicSlug ? loaded.answer : null;
  const renew = useCallback(
    (refused: boolean) => {
      if (renewing.current === publicSlug) return;
      const slug = publicSlug;
      renewing.current = slug;
      requestAccess(slug).then((answer) => {
        if (renewing.current === slug) renewing.current = null;
        afterRefusal.current = refused && answer ? { token: answer.accessToken, at: Date.now() } : null;
        // A failed renewal (sharing switched off, the workspace gone) ends the view.
        setLoaded((previous) => (previous?.slug === slug ? { slug, answer } : previous));
      });
    },
    [publicSlug],
  );

  const accessToken = current?.accessToken ?? null;
  useEffect(() => {
    if (!accessToken) return;
    const delay = renewalDelay(accessToken);
    const timer = delay === null ? null : setTimeout(() => renew(false), delay);
    const stop = onPublicViewTokenRejected((token) => {
      if (token !== accessToken) return;
      const fresh = afterRefusal.current;
      if (fresh?.token === token && Date.now() - fresh.at < (delay ?? Infinity)) {
        setLoaded((previous) => (previous?.slug === publicSlug ? { slug: publicSlug, answer: null } : previous));
        return;
      }
      renew(true);
    });
    return () => {
      if (timer !== null) clearTimeout(timer);
      stop();
    };
  }, [accessToken, renew, publicSlug]);

  const view = useMemo<PublicViewValue | null>(() => {
    const answer = loaded?.slug === publicSlug ? loaded.answer : null;
    if (!answer) return null;
    const permissions: PublicViewPermissions = {
      accounts: answer.permissions.accounts === true,
      fire: answer.permissions.fire === true,
      history: answer.permissions.history === true,
      transactions: answer.permissions.transactions === true,
    };
    return {
      workspace: answer.workspace,
      accessToken: answer.accessToken,
      publicSlug,
      basePath: publicBasePath(publicSlug),
      firstPath: publicFirstPath(publicSlug, permissions),
      permissions,
    };
  }, [loaded, publicSlug]);

  if (loaded === null || loaded.slug !== publicSlug) return <PublicLoading />;
  if (!view) return <PublicUnavailable />;
  if (!hasSharedSection(view.permissions)) return <PublicWorkspaceSummaryPage slug={publicSlug} />;
  return (
    <PublicViewContext.Provider value={view}>
      <AppShell>
        <SharedRoutes view={view} />
      </AppShell>
    </PublicViewContext.Provider>
  );
}

const deferred = (page: ReactNode) => <Suspense fallback={<ContentLoadingSplash />}>{page}</Suspense>;

function SharedRoutes({ view }: { view: PublicViewValue }) {
  const { accounts, fire, history, transactions } = view.permissions;
  const toFirst = <Navigate to={view.firstPath} replace />;
  const toHistoryTable = <Navigate to={`${view.basePath}/history/table`} replace />;
  const shared: [string, boolean, ReactNode][] = [
    ['dashboard', accounts, deferred(<DashboardPage />)],
    ['accounts', accounts, <AccountsPage />],
    ['papers/instrument/:instrumentId', accounts, <InstrumentPositionPage />],
    ['papers/:tab?', accounts, <PortfolioPage />],
    ['properties', accounts, deferred(<InvestmentPropertiesPage />)],
    ['fire/:tab?', fire, deferred(<FirePage />)],
    ['benchmarks/:tab?', accounts || history, <BenchmarksRoute />],
    ['account-history', history, toHistoryTable],
    ['history/:tab?', history, <HistoryRoute />],
    ['transactions/history', history, toHistoryTable],
    ['transactions/:tab?', history || transactions, <PortfolioActivityPage />],
  ];
  return (
    <Routes>
      {shared.filter(([, allowed]) => allowed).map(([path, , element]) => (
        <Route key={path} path={path} element={element} />
      ))}
      <Route path="*" element={toFirst} />
    </Routes>
  );
}
