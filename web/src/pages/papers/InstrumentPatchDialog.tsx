// The dialog that changes one instrument: the fields its user gives, the last
// failure below them, and cancel and save.

import { useState, type ReactNode } from 'react';
import type { HoldingRow } from '../../holdings/rows';
import { useI18n } from '../../i18n/I18nProvider';
import { Button } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import { apiMessage, workspaceCall } from '../accounts/shared';

/**
 * Saving sends `body` to the instrument (once at a time, only when `valid`);
 * once it is kept, `onPatched` gets the answer (and the instrument's id) and the dialog closes, and a
 * refusal stays shown with `failedText` where it has no message.
 */
export function InstrumentPatchDialog<T>({
  row,
  workspaceId,
  token,
  title,
  subtitle,
  saveLabel,
  valid,
  body,
  failedText,
  onPatched,
  onClose,
  children,
}: {
  row: HoldingRow;
  workspaceId: string;
  token: string | null;
  title: string;
  subtitle: string;
  saveLabel: string;
  valid: boolean;
  body: () => Record<string, unknown>;
  failedText: string;
  onPatched: (answer: T | undefined, instrumentId: string) => void;
  onClose: () => void;
  children: ReactNode;
}) {
  const { t } = useI18n();
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    if (!valid || saving || !row.instrumentId) return;
    setSaving(true);
    setError(null);
    try {
      const answer = await workspaceCall<T | undefined>(workspaceId, 'PATCH', `/instruments/${encodeURIComponent(row.instrumentId)}`, body(), token);
      onPatched(answer, row.instrumentId);
      // Closing unmounts the dialog: its saving state is left as it is.
      onClose();
    } catch (failure) {
      setError(apiMessage(failure, failedText));
      setSaving(false);
    }
  };

  return (
    <Modal
      onClose={onClose}
      canClose={!saving}
      title={title}
      subtitle={subtitle}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={saving}>{t('papers.cancel')}</Button>
          <Button onClick={save} disabled={!valid || saving}>{saveLabel}</Button>
        </>
      }
    >
      {children}
      {error ? <p className="field-error" role="alert">{error}</p> : null}
    </Modal>
  );
}
