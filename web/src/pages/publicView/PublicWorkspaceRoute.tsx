// "/public/:publicSlug/*": the shared read-only view of a workspace. The
// access answer is requested on entry and again when the slug changes; the
// shared sections render the application's own pages inside the layout, each
// only with its permission, and a view with nothing shared shows the summary.

import { lazy, Suspense, useEffect, useMemo, useState, type ReactNode } from 'react';
import { Navigate, Route, Routes, useParams } from 'react-router';
import { api } from '../../api/client';
import { PublicViewContext, type PublicViewPermissions, type PublicViewValue } from '../../app/shell/publicView';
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

export function PublicWorkspaceRoute() {
  const { publicSlug = '' } = useParams();
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    let live = true;
    api<unknown>(`/public/workspaces/${encodeURIComponent(publicSlug)}/access`).then(
      (answer) => live && setLoaded({ slug: publicSlug, answer: isAccessAnswer(answer) ? answer : null }),
      () => live && setLoaded({ slug: publicSlug, answer: null }),
    );
    return () => {
      live = false;
    };
  }, [publicSlug]);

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
