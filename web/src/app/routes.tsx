// The route table. A page is registered by adding its route here, and that is
// all it needs: the shell's navigation entries, the palette's commands, the
// shortcuts, counters and prefetch reads that lead to or serve a page appear
// only while its route is registered (see pageRegistry.ts). An address with
// no route falls to the last one, which opens "/app".

import { lazy, Suspense, type ReactNode } from 'react';
import { Navigate, Outlet, Route, Routes } from 'react-router';
import {
  ForgotPasswordPage,
  LoginPage,
  NativeVaultPage,
  RegisterPage,
  ResetPasswordPage,
  VerifyEmailPage,
} from '../auth';
import { AccountDetailsPage, AccountGroupPage, AccountsPage } from '../pages/accounts/AccountPages';
import { AccountLimitsPage } from '../pages/accounts/Limits';
import { AddAccountPage, AddPortfolioPage, EditAccountPage, EditPortfolioPage } from '../pages/accounts/EditorPages';
import { BalanceAccountsPage } from '../pages/balances/BalanceAccountsPage';
import { BalanceEntryPage } from '../pages/balances/BalanceEntryPage';
import { HelpCenterRedirect } from '../pages/help/HelpLink';
import { InstrumentPositionPage } from '../pages/papers/InstrumentPositionPage';
import { PortfolioPage } from '../pages/papers/PortfolioPage';
import { BenchmarksRoute, HistoryRoute } from '../pages/history/HistoryRoute';
import { PrivateVaultLogPage } from '../pages/privateVaultLog/PrivateVaultLogPage';
import { PrivateVaultWorkersPage } from '../pages/privateVaultLog/PrivateVaultWorkersPage';
import { SettingsPage } from '../pages/settings/SettingsPage';
import { SupportPage } from '../pages/support/SupportPage';
import { SupportQueuePage } from '../pages/support/SupportQueuePage';
import { AddTransactionPage } from '../pages/transactions/AddTransactionPage';
import { PortfolioActivityPage } from '../pages/transactions/PortfolioActivityPage';
import { InvitationPage } from '../workspaces/InvitationPage';
import { ConnectAuthorizePage } from '../pages/connect/ConnectAuthorizePage';
import { PublicWorkspaceRoute } from '../pages/publicView/PublicWorkspaceRoute';
import { StaticPageHandOff } from '../pages/publicSite/StaticPageHandOff';
import { SupportedMarketsPage } from '../pages/supportedMarkets/SupportedMarketsPage';
import { MacosDownloadRoute } from '../pages/download/MacosDownloadRoute';
import { WorkspacesPage } from '../workspaces/WorkspacesPage';
import { AppEntryPage } from './AppEntryPage';
import { AdminRoute, EditorRoute, FireAccessRoute, PrivateVaultRoute } from './guards';
import { LegacyEodQuoteRedirect, LegacyQuotesRedirect } from '../pages/admin/LegacyQuotesRedirect';
import { createPageRegistry, PageRegistryContext } from './pageRegistry';
import { PortfoliosAccountsRoute } from './PortfoliosAccountsRoute';
import { AppShell } from './shell/AppShell';
import { ContentLoadingSplash } from './shell/contentLoading';
import { RegisteredRedirect } from './RegisteredRedirect';

export interface RouteDefinition {
  path: string;
  element: ReactNode;
  /** Set for a route that only redirects: where it sends the user. */
  redirectTo?: string;
}

