// "/invitations/:token": a workspace invitation opened from its e-mail.

import { useEffect, useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router';
import { api } from '../api/client';
import { useAuth } from '../auth/AuthProvider';
import { AuthLayout } from '../auth/AuthLayout';
import { SessionSplash } from '../auth/SessionSplash';
import { LanguageControl, useI18n } from '../i18n/I18nProvider';
import { formatDate } from '../money/formatters';
import { Button, Callout } from '../ui/basics';
import { normalizeWorkspace, selectWorkspaceRecord } from './types';

interface InvitationView {
  workspace: { name: string };
  role: string;
  canAccessFire: boolean;
  expiresAt: string;
}

export function InvitationPage() {
  const { t, language } = useI18n();
  const { token = '' } = useParams();
  const { session, loading, logout } = useAuth();
  const navigate = useNavigate();
  const [invitation, setInvitation] = useState<InvitationView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [rejected, setRejected] = useState(false);
  const [busy, setBusy] = useState(false);
  const path = `/workspaces/invitations/${encodeURIComponent(token)}`;
  const carried = `?invite=${encodeURIComponent(token)}`;

  useEffect(() => {
    if (!session) return;
    let live = true;
    api<InvitationView>(path, {}, session.accessToken).then(
      (value) => live && setInvitation(value),
      (failure: unknown) => live && setError(failure instanceof Error && failure.message ? failure.message : t('workspaces.invitationLoadFailed')),
    );
    return () => {
      live = false;
    };
  }, [session, path, t]);

  if (loading) return <SessionSplash />;

  const respond = async (accept: boolean) => {
    if (!session) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await api(`${path}/${accept ? 'accept' : 'reject'}`, { method: 'POST' }, session.accessToken);
      if (accept) {
        const workspace = normalizeWorkspace(answer);
        if (workspace) selectWorkspaceRecord(workspace);
        navigate('/dashboard');
      } else {
        setRejected(true);
      }
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : t('workspaces.invitationLoadFailed'));
    } finally {
      setBusy(false);
    }
  };

  let body;
  if (!session) {
    body = (
      <>
        <h2>{t('workspaces.invitationTitle')}</h2>
        <p>{t('workspaces.invitationSignIn')}</p>
        <p className="invitation-links">
          <Link to={`/login${carried}`}>{t('workspaces.signIn')}</Link> <Link to={`/register${carried}`}>{t('workspaces.register')}</Link>
        </p>
      </>
    );
  } else if (rejected) {
    body = (
      <>
        <h2>{t('workspaces.invitationRejectedTitle')}</h2>
        <Link to="/app">{t('workspaces.continue')}</Link>
      </>
    );
  } else if (error && !invitation) {
    body = (
      <>
        <h2>{t('workspaces.invitationUnavailable')}</h2>
        <Callout tone="danger">{error}</Callout>
      </>
    );
  } else if (!invitation) {
    body = <p role="status">{t('workspaces.invitationLoading')}</p>;
  } else {
    body = (
      <>
        <h2>{invitation.workspace.name}</h2>
        <p>{t('workspaces.invitationSignedInAs', { email: session.user.email })}</p>
        <dl className="invitation-details">
          <dt>{t('workspaces.accessLevel')}</dt>
          <dd>{invitation.role === 'EDITOR' ? t('workspaces.canEdit') : t('workspaces.viewOnly')}</dd>
          <dt>FIRE</dt>
          <dd>{invitation.canAccessFire ? t('workspaces.fireIncluded') : t('workspaces.fireExcluded')}</dd>
          <dt>{t('workspaces.expiryDate')}</dt>
          <dd>{formatDate(invitation.expiresAt, language)}</dd>
        </dl>
        {error ? <Callout tone="danger">{error}</Callout> : null}
        <div className="dialog-actions">
          <Button onClick={() => void respond(true)} disabled={busy}>
            {t('workspaces.accept')}
          </Button>
          <Button variant="secondary" onClick={() => void respond(false)} disabled={busy}>
            {t('workspaces.reject')}
          </Button>
          <Button
            variant="ghost"
            onClick={() => {
              void logout()
                .catch(() => {})
                .finally(() => navigate(`/login${carried}`));
            }}
          >
            {t('workspaces.useAnotherAccount')}
          </Button>
        </div>
      </>
    );
  }
  return (
    <AuthLayout title={t('workspaces.invitationTitle')}>
      <div className="invitation-card">
        <LanguageControl compact />
        {body}
      </div>
    </AuthLayout>
  );
}
