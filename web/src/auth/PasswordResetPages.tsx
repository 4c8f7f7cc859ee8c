// "/forgot-password" asks for a reset link; "/reset-password" sets the new
// password with the link's token and signs out locally.

import { useState, type FormEvent } from 'react';
import { Link, useSearchParams } from 'react-router';
import { ApiError } from '../api/apiError';
import { api } from '../api/client';
import { useI18n } from '../i18n/I18nProvider';
import { Button, Callout, Field } from '../ui/basics';
import { AuthLayout } from './AuthLayout';
import { useAuth } from './AuthProvider';
import { clientKind } from './ExternalSignInButtons';
import { HumanVerification } from './HumanVerification';
import { NewPasswordFields } from './NewPasswordFields';
import { useBotCheck } from './useBotCheck';

const messageOf = (error: unknown, fallback: string) =>
  error instanceof ApiError && error.message ? error.message : fallback;

export function ForgotPasswordPage() {
  const { t, language } = useI18n();
  const [error, setError] = useState<string | null>(null);
  const bot = useBotCheck('password_reset', error, setError);
  const [email, setEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!bot.passes()) {
      setError(t('auth.completeVerification'));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const body: Record<string, unknown> = { email, language, client: clientKind() };
      if (bot.token) body.turnstileToken = bot.token;
      await api('/auth/password-reset/request', { method: 'POST', body: JSON.stringify(body), invalidate: false }, null);
      setSent(true);
    } catch (failure) {
      setError(messageOf(failure, t('auth.resetRequestFailed')));
      bot.reset();
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthLayout title={t('auth.forgotTitle')} subtitle={sent ? undefined : t('auth.forgotText')} error={error}>
      {sent ? (
        <Callout tone="success">{t('auth.resetRequested')}</Callout>
      ) : (
        <form className="auth-form" onSubmit={(e) => void submit(e)}>
          <Field label={t('auth.email')}>
            <input name="email" type="email" autoComplete="email" required value={email} onChange={(e) => setEmail(e.target.value)} />
          </Field>
          <HumanVerification {...bot.props} />
          <Button type="submit" disabled={busy}>
            {busy ? t('auth.sending') : t('auth.sendResetLink')}
          </Button>
        </form>
      )}
      <p className="auth-switch">
        <Link to="/login">{t('auth.backToLogin')}</Link>
      </p>
    </AuthLayout>
  );
}

export function ResetPasswordPage() {
  const { t } = useI18n();
  const { logout } = useAuth();
  const [params] = useSearchParams();
  const token = params.get('token');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [error, setError] = useState<string | null>(token ? null : t('auth.resetIncomplete'));
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!token) {
      setError(t('auth.resetIncomplete'));
      return;
    }
    if (password.length < 12 || password.length > 128) {
      setError(t('auth.passwordLength'));
      return;
    }
    if (password !== confirmation) {
      setError(t('auth.passwordsDoNotMatch'));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await api(
        '/auth/password-reset/confirm',
        { method: 'POST', body: JSON.stringify({ token, newPassword: password }), invalidate: false },
        null,
      );
      await logout().catch(() => {});
      setDone(true);
    } catch (failure) {
      setError(messageOf(failure, t('auth.resetFailed')));
    } finally {
      setBusy(false);
    }
  };

  if (done) {
    return (
      <AuthLayout title={t('auth.resetTitle')}>
        <Callout tone="success">{t('auth.resetDone')}</Callout>
        <p className="auth-switch">
          <Link to="/login">{t('auth.goToSignIn')}</Link>
        </p>
      </AuthLayout>
    );
  }
  return (
    <AuthLayout title={t('auth.resetTitle')} error={error}>
      {token ? (
        <form className="auth-form" onSubmit={(e) => void submit(e)}>
          <NewPasswordFields
            name="newPassword"
            value={password}
            onChange={setPassword}
            confirmation={confirmation}
            onConfirmationChange={setConfirmation}
          />
          <Button type="submit" disabled={busy}>
            {t('auth.savePassword')}
          </Button>
        </form>
      ) : (
        <p className="auth-switch">
          <Link to="/forgot-password">{t('auth.requestNewLink')}</Link>
        </p>
      )}
    </AuthLayout>
  );
}
