// Buttons that start sign-in through Google, Microsoft or Apple.

import { useEffect, useState } from 'react';
import { api } from '../api/client';
import { ApiError } from '../api/apiError';
import { isDesktopApp } from '../desktop/native';
import { useI18n } from '../i18n/I18nProvider';
import { nativeStartFields, startExternalSignIn } from './nativeOAuth';

export const PROVIDERS = ['google', 'microsoft', 'apple'] as const;
export type Provider = (typeof PROVIDERS)[number];
export const PROVIDER_LABELS: Record<Provider, string> = { google: 'Google', microsoft: 'Microsoft', apple: 'Apple' };

export const clientKind = () => (isDesktopApp() ? 'NATIVE' : 'WEB');

export interface ExternalSignInButtonsProps {
  returnTo: string;
  onError: (message: string | null) => void;
  verificationToken: string | null;
  ready: boolean;
  required: boolean;
  /** Called when the desktop flow used up the bot-check token. */
  onConsumed?: () => void;
}

export function ExternalSignInButtons({ returnTo, onError, verificationToken, ready, required, onConsumed }: ExternalSignInButtonsProps) {
  const { t } = useI18n();
  const [available, setAvailable] = useState<Partial<Record<Provider, boolean>>>({});
  const [starting, setStarting] = useState<Provider | null>(null);

  useEffect(() => {
    let active = true;
    api<Record<string, boolean>>('/auth/oauth/providers', {}, null)
      .then((answer) => {
        if (active) setAvailable(answer ?? {});
      })
      .catch((error: unknown) => {
        if (active) onError(error instanceof ApiError && error.message ? error.message : t('auth.externalStartFailed'));
      });
    return () => {
      active = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const start = async (provider: Provider) => {
    setStarting(provider);
    onError(null);
    try {
      const { proof, fields } = await nativeStartFields();
      const body: Record<string, unknown> = { returnTo, client: clientKind(), ...fields };
      if (verificationToken) body.turnstileToken = verificationToken;
      const answer = await api<{ authorizationUrl: string }>(
        `/auth/oauth/${provider}/start`,
        { method: 'POST', body: JSON.stringify(body), invalidate: false },
        null,
      );
      await startExternalSignIn(answer.authorizationUrl, proof);
      if (isDesktopApp()) {
        onConsumed?.();
        setStarting(null);
      }
    } catch (error) {
      setStarting(null);
      onError(error instanceof Error && error.message ? error.message : t('auth.externalStartFailed'));
    }
  };

  return (
    <div className="auth-providers">
      {PROVIDERS.map((provider) => {
        const unavailable = available[provider] !== true;
        const disabled = unavailable || starting !== null || !ready || (required && !verificationToken);
        return (
          <button
            key={provider}
            type="button"
            className={`ui-button ui-button-secondary auth-provider auth-provider-${provider}`}
            disabled={disabled}
            title={unavailable ? t('auth.providerNotConfigured') : undefined}
            onClick={() => void start(provider)}
          >
            {starting === provider ? t('auth.redirecting') : t(`auth.continueWith.${provider}`)}
          </button>
        );
      })}
    </div>
  );
}

/** The provider buttons with the divider that leads to the e-mail form. */
export function ExternalSignInSection({
  returnTo,
  onError,
  bot,
}: {
  returnTo: string;
  onError: (message: string | null) => void;
  bot: { token: string | null; ready: boolean; required: boolean; reset: () => void };
}) {
  const { t } = useI18n();
  return (
    <>
      <ExternalSignInButtons
        returnTo={returnTo}
        onError={onError}
        verificationToken={bot.token}
        ready={bot.ready}
        required={bot.required}
        onConsumed={bot.reset}
      />
      <div className="auth-divider">
        <span>{t('auth.orUseEmail')}</span>
      </div>
    </>
  );
}