// Deferred pages: their code loads on first visit.
const FirePage = lazy(() => import('../pages/fire/FirePage'));
const DashboardPage = lazy(() => import('../pages/dashboard/DashboardPage'));
const NetWorthPage = lazy(() => import('../pages/wealth/NetWorthPage'));
const WealthAssetsPage = lazy(() => import('../pages/wealth/WealthAssetsPage'));
const InvestmentPropertiesPage = lazy(() => import('../pages/wealth/InvestmentPropertiesPage'));
const ReportingPage = lazy(() => import('../pages/reports').then((m) => ({ default: m.ReportingPage })));
const ReportingConfigurationPage = lazy(() => import('../pages/reports').then((m) => ({ default: m.ReportingConfigurationPage })));
const CorporateActionsPage = lazy(() => import('../pages/corporateActions/CorporateActionsPage'));
const AdminUsersPage = lazy(() => import('../pages/admin/AdminUsersPage'));
const EnvironmentFeaturesPage = lazy(() => import('../pages/admin/EnvironmentFeaturesPage'));
const AdminWorkersPage = lazy(() => import('../pages/admin/AdminWorkersPage'));
const WorkerLogPage = lazy(() => import('../pages/admin/WorkerLogPage'));
const MarketQuotesPage = lazy(() => import('../pages/admin/MarketQuotesPage'));
const EodQuoteDetails = lazy(() => import('../pages/admin/QuoteDetailsPage').then((m) => ({ default: m.AdminEodQuoteDetailsPage })));
const CryptoEodQuoteDetails = lazy(() => import('../pages/admin/QuoteDetailsPage').then((m) => ({ default: m.AdminCryptoEodQuoteDetailsPage })));
const FxQuoteDetails = lazy(() => import('../pages/admin/QuoteDetailsPage'));
const MqlQuoteDetails = lazy(() => import('../pages/admin/QuoteDetailsPage').then((m) => ({ default: m.AdminMqlQuoteDetailsPage })));
const CryptoMqlQuoteDetails = lazy(() => import('../pages/admin/QuoteDetailsPage').then((m) => ({ default: m.AdminCryptoMqlQuoteDetailsPage })));
const deferred = (page: ReactNode) => <Suspense fallback={<ContentLoadingSplash />}>{page}</Suspense>;
const TransactionImportPage = lazy(() => import('../pages/imports/TransactionImportPage'));
const EtfAnalysisRoute = lazy(() => import('../pages/etf/EtfAnalysisPage').then((m) => ({ default: m.EtfAnalysisRoute })));
const AllocationPlanRoute = lazy(() => import('../pages/allocation/AllocationPlanPage').then((m) => ({ default: m.AllocationPlanRoute })));
const AdminExternalDataSectionPage = lazy(() => import('../pages/admin/external/AdminExternalDataPage'));
const AdminAuthenticationPage = lazy(() => import('../pages/admin/external/AdminExternalDataPage').then((m) => ({ default: m.AdminAuthenticationPage })));
const AdminAiRequestsPage = lazy(() => import('../pages/admin/external/AdminExternalDataPage').then((m) => ({ default: m.AdminAiRequestsPage })));

const redirect = (path: string, to: string): RouteDefinition => ({ path, redirectTo: to, element: <Navigate to={to} replace /> });

/** Routes outside the application shell. */
export const PUBLIC_ROUTES: readonly RouteDefinition[] = [
  { path: '/login', element: <LoginPage /> },
  { path: '/register', element: <RegisterPage /> },
  { path: '/forgot-password', element: <ForgotPasswordPage /> },
  { path: '/reset-password', element: <ResetPasswordPage /> },
  { path: '/verify-email', element: <VerifyEmailPage /> },
  { path: '/native-vault', element: <NativeVaultPage /> },
  { path: '/invitations/:token', element: <InvitationPage /> },
  { path: '/app', element: <AppEntryPage /> },
  { path: '/help/*', element: <HelpCenterRedirect /> },
  { path: '/connect/authorize', element: <ConnectAuthorizePage /> },
  { path: '/public/:publicSlug/*', element: <PublicWorkspaceRoute /> },
  // Pages of the static web site: handed back to the web server (into the application on the desktop).
  ...['/', '/download', '/download/windows'].map((path) => ({ path, element: <StaticPageHandOff /> })),
  { path: '/supported-markets', element: <SupportedMarketsPage /> },
  { path: '/download/macos', element: <MacosDownloadRoute /> },
];

