// Pieces the wealth pages share: the page before its data has come (loading,
// or the failure with a retry), the confirmation of a removal, the save and
// cancel buttons of an editor, and the rows linking loans or liabilities to
// an asset with a share each.

import type { ReactNode } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout, Field } from '../../ui/basics';
import { Modal } from '../../ui/Modal';

/** A page whose data has not come: the failure with a retry, or loading. */
export function WealthPagePending({ heading, error, onRetry }: { heading: ReactNode; error: string | null; onRetry: () => void }) {
  const { t } = useI18n();
  return (
    <div className="wealth-page">
      {heading}
      {error ? (
        <Callout tone="danger">
          {error}{' '}
          <Button variant="secondary" onClick={onRetry}>
            {t('wealth.tryAgain')}
          </Button>
        </Callout>
      ) : (
        <p className="muted">{t('wealth.loading')}</p>
      )}
    </div>
  );
}

/** Asks before removing; `onConfirm` does the removal. */
export function RemoveDialog({ title, text, onCancel, onConfirm }: { title: string; text: string; onCancel: () => void; onConfirm: () => void }) {
  const { t } = useI18n();
  return (
    <Modal
      title={title}
      onClose={onCancel}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            {t('wealth.cancel')}
          </Button>
          <Button variant="danger" onClick={onConfirm}>
            {t('wealth.remove')}
          </Button>
        </>
      }
    >
      <p>{text}</p>
    </Modal>
  );
}

/** Cancel and save of an editor dialog; both wait while a save runs. */
export function EditorFooter({ busy, valid, onCancel, onSave }: { busy: boolean; valid: boolean; onCancel: () => void; onSave: () => void }) {
  const { t } = useI18n();
  return (
    <>
      <Button variant="secondary" onClick={onCancel} disabled={busy}>
        {t('wealth.cancel')}
      </Button>
      <Button onClick={onSave} disabled={!valid || busy}>
        {t('wealth.save')}
      </Button>
    </>
  );
}

export interface FinancingEntry {
  positionId: string;
  allocationPercent: string;
}

/**
 * The linked loans or liabilities of an asset, each with its share, and the
 * button linking the next one not yet linked. With `exclusive` a row offers
 * only the positions no other row links.
 */
export function FinancingRows({
  entries,
  choices,
  exclusive,
  labels,
  share,
  onChange,
}: {
  entries: FinancingEntry[];
  choices: Array<{ id: string; label: string }>;
  exclusive: boolean;
  labels: { position: string; share: string; link: string };
  share: { min: number; max: number; step: number };
  onChange: (entries: FinancingEntry[]) => void;
}) {
  const { t } = useI18n();
  const update = (index: number, change: Partial<FinancingEntry>) => onChange(entries.map((f, i) => (i === index ? { ...f, ...change } : f)));
  const unlinked = choices.find((l) => !entries.some((f) => f.positionId === l.id));
  return (
    <>
      {entries.map((entry, index) => (
        <div className="wealth-form-row" key={entry.positionId}>
          <Field label={labels.position}>
            <select value={entry.positionId} onChange={(e) => update(index, { positionId: e.target.value })}>
              {choices
                .filter((l) => !exclusive || l.id === entry.positionId || !entries.some((f) => f.positionId === l.id))
                .map((l) => (
                  <option key={l.id} value={l.id}>
                    {l.label}
                  </option>
                ))}
            </select>
          </Field>
          <Field label={labels.share}>
            <input
              type="number"
              min={share.min}
              max={share.max}
              step={share.step}
              value={entry.allocationPercent}
              onChange={(e) => update(index, { allocationPercent: e.target.value })}
            />
          </Field>
          <Button variant="ghost" onClick={() => onChange(entries.filter((_, i) => i !== index))}>
            {t('wealth.remove')}
          </Button>
        </div>
      ))}
      {unlinked ? (
        <Button variant="secondary" onClick={() => onChange([...entries, { positionId: unlinked.id, allocationPercent: '100' }])}>
          {labels.link}
        </Button>
      ) : null}
    </>
  );
}
