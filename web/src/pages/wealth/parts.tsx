// Pieces the wealth pages share: the page before its data has come (loading,
// or the failure with a retry), the confirmation of a removal, an editor dialog
// with its save and cancel buttons and the state of its save, the menu behind the
// "⋯" button, the payment frequency field, and the rows linking loans or
// liabilities to an asset with a share each.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { CostFrequency } from '../../properties/wealth';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout, Field } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import { apiMessage, workspaceHeaders } from './shared';

/**
 * Reads a page's data for the workspace at once and on `load(true)` (fresh
 * from the server): `read` fetches with the workspace's headers, `accept`
 * keeps the answer. A failure is kept as caught and `error` is its text, with
 * `failedText` where it has no message, written at render so that it follows
 * the language.
 */
export function useWealthLoad<T>(
  scope: { workspaceId: string | null; token: string | null },
  failedText: string,
  read: (options: { headers: Record<string, string> }, token: string, force: boolean) => Promise<T>,
  accept: (answer: T) => void,
) {
  const { workspaceId, token } = scope;
  // Boxed so that a rejection with a null or undefined reason still counts as a failure.
  const [failure, setFailure] = useState<{ caught: unknown } | null>(null);
  const latest = useRef({ read, accept });
  useLayoutEffect(() => {
    latest.current = { read, accept };
  });
  const load = useCallback(
    (force: boolean) => {
      if (!workspaceId || !token) return;
      setFailure(null);
      latest.current.read({ headers: workspaceHeaders(workspaceId) }, token, force).then(
        (answer) => latest.current.accept(answer),
        (caught: unknown) => setFailure({ caught }),
      );
    },
    [workspaceId, token],
  );
  useEffect(() => load(false), [load]);
  return { error: failure ? apiMessage(failure.caught, failedText) : null, load };
}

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

/**
 * Asks before removing `target` (nothing is shown without one). Confirming
 * closes the dialog first, then `onConfirm` does the removal.
 */
export function RemoveDialog<T>({
  target,
  title,
  text,
  onCancel,
  onConfirm,
}: {
  target: T | null;
  title: string;
  text: string;
  onCancel: () => void;
  onConfirm: (target: T) => void;
}) {
  const { t } = useI18n();
  if (target === null) return null;
  return (
    <Modal
      title={title}
      onClose={onCancel}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            {t('wealth.cancel')}
          </Button>
          <Button
            variant="danger"
            onClick={() => {
              onCancel();
              onConfirm(target);
            }}
          >
            {t('wealth.remove')}
          </Button>
        </>
      }
    >
      <p>{text}</p>
    </Modal>
  );
}

/**
 * An editor dialog: its form with the last save's failure above it, and
 * cancel and save below; both wait while a save runs.
 */
export function EditorDialog({
  title,
  subtitle,
  busy,
  valid,
  failure,
  onCancel,
  onSave,
  children,
}: {
  title: string;
  subtitle?: string;
  busy: boolean;
  valid: boolean;
  failure: string | null;
  onCancel: () => void;
  onSave: () => void;
  children: ReactNode;
}) {
  const { t } = useI18n();
  return (
    <Modal
      title={title}
      subtitle={subtitle}
      onClose={onCancel}
      canClose={!busy}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel} disabled={busy}>
            {t('wealth.cancel')}
          </Button>
          <Button onClick={onSave} disabled={!valid || busy}>
            {t('wealth.save')}
          </Button>
        </>
      }
    >
      <div className="wealth-form">
        {failure ? <Callout tone="danger">{failure}</Callout> : null}
        {children}
      </div>
    </Modal>
  );
}

/**
 * The state of an editor's save: `run` clears the last failure, waits for the
 * work and shows its failure (with `failedText` where it has no message). Work
 * that `closes` the editor when it succeeds leaves the editor busy then, as it
 * is gone; otherwise, and after any failure, the editor is free again.
 */
export function useSaving(failedText: string) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const run = async (work: () => Promise<void>, options: { closes?: boolean } = {}) => {
    setBusy(true);
    setFailure(null);
    try {
      await work();
    } catch (e) {
      setFailure(apiMessage(e, failedText));
      setBusy(false);
      return;
    }
    if (!options.closes) setBusy(false);
  };
  return { busy, failure, run };
}

/** The "⋯" button of a card or page and, while open, its menu of actions. */
export function WealthMenu({ variant, open, onToggle, children }: { variant: 'ghost' | 'secondary'; open: boolean; onToggle: () => void; children: ReactNode }) {
  const { t } = useI18n();
  return (
    <div className="wealth-menu">
      <Button variant={variant} aria-label={t('wealth.pageMenu')} aria-expanded={open} onClick={onToggle}>
        ⋯
      </Button>
      {open ? (
        <div className="wealth-popover" role="menu">
          {children}
        </div>
      ) : null}
    </div>
  );
}

const FREQUENCIES: CostFrequency[] = ['MONTHLY', 'QUARTERLY', 'YEARLY'];

/** How often a cost is paid. */
export function FrequencyField({ value, onChange }: { value: CostFrequency; onChange: (frequency: CostFrequency) => void }) {
  const { t } = useI18n();
  return (
    <Field label={t('wealth.paymentFrequency')}>
      <select value={value} onChange={(e) => onChange(e.target.value as CostFrequency)}>
        {FREQUENCIES.map((f) => (
          <option key={f} value={f}>
            {t(`wealth.costFrequency.${f}`)}
          </option>
        ))}
      </select>
    </Field>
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
