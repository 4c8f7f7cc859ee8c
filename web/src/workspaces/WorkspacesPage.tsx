// "/workspaces": the user's workspaces, creation, removal and pending
// invitations; the first-time set-up wizard when there is none.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { api } from '../api/client';
import { apiCached } from '../api/readCache';
import { useAuth } from '../auth/AuthProvider';
import { clearSelectedWorkspace, selectedWorkspaceId } from '../platform/selectedWorkspace';
import { isDesktopApp } from '../desktop/native';
import { useI18n } from '../i18n/I18nProvider';
import type { TranslationKey } from '../i18n/dictionary';
import { formatDate } from '../money/formatters';
import { Badge, Button, Callout, Card, Field, PageHeading } from '../ui/basics';
import { Modal } from '../ui/Modal';
import { createPrivateVault, deletePrivateVault } from '../vault/store';
import { hasDeviceDocument, readDeviceVault, unlockPlainIdentity, type DeviceVaultState } from './deviceVault';
import { EMPTY_PASSPHRASE_ENTRY, newPassphraseProblem, preparePrivateVault, type VaultPassphraseEntry } from './privateVaultSetup';
import { ImportWorkspaceDialog } from './ImportWorkspaceDialog';
import { RemoveWorkspaceDialog } from './RemoveWorkspaceDialog';
import { currencyLabel, defaultCurrencyForZone, defaultTimeZone, supportedCurrencies, supportedTimeZones, timeZoneLabel } from './setupDefaults';
import { NAME_MAX } from './setupWizard';
import { SetupWizard } from './SetupWizard';
import { normalizeWorkspace, normalizeWorkspaceList, selectWorkspaceRecord, sortByName, type Workspace } from './types';
import { VaultPassphraseFields } from './VaultPassphraseFields';
import { errorMessage, jsonRequest } from './requestHelpers';

interface PendingInvitation {
  id: string;
  role: string;
  canAccessFire: boolean;
  expiresAt: string;
  workspace: { name: string };
}


function CreateWorkspaceDialog({ vault, onClose, onCreated }: { vault: DeviceVaultState; onClose: () => void; onCreated: (w: Workspace) => void }) {
  const { t, language } = useI18n();
  const { session } = useAuth();
  const desktop = isDesktopApp();
  const zones = useMemo(() => supportedTimeZones(), []);
  const [name, setName] = useState('');
  const [storageMode, setStorageMode] = useState<'CLOUD' | 'PRIVATE'>(desktop ? 'PRIVATE' : 'CLOUD');
  const [timezone, setTimezone] = useState(() => defaultTimeZone(zones));
  const [baseCurrency, setBaseCurrency] = useState(() => defaultCurrencyForZone(defaultTimeZone(zones)));
  const [passphrase, setPassphrase] = useState<VaultPassphraseEntry>(EMPTY_PASSPHRASE_ENTRY);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async () => {
    if (!session) return;
    if (!name.trim() || name.trim().length > NAME_MAX) return setError(t('workspaces.nameRequired'));
    const problem = storageMode === 'PRIVATE' && !vault.unlocked ? newPassphraseProblem(passphrase) : null;
    if (problem) return setError(t(problem));
    setBusy(true);
    setError(null);
    try {
      if (storageMode === 'PRIVATE' && !vault.unlocked) await preparePrivateVault(session.user.id, passphrase);
      const created = normalizeWorkspace(await api('/workspaces', jsonRequest('POST', { name: name.trim(), baseCurrency, timezone, storageMode })));
      if (!created) throw new Error(t('workspaces.createFailed'));
      if (created.storageMode === 'PRIVATE') {
        try {
          await createPrivateVault(created);
        } catch (failure) {
          await api(`/workspaces/${encodeURIComponent(created.id)}`, jsonRequest('DELETE', { workspaceName: created.name })).catch(() => {});
          throw failure;
        }
      }
      selectWorkspaceRecord(created);
      onCreated(created);
      onClose();
    } catch (failure) {
      setError(errorMessage(failure, t('workspaces.createFailed')));
      setBusy(false);
    }
  };

  return (
    <Modal onClose={onClose} canClose={!busy}
      title={t('workspaces.createTitle')}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t('common.cancel')}
          </Button>
          <Button onClick={() => void submit()} disabled={busy}>
            {busy ? t('common.saving') : t('workspaces.create')}
          </Button>
        </>
      }
    >
      <Field label={t('workspaces.workspaceName')}>
        <input name="newWorkspaceName" maxLength={NAME_MAX} value={name} onChange={(e) => setName(e.target.value)} />
      </Field>
      {desktop ? (
        <Field label={t('workspaces.storageMode')}>
          <select value={storageMode} onChange={(e) => setStorageMode(e.target.value as 'CLOUD' | 'PRIVATE')}>
            <option value="PRIVATE">{t('workspaces.modePrivate')}</option>
            <option value="CLOUD">{t('workspaces.modeCloud')}</option>
          </select>
        </Field>
      ) : null}
      <Field label={t('workspaces.timeZone')}>
        <select
          value={timezone}
          onChange={(e) => {
            setTimezone(e.target.value);
            setBaseCurrency(defaultCurrencyForZone(e.target.value));
          }}
        >
          {zones.map((zone) => (
            <option key={zone} value={zone}>
              {timeZoneLabel(zone)}
            </option>
          ))}
        </select>
      </Field>
      <Field label={t('workspaces.baseCurrency')}>
        <select value={baseCurrency} onChange={(e) => setBaseCurrency(e.target.value)}>
          {supportedCurrencies().map((code) => (
            <option key={code} value={code}>
              {currencyLabel(code, language)}
            </option>
          ))}
        </select>
      </Field>
      {storageMode === 'PRIVATE' && !vault.unlocked ? (
        <VaultPassphraseFields identity={vault.identity} needsPassphrase={vault.needsPassphrase} entry={passphrase} onChange={setPassphrase} />
      ) : null}
      {error ? <Callout tone="danger">{error}</Callout> : null}
    </Modal>
  );
}


