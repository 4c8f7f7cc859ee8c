// The route table. A page is registered by adding its route here, and that is
// all it needs: the shell's navigation entries, the palette's commands, the
// shortcuts, counters and prefetch reads that lead to or serve a page appear
// only while its route is registered (see pageRegistry.ts). An address with
// no route falls to the last one, which opens "/app".

import { Suspense, type ReactNode } from 'react';
import { Navigate, Outlet, Route, Routes } from 'react-router';
import { ForgotPasswordPage, LoginPage, NativeVaultPage, RegisterPage, ResetPasswordPage, VerifyEmailPage } from '../auth';
import { HelpCenterRedirect } from '../pages/help/HelpLink';
import { StaticPageHandOff } from '../pages/publicSite/StaticPageHandOff';
import { SupportedMarketsPage } from '../pages/supportedMarkets/SupportedMarketsPage';
import { MacosDownloadRoute } from '../pages/download/MacosDownloadRoute';
import { CookiePolicyPage, PrivacyPolicyPage, TermsPage } from '../pages/legal/LegalPage';
import { AdminRoute, EditorRoute, FireAccessRoute, PrivateVaultRoute } from './guards';
import { LegacyEodQuoteRedirect, LegacyQuotesRedirect } from '../pages/admin/LegacyQuotesRedirect';
import { lazyPage } from './lazyPage';
import { createPageRegistry, PageRegistryContext } from './pageRegistry';
import { ContentLoadingSplash } from './shell/contentLoading';
import { DeferredAppShell } from './shell/DeferredAppShell';
import { RegisteredRedirect } from './RegisteredRedirect';
import { SessionSplash } from '../auth/SessionSplash';

export interface RouteDefinition {
  path: string;
  element: ReactNode;
  /** Set for a route that only redirects: where it sends the user. */
  redirectTo?: string;
}

