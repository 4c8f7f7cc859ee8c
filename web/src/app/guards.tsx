// Route guards: each wraps one page and redirects (replacing the history
// entry) when the selected workspace or the session does not allow it.

import type { ReactNode } from 'react';
import { Navigate } from 'react-router';
import { useAuth } from '../auth/AuthProvider';
import { useEnvironmentFeatures } from './EnvironmentFeaturesProvider';
import { useSelectedWorkspace } from '../platform/selectedWorkspace';

export function EditorRoute({ children }: { children: ReactNode }) {
  const workspace = useSelectedWorkspace();
  if (workspace?.role === 'VIEWER') return <Navigate to="/dashboard" replace />;
  return <>{children}</>;
}

export function FireAccessRoute({ children }: { children: ReactNode }) {
  const workspace = useSelectedWorkspace();
  if (!workspace) return <Navigate to="/workspaces" replace />;
  if (!workspace.fireAccess) return <Navigate to="/dashboard" replace />;
  return <>{children}</>;
}

export function PrivateVaultRoute({ children }: { children: ReactNode }) {
  const workspace = useSelectedWorkspace();
  if (!workspace || workspace.storageMode !== 'PRIVATE') return <Navigate to="/settings" replace />;
  return <>{children}</>;
}

export function AdminRoute({ children }: { children: ReactNode }) {
  const { session, loading } = useAuth();
  if (loading) return null;
  if (session?.mode === 'ONLINE' && session.user.role === 'ADMIN') return <>{children}</>;
  return <Navigate to="/dashboard" replace />;
}

export function FeatureRoute({ feature, children }: { feature: string; children: ReactNode }) {
  const { ready, isEnabled } = useEnvironmentFeatures();
  if (!ready) return null;
  if (isEnabled(feature)) return <>{children}</>;
  return <Navigate to="/dashboard" replace />;
}
