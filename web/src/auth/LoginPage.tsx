// "/login": e-mail and password, outside providers, the two-factor step,
// and the messages that lead here (provider errors, a deleted account).

import { useEffect, useState, type FormEvent } from 'react';
import { Link, Navigate, useNavigate, useSearchParams } from 'react-router';
import { ApiError } from '../api/apiError';
import { storageGet } from '../platform/storage/browserStorage';
import { WORKING_STATE_KEYS } from '../platform/storage/storageKeys';
import { isDesktopApp } from '../desktop/native';
import { useI18n } from '../i18n/I18nProvider';
import { Button, Callout, Field } from '../ui/basics';
import { AuthLayout } from './AuthLayout';
import { useAuth } from './AuthProvider';
import { deviceVaultService } from '../platform/deviceServices';
import { ExternalSignInSection, clientKind } from './ExternalSignInButtons';
import { HumanVerification } from './HumanVerification';
import { carriedQuery, returnTargetFromQuery } from './returnPath';
import { SessionSplash } from './SessionSplash';
import { useBotCheck } from './useBotCheck';

const messageOf = (error: unknown, fallback: string) =>
  error instanceof ApiError && error.message ? error.message : fallback;

function PendingIdentityDeletion() {
  const { t } = useI18n();
  const [userId, setUserId] = useState(() => (isDesktopApp() ? storageGet(WORKING_STATE_KEYS.pendingNativeIdentityDeletion) : null));
  const [outcome, setOutcome] = useState<'done' | 'failed' | null>(null);
  const [busy, setBusy] = useState(false);
  if (!userId && outcome !== 'done') return null;
  if (outcome === 'done') return <Callout tone="success">{t('auth.finishRemovingDone')}</Callout>;
  const retry = async () => {
    setBusy(true);
    try {
      const vault = deviceVaultService();
      if (!vault) throw new Error('unavailable');
      await vault.deleteIdentity(userId!);
      setUserId(null);
      setOutcome('done');
    } catch {
      setOutcome('failed');
    } finally {
      setBusy(false);
    }
  };
  return (
    <Callout tone="warning" title={t('auth.finishRemovingTitle')}>
      <p>{t('auth.finishRemovingText')}</p>
      {outcome === 'failed' ? <p role="alert">{t('auth.finishRemovingFailed')}</p> : null}
      <Button variant="secondary" disabled={busy} onClick={() => void retry()}>
        {t('common.retry')}
      </Button>
    </Callout>
  );
}

function TwoFactorStep({
  challengeToken,
  desktopFlow,
  onBack,
  onBusy,
}: {
  challengeToken: string;
  desktopFlow: boolean;
  onBack: () => void;
  /** Keeps the page from redirecting on its own while the step completes. */
  onBusy: (busy: boolean) => void;
}) {
  const { t } = useI18n();
  const auth = useAuth();
  const navigate = useNavigate();
  const [code, setCode] = useState('');
  const [trust, setTrust] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const desktop = isDesktopApp();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    onBusy(true);
    setError(null);
    try {
      const path = await auth.completeTwoFactor(challengeToken, code.trim(), desktop ? false : trust, desktopFlow);
      navigate(path, { replace: true });
    } catch (failure) {
      setError(messageOf(failure, t('auth.twoFactorFailed')));
      setBusy(false);
      onBusy(false);
    }
  };

  return (
    <AuthLayout title={t('auth.twoFactorTitle')} subtitle={t('auth.twoFactorText')} error={error}>
      <form className="auth-form" onSubmit={(e) => void submit(e)}>
        <Field label={t('auth.verificationCode')} hint={t('auth.recoveryHint')}>
          <input
            name="code"
            value={code}
            onChange={(e) => setCode(e.target.value)}
            minLength={6}
            maxLength={24}
            required
            autoComplete="one-time-code"
            autoCapitalize="characters"
            spellCheck={false}
            autoFocus
          />
        </Field>
        {desktop ? null : (
          <label className="auth-check">
            <input type="checkbox" name="trustDevice" checked={trust} onChange={(e) => setTrust(e.target.checked)} />
            <span>
              {t('auth.trustDevice')}
              <small>{t('auth.trustDeviceHint')}</small>
            </span>
          </label>
        )}
        <Button type="submit" disabled={busy}>
          {busy ? t('auth.verifying') : t('auth.verify')}
        </Button>
        <Button variant="link" onClick={onBack}>
          {t('auth.backToLogin')}
        </Button>
      </form>
    </AuthLayout>
  );
}

export function LoginPage() {
  const { t } = useI18n();
  const auth = useAuth();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const target = returnTargetFromQuery(params);
  const [error, setError] = useState<string | null>(() => params.get('oauthMessage'));
  const bot = useBotCheck('login', error, setError);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [challenge, setChallenge] = useState<string | null>(() => params.get('twoFactorChallenge'));

  useEffect(() => {
    if (auth.nativeOAuthError) setError(auth.nativeOAuthError);
  }, [auth.nativeOAuthError]);

  if (auth.loading) return <SessionSplash />;
  if (auth.session && !submitting) return <Navigate to={target} replace />;

  const nativeChallenge = auth.pendingNativeTwoFactor?.challengeToken ?? null;
  const activeChallenge = nativeChallenge ?? challenge;
  if (activeChallenge) {
    return (
      <TwoFactorStep
        challengeToken={activeChallenge}
        desktopFlow={nativeChallenge !== null}
        onBusy={setSubmitting}
        onBack={() => {
          auth.clearNativeOAuthState();
          setChallenge(null);
        }}
      />
    );
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!bot.passes()) {
      setError(t('auth.completeVerification'));
      return;
    }
    setSubmitting(true);
    setError(null);
    try {
      const body: Record<string, unknown> = { email, password, returnTo: target, client: clientKind() };
      if (bot.token) body.turnstileToken = bot.token;
      const answer = await auth.authenticate('/auth/login', body);
      if (answer) {
        setChallenge(answer.challengeToken);
        setSubmitting(false);
        return;
      }
      navigate(target, { replace: true });
    } catch (failure) {
      setError(messageOf(failure, t('auth.signInFailed')));
      bot.reset();
      setSubmitting(false);
    }
  };

  const notice =
    params.get('accountDeleted') === '1' ? <Callout tone="success">{t('auth.accountDeleted')}</Callout> : null;

  return (
    <AuthLayout
      title={t('auth.loginTitle')}
      subtitle={t('auth.loginSubtitle')}
      error={error}
      notice={
        <>
          {notice}
          <PendingIdentityDeletion />
        </>
      }
    >
      <ExternalSignInSection returnTo={target} onError={setError} bot={bot} />
      <form className="auth-form" onSubmit={(e) => void submit(e)}>
        <Field label={t('auth.email')}>
          <input name="email" type="email" autoComplete="email" required value={email} onChange={(e) => setEmail(e.target.value)} />
        </Field>
        <Field label={t('auth.password')}>
          <input
            name="password"
            type="password"
            autoComplete="current-password"
            required
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </Field>
        <Link className="auth-forgot" to="/forgot-password">
          {t('auth.forgotPasswordLink')}
        </Link>
        <HumanVerification {...bot.props} />
        <Button type="submit" disabled={submitting}>
          {submitting ? t('auth.signingIn') : t('auth.signIn')}
        </Button>
      </form>
      <p className="auth-switch">
        {t('auth.newHere')} <Link to={`/register${carriedQuery(params)}`}>{t('auth.createAccountLink')}</Link>
      </p>
    </AuthLayout>
  );
}
