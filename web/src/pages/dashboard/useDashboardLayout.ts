// The dashboard layout of a workspace: the device copy (a preference key, so
// only with consent), and for a CLOUD workspace the copy kept on the account.
// A Private Vault's layout names its hidden accounts and securities, so it
// stays on the device: no request is sent and a local save counts as saved, but
// only with preference consent: without it nothing can keep the layout, and the
// save says so (the layout still applies until the page is left).

import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../api/client';
import { hasPreferenceConsent, readPreference, writePreference } from '../../platform/storage/consent';
import { PREFERENCE_PREFIXES } from '../../platform/storage/storageKeys';
import { cleanLayoutForSave, defaultLayout, normalizeDashboardLayout, type DashboardLayout } from '../../dashboard/layout';

const storageKey = (workspaceId: string) => `${PREFERENCE_PREFIXES.dashboardLayout}${workspaceId}`;
const layoutPath = (workspaceId: string) => `/auth/me/dashboard-layouts/${encodeURIComponent(workspaceId)}`;

function readDeviceLayout(workspaceId: string | null): DashboardLayout {
  if (!workspaceId) return defaultLayout();
  const text = readPreference(storageKey(workspaceId));
  if (text === null) return defaultLayout();
  try {
    return normalizeDashboardLayout(JSON.parse(text));
  } catch {
    return defaultLayout();
  }
}

export interface DashboardLayoutSource {
  layout: DashboardLayout;
  save: (layout: DashboardLayout) => Promise<boolean>;
  saving: boolean;
  saveFailed: boolean;
  /** The last save of a device-only layout found no preference consent, so nothing kept it. */
  consentNeeded: boolean;
}

export function useDashboardLayout(options: { workspaceId: string | null; token: string | null; privateWorkspace: boolean }): DashboardLayoutSource {
  const { workspaceId, token, privateWorkspace } = options;
  const [state, setState] = useState(() => ({ workspaceId, layout: readDeviceLayout(workspaceId) }));
  const [saving, setSaving] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
  const [consentNeeded, setConsentNeeded] = useState(false);
  const generation = useRef(0);
  const remote = Boolean(workspaceId && token && !privateWorkspace);

  useEffect(() => {
    const mine = ++generation.current;
    setState({ workspaceId, layout: readDeviceLayout(workspaceId) });
    setSaveFailed(false);
    setConsentNeeded(false);
    if (!workspaceId || !token || privateWorkspace) return;
    api<{ layout?: unknown }>(layoutPath(workspaceId), { method: 'GET' }, token).then(
      (answer) => {
        if (mine !== generation.current) return;
        const layout = answer && answer.layout !== null && answer.layout !== undefined ? normalizeDashboardLayout(answer.layout) : defaultLayout();
        writePreference(storageKey(workspaceId), JSON.stringify(layout));
        setState({ workspaceId, layout });
      },
      () => {},
    );
  }, [workspaceId, token, privateWorkspace]);

  const save = useCallback(
    async (next: DashboardLayout): Promise<boolean> => {
      const layout = cleanLayoutForSave(next);
      // A read still on its way answers for the layout before this one: it is ignored.
      const mine = ++generation.current;
      setState({ workspaceId, layout });
      if (workspaceId) writePreference(storageKey(workspaceId), JSON.stringify(layout));
      setSaveFailed(false);
      setConsentNeeded(false);
      if (!remote || !workspaceId) {
        if (workspaceId && !hasPreferenceConsent()) {
          setConsentNeeded(true);
          return false;
        }
        return true;
      }
      setSaving(true);
      try {
        await api(layoutPath(workspaceId), { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ layout }), invalidate: false }, token);
        return true;
      } catch {
        if (mine === generation.current) setSaveFailed(true);
        return false;
      } finally {
        if (mine === generation.current) setSaving(false);
      }
    },
    [workspaceId, token, remote],
  );

  const layout = state.workspaceId === workspaceId ? state.layout : readDeviceLayout(workspaceId);
  return { layout, save, saving, saveFailed, consentNeeded };
}
