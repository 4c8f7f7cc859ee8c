// The route table. A route is registered once its page exists; every other
// address falls to the last route, which opens "/app".

import { Navigate, Route, Routes } from 'react-router';
import {
  ForgotPasswordPage,
  LoginPage,
  NativeVaultPage,
  RegisterPage,
  ResetPasswordPage,
  VerifyEmailPage,
} from '../auth';
import { AccountLimitsPage } from '../pages/accounts/Limits';
import { AddAccountPage, AddPortfolioPage, EditAccountPage, EditPortfolioPage } from '../pages/accounts/EditorPages';
import { BalanceAccountsPage } from '../pages/balances/BalanceAccountsPage';
import { BalanceEntryPage } from '../pages/balances/BalanceEntryPage';
import { PrivateVaultLogPage } from '../pages/privateVaultLog/PrivateVaultLogPage';
import { PrivateVaultWorkersPage } from '../pages/privateVaultLog/PrivateVaultWorkersPage';
import { SettingsPage } from '../pages/settings/SettingsPage';
import { InvitationPage } from '../workspaces/InvitationPage';
import { WorkspacesPage } from '../workspaces/WorkspacesPage';
import { AppEntryPage } from './AppEntryPage';
import { EditorRoute, PrivateVaultRoute } from './guards';
import { PortfoliosAccountsRoute } from './PortfoliosAccountsRoute';
import { AppShell } from './shell/AppShell';
import { Outlet } from 'react-router';

function ShellLayout() {
  return (
    <AppShell>
      <Outlet />
    </AppShell>
  );
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/login" element={<LoginPage />} />
      <Route path="/register" element={<RegisterPage />} />
      <Route path="/forgot-password" element={<ForgotPasswordPage />} />
      <Route path="/reset-password" element={<ResetPasswordPage />} />
      <Route path="/verify-email" element={<VerifyEmailPage />} />
      <Route path="/native-vault" element={<NativeVaultPage />} />
      <Route path="/invitations/:token" element={<InvitationPage />} />
      <Route path="/app" element={<AppEntryPage />} />
      <Route element={<ShellLayout />}>
        <Route path="/workspaces" element={<WorkspacesPage />} />
        <Route path="/currency-rates" element={<Navigate to="/dashboard" replace />} />
        {/* The dashboard page mounts here; until then the shell shows its navigation around an empty content area. */}
        <Route path="/dashboard" element={null} />
        <Route
          path="/portfolios-accounts/:tab?"
          element={
            <EditorRoute>
              <PortfoliosAccountsRoute />
            </EditorRoute>
          }
        />
        <Route path="/accounts/limits" element={<AccountLimitsPage />} />
        <Route path="/accounts/new" element={<EditorRoute><AddAccountPage /></EditorRoute>} />
        <Route path="/accounts/:accountId/edit" element={<EditorRoute><EditAccountPage /></EditorRoute>} />
        <Route path="/portfolios/new" element={<EditorRoute><AddPortfolioPage /></EditorRoute>} />
        <Route path="/portfolios/:portfolioId/edit" element={<EditorRoute><EditPortfolioPage /></EditorRoute>} />
        <Route path="/balances" element={<EditorRoute><BalanceEntryPage /></EditorRoute>} />
        <Route path="/balance-accounts" element={<BalanceAccountsPage />} />
        <Route path="/settings/household" element={<Navigate to="/portfolios-accounts/household" replace />} />
        <Route path="/settings/:tab?" element={<SettingsPage />} />
        <Route
          path="/private-vault-log"
          element={
            <PrivateVaultRoute>
              <PrivateVaultLogPage />
            </PrivateVaultRoute>
          }
        />
        <Route
          path="/private-vault-workers"
          element={
            <PrivateVaultRoute>
              <PrivateVaultWorkersPage />
            </PrivateVaultRoute>
          }
        />
      </Route>
      <Route path="*" element={<Navigate to="/app" replace />} />
    </Routes>
  );
}
