// "/app": finds the workspace to open and goes on to the dashboard, or to the
// workspaces page when there is none.

import { useEffect, useState } from 'react';
import { Navigate, useNavigate } from 'react-router';
import { apiCached } from '../api/readCache';
import { useAuth } from '../auth/AuthProvider';
import { SessionSplash } from '../auth/SessionSplash';
import { useI18n } from '../i18n/I18nProvider';
import { Callout } from '../ui/basics';
import { isPrivateWorkspaceUsable } from '../workspaces/deviceVault';
import { normalizeWorkspaceList, selectWorkspaceRecord } from '../workspaces/types';
import { pickEntryWorkspace } from './entryPick';
import { clearSelectedWorkspace, selectedWorkspaceId } from '../platform/selectedWorkspace';

export function AppEntryPage() {
  const { t } = useI18n();
  const { session, loading } = useAuth();
  const navigate = useNavigate();
  const [failed, setFailed] = useState(false);
  const token = session?.accessToken ?? null;
  const userId = session?.user.id ?? null;

  useEffect(() => {
    if (!token || !userId) return;
    let cancelled = false;
    setFailed(false);
    (async () => {
      let list;
      try {
        list = normalizeWorkspaceList(await apiCached('/workspaces', {}, token));
      } catch {
        if (!cancelled) setFailed(true);
        return;
      }
      if (cancelled) return;
      if (list.length === 0) {
        clearSelectedWorkspace();
        navigate('/workspaces', { replace: true });
        return;
      }
      const pick = await pickEntryWorkspace(list, selectedWorkspaceId(), (workspace) => isPrivateWorkspaceUsable(userId, workspace.id));
      if (cancelled) return;
      if (!pick) {
        navigate('/workspaces', { replace: true });
        return;
      }
      selectWorkspaceRecord(pick);
      navigate('/dashboard', { replace: true });
    })();
    return () => {
      cancelled = true;
    };
  }, [token, userId, navigate]);

  if (loading) return <SessionSplash />;
  if (!session) return <Navigate to="/login" replace />;
  return (
    <div className="app-entry" role="status" aria-live="polite">
      {failed ? <Callout tone="danger">{t('workspaces.entryFailed')}</Callout> : <p>{t('workspaces.findingWorkspace')}</p>}
    </div>
  );
}