/** Routes inside the application shell (signed-in guard, navigation, content area). */
export const SHELL_ROUTES: readonly RouteDefinition[] = [
  { path: '/workspaces', element: <WorkspacesPage /> },
  redirect('/currency-rates', '/dashboard'),
  {
    path: '/dashboard',
    element: (
      <Suspense fallback={<ContentLoadingSplash />}>
        <DashboardPage />
      </Suspense>
    ),
  },
  {
    path: '/portfolios-accounts/:tab?',
    element: (
      <EditorRoute>
        <PortfoliosAccountsRoute />
      </EditorRoute>
    ),
  },
  { path: '/accounts', element: <AccountsPage /> },
  { path: '/accounts/limits', element: <AccountLimitsPage /> },
  { path: '/accounts/new', element: <EditorRoute><AddAccountPage /></EditorRoute> },
  { path: '/accounts/portfolio/:groupId', element: <AccountGroupPage by="portfolio" /> },
  { path: '/accounts/person/:groupId', element: <AccountGroupPage by="person" /> },
  { path: '/accounts/:accountId', element: <AccountDetailsPage /> },
  { path: '/accounts/:accountId/edit', element: <EditorRoute><EditAccountPage /></EditorRoute> },
  { path: '/portfolios/new', element: <EditorRoute><AddPortfolioPage /></EditorRoute> },
  { path: '/portfolios/:portfolioId/edit', element: <EditorRoute><EditPortfolioPage /></EditorRoute> },
  { path: '/papers/instrument/:instrumentId', element: <InstrumentPositionPage /> },
  { path: '/papers/:tab?', element: <PortfolioPage /> },
  // Former views of the assets page: they lead to the pages that took them over, or back to the assets page while those are not built.
  ...(
    [
      ['/papers/allocation-plan', '/allocation-plan'],
      ['/papers/etf-look-through', '/etf-analysis/structure'],
      ['/papers/etf-performance', '/etf-analysis/performance'],
    ] as const
  ).map(([path, to]) => ({ path, redirectTo: to, element: <RegisteredRedirect to={to} otherwise="/papers/assets" /> })),
  { path: '/balances', element: <EditorRoute><BalanceEntryPage /></EditorRoute> },
  { path: '/balance-accounts', element: <BalanceAccountsPage /> },
  redirect('/position-transfers', '/transactions/new?type=POSITION_TRANSFER'),
  { path: '/transactions/new', element: <EditorRoute><AddTransactionPage /></EditorRoute> },
  { path: '/transactions/:transactionId/edit', element: <EditorRoute><AddTransactionPage /></EditorRoute> },
  redirect('/transactions/history', '/history/table'),
  // The list's tabs, one entry each, so that other addresses below "/transactions" open no page until they are built.
  { path: '/transactions', element: <PortfolioActivityPage /> },
  { path: '/transactions/transactions', element: <PortfolioActivityPage /> },
  { path: '/transactions/taxes', element: <PortfolioActivityPage /> },
  // The history pages: valuations and the transfer history as tabs; "analysis" leads to the analysis page.
  { path: '/history/:tab?', element: <HistoryRoute /> },
  redirect('/account-history', '/history/table'),
  { path: '/benchmarks/:tab?', element: <BenchmarksRoute /> },
  {
    path: '/fire/:tab?',
    element: (
      <FireAccessRoute>
        <Suspense fallback={<ContentLoadingSplash />}>
          <FirePage />
        </Suspense>
      </FireAccessRoute>
    ),
  },
  redirect('/settings/household', '/portfolios-accounts/household'),
  { path: '/settings/:tab?', element: <SettingsPage /> },
  {
    path: '/private-vault-log',
    element: (
      <PrivateVaultRoute>
        <PrivateVaultLogPage />
      </PrivateVaultRoute>
    ),
  },
  {
    path: '/private-vault-workers',
    element: (
      <PrivateVaultRoute>
        <PrivateVaultWorkersPage />
      </PrivateVaultRoute>
    ),
  },
  { path: '/support', element: <SupportPage /> },
  { path: '/net-worth', element: deferred(<NetWorthPage />) },
  { path: '/net-worth/history', element: deferred(<NetWorthPage />) },
  { path: '/wealth-assets', element: deferred(<WealthAssetsPage />) },
  { path: '/properties', element: deferred(<InvestmentPropertiesPage />) },
  { path: '/reports', element: <AdminRoute>{deferred(<ReportingPage />)}</AdminRoute> },
  { path: '/reports/configuration', element: <AdminRoute>{deferred(<ReportingConfigurationPage />)}</AdminRoute> },
  { path: '/corporate-actions', element: deferred(<CorporateActionsPage />) },
  {
    path: '/transactions/import',
    element: (
      <EditorRoute>
        <Suspense fallback={<ContentLoadingSplash />}>
          <TransactionImportPage />
        </Suspense>
      </EditorRoute>
    ),
  },
  {
    path: '/support/queue',
    element: (
      <AdminRoute>
        <SupportQueuePage />
      </AdminRoute>
    ),
  },
  {
    path: '/allocation-plan/:tab?',
    element: (
      <Suspense fallback={<ContentLoadingSplash />}>
        <AllocationPlanRoute />
      </Suspense>
    ),
  },
  {
    path: '/etf-analysis/:tab?',
    element: (
      <Suspense fallback={<ContentLoadingSplash />}>
        <EtfAnalysisRoute />
      </Suspense>
    ),
  },
  { path: '/admin/users', element: <AdminRoute>{deferred(<AdminUsersPage />)}</AdminRoute> },
  { path: '/environment-features', element: <AdminRoute>{deferred(<EnvironmentFeaturesPage />)}</AdminRoute> },
  { path: '/admin/workers', element: <AdminRoute>{deferred(<AdminWorkersPage />)}</AdminRoute> },
  { path: '/worker-log', element: <AdminRoute>{deferred(<WorkerLogPage />)}</AdminRoute> },
  redirect('/market-quotes', '/market-quotes/eod'),
  { path: '/market-quotes/:section', element: <AdminRoute>{deferred(<MarketQuotesPage />)}</AdminRoute> },
  redirect('/admin/quotes', '/market-quotes/eod'),
  { path: '/admin/quotes/:section', element: <LegacyQuotesRedirect /> },
  { path: '/market-quotes/eod/:instrumentId', element: <AdminRoute>{deferred(<EodQuoteDetails />)}</AdminRoute> },
  { path: '/market-quotes/crypto-eod/:instrumentId', element: <AdminRoute>{deferred(<CryptoEodQuoteDetails />)}</AdminRoute> },
  { path: '/market-quotes/fx/:baseCurrency/:quoteCurrency', element: <AdminRoute>{deferred(<FxQuoteDetails />)}</AdminRoute> },
  { path: '/admin/quotes/eod/:instrumentId', element: <LegacyEodQuoteRedirect /> },
  { path: '/market-quotes/mql/:instrumentId', element: <AdminRoute>{deferred(<MqlQuoteDetails />)}</AdminRoute> },
  { path: '/market-quotes/crypto-mql/:instrumentId', element: <AdminRoute>{deferred(<CryptoMqlQuoteDetails />)}</AdminRoute> },
  redirect('/admin', '/admin/external-data/market-quotes-eod'),
  redirect('/admin/external-data', '/admin/external-data/market-quotes-eod'),
  { path: '/admin/external-data/:section', element: <AdminRoute>{deferred(<AdminExternalDataSectionPage />)}</AdminRoute> },
  { path: '/admin/authentication', element: <AdminRoute>{deferred(<AdminAuthenticationPage />)}</AdminRoute> },
  { path: '/admin/ai-requests', element: <AdminRoute>{deferred(<AdminAiRequestsPage />)}</AdminRoute> },
];

export const pageRegistry = createPageRegistry([...PUBLIC_ROUTES, ...SHELL_ROUTES]);

function ShellLayout() {
  return (
    <AppShell>
      <Outlet />
    </AppShell>
  );
}

export function AppRoutes() {
  return (
    <PageRegistryContext.Provider value={pageRegistry}>
      <Routes>
        {PUBLIC_ROUTES.map((route) => (
          <Route key={route.path} path={route.path} element={route.element} />
        ))}
        <Route element={<ShellLayout />}>
          {SHELL_ROUTES.map((route) => (
            <Route key={route.path} path={route.path} element={route.element} />
          ))}
        </Route>
        <Route path="*" element={<Navigate to="/app" replace />} />
      </Routes>
    </PageRegistryContext.Provider>
  );
}
