// The settings card that lists outside sign-in providers and links new ones.

import { useEffect, useState } from 'react';
import { ApiError } from '../api/apiError';
import { api } from '../api/client';
import { useI18n } from '../i18n/I18nProvider';
import { Button, Callout, Card } from '../ui/basics';
import { PROVIDER_LABELS, clientKind, type Provider } from './ExternalSignInButtons';
import { nativeStartFields, startExternalSignIn } from './nativeOAuth';

interface LoginMethod {
  provider: Provider;
  connected: boolean;
  email: string | null;
  available: boolean;
}

export interface LoginMethodsCardProps {
  accessToken: string;
  linkedProvider?: string | null;
  merged?: boolean;
}

export function LoginMethodsCard({ accessToken, linkedProvider, merged = false }: LoginMethodsCardProps) {
  const { t } = useI18n();
  const [methods, setMethods] = useState<LoginMethod[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<Provider | null>(null);
  const [linkedNotice] = useState(() => {
    const label = linkedProvider && linkedProvider in PROVIDER_LABELS ? PROVIDER_LABELS[linkedProvider as Provider] : null;
    return label ? t(merged ? 'auth.providerLinkedMerged' : 'auth.providerLinked', { provider: label }) : null;
  });

  useEffect(() => {
    let active = true;
    api<LoginMethod[]>('/auth/oauth/methods', {}, accessToken)
      .then((answer) => {
        if (active) setMethods(Array.isArray(answer) ? answer : []);
      })
      .catch(() => {
        if (active) setError(t('auth.loginMethodsFailed'));
      });
    return () => {
      active = false;
    };
  }, [accessToken, t]);

  const connect = async (provider: Provider) => {
    setBusy(provider);
    setError(null);
    try {
      const { proof, fields } = await nativeStartFields();
      const answer = await api<{ authorizationUrl: string }>(
        `/auth/oauth/${provider}/link`,
        { method: 'POST', body: JSON.stringify({ returnTo: '/settings', client: clientKind(), ...fields }), invalidate: false },
        accessToken,
      );
      await startExternalSignIn(answer.authorizationUrl, proof);
    } catch (failure) {
      setError(failure instanceof ApiError || failure instanceof Error ? failure.message : t('auth.externalStartFailed'));
    } finally {
      setBusy(null);
    }
  };

  return (
    <Card title={t('auth.loginMethodsTitle')} className="login-methods">
      {linkedNotice ? <Callout tone="success">{linkedNotice}</Callout> : null}
      {error ? <Callout tone="danger">{error}</Callout> : null}
      <ul className="login-methods-list">
        {(methods ?? []).map((method) => (
          <li key={method.provider} className="login-methods-row">
            <span className="login-methods-provider">
              <strong>{PROVIDER_LABELS[method.provider] ?? method.provider}</strong>
              <span className="login-methods-state">
                {method.connected ? method.email ?? t('auth.connected') : !method.available ? t('auth.notConfiguredByAdmin') : t('auth.notConnected')}
              </span>
            </span>
            {!method.connected && method.available ? (
              <Button variant="secondary" disabled={busy !== null} onClick={() => void connect(method.provider)}>
                {t('auth.connect')}
              </Button>
            ) : null}
          </li>
        ))}
      </ul>
    </Card>
  );
}
