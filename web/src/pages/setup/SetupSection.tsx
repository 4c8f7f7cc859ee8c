// The sections of the workspace set-up page drawn here, and the workspace-name card.

import { useEffect, useState, type FormEvent } from 'react';
import { api } from '../../api/client';
import { renameSelectedWorkspace, selectedWorkspaceId } from '../../platform/selectedWorkspace';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Card, Field } from '../../ui/basics';
import type { Workspace } from '../../workspaces/types';
import { apiMessage } from '../accounts/shared';
import { CategoriesSection } from './CategoriesSection';
import { WorkspaceHouseholdPage } from './HouseholdSection';
import { ManagementSection } from './ManagementSection';
import { PeopleSection } from './PeopleSection';
import './setup.css';

export function SetupSection({ section }: { section: string }) {
  if (section === 'management') return <ManagementSection />;
  if (section === 'categories') return <CategoriesSection />;
  if (section === 'people') return <PeopleSection />;
  if (section === 'household') return <WorkspaceHouseholdPage />;
  return null;
}

export interface WorkspaceNameCardProps {
  workspace: Workspace;
  accessToken: string;
  onChange: (patch: Partial<Workspace>) => void;
}

export function WorkspaceNameCard({ workspace, accessToken, onChange }: WorkspaceNameCardProps) {
  const { t } = useI18n();
  const [saved, setSaved] = useState(workspace.name);
  const [name, setName] = useState(workspace.name);
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState<{ tone: 'success' | 'error'; text: string } | null>(null);
  useEffect(() => {
    setSaved(workspace.name);
    setName(workspace.name);
  }, [workspace.id, workspace.name]);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    if (name.trim() === '') {
      setStatus({ tone: 'error', text: t('setup.nameRequired') });
      return;
    }
    setSaving(true);
    setStatus(null);
    try {
      const answer = await api<{ name?: string }>(
        `/workspaces/${encodeURIComponent(workspace.id)}`,
        { method: 'PATCH', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name: name.trim() }) },
        accessToken,
      );
      const stored = typeof answer?.name === 'string' ? answer.name : name.trim();
      setSaved(stored);
      setName(stored);
      if (selectedWorkspaceId() === workspace.id) renameSelectedWorkspace(stored);
      onChange({ name: stored });
      setStatus({ tone: 'success', text: t('setup.nameSaved') });
    } catch (failure) {
      setStatus({ tone: 'error', text: apiMessage(failure, t('setup.nameFailed')) });
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card title={t('setup.nameTitle')} subtitle={t('setup.nameCopy')} className="setup-name-card">
      <form onSubmit={save} className="setup-inline-form" noValidate>
        <Field label={t('setup.nameLabel')}>
          <input name="workspaceName" maxLength={120} value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Button type="submit" disabled={saving || name === '' || name === saved}>
          {saving ? t('accounts.saving') : t('setup.saveChanges')}
        </Button>
      </form>
      {status ? (
        <p className={`setup-status is-${status.tone}`} role={status.tone === 'error' ? 'alert' : 'status'}>
          {status.text}
        </p>
      ) : null}
    </Card>
  );
}
