// "/native-vault": unlocks the device's Private Vault with its local
// passphrase (desktop program only).

import { useEffect, useState, type FormEvent } from 'react';
import { Link, Navigate, useNavigate, useSearchParams } from 'react-router';
import { isDesktopApp } from '../desktop/native';
import { useI18n } from '../i18n/I18nProvider';
import { Button, Field } from '../ui/basics';
import { AuthLayout } from './AuthLayout';
import { useAuth } from './AuthProvider';
import { deviceVaultService } from '../platform/deviceServices';
import { safeReturnPath } from './returnPath';
import { SessionSplash } from './SessionSplash';

const textOf = (error: unknown, fallback: string) =>
  typeof error === 'string' && error ? error : error instanceof Error && error.message ? error.message : fallback;

export function NativeVaultPage() {
  const { t } = useI18n();
  const { session, loading } = useAuth();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const returnTo = safeReturnPath(params.get('returnTo'));
  const [needsPassphrase, setNeedsPassphrase] = useState(false);
  const [passphrase, setPassphrase] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const userId = session?.user.id ?? null;
  const desktop = isDesktopApp();

  useEffect(() => {
    if (!desktop || !userId) return;
    let active = true;
    (async () => {
      const vault = deviceVaultService();
      if (!vault) throw new Error(t('auth.checkFailed'));
      if (!(await vault.identityExists(userId))) {
        if (active) navigate('/workspaces', { replace: true });
        return;
      }
      if (!(await vault.requiresPassphrase(userId))) {
        await vault.unlock(userId, '');
        if (active) navigate(returnTo, { replace: true });
        return;
      }
      if (active) setNeedsPassphrase(true);
    })().catch((failure: unknown) => {
      if (active) setError(textOf(failure, t('auth.checkFailed')));
    });
    return () => {
      active = false;
    };
  }, [desktop, userId, returnTo, navigate, t]);

  if (loading) return <SessionSplash />;
  if (!desktop || !session) return <Navigate to="/login" replace />;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      const vault = deviceVaultService();
      if (!vault) throw new Error(t('auth.unlockFailed'));
      await vault.unlock(session.user.id, passphrase);
      navigate(returnTo, { replace: true });
    } catch (failure) {
      setError(textOf(failure, t('auth.unlockFailed')));
      setBusy(false);
    }
  };

  return (
    <AuthLayout title={t('auth.nativeVaultTitle')} subtitle={t('auth.nativeVaultText')} error={error}>
      {needsPassphrase ? (
        <form className="auth-form" onSubmit={(e) => void submit(e)}>
          <Field label={t('auth.passphrase')} hint={t('auth.passphraseNote')}>
            <input
              name="passphrase"
              type="password"
              autoComplete="current-password"
              required
              minLength={12}
              value={passphrase}
              onChange={(e) => setPassphrase(e.target.value)}
            />
          </Field>
          <Button type="submit" disabled={busy}>
            {busy ? t('auth.unlocking') : t('auth.unlockAndContinue')}
          </Button>
          <Link className="ui-button ui-button-secondary" to="/workspaces">
            {t('auth.cloudOnly')}
          </Link>
        </form>
      ) : null}
    </AuthLayout>
  );
}
