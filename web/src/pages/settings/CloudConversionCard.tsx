// Moving a Private Vault to Brannoway Cloud (one way). The device document
// is deleted only after the answer confirms the same workspace in CLOUD mode.

import { useState } from 'react';
import { api } from '../../api/client';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout, Card } from '../../ui/basics';
import { deletePrivateVault, exportPrivateVault } from '../../vault/store';
import { normalizeWorkspace, selectWorkspaceRecord, type Workspace } from '../../workspaces/types';

/** The converted workspace when the answer confirms it, else null. */
export function confirmedConversion(answer: unknown, workspaceId: string): Workspace | null {
  const workspace = normalizeWorkspace(answer);
  return workspace && workspace.id === workspaceId && (answer as { storageMode?: unknown }).storageMode === 'CLOUD' ? workspace : null;
}

export async function convertToCloud(workspaceId: string, accessToken: string): Promise<Workspace> {
  const vault = await exportPrivateVault(workspaceId);
  const answer = await api(
    `/workspaces/${encodeURIComponent(workspaceId)}/enable-cloud-sync`,
    { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ vault }) },
    accessToken,
  );
  const converted = confirmedConversion(answer, workspaceId);
  if (!converted) throw new Error('CONVERSION_NOT_CONFIRMED');
  selectWorkspaceRecord(converted);
  await deletePrivateVault(workspaceId).catch(() => {});
  return converted;
}

export function CloudConversionCard({ workspaceId, owner, accessToken }: { workspaceId: string; owner: boolean; accessToken: string }) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  if (!owner) return null;
  const run = async () => {
    if (!window.confirm(t('settings.cloudSyncConfirm'))) return;
    setBusy(true);
    setResult(null);
    try {
      await convertToCloud(workspaceId, accessToken);
      setResult({ ok: true, text: t('settings.cloudSyncDone') });
    } catch (failure) {
      const message = failure instanceof Error && failure.message && failure.message !== 'CONVERSION_NOT_CONFIRMED' ? failure.message : t('settings.cloudSyncFailed');
      setResult({ ok: false, text: message });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Card title={t('settings.cloudSyncTitle')} subtitle={t('settings.cloudSyncDescription')}>
      {result ? <Callout tone={result.ok ? 'success' : 'danger'}>{result.text}</Callout> : null}
      <Button onClick={() => void run()} disabled={busy}>
        {busy ? t('common.saving') : t('settings.cloudSyncAction')}
      </Button>
    </Card>
  );
}
