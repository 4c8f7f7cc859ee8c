// Removal of a workspace: the exact name must be typed (pasting and dropping
// are refused); the owner's request carries the typed name.

import { useState } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { Button, Callout, Field } from '../ui/basics';
import { Modal } from '../ui/Modal';
import type { Workspace } from './types';

export interface RemoveWorkspaceDialogProps {
  workspace: Workspace;
  onClose: () => void;
  onRemove: (typedName: string) => Promise<void>;
}

export function RemoveWorkspaceDialog({ workspace, onClose, onRemove }: RemoveWorkspaceDialogProps) {
  const { t } = useI18n();
  const [typed, setTyped] = useState('');
  const [refused, setRefused] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const matches = typed === workspace.name;

  const submit = async () => {
    if (!matches || busy) return;
    setBusy(true);
    setError(null);
    try {
      await onRemove(typed);
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : t('workspaces.removeFailed'));
      setBusy(false);
    }
  };

  return (
    <Modal onClose={onClose} canClose={!busy} className="remove-workspace-dialog"
      title={t('workspaces.removeTitle')}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t('common.cancel')}
          </Button>
          <Button variant="danger" onClick={() => void submit()} disabled={!matches || busy}>
            {busy ? t('common.saving') : t('workspaces.removeConfirm')}
          </Button>
        </>
      }
    >
      <p>{t('workspaces.removeWarning')}</p>
      <Field label={t('workspaces.removeTypeName', { name: workspace.name })} hint={refused ? t('workspaces.pasteDisabled') : undefined}>
        <input
          name="workspaceName"
          autoComplete="off"
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
          onPaste={(event) => {
            event.preventDefault();
            setRefused(true);
          }}
          onDrop={(event) => {
            event.preventDefault();
            setRefused(true);
          }}
        />
      </Field>
      {error ? <Callout tone="danger">{error}</Callout> : null}
    </Modal>
  );
}