// Deferred pages: their code (and the texts they show) loads on first visit. The pages outside the application
// shell that are prerendered, and sign-in, are part of the first script.
const AppEntryPage = lazyPage(() => import('./AppEntryPage'), 'AppEntryPage');
const InvitationPage = lazyPage(() => import('../workspaces/InvitationPage'), 'InvitationPage');
const ConnectAuthorizePage = lazyPage(() => import('../pages/connect/ConnectAuthorizePage'), 'ConnectAuthorizePage');
const PublicWorkspaceRoute = lazyPage(() => import('../pages/publicView/PublicWorkspaceRoute'), 'PublicWorkspaceRoute');
const WorkspacesPage = lazyPage(() => import('../workspaces/WorkspacesPage'), 'WorkspacesPage');
const PortfoliosAccountsRoute = lazyPage(() => import('./PortfoliosAccountsRoute'), 'PortfoliosAccountsRoute');
const AccountsPage = lazyPage(() => import('../pages/accounts/AccountPages'), 'AccountsPage');
const AccountGroupPage = lazyPage(() => import('../pages/accounts/AccountPages'), 'AccountGroupPage');
const AccountDetailsPage = lazyPage(() => import('../pages/accounts/AccountPages'), 'AccountDetailsPage');
const AccountLimitsPage = lazyPage(() => import('../pages/accounts/Limits'), 'AccountLimitsPage');
const AddAccountPage = lazyPage(() => import('../pages/accounts/EditorPages'), 'AddAccountPage');
const EditAccountPage = lazyPage(() => import('../pages/accounts/EditorPages'), 'EditAccountPage');
const AddPortfolioPage = lazyPage(() => import('../pages/accounts/EditorPages'), 'AddPortfolioPage');
const EditPortfolioPage = lazyPage(() => import('../pages/accounts/EditorPages'), 'EditPortfolioPage');
const BalanceAccountsPage = lazyPage(() => import('../pages/balances/BalanceAccountsPage'), 'BalanceAccountsPage');
const BalanceEntryPage = lazyPage(() => import('../pages/balances/BalanceEntryPage'), 'BalanceEntryPage');
const InstrumentPositionPage = lazyPage(() => import('../pages/papers/InstrumentPositionPage'), 'InstrumentPositionPage');
const PortfolioPage = lazyPage(() => import('../pages/papers/PortfolioPage'), 'PortfolioPage');
const HistoryRoute = lazyPage(() => import('../pages/history/HistoryRoute'), 'HistoryRoute');
const BenchmarksRoute = lazyPage(() => import('../pages/history/HistoryRoute'), 'BenchmarksRoute');
const PrivateVaultLogPage = lazyPage(() => import('../pages/privateVaultLog/PrivateVaultLogPage'), 'PrivateVaultLogPage');
const PrivateVaultWorkersPage = lazyPage(() => import('../pages/privateVaultLog/PrivateVaultWorkersPage'), 'PrivateVaultWorkersPage');
const SettingsPage = lazyPage(() => import('../pages/settings/SettingsPage'), 'SettingsPage');
const SupportPage = lazyPage(() => import('../pages/support/SupportPage'), 'SupportPage');
const SupportQueuePage = lazyPage(() => import('../pages/support/SupportQueuePage'), 'SupportQueuePage');
const AddTransactionPage = lazyPage(() => import('../pages/transactions/AddTransactionPage'), 'AddTransactionPage');
const PortfolioActivityPage = lazyPage(() => import('../pages/transactions/PortfolioActivityPage'), 'PortfolioActivityPage');
const FirePage = lazyPage(() => import('../pages/fire/FirePage'), 'default');
const DashboardPage = lazyPage(() => import('../pages/dashboard/DashboardPage'), 'default');
const NetWorthPage = lazyPage(() => import('../pages/wealth/NetWorthPage'), 'default');
const WealthAssetsPage = lazyPage(() => import('../pages/wealth/WealthAssetsPage'), 'default');
const InvestmentPropertiesPage = lazyPage(() => import('../pages/wealth/InvestmentPropertiesPage'), 'default');
const ReportingPage = lazyPage(() => import('../pages/reports'), 'ReportingPage');
const ReportingConfigurationPage = lazyPage(() => import('../pages/reports'), 'ReportingConfigurationPage');
const CorporateActionsPage = lazyPage(() => import('../pages/corporateActions/CorporateActionsPage'), 'default');
const TransactionImportPage = lazyPage(() => import('../pages/imports/TransactionImportPage'), 'default');
const EtfAnalysisRoute = lazyPage(() => import('../pages/etf/EtfAnalysisPage'), 'EtfAnalysisRoute');
const AllocationPlanRoute = lazyPage(() => import('../pages/allocation/AllocationPlanPage'), 'AllocationPlanRoute');
// The operators' console: its own texts.
const CONSOLE = ['app', 'console'] as const;
const AdminUsersPage = lazyPage(() => import('../pages/admin/AdminUsersPage'), 'default', CONSOLE);
const EnvironmentFeaturesPage = lazyPage(() => import('../pages/admin/EnvironmentFeaturesPage'), 'default', CONSOLE);
const AdminWorkersPage = lazyPage(() => import('../pages/admin/AdminWorkersPage'), 'default', CONSOLE);
const WorkerLogPage = lazyPage(() => import('../pages/admin/WorkerLogPage'), 'default', CONSOLE);
const MarketQuotesPage = lazyPage(() => import('../pages/admin/MarketQuotesPage'), 'default', CONSOLE);
const EodQuoteDetails = lazyPage(() => import('../pages/admin/QuoteDetailsPage'), 'AdminEodQuoteDetailsPage', CONSOLE);
const CryptoEodQuoteDetails = lazyPage(() => import('../pages/admin/QuoteDetailsPage'), 'AdminCryptoEodQuoteDetailsPage', CONSOLE);
const FxQuoteDetails = lazyPage(() => import('../pages/admin/QuoteDetailsPage'), 'default', CONSOLE);
const MqlQuoteDetails = lazyPage(() => import('../pages/admin/QuoteDetailsPage'), 'AdminMqlQuoteDetailsPage', CONSOLE);
const CryptoMqlQuoteDetails = lazyPage(() => import('../pages/admin/QuoteDetailsPage'), 'AdminCryptoMqlQuoteDetailsPage', CONSOLE);
const AdminInstrumentsPage = lazyPage(() => import('../pages/admin/instruments/AdminInstrumentsPage'), 'default', CONSOLE);
const AdminEtfsPage = lazyPage(() => import('../pages/admin/etfs/AdminEtfsPage'), 'default', CONSOLE);
const AdminExternalDataSectionPage = lazyPage(() => import('../pages/admin/external/AdminExternalDataPage'), 'default', CONSOLE);
const AdminAuthenticationPage = lazyPage(() => import('../pages/admin/external/AdminExternalDataPage'), 'AdminAuthenticationPage', CONSOLE);
const AdminAiRequestsPage = lazyPage(() => import('../pages/admin/external/AdminExternalDataPage'), 'AdminAiRequestsPage', CONSOLE);

