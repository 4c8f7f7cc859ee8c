// "/register": a new account with e-mail and password, or an outside provider.

import { useRef, useState, type FormEvent } from 'react';
import { Link, Navigate, useNavigate, useSearchParams } from 'react-router';
import { ApiError } from '../api/apiError';
import { renderRichText } from '../i18n/richText';
import { useI18n } from '../i18n/I18nProvider';
import { Button, Field } from '../ui/basics';
import { AuthLayout } from './AuthLayout';
import { useAuth } from './AuthProvider';
import { ExternalSignInSection, clientKind } from './ExternalSignInButtons';
import { HumanVerification } from './HumanVerification';
import { NewPasswordFields } from './NewPasswordFields';
import { carriedQuery, returnTargetFromQuery } from './returnPath';
import { SessionSplash } from './SessionSplash';
import { useBotCheck } from './useBotCheck';

export function RegisterPage() {
  const { t, language } = useI18n();
  const auth = useAuth();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const target = returnTargetFromQuery(params);
  const [error, setError] = useState<string | null>(null);
  const bot = useBotCheck('register', error, setError);
  const [displayName, setDisplayName] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [accepted, setAccepted] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const confirmationRef = useRef<HTMLInputElement | null>(null);

  if (auth.loading) return <SessionSplash />;
  if (auth.session && !submitting) return <Navigate to={target} replace />;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (password !== confirmation) {
      setError(t('auth.passwordsDoNotMatch'));
      confirmationRef.current?.focus();
      return;
    }
    if (!bot.passes()) {
      setError(t('auth.completeVerification'));
      return;
    }
    if (!accepted) {
      setError(t('auth.acceptTermsRequired'));
      return;
    }
    setSubmitting(true);
    setError(null);
    try {
      const body: Record<string, unknown> = {
        displayName,
        email,
        password,
        privacyPolicyAccepted: true,
        termsAccepted: true,
        language,
        client: clientKind(),
      };
      if (bot.token) body.turnstileToken = bot.token;
      const challenge = await auth.authenticate('/auth/register', body);
      navigate(challenge ? `/login?twoFactorChallenge=${encodeURIComponent(challenge.challengeToken)}` : target, { replace: true });
    } catch (failure) {
      setError(failure instanceof ApiError && failure.message ? failure.message : t('auth.registerFailed'));
      bot.reset();
      setSubmitting(false);
    }
  };

  return (
    <AuthLayout title={t('auth.registerTitle')} subtitle={t('auth.registerSubtitle')} error={error}>
      <ExternalSignInSection returnTo={target} onError={setError} bot={bot} />
      <form className="auth-form" onSubmit={(e) => void submit(e)}>
        <Field label={t('auth.displayName')}>
          <input
            name="displayName"
            autoComplete="name"
            required
            maxLength={80}
            value={displayName}
            onChange={(e) => setDisplayName(e.target.value)}
          />
        </Field>
        <Field label={t('auth.email')}>
          <input name="email" type="email" autoComplete="email" required value={email} onChange={(e) => setEmail(e.target.value)} />
        </Field>
        <NewPasswordFields
          name="password"
          value={password}
          onChange={setPassword}
          confirmation={confirmation}
          onConfirmationChange={setConfirmation}
          confirmationRef={confirmationRef}
        />
        <label className="auth-check">
          <input type="checkbox" name="acceptTerms" checked={accepted} onChange={(e) => setAccepted(e.target.checked)} />
          <span>
            {renderRichText(t('auth.acceptTerms'), {
              terms: (
                <Link key="terms" to="/terms" target="_blank" rel="noopener">
                  {t('auth.termsLink')}
                </Link>
              ),
              privacy: (
                <Link key="privacy" to="/privacy" target="_blank" rel="noopener">
                  {t('auth.privacyLink')}
                </Link>
              ),
            })}
          </span>
        </label>
        <HumanVerification {...bot.props} />
        <Button type="submit" disabled={submitting}>
          {submitting ? t('auth.registering') : t('auth.register')}
        </Button>
      </form>
      <p className="auth-switch">
        {t('auth.haveAccount')} <Link to={`/login${carriedQuery(params)}`}>{t('auth.signIn')}</Link>
      </p>
    </AuthLayout>
  );
}
