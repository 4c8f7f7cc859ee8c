// The console's shared filter form: time presets, customer e-mail, workspace,
// and the "From"/"To" range; a preset applies at once, the rest on submit.

import { useEffect, useState, type FormEvent } from 'react';
import { api } from '../../api/client';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button, Field } from '../../ui/basics';
import { DateTimePicker } from '../../ui/DatePicker';
import { ADMIN_PRESETS, applyPreset, editRange, type AdminFilters, type AdminPreset } from './adminRules';

const PRESET_LABELS: Record<AdminPreset, TranslationKey> = {
  today: 'admin.presetToday',
  lastWeek: 'admin.presetLastWeek',
  lastMonth: 'admin.presetLastMonth',
  lastYear: 'admin.presetLastYear',
  allTime: 'admin.presetAllTime',
};

interface WorkspaceOption {
  id: string;
  name: string;
  ownerEmail: string | null;
}

export function AdminFilterForm({ applied, loading, onApply }: { applied: AdminFilters; loading: boolean; onApply: (filters: AdminFilters) => void }) {
  const { t } = useI18n();
  const [draft, setDraft] = useState(applied);
  const [workspaces, setWorkspaces] = useState<WorkspaceOption[]>([]);

  useEffect(() => {
    api<{ workspaces: WorkspaceOption[] }>('/admin/filters').then(
      (answer) => setWorkspaces(answer?.workspaces ?? []),
      () => setWorkspaces([]),
    );
  }, []);

  const preset = (value: AdminPreset) => {
    const next = applyPreset(draft, value, new Date());
    setDraft(next);
    onApply(next);
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onApply(draft);
  };

  return (
    <form className="admin-filters" onSubmit={submit}>
      <div className="rd-segmented" role="group" aria-label={t('admin.timePresets')}>
        {ADMIN_PRESETS.map((value) => (
          <button key={value} type="button" className={`rd-segmented-option${draft.preset === value ? " is-active" : ""}`} aria-pressed={draft.preset === value} onClick={() => preset(value)}>
            {t(PRESET_LABELS[value])}
          </button>
        ))}
      </div>
      <Field label={t('admin.customerEmail')}>
        <input type="search" value={draft.userEmail} onChange={(e) => setDraft({ ...draft, userEmail: e.target.value })} />
      </Field>
      <Field label={t('admin.workspace')}>
        <select value={draft.workspaceId} onChange={(e) => setDraft({ ...draft, workspaceId: e.target.value })}>
          <option value="">{t('admin.allWorkspaces')}</option>
          {workspaces.map((w) => (
            <option key={w.id} value={w.id}>
              {w.name} · {w.ownerEmail ?? ''}
            </option>
          ))}
        </select>
      </Field>
      <Field className="admin-range" label={t('admin.from')}>
        <DateTimePicker ariaLabel={t('admin.from')} value={draft.from || null} onChange={(v) => setDraft(editRange(draft, 'from', v ?? ''))} />
      </Field>
      <Field className="admin-range" label={t('admin.to')}>
        <DateTimePicker ariaLabel={t('admin.to')} value={draft.to || null} onChange={(v) => setDraft(editRange(draft, 'to', v ?? ''))} />
      </Field>
      <Button type="submit" disabled={loading}>
        {loading ? t('admin.loading') : t('admin.applyFilters')}
      </Button>
    </form>
  );
}

/** The run-status filter of the worker pages: a status selection and the "Errors only" toggle. */
export function RunStatusFilter({ value, onChange }: { value: string; onChange: (status: string) => void }) {
  const { t } = useI18n();
  return (
    <>
      <Field label={t('admin.runStatus')}>
        <select value={value} onChange={(e) => onChange(e.target.value)}>
          <option value="">{t('admin.allStatuses')}</option>
          {(['RUNNING', 'COMPLETED', 'FAILED'] as const).map((s) => (
            <option key={s} value={s}>
              {t(`admin.run.${s}`)}
            </option>
          ))}
        </select>
      </Field>
      <Button variant="secondary" aria-pressed={value === 'FAILED'} onClick={() => onChange(value === 'FAILED' ? '' : 'FAILED')}>
        {t('admin.errorsOnly')}
      </Button>
    </>
  );
}