/** The workspace roles by their names in the interface language. */
const ROLE_NAMES: Record<string, TranslationKey> = {
  OWNER: 'workspaces.roleOwner',
  ADMIN: 'workspaces.roleAdmin',
  EDITOR: 'workspaces.roleEditor',
  VIEWER: 'workspaces.roleViewer',
};

export function WorkspacesPage() {
  const { t, language } = useI18n();
  const { session } = useAuth();
  const navigate = useNavigate();
  const token = session?.accessToken ?? null;
  const userId = session?.user.id ?? null;
  const [workspaces, setWorkspaces] = useState<Workspace[] | null>(null);
  const [invitations, setInvitations] = useState<PendingInvitation[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [vault, setVault] = useState<DeviceVaultState>({ identity: false, unlocked: !isDesktopApp(), needsPassphrase: false });
  const [documents, setDocuments] = useState<Record<string, boolean>>({});
  const [creating, setCreating] = useState(false);
  const [removing, setRemoving] = useState<Workspace | null>(null);
  const [importing, setImporting] = useState(false);
  const [answering, setAnswering] = useState(false);

  const load = useCallback(async () => {
    if (!token || !userId) return;
    try {
      const [list, pending] = await Promise.all([
        apiCached('/workspaces', {}, token, { force: true }),
        api<PendingInvitation[]>('/workspaces/pending-invitations', {}, token).catch(() => []),
      ]);
      const normalized = sortByName(normalizeWorkspaceList(list));
      const stored = selectedWorkspaceId();
      if (stored && !normalized.some((workspace) => workspace.id === stored)) clearSelectedWorkspace();
      setWorkspaces(normalized);
      setInvitations(Array.isArray(pending) ? pending : []);
      let state = await readDeviceVault(userId).catch(() => ({ identity: false, unlocked: false, needsPassphrase: false }));
      if (isDesktopApp() && state.identity && !state.unlocked && !state.needsPassphrase) {
        const unlocked = await unlockPlainIdentity(userId).catch(() => false);
        state = { ...state, unlocked };
      }
      setVault(state);
      if (state.unlocked) {
        const found: Record<string, boolean> = {};
        for (const workspace of normalized.filter((w) => w.storageMode === 'PRIVATE')) found[workspace.id] = await hasDeviceDocument(workspace.id);
        setDocuments(found);
      }
    } catch (failure) {
      setError(errorMessage(failure, t('workspaces.loadFailed')));
    }
  }, [token, userId, t]);

  useEffect(() => {
    void load();
  }, [load]);

  const addWorkspace = (workspace: Workspace) =>
    setWorkspaces((list) => sortByName([...(list ?? []).filter((w) => w.id !== workspace.id), workspace]));

  const select = (workspace: Workspace) => {
    selectWorkspaceRecord(workspace);
    if (workspace.storageMode === 'PRIVATE' && isDesktopApp() && !vault.unlocked) {
      navigate(`/native-vault?returnTo=${encodeURIComponent('/dashboard')}`);
    } else {
      navigate('/dashboard');
    }
  };

  const remove = async (workspace: Workspace, typedName: string) => {
    await api(`/workspaces/${encodeURIComponent(workspace.id)}`, jsonRequest('DELETE', { workspaceName: typedName }), token);
    clearSelectedWorkspace(workspace.id);
    if (workspace.storageMode === 'PRIVATE') await deletePrivateVault(workspace.id).catch(() => {});
    setWorkspaces((list) => (list ?? []).filter((w) => w.id !== workspace.id));
    setRemoving(null);
  };

  const answer = async (invitation: PendingInvitation, accept: boolean) => {
    if (answering) return;
    setAnswering(true);
    setError(null);
    try {
      const result = await api(`/workspaces/pending-invitations/${encodeURIComponent(invitation.id)}/${accept ? 'accept' : 'reject'}`, { method: 'POST' }, token);
      if (accept) {
        const joined = normalizeWorkspace(result);
        if (joined) addWorkspace(joined);
        setNotice(t('workspaces.invitationAccepted', { workspace: invitation.workspace.name }));
      } else {
        setNotice(t('workspaces.invitationRejected', { workspace: invitation.workspace.name }));
      }
      setInvitations((list) => list.filter((entry) => entry.id !== invitation.id));
    } catch (failure) {
      setError(errorMessage(failure, accept ? t('workspaces.acceptFailed') : t('workspaces.rejectFailed')));
    } finally {
      setAnswering(false);
    }
  };

  if (workspaces === null) {
    return <div className="workspaces-page">{error ? <Callout tone="danger">{error}</Callout> : <p role="status">{t('common.loading')}</p>}</div>;
  }

  const invitationsBlock = (
    <Card title={`${t('workspaces.invitesTitle')} (${invitations.length})`}>
      {invitations.length === 0 ? (
        <p>{t('workspaces.noInvitations')}</p>
      ) : (
        <ul className="pending-invitations">
          {invitations.map((invitation) => (
            <li key={invitation.id}>
              <strong>{invitation.workspace.name}</strong>
              <span>{invitation.role === 'EDITOR' ? t('workspaces.canEdit') : t('workspaces.viewOnly')}</span>
              <span>{invitation.canAccessFire ? t('workspaces.fireIncluded') : t('workspaces.fireExcluded')}</span>
              <span>{t('workspaces.expires', { date: formatDate(invitation.expiresAt, language) })}</span>
              <Button onClick={() => void answer(invitation, true)} disabled={answering}>
                {t('workspaces.accept')}
              </Button>
              <Button variant="secondary" onClick={() => void answer(invitation, false)} disabled={answering}>
                {t('workspaces.reject')}
              </Button>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );

  return (
    <div className="workspaces-page">
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {notice ? <Callout tone="success">{notice}</Callout> : null}
      {workspaces.length === 0 ? (
        <>
          <div className="workspace-import-entry">
            <Button variant="secondary" onClick={() => setImporting(true)}>
              {t('workspaces.importWorkspace')}
            </Button>
          </div>
          <SetupWizard vault={vault} onCreated={addWorkspace} />
          {invitationsBlock}
        </>
      ) : (
        <>
          <PageHeading
            title={t('workspaces.title')}
            subtitle={t('workspaces.subtitle')}
            actions={
              <>
                <Button variant="secondary" onClick={() => setImporting(true)}>
                  {t('workspaces.importWorkspace')}
                </Button>
                <Button onClick={() => setCreating(true)}>{t('workspaces.createTitle')}</Button>
              </>
            }
          />
          <ul className="workspace-cards">
            {workspaces.map((workspace) => {
              const isPrivate = workspace.storageMode === 'PRIVATE';
              const documentHere = documents[workspace.id] === true;
              const locked = isPrivate && vault.identity && !vault.unlocked;
              const unavailable = isPrivate && (!isDesktopApp() || !vault.identity || (vault.unlocked && !documentHere));
              let status: string | null = null;
              if (isPrivate) {
                if (locked) status = t('workspaces.statusLocked');
                else if (!vault.identity || !documentHere) status = t('workspaces.statusUnavailable');
                else status = vault.needsPassphrase ? t('workspaces.statusEncrypted') : t('workspaces.statusUnencrypted');
              }
              return (
                <li key={workspace.id} className="workspace-card-item" data-workspace-id={workspace.id}>
                  <h2>{workspace.name}</h2>
                  <p>
                    {workspace.baseCurrency} · {timeZoneLabel(workspace.timezone)}
                  </p>
                  {status ? <p className="workspace-status">{status}</p> : null}
                  <Badge tone={isPrivate ? 'accent' : 'info'}>{isPrivate ? t('workspaces.modePrivate') : t('workspaces.modeCloud')}</Badge>
                  <span className="workspace-role">{t(ROLE_NAMES[workspace.role] ?? 'workspaces.roleViewer')}</span>
                  <div className="workspace-card-actions">
                    <Button onClick={() => select(workspace)} disabled={unavailable}>
                      {unavailable && vault.unlocked && isPrivate && vault.identity
                        ? t('workspaces.unavailableHere')
                        : locked
                          ? t('workspaces.unlockAndSelect')
                          : t('workspaces.select')}
                    </Button>
                    {workspace.role === 'OWNER' ? (
                      <Button variant="danger" onClick={() => setRemoving(workspace)}>
                        {t('workspaces.remove')}
                      </Button>
                    ) : (
                      <span className="ui-field-hint">{t('workspaces.onlyOwnerRemoves')}</span>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
          {invitationsBlock}
        </>
      )}
      {creating ? <CreateWorkspaceDialog vault={vault} onClose={() => setCreating(false)} onCreated={addWorkspace} /> : null}
      {importing ? <ImportWorkspaceDialog onClose={() => setImporting(false)} onImported={addWorkspace} /> : null}
      {removing ? <RemoveWorkspaceDialog workspace={removing} onClose={() => setRemoving(null)} onRemove={(typed) => remove(removing, typed)} /> : null}
    </div>
  );
}
