// "/verify-email": confirms the address with the link's token, once per visit.

import { useEffect, useRef, useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { ApiError } from '../api/apiError';
import { api } from '../api/client';
import { useI18n } from '../i18n/I18nProvider';
import { Callout } from '../ui/basics';
import { AuthLayout } from './AuthLayout';
import { useAuth } from './AuthProvider';

type State = 'confirming' | 'confirmed' | 'failed';

export function VerifyEmailPage() {
  const { t } = useI18n();
  const { session } = useAuth();
  const [params] = useSearchParams();
  const token = params.get('token');
  const [state, setState] = useState<State>(token ? 'confirming' : 'failed');
  const [error, setError] = useState<string | null>(token ? null : t('auth.verifyTokenMissing'));
  const sent = useRef(false);

  useEffect(() => {
    if (!token || sent.current) return;
    sent.current = true;
    api('/auth/email/verify', { method: 'POST', body: JSON.stringify({ token }), invalidate: false })
      .then(() => setState('confirmed'))
      .catch((failure: unknown) => {
        setState('failed');
        setError(failure instanceof ApiError && failure.message ? failure.message : t('auth.verifyFailed'));
      });
  }, [token, t]);

  return (
    <AuthLayout title={t('auth.verifyTitle')} error={state === 'failed' ? error : null}>
      {state === 'confirming' ? (
        <p role="status" aria-busy="true">
          {t('auth.confirmingEmail')}
        </p>
      ) : null}
      {state === 'confirmed' ? <Callout tone="success">{t('auth.emailConfirmed')}</Callout> : null}
      {state !== 'confirming' ? (
        <p className="auth-switch">
          {session ? <Link to="/app">{t('auth.continueToApp')}</Link> : <Link to="/login">{t('auth.goToSignIn')}</Link>}
        </p>
      ) : null}
    </AuthLayout>
  );
}
