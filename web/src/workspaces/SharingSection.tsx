// Sharing of a CLOUD workspace: members and invitations (managers only) and
// public read-only access.

import { useCallback, useEffect, useState } from 'react';
import { Link } from 'react-router';
import { api } from '../api/client';
import { useAuth } from '../auth/AuthProvider';
import { useI18n } from '../i18n/I18nProvider';
import { formatDate } from '../money/formatters';
import { Button, Callout, Card, Field, SwitchRow } from '../ui/basics';
import { showToast } from '../ui/toast';
import { isManager, type Workspace } from './types';
import { errorMessage, jsonRequest } from './requestHelpers';

interface Member {
  id: string;
  role: string;
  canAccessFire: boolean;
  user: { displayName: string; email: string };
}
interface Invitation {
  id: string;
  email: string;
  role: string;
  canAccessFire: boolean;
  expiresAt: string;
}


export function SharingSection({ workspace, onChange }: { workspace: Workspace; onChange: (patch: Partial<Workspace>) => void }) {
  const { t, language } = useI18n();
  const { session } = useAuth();
  const token = session?.accessToken ?? null;
  const manager = isManager(workspace.role);
  const base = `/workspaces/${encodeURIComponent(workspace.id)}`;
  const [members, setMembers] = useState<Member[]>([]);
  const [invitations, setInvitations] = useState<Invitation[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [email, setEmail] = useState('');
  const [role, setRole] = useState<'VIEWER' | 'EDITOR'>('VIEWER');
  const [fire, setFire] = useState(false);
  const [link, setLink] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  // A PRIVATE workspace's section only explains; it sends nothing.
  const cloud = workspace.storageMode !== 'PRIVATE';

  const load = useCallback(async () => {
    if (!manager || !token || !cloud) return;
    try {
      const answer = await api<{ members: Member[]; invitations: Invitation[] }>(`${base}/members`, {}, token);
      setMembers(answer.members ?? []);
      setInvitations(answer.invitations ?? []);
    } catch (failure) {
      setError(errorMessage(failure, t('workspaces.membersLoadFailed')));
    }
  }, [manager, token, cloud, base, t]);

  useEffect(() => {
    void load();
  }, [load]);

  if (!cloud) {
    return (
      <Card title={t('workspaces.sharingTitle')}>
        <p>{t('workspaces.sharingNeedsCloud')}</p>
        <Link to="/settings/security" className="ui-button ui-button-secondary">
          {t('workspaces.openSecurity')}
        </Link>
      </Card>
    );
  }

  const invite = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = await api<{ invitationPath: string }>(`${base}/invitations`, jsonRequest('POST', { email: email.trim(), role, canAccessFire: fire, language }), token);
      setLink(`${window.location.origin}${answer.invitationPath}`);
      setEmail('');
      await load();
    } catch (failure) {
      setError(errorMessage(failure, t('workspaces.inviteFailed')));
    } finally {
      setBusy(false);
    }
  };

  const updateMember = async (member: Member, patch: Partial<Pick<Member, 'role' | 'canAccessFire'>>) => {
    const next = { role: patch.role ?? member.role, canAccessFire: patch.canAccessFire ?? member.canAccessFire };
    try {
      await api(`${base}/members/${encodeURIComponent(member.id)}`, jsonRequest('PATCH', next), token);
      setMembers((list) => list.map((m) => (m.id === member.id ? { ...m, ...next } : m)));
    } catch (failure) {
      setError(errorMessage(failure, t('workspaces.memberUpdateFailed')));
    }
  };

  const removeMember = async (member: Member) => {
    if (!window.confirm(t('workspaces.removeMemberConfirm', { email: member.user.email }))) return;
    try {
      await api(`${base}/members/${encodeURIComponent(member.id)}`, { method: 'DELETE' }, token);
      setMembers((list) => list.filter((m) => m.id !== member.id));
    } catch (failure) {
      setError(errorMessage(failure, t('workspaces.memberUpdateFailed')));
    }
  };

  const revoke = async (invitation: Invitation) => {
    try {
      await api(`${base}/invitations/${encodeURIComponent(invitation.id)}`, { method: 'DELETE' }, token);
      setInvitations((list) => list.filter((i) => i.id !== invitation.id));
    } catch (failure) {
      setError(errorMessage(failure, t('workspaces.memberUpdateFailed')));
    }
  };

  const sections = {
    accounts: workspace.publicAccounts ?? false,
    fire: workspace.publicFire ?? false,
    history: workspace.publicHistory ?? false,
    transactions: workspace.publicTransactions ?? false,
  };
  const setPublic = async (isPublic: boolean, next: typeof sections) => {
    try {
      const answer = await api<Partial<Workspace>>(`${base}/public-access`, jsonRequest('PATCH', { isPublic, ...next }), token);
      onChange(answer ?? {});
      showToast(
        isPublic === (workspace.isPublic ?? false)
          ? t('workspaces.publicUpdated')
          : isPublic
            ? t('workspaces.publicEnabled')
            : t('workspaces.publicDisabled'),
      );
    } catch (failure) {
      showToast(errorMessage(failure, t('workspaces.publicFailed')), 'error');
    }
  };
  const publicLink = workspace.publicSlug ? `${window.location.origin}/public/${workspace.publicSlug}` : null;

  return (
    <div className="sharing-section">
      {error ? <Callout tone="danger">{error}</Callout> : null}
      <Card title={t('workspaces.membersTitle')}>
        {!manager ? (
          <>
            <p>{t('workspaces.yourAccess', { level: workspace.role === 'VIEWER' ? t('workspaces.viewOnly') : t('workspaces.canEdit') })}</p>
            <p>{t('workspaces.managersOnly')}</p>
          </>
        ) : (
          <>
            <div className="invite-form">
              <Field label={t('workspaces.inviteEmail')}>
                <input type="email" name="inviteEmail" value={email} onChange={(e) => setEmail(e.target.value)} />
              </Field>
              <Field label={t('workspaces.accessLevel')}>
                <select name="inviteRole" value={role} onChange={(e) => setRole(e.target.value as 'VIEWER' | 'EDITOR')}>
                  <option value="VIEWER">{t('workspaces.viewOnly')}</option>
                  <option value="EDITOR">{t('workspaces.canEdit')}</option>
                </select>
              </Field>
              <SwitchRow title={t('workspaces.fireAccess')} checked={fire} onChange={setFire} />
              <Button onClick={() => void invite()} disabled={busy || !email.trim()}>
                {t('workspaces.sendInvitation')}
              </Button>
            </div>
            {link ? (
              <Callout tone="success">
                <p>{t('workspaces.invitationCreated')}</p>
                <a href={link} className="invitation-link">
                  {link}
                </a>{' '}
                <Button variant="secondary" onClick={() => void navigator.clipboard?.writeText(link)}>
                  {t('workspaces.copyLink')}
                </Button>
                <p className="ui-field-hint">{t('workspaces.invitationValidity')}</p>
              </Callout>
            ) : null}
            <ul className="member-list">
              {members.map((member) => (
                <li key={member.id}>
                  <span>{member.user.displayName || member.user.email}</span> <span>{member.user.email}</span>
                  {member.role === 'OWNER' || member.role === 'ADMIN' ? (
                    <span className="workspace-role">{member.role.toLowerCase()}</span>
                  ) : (
                    <>
                      <select aria-label={t('workspaces.accessLevel')} value={member.role} onChange={(e) => void updateMember(member, { role: e.target.value })}>
                        <option value="VIEWER">{t('workspaces.viewOnly')}</option>
                        <option value="EDITOR">{t('workspaces.canEdit')}</option>
                      </select>
                      <SwitchRow title={t('workspaces.fireAccess')} checked={member.canAccessFire} onChange={(value) => void updateMember(member, { canAccessFire: value })} />
                      <Button variant="ghost" onClick={() => void removeMember(member)}>
                        {t('workspaces.removeMember')}
                      </Button>
                    </>
                  )}
                </li>
              ))}
            </ul>
            {invitations.length > 0 ? (
              <ul className="invitation-list">
                {invitations.map((invitation) => (
                  <li key={invitation.id}>
                    <span>{invitation.email}</span>
                    <span>{t('workspaces.expires', { date: formatDate(invitation.expiresAt, language) })}</span>
                    <Button variant="ghost" onClick={() => void revoke(invitation)}>
                      {t('workspaces.revoke')}
                    </Button>
                  </li>
                ))}
              </ul>
            ) : null}
          </>
        )}
      </Card>
      <Card title={t('workspaces.publicTitle')}>
        <SwitchRow
          title={t('workspaces.publicSwitch')}
          checked={workspace.isPublic ?? false}
          disabled={!manager}
          onChange={(value) => void setPublic(value, sections)}
        />
        {workspace.isPublic ? (
          <>
            {(['accounts', 'fire', 'history', 'transactions'] as const).map((key) => (
              <SwitchRow
                key={key}
                title={t(`workspaces.public.${key}`)}
                checked={sections[key]}
                disabled={!manager}
                onChange={(value) => void setPublic(true, { ...sections, [key]: value })}
              />
            ))}
            {publicLink ? (
              <p>
                <a href={publicLink}>{publicLink}</a>{' '}
                <Button variant="secondary" onClick={() => void navigator.clipboard?.writeText(publicLink)}>
                  {t('workspaces.copyLink')}
                </Button>
              </p>
            ) : null}
          </>
        ) : null}
      </Card>
    </div>
  );
}