/** A deferred page in the content area: the content's loading state until its code and texts are there. */
const deferred = (page: ReactNode) => <Suspense fallback={<ContentLoadingSplash />}>{page}</Suspense>;
/** A deferred page outside the shell: the start-up splash until its code and texts are there. */
const deferredOutside = (page: ReactNode) => <Suspense fallback={<SessionSplash />}>{page}</Suspense>;

const redirect = (path: string, to: string): RouteDefinition => ({ path, redirectTo: to, element: <Navigate to={to} replace /> });

/** Routes outside the application shell. */
export const PUBLIC_ROUTES: readonly RouteDefinition[] = [
  { path: '/login', element: <LoginPage /> },
  { path: '/register', element: <RegisterPage /> },
  { path: '/forgot-password', element: <ForgotPasswordPage /> },
  { path: '/reset-password', element: <ResetPasswordPage /> },
  { path: '/verify-email', element: <VerifyEmailPage /> },
  { path: '/native-vault', element: <NativeVaultPage /> },
  { path: '/invitations/:token', element: deferredOutside(<InvitationPage />) },
  { path: '/app', element: deferredOutside(<AppEntryPage />) },
  { path: '/help/*', element: <HelpCenterRedirect /> },
  { path: '/connect/authorize', element: deferredOutside(<ConnectAuthorizePage />) },
  { path: '/public/:publicSlug/*', element: deferredOutside(<PublicWorkspaceRoute />) },
  // Pages of the static web site: handed back to the web server (into the application on the desktop).
  ...['/', '/download', '/download/windows'].map((path) => ({ path, element: <StaticPageHandOff /> })),
  { path: '/supported-markets', element: <SupportedMarketsPage /> },
  { path: '/download/macos', element: <MacosDownloadRoute /> },
  { path: '/privacy', element: <PrivacyPolicyPage /> },
  { path: '/terms', element: <TermsPage /> },
  { path: '/cookies', element: <CookiePolicyPage /> },
];

