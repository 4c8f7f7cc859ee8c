// "People": the workspace's account owners and household members, and the person dialog.

import { useId, useState, type FormEvent } from 'react';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { useI18n } from '../../i18n/I18nProvider';
import { pluralKey } from '../../i18n/plural';
import { Button, CloseButton, Field, SectionHeader } from '../../ui/basics';
import { MonthPicker } from '../../ui/DatePicker';
import { Modal } from '../../ui/Modal';
import { useWorkspaceAccounts, useWorkspacePeople } from '../../workspaces/hooks';
import type { Person } from '../accounts/model';
import { apiMessage, initialOf, workspaceCall } from '../accounts/shared';

export function PeopleSection() {
  const { t, language } = useI18n();
  const selected = useSelectedWorkspace();
  const people = useWorkspacePeople<Person>();
  const accounts = useWorkspaceAccounts();
  const [editing, setEditing] = useState<Person | 'new' | null>(null);
  const manage = selected?.role === 'OWNER' || selected?.role === 'ADMIN';

  return (
    <section className="setup-people">
      <SectionHeader
        title={t('setup.peopleTitle')}
        subtitle={t('setup.peopleSubtitle')}
        actions={manage ? <Button onClick={() => setEditing('new')}>+ {t('setup.addPerson')}</Button> : null}
      />
      {people.loading && people.list.length === 0 ? <p className="muted">{t('setup.loadingPeople')}</p> : null}
      {!people.loading && people.list.length === 0 ? (
        <div className="setup-empty">
          <h3>{t('setup.noPeople')}</h3>
          <p className="muted">{t('setup.noPeopleCopy')}</p>
          {manage ? <Button onClick={() => setEditing('new')}>{t('setup.addFirstPerson')}</Button> : null}
        </div>
      ) : null}
      <ul className="setup-people-list">
        {people.list.map((person) => (
          <li key={person.id} className="setup-person rd-card">
            <span className="setup-avatar" aria-hidden="true">
              {initialOf(person.name)}
            </span>
            <div className="setup-person-copy">
              <strong>{person.name}</strong>
              <span className="muted">{person.birthMonth ? t('setup.birthDate', { value1: person.birthMonth }) : t('setup.birthMissing')}</span>
              <span className="muted">{t(pluralKey('setup.personAccounts', language, person._count?.accounts ?? 0), { count: person._count?.accounts ?? 0 })}</span>
              {person.hasEarlyRetirementRights ? <span className="muted">{t('setup.earlyRetirement')}</span> : null}
            </div>
            {manage ? (
              <Button variant="ghost" onClick={() => setEditing(person)} aria-label={`${t('setup.edit')} ${person.name}`}>
                {t('setup.edit')}
              </Button>
            ) : null}
          </li>
        ))}
      </ul>
      {editing && people.workspaceId ? (
        <PersonDialog
          person={editing === 'new' ? null : editing}
          workspaceId={people.workspaceId}
          token={people.token}
          onClose={() => setEditing(null)}
          onSaved={() => {
            people.reload(true);
            accounts.reload(true);
          }}
        />
      ) : null}
    </section>
  );
}

interface PersonDialogProps {
  person: Person | null;
  workspaceId: string;
  token: string | null;
  onClose: () => void;
  onSaved: () => void;
}

function PersonDialog({ person, workspaceId, token, onClose, onSaved }: PersonDialogProps) {
  const { t } = useI18n();
  const titleId = useId();
  const [name, setName] = useState(person?.name ?? '');
  const [birthMonth, setBirthMonth] = useState<string | null>(person?.birthMonth ?? null);
  const [early, setEarly] = useState(person?.hasEarlyRetirementRights ?? false);
  const [busy, setBusy] = useState<'save' | 'delete' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const path = `/workspaces/${encodeURIComponent(workspaceId)}/people`;

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || name.trim() === '' || !birthMonth) return;
    setBusy('save');
    setError(null);
    try {
      const body = { name: name.trim(), birthMonth, hasEarlyRetirementRights: early };
      if (person) await workspaceCall(workspaceId, 'PATCH', `${path}/${encodeURIComponent(person.id)}`, body, token);
      else await workspaceCall(workspaceId, 'POST', path, body, token);
      onSaved();
      // Closing unmounts the dialog: its busy state is left as it is.
      onClose();
    } catch (failure) {
      setError(apiMessage(failure, t('setup.personSaveFailed')));
      setBusy(null);
    }
  };

  const remove = async () => {
    if (!person) return;
    if (!confirmDelete) {
      setConfirmDelete(true);
      return;
    }
    setBusy('delete');
    setError(null);
    try {
      await workspaceCall(workspaceId, 'DELETE', `${path}/${encodeURIComponent(person.id)}`, undefined, token);
      onSaved();
      onClose();
    } catch (failure) {
      setError(apiMessage(failure, t('setup.personDeleteFailed')));
      setConfirmDelete(false);
      setBusy(null);
    }
  };

  return (
    <Modal onClose={onClose} canClose={busy === null} closeOnBackdrop ariaLabelledBy={titleId} className="person-dialog">
      <form onSubmit={save}>
        <header className="modal-header">
          <div>
            <h2 id={titleId}>{t(person ? 'setup.editPerson' : 'setup.addPersonTitle')}</h2>
            <p className="muted">{t('setup.personDialogCopy')}</p>
          </div>
          <CloseButton onClick={onClose} disabled={busy !== null} />
        </header>
        <div className="modal-body">
          <Field label={t('setup.personName')}>
            <input name="personName" required maxLength={120} value={name} onChange={(e) => setName(e.target.value)} />
          </Field>
          <Field label={t('setup.birthMonth')}>
            <MonthPicker value={birthMonth} onChange={setBirthMonth} required name="birthMonth" ariaLabel={t('setup.birthMonth')} />
          </Field>
          <label className="checkbox-field">
            <input type="checkbox" checked={early} onChange={(e) => setEarly(e.target.checked)} />
            <span>
              {t('setup.earlyRetirement')}
              <span className="field-help"> {t('setup.earlyRetirementHelp')}</span>
            </span>
          </label>
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          {confirmDelete && person ? (
            <p role="status" className="account-delete-confirm">
              {t('setup.personDeleteConfirm', { value1: person.name })}
            </p>
          ) : null}
        </div>
        <footer className="modal-footer">
          {person ? (
            <Button variant="danger" disabled={busy !== null} onClick={remove}>
              {confirmDelete ? t('setup.deletePersonPermanently') : t('setup.deletePerson')}
            </Button>
          ) : null}
          <span className="modal-footer-spacer" />
          <Button type="submit" disabled={busy !== null || name.trim() === '' || !birthMonth}>
            {t('setup.savePerson')}
          </Button>
        </footer>
      </form>
    </Modal>
  );
}
