// The workspace backup card: the server's backup file of a CLOUD workspace
// and the full export (JSON or CSV transfer file), both for the owner.

import { useState } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { Button, Callout, Card, Field } from '../ui/basics';
import { showToast } from '../ui/toast';
import type { VaultTransferFormat } from '../vault/transfer';
import { errorMessage } from './requestHelpers';
import { downloadFullExport, downloadWorkspaceBackup } from './transferActions';
import type { Workspace } from './types';

const online = () => typeof navigator === 'undefined' || navigator.onLine !== false;

export function WorkspaceBackupCard({ workspace, accessToken }: { workspace: Workspace; accessToken: string }) {
  const { t } = useI18n();
  const [format, setFormat] = useState<VaultTransferFormat>('json');
  const [busy, setBusy] = useState<'backup' | 'export' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const owner = workspace.role === 'OWNER';
  const cloud = workspace.storageMode === 'CLOUD';

  const run = async (kind: 'backup' | 'export') => {
    if (busy) return;
    setBusy(kind);
    setError(null);
    try {
      if (kind === 'backup') {
        await downloadWorkspaceBackup(workspace, accessToken);
        showToast(t('workspaces.backupDownloaded'));
      } else {
        await downloadFullExport(workspace, format, accessToken);
        showToast(t('workspaces.fullExportDone'));
      }
    } catch (failure) {
      setError(kind === 'backup' ? errorMessage(failure, t('workspaces.backupFailed')) : t('workspaces.transferFailed'));
    } finally {
      setBusy(null);
    }
  };

  return (
    <Card title={t('workspaces.backupTitle')} subtitle={t('workspaces.backupSubtitle')} className="workspace-backup-card">
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {!owner ? (
        <p className="ui-field-hint">{t('workspaces.backupOwnerOnly')}</p>
      ) : (
        <>
          {cloud ? (
            <div className="workspace-backup-actions">
              <Button variant="secondary" onClick={() => void run('backup')} disabled={busy !== null}>
                {busy === 'backup' ? t('workspaces.working') : t('workspaces.backupDownload')}
              </Button>
            </div>
          ) : null}
          <div className="workspace-export-actions">
            <Field label={t('workspaces.fullExportFormat')}>
              <select name="fullExportFormat" value={format} onChange={(event) => setFormat(event.target.value === 'csv' ? 'csv' : 'json')}>
                <option value="json">{t('workspaces.fullExportJson')}</option>
                <option value="csv">{t('workspaces.fullExportCsv')}</option>
              </select>
            </Field>
            {cloud && !online() ? <p className="ui-field-hint">{t('workspaces.fullExportOffline')}</p> : null}
            <Button onClick={() => void run('export')} disabled={busy !== null || (cloud && !online())}>
              {busy === 'export' ? t('workspaces.working') : t('workspaces.fullExportAction')}
            </Button>
          </div>
        </>
      )}
    </Card>
  );
}