/** Routes inside the application shell (signed-in guard, navigation, content area). */
export const SHELL_ROUTES: readonly RouteDefinition[] = [
  { path: '/workspaces', element: deferred(<WorkspacesPage />) },
  redirect('/currency-rates', '/dashboard'),
  {
    path: '/dashboard',
    element: deferred(<DashboardPage />),
  },
  {
    path: '/portfolios-accounts/:tab?',
    element: (
      <EditorRoute>
        {deferred(<PortfoliosAccountsRoute />)}
      </EditorRoute>
    ),
  },
  { path: '/accounts', element: deferred(<AccountsPage />) },
  { path: '/accounts/limits', element: deferred(<AccountLimitsPage />) },
  { path: '/accounts/new', element: <EditorRoute>{deferred(<AddAccountPage />)}</EditorRoute> },
  { path: '/accounts/portfolio/:groupId', element: deferred(<AccountGroupPage by="portfolio" />) },
  { path: '/accounts/person/:groupId', element: deferred(<AccountGroupPage by="person" />) },
  { path: '/accounts/:accountId', element: deferred(<AccountDetailsPage />) },
  { path: '/accounts/:accountId/edit', element: <EditorRoute>{deferred(<EditAccountPage />)}</EditorRoute> },
  { path: '/portfolios/new', element: <EditorRoute>{deferred(<AddPortfolioPage />)}</EditorRoute> },
  { path: '/portfolios/:portfolioId/edit', element: <EditorRoute>{deferred(<EditPortfolioPage />)}</EditorRoute> },
  { path: '/papers/instrument/:instrumentId', element: deferred(<InstrumentPositionPage />) },
  { path: '/papers/:tab?', element: deferred(<PortfolioPage />) },
  // Former views of the assets page: they lead to the pages that took them over, or back to the assets page while those are not built.
  ...(
    [
      ['/papers/allocation-plan', '/allocation-plan'],
      ['/papers/etf-look-through', '/etf-analysis/structure'],
      ['/papers/etf-performance', '/etf-analysis/performance'],
    ] as const
  ).map(([path, to]) => ({ path, redirectTo: to, element: <RegisteredRedirect to={to} otherwise="/papers/assets" /> })),
  { path: '/balances', element: <EditorRoute>{deferred(<BalanceEntryPage />)}</EditorRoute> },
  { path: '/balance-accounts', element: deferred(<BalanceAccountsPage />) },
  redirect('/position-transfers', '/transactions/new?type=POSITION_TRANSFER'),
  { path: '/transactions/new', element: <EditorRoute>{deferred(<AddTransactionPage />)}</EditorRoute> },
  { path: '/transactions/:transactionId/edit', element: <EditorRoute>{deferred(<AddTransactionPage />)}</EditorRoute> },
  redirect('/transactions/history', '/history/table'),
  // The list's tabs, one entry each, so that other addresses below "/transactions" open no page until they are built.
  { path: '/transactions', element: deferred(<PortfolioActivityPage />) },
  { path: '/transactions/transactions', element: deferred(<PortfolioActivityPage />) },
  { path: '/transactions/taxes', element: deferred(<PortfolioActivityPage />) },
  // The history pages: valuations and the transfer history as tabs; "analysis" leads to the analysis page.
  { path: '/history/:tab?', element: deferred(<HistoryRoute />) },
  redirect('/account-history', '/history/table'),
  { path: '/benchmarks/:tab?', element: deferred(<BenchmarksRoute />) },
  {
    path: '/fire/:tab?',
    element: (
      <FireAccessRoute>
        {deferred(<FirePage />)}
      </FireAccessRoute>
    ),
  },
  redirect('/settings/household', '/portfolios-accounts/household'),
  { path: '/settings/:tab?', element: deferred(<SettingsPage />) },
  {
    path: '/private-vault-log',
    element: (
      <PrivateVaultRoute>
        {deferred(<PrivateVaultLogPage />)}
      </PrivateVaultRoute>
    ),
  },
  {
    path: '/private-vault-workers',
    element: (
      <PrivateVaultRoute>
        {deferred(<PrivateVaultWorkersPage />)}
      </PrivateVaultRoute>
    ),
  },
  { path: '/support', element: deferred(<SupportPage />) },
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
        {deferred(<TransactionImportPage />)}
      </EditorRoute>
    ),
  },
  {
    path: '/support/queue',
    element: (
      <AdminRoute>
        {deferred(<SupportQueuePage />)}
      </AdminRoute>
    ),
  },
  {
    path: '/allocation-plan/:tab?',
    element: deferred(<AllocationPlanRoute />),
  },
  {
    path: '/etf-analysis/:tab?',
    element: deferred(<EtfAnalysisRoute />),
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
  { path: '/admin/external-data/instruments', element: <AdminRoute>{deferred(<AdminInstrumentsPage />)}</AdminRoute> },
  { path: '/admin/external-data/instruments/:instrumentId', element: <AdminRoute>{deferred(<AdminInstrumentsPage />)}</AdminRoute> },
  { path: '/admin/external-data/etf-compositions', element: <AdminRoute>{deferred(<AdminEtfsPage />)}</AdminRoute> },
  redirect('/admin/etfs', '/admin/external-data/etf-compositions'),
  redirect('/admin', '/admin/external-data/market-quotes-eod'),
  redirect('/admin/external-data', '/admin/external-data/market-quotes-eod'),
  { path: '/admin/external-data/:section', element: <AdminRoute>{deferred(<AdminExternalDataSectionPage />)}</AdminRoute> },
  { path: '/admin/authentication', element: <AdminRoute>{deferred(<AdminAuthenticationPage />)}</AdminRoute> },
  { path: '/admin/ai-requests', element: <AdminRoute>{deferred(<AdminAiRequestsPage />)}</AdminRoute> },
];

export const pageRegistry = createPageRegistry([...PUBLIC_ROUTES, ...SHELL_ROUTES]);

function ShellLayout() {
  return (
    <DeferredAppShell>
      <Outlet />
    </DeferredAppShell>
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
