// "/portfolios-accounts/:tab?": the tab from the path, else from the query;
// unknown or query-only tabs are rewritten into the path (replacing the entry).

import { Navigate, useLocation, useParams } from 'react-router';
import { WorkspaceSectionPage } from '../pages/settings/SettingsPage';

export const WORKSPACE_SETUP_TABS = ['management', 'people', 'categories', 'workspace-settings', 'household', 'sharing'] as const;
export type WorkspaceSetupTab = (typeof WORKSPACE_SETUP_TABS)[number];

const isSetupTab = (value: string | null | undefined): value is WorkspaceSetupTab =>
  typeof value === 'string' && (WORKSPACE_SETUP_TABS as readonly string[]).includes(value);

/** The address to replace the current one with, or null when it stands. */
export function portfoliosAccountsRedirect(pathTab: string | undefined, search: string): string | null {
  const query = new URLSearchParams(search);
  const queryTab = query.get('tab');
  query.delete('tab');
  const rest = query.toString();
  const suffix = rest ? `?${rest}` : '';
  if (pathTab !== undefined) {
    if (isSetupTab(pathTab)) return queryTab !== null ? `/portfolios-accounts/${pathTab}${suffix}` : null;
    return `/portfolios-accounts/management${suffix}`;
  }
  return `/portfolios-accounts/${isSetupTab(queryTab) ? queryTab : 'management'}${suffix}`;
}

export function PortfoliosAccountsRoute() {
  const { tab } = useParams();
  const location = useLocation();
  const target = portfoliosAccountsRedirect(tab, location.search);
  if (target) return <Navigate to={target} replace />;
  return <WorkspaceSectionPage section={tab as WorkspaceSetupTab} />;
}
