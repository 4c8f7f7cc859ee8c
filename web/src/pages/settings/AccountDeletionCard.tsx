// Account deletion: review, a fresh identity check (password, code, e-mailed
// code or the outside provider), and the final confirmation by e-mail.

import { useCallback, useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { api } from '../../api/client';
import type { AccountDeletionCleanup } from '../../auth/AuthProvider';
import { startExternalSignIn } from '../../auth/nativeOAuth';
import { isDesktopApp } from '../../desktop/native';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button, Callout, Card, Field } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import { errorMessage, jsonRequest } from '../../workspaces/requestHelpers';

export interface DeletionPreview {
  email: string;
  ownedWorkspaces: { id: string; name: string; otherMembers: number }[];
  otherWorkspaceMemberships: number;
  privateVaults: number;
  backupRetentionDays: number;
  reauthenticationMethod: 'PASSWORD' | 'TWO_FACTOR' | 'PASSWORD_AND_TWO_FACTOR' | 'EMAIL_CODE' | 'APPLE';
  authorizedUntil?: string;
}

type Step = 'REVIEW' | 'IDENTITY' | 'EMAIL_CODE' | 'FINAL';

/** The final button is enabled for the account's e-mail (trimmed, any letter case) and every shown box ticked. */
export function canDeleteAccount(typed: string, email: string, boxes: readonly boolean[]): boolean {
  return typed.trim().toLowerCase() === email.trim().toLowerCase() && boxes.every(Boolean);
}


const DELETION_STEP_TITLES: Record<Step, TranslationKey> = {
  REVIEW: 'settings.deletionReviewTitle',
  IDENTITY: 'settings.deletionIdentityTitle',
  EMAIL_CODE: 'settings.deletionIdentityTitle',
  FINAL: 'settings.deletionFinalTitle',
};

