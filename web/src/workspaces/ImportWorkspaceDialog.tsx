// The "Import workspace" dialog of the workspaces page: a backup file
// restored by the server as a new workspace, or, inside the desktop program
// and online, a full export imported into a new Private Vault on this device.

import { useState } from 'react';
import { useAuth } from '../auth/AuthProvider';
import { isDesktopApp } from '../desktop/native';
import { useI18n } from '../i18n/I18nProvider';
import { Button, Callout, Field } from '../ui/basics';
import { Modal } from '../ui/Modal';
import { showToast } from '../ui/toast';
import { errorMessage } from './requestHelpers';
import { BACKUP_CONTENT_TYPE, BACKUP_EXTENSION, importVaultTransferFile, restoreWorkspaceBackup, transferFailureKey } from './transferActions';
import { selectWorkspaceRecord, type Workspace } from './types';

const online = () => typeof navigator === 'undefined' || navigator.onLine !== false;

export function ImportWorkspaceDialog({ onClose, onImported }: { onClose: () => void; onImported: (workspace: Workspace) => void }) {
  const { t } = useI18n();
  const { session } = useAuth();
  const [backupFile, setBackupFile] = useState<File | null>(null);
  const [exportFile, setExportFile] = useState<File | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const vaultImport = isDesktopApp() && online();

  const restore = async () => {
    if (!session || !backupFile || busy) return;
    setBusy(true);
    setError(null);
    try {
      const workspace = await restoreWorkspaceBackup(backupFile, session.accessToken);
      selectWorkspaceRecord(workspace);
      onImported(workspace);
      showToast(t('workspaces.backupRestored'));
      onClose();
    } catch (failure) {
      setError(errorMessage(failure, t('workspaces.backupFailed')));
      setBusy(false);
    }
  };

  const importVault = async () => {
    if (!session || !exportFile || busy) return;
    setBusy(true);
    setError(null);
    try {
      const workspace = await importVaultTransferFile(exportFile, {
        userId: session.user.id,
        token: session.accessToken,
        copyWord: t('settings.vaultTransferCopy'),
      });
      onImported(workspace);
      showToast(t('workspaces.vaultRestored'));
      onClose();
    } catch (failure) {
      const key = transferFailureKey(failure);
      setError(key ? t(key) : errorMessage(failure, t('workspaces.transferFailed')));
      setBusy(false);
    }
  };

  return (
    <Modal onClose={onClose} canClose={!busy}
      title={t('workspaces.importWorkspace')}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t('common.cancel')}
          </Button>
        </>
      }
    >
      {error ? <Callout tone="danger">{error}</Callout> : null}
      <section className="import-workspace-option">
        <h3>{t('workspaces.importBackupTitle')}</h3>
        <Field label={t('workspaces.chooseFile')} hint={t('workspaces.importBackupHint')}>
          <input
            type="file"
            name="workspaceBackupFile"
            accept={`${BACKUP_EXTENSION},${BACKUP_CONTENT_TYPE}`}
            disabled={busy}
            onChange={(event) => setBackupFile(event.target.files?.[0] ?? null)}
          />
        </Field>
        <Button onClick={() => void restore()} disabled={busy || !backupFile}>
          {busy ? t('workspaces.working') : t('workspaces.importBackupAction')}
        </Button>
      </section>
      {vaultImport ? (
        <section className="import-workspace-option">
          <h3>{t('workspaces.importVaultTitle')}</h3>
          <Field label={t('workspaces.chooseFile')} hint={t('workspaces.importVaultHint')}>
            <input
              type="file"
              name="vaultTransferFile"
              accept=".json,.csv,application/json,text/csv"
              disabled={busy}
              onChange={(event) => setExportFile(event.target.files?.[0] ?? null)}
            />
          </Field>
          <Button onClick={() => void importVault()} disabled={busy || !exportFile}>
            {busy ? t('workspaces.working') : t('workspaces.importVaultAction')}
          </Button>
        </section>
      ) : null}
    </Modal>
  );
}
