// The allocation plan's dialogs: delete confirmations, the account plan
// editor and the split of an instrument across groups.

import { useState } from 'react';
import { applySplit, checkSplitShares, instrumentShares, MAX_NAME_LENGTH, type DraftScope, type DraftStructure } from '../../allocation/editor';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout, Field } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import { useHistoryFormat } from '../history/format';
import type { PlanAccount } from './model';

export function DeleteConfirm({ title, text, onClose, onConfirm }: { title: string; text: string; onClose: () => void; onConfirm: () => void }) {
  const { t } = useI18n();
  return (
    <Modal
      onClose={onClose}
      title={title}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>{t('allocationPlan.cancel')}</Button>
          <Button variant="danger" onClick={onConfirm}>{t('allocationPlan.delete')}</Button>
        </>
      }
    >
      <p>{text}</p>
    </Modal>
  );
}

export function ScopeDialog({ accounts, initial, onClose, onSave }: {
  accounts: readonly PlanAccount[];
  initial: DraftScope | null;
  onClose: () => void;
  onSave: (scope: { id: string; name: string; accountIds: string[] }) => void;
}) {
  const { t } = useI18n();
  const [name, setName] = useState(initial?.name ?? '');
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set(initial?.accountIds ?? []));
  const [tried, setTried] = useState(false);
  const nameMissing = name.trim() === '';
  const accountsMissing = chosen.size === 0;
  const submit = () => {
    setTried(true);
    if (nameMissing || accountsMissing) return;
    onSave({ id: initial?.id ?? crypto.randomUUID(), name: name.trim(), accountIds: accounts.map((a) => a.id).filter((id) => chosen.has(id)) });
  };
  return (
    <Modal
      onClose={onClose}
      title={initial ? t('allocationPlan.editAccountPlan') : t('allocationPlan.addAccountPlan')}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>{t('allocationPlan.cancel')}</Button>
          <Button onClick={submit}>{t('allocationPlan.save')}</Button>
        </>
      }
    >
      <Field label={t('allocationPlan.planName')}>
        <input value={name} maxLength={MAX_NAME_LENGTH} onChange={(event) => setName(event.target.value)} />
      </Field>
      {tried && nameMissing ? <p className="alloc-error">{t('allocationPlan.nameRequired')}</p> : null}
      <fieldset className="alloc-accounts">
        <legend>{t('allocationPlan.planAccounts')}</legend>
        {accounts.map((account) => (
          <label key={account.id}>
            <input
              type="checkbox"
              checked={chosen.has(account.id)}
              onChange={(event) => {
                const next = new Set(chosen);
                if (event.target.checked) next.add(account.id);
                else next.delete(account.id);
                setChosen(next);
              }}
            />
            {account.name}{account.portfolio ? ` · ${account.portfolio}` : ''}
          </label>
        ))}
      </fieldset>
      <p className="muted">{t('allocationPlan.selectedAccounts', { count: chosen.size })}</p>
      {tried && accountsMissing ? <p className="alloc-error">{t('allocationPlan.accountRequired')}</p> : null}
    </Modal>
  );
}

export function SplitDialog({ draft, instrumentId, label, value, currency, onClose, onApply }: {
  draft: DraftStructure;
  instrumentId: string;
  label: string;
  value: number;
  currency: string;
  onClose: () => void;
  onApply: (next: DraftStructure) => void;
}) {
  const { t } = useI18n();
  const f = useHistoryFormat();
  const start = instrumentShares(draft, instrumentId).groups;
  const [texts, setTexts] = useState<string[]>(() => draft.groups.map((group) => {
    const share = start.get(group.id) ?? 0;
    return share > 0 ? String(Math.round(share * 10_000) / 100) : '';
  }));
  const check = checkSplitShares(texts);
  const assigned = check.ok ? check.assignedPoints / 100 : null;
  const apply = () => {
    if (!check.ok) return;
    onApply(applySplit(draft, instrumentId, new Map(draft.groups.map((group, index) => [group.id, check.points[index]]))));
  };
  return (
    <Modal
      onClose={onClose}
      title={t('allocationPlan.splitButton')}
      subtitle={label}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>{t('allocationPlan.cancel')}</Button>
          <Button onClick={apply} disabled={!check.ok}>{t('allocationPlan.applySplit')}</Button>
        </>
      }
    >
      <ul className="alloc-split">
        {draft.groups.map((group, index) => (
          <li key={group.id}>
            <Field compact label={group.name}>
              <input
                inputMode="decimal"
                value={texts[index]}
                onChange={(event) => setTexts(texts.map((text, i) => (i === index ? event.target.value : text)))}
              />
              <span>%</span>
            </Field>
            {check.ok ? <span className="muted">{f.money((value * check.points[index]) / 10_000, currency)}</span> : null}
          </li>
        ))}
      </ul>
      {check.ok && assigned !== null ? (
        <p data-testid="split-summary">
          {t('allocationPlan.assigned')}: {f.percent(assigned)} ({f.money((value * assigned) / 100, currency)}) · {t('allocationPlan.outsidePlan')}: {f.percent(100 - assigned)} ({f.money((value * (100 - assigned)) / 100, currency)})
        </p>
      ) : (
        <Callout tone="danger" compact>{t('allocationPlan.splitInvalid')}</Callout>
      )}
    </Modal>
  );
}