export function AccountDeletionCard({ accessToken, completeAccountDeletion }: { accessToken: string; completeAccountDeletion: () => Promise<AccountDeletionCleanup> }) {
  const { t, language } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const desktop = isDesktopApp();
  const [preview, setPreview] = useState<DeletionPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [step, setStep] = useState<Step | null>(null);
  const [password, setPassword] = useState('');
  const [twoFactorCode, setTwoFactorCode] = useState('');
  const [emailCode, setEmailCode] = useState('');
  const [typedEmail, setTypedEmail] = useState('');
  const [understood, setUnderstood] = useState(false);
  const [deviceUnderstood, setDeviceUnderstood] = useState(false);
  const [busy, setBusy] = useState(false);

  const loadPreview = useCallback(async () => {
    const answer = await api<DeletionPreview>('/auth/account-deletion/preview', {}, accessToken);
    setPreview(answer);
    return answer;
  }, [accessToken]);

  useEffect(() => {
    const query = new URLSearchParams(location.search);
    const message = query.get('accountDeletionMessage');
    const authorized = query.get('accountDeletionAuthorized') === '1';
    if (message) setError(message);
    void loadPreview().then(
      (answer) => {
        if (authorized && answer.authorizedUntil) setStep('FINAL');
      },
      () => setError(t('settings.deletionPreviewFailed')),
    );
    if (message || authorized || query.has('accountDeletionError')) {
      query.delete('accountDeletionMessage');
      query.delete('accountDeletionError');
      query.delete('accountDeletionAuthorized');
      const rest = query.toString();
      navigate(`${location.pathname}${rest ? `?${rest}` : ''}${location.hash}`, { replace: true });
    }
    // Runs once on entry: the query parameters are consumed then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const close = () => {
    if (busy) return;
    setStep(null);
    setPassword('');
    setTwoFactorCode('');
    setEmailCode('');
    setTypedEmail('');
    setUnderstood(false);
    setDeviceUnderstood(false);
    setError(null);
  };

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(errorMessage(failure, t('settings.deletionFailed')));
    } finally {
      setBusy(false);
    }
  };

  const open = () =>
    run(async () => {
      const answer = await loadPreview();
      setStep(answer.authorizedUntil ? 'FINAL' : 'REVIEW');
    });

  const method = preview?.reauthenticationMethod;
  const needsPassword = method === 'PASSWORD' || method === 'PASSWORD_AND_TWO_FACTOR';
  const needsCode = method === 'TWO_FACTOR' || method === 'PASSWORD_AND_TWO_FACTOR';

  const verify = () =>
    run(async () => {
      if (method === 'APPLE') {
        const answer = await api<{ authorizationUrl: string }>('/auth/account-deletion/oauth/apple/start', jsonRequest('POST', { client: desktop ? 'NATIVE' : 'WEB' }), accessToken);
        await startExternalSignIn(answer.authorizationUrl);
        return;
      }
      const body: Record<string, unknown> = { language };
      if (password) body.password = password;
      if (twoFactorCode) body.twoFactorCode = twoFactorCode;
      const answer = await api<{ codeSent?: boolean }>('/auth/account-deletion/authorize', jsonRequest('POST', body), accessToken);
      if (answer?.codeSent) {
        setStep('EMAIL_CODE');
        return;
      }
      await loadPreview();
      setStep('FINAL');
    });

  const verifyEmail = () =>
    run(async () => {
      await api('/auth/account-deletion/email/verify', jsonRequest('POST', { code: emailCode }), accessToken);
      await loadPreview();
      setStep('FINAL');
    });

  const remove = () =>
    run(async () => {
      if (!preview) return;
      await api('/auth/account', jsonRequest('DELETE', { email: typedEmail.trim(), deleteOwnedWorkspaces: true, language }), accessToken);
      const cleanup = await completeAccountDeletion();
      const query = new URLSearchParams({ accountDeleted: '1' });
      if (cleanup.localCleanupFailed && cleanup.deletedUserId) query.set('localVaultCleanupFailed', '1');
      // A full load: nothing of the deleted account stays in memory, and no guard of the old session races the address.
      window.location.replace(`/login?${query.toString()}`);
    });

  const boxes = desktop ? [understood, deviceUnderstood] : [understood];

  return (
    <Card title={t('settings.deletionTitle')} subtitle={t('settings.deletionDescription')} className="account-deletion-card">
      {error && !step ? <Callout tone="danger">{error}</Callout> : null}
      <Button variant="danger" onClick={() => void open()} disabled={!preview || busy}>
        {t('settings.deleteAccount')}
      </Button>
      {step && preview ? (
        <Modal
          onClose={close}
          canClose={!busy}
          className="account-deletion-dialog"
          title={t(DELETION_STEP_TITLES[step])}
          footer={
            <>
              <Button variant="secondary" onClick={close} disabled={busy}>
                {t('common.cancel')}
              </Button>
              {step === 'REVIEW' ? (
                <Button onClick={() => setStep('IDENTITY')}>{t('settings.deletionContinue')}</Button>
              ) : null}
              {step === 'IDENTITY' ? (
                <Button onClick={() => void verify()} disabled={busy || (needsPassword && !password) || (needsCode && twoFactorCode.length < 6)}>
                  {method === 'APPLE' ? t('settings.continueWithApple') : t('settings.verifyIdentity')}
                </Button>
              ) : null}
              {step === 'EMAIL_CODE' ? (
                <Button onClick={() => void verifyEmail()} disabled={busy || emailCode.length !== 6}>
                  {t('settings.verifyIdentity')}
                </Button>
              ) : null}
              {step === 'FINAL' ? (
                <Button variant="danger" onClick={() => void remove()} disabled={busy || !canDeleteAccount(typedEmail, preview.email, boxes)}>
                  {t('settings.deletePermanently')}
                </Button>
              ) : null}
            </>
          }
        >
          {step === 'REVIEW' ? (
            <>
              <Callout tone="warning">{t('settings.deletionWarning')}</Callout>
              {preview.ownedWorkspaces.length > 0 ? (
                <ul>
                  {preview.ownedWorkspaces.map((workspace) => (
                    <li key={workspace.id}>
                      {workspace.name}
                      {workspace.otherMembers > 0 ? ` · ${t('settings.deletionOtherMembers', { count: workspace.otherMembers })}` : ''}
                    </li>
                  ))}
                </ul>
              ) : (
                <p>{t('settings.deletionNoWorkspaces')}</p>
              )}
              <p>{t('settings.deletionMemberships', { count: preview.otherWorkspaceMemberships })}</p>
              {desktop && preview.privateVaults > 0 ? <p>{t('settings.deletionVaults', { count: preview.privateVaults })}</p> : null}
              <p>{t('settings.deletionRetention', { count: preview.backupRetentionDays })}</p>
            </>
          ) : null}
          {step === 'IDENTITY' ? (
            <>
              <p>{t('settings.deletionIdentityNote')}</p>
              {needsPassword ? (
                <Field label={t('settings.currentPassword')}>
                  <input type="password" name="deletionPassword" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
                </Field>
              ) : null}
              {needsCode ? (
                <Field label={t('settings.deletionCode')}>
                  <input name="deletionCode" inputMode="numeric" minLength={6} maxLength={32} value={twoFactorCode} onChange={(e) => setTwoFactorCode(e.target.value)} />
                </Field>
              ) : null}
              {method === 'EMAIL_CODE' ? <p>{t('settings.deletionWillSend', { email: preview.email })}</p> : null}
              {error ? <Callout tone="danger">{error}</Callout> : null}
            </>
          ) : null}
          {step === 'EMAIL_CODE' ? (
            <>
              <p>{t('settings.deletionCodeSent', { email: preview.email })}</p>
              <Field label={t('settings.deletionEmailCode')}>
                <input name="deletionEmailCode" inputMode="numeric" maxLength={6} value={emailCode} onChange={(e) => setEmailCode(e.target.value.replace(/\D/g, '').slice(0, 6))} />
              </Field>
              {error ? <Callout tone="danger">{error}</Callout> : null}
            </>
          ) : null}
          {step === 'FINAL' ? (
            <>
              <Field label={t('settings.deletionEnterEmail', { email: preview.email })}>
                <input type="email" name="deletionEmail" autoComplete="off" value={typedEmail} onChange={(e) => setTypedEmail(e.target.value)} />
              </Field>
              <label className="ui-check">
                <input type="checkbox" name="deletionUnderstood" checked={understood} onChange={(e) => setUnderstood(e.target.checked)} />
                {t('settings.deletionUnderstand')}
              </label>
              {desktop ? (
                <label className="ui-check">
                  <input type="checkbox" name="deletionDeviceUnderstood" checked={deviceUnderstood} onChange={(e) => setDeviceUnderstood(e.target.checked)} />
                  {t('settings.deletionUnderstandDevice')}
                </label>
              ) : null}
              {error ? <Callout tone="danger">{error}</Callout> : null}
            </>
          ) : null}
        </Modal>
      ) : null}
    </Card>
  );
}
