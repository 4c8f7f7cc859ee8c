// The bot check of the sign-in, registration and password-reset pages, from
// an outside provider loaded at run time. Inside the desktop program it is
// off: no token is needed and it is ready at once.

import { useEffect, useRef, useState } from 'react';
import { api } from '../api/client';
import { ApiError } from '../api/apiError';
import { isDesktopApp } from '../desktop/native';
import { useI18n } from '../i18n/I18nProvider';

interface TurnstileOptions {
  sitekey: string;
  action: string;
  appearance: 'interaction-only';
  size: 'flexible';
  theme: 'auto';
  callback: (token: string) => void;
  'expired-callback': () => void;
  'timeout-callback': () => void;
  'error-callback': () => void;
  'before-interactive-callback': () => void;
  'after-interactive-callback': () => void;
}

interface TurnstileApi {
  render(container: HTMLElement, options: TurnstileOptions): string;
  remove(widgetId: string): void;
}

declare global {
  interface Window {
    turnstile?: TurnstileApi;
  }
}

const SCRIPT_ID = 'tallowmere-turnstile-script';
const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};
/** The provider's script address (explicit rendering) is a build setting. */
export const TURNSTILE_SCRIPT_URL =
  env.VITE_TURNSTILE_SCRIPT_URL || 'https://challenges.cloudflare.com/turnstile/v0/api.js?render=explicit';

let scriptLoad: Promise<TurnstileApi> | null = null;

function loadProviderScript(): Promise<TurnstileApi> {
  if (window.turnstile) return Promise.resolve(window.turnstile);
  scriptLoad ??= new Promise<TurnstileApi>((resolve, reject) => {
    let script = document.getElementById(SCRIPT_ID) as HTMLScriptElement | null;
    if (!script) {
      script = document.createElement('script');
      script.id = SCRIPT_ID;
      script.src = TURNSTILE_SCRIPT_URL;
      script.async = true;
      document.head.appendChild(script);
    }
    script.addEventListener('load', () => (window.turnstile ? resolve(window.turnstile) : reject(new Error('no widget'))));
    script.addEventListener('error', () => reject(new Error('script failed')));
  }).catch((error: unknown) => {
    // A failed load may be retried later.
    scriptLoad = null;
    document.getElementById(SCRIPT_ID)?.remove();
    throw error;
  });
  return scriptLoad;
}

export interface HumanVerificationProps {
  action: string;
  resetKey: number;
  onToken: (token: string | null) => void;
  onReady: (ready: boolean) => void;
  onRequired: (required: boolean) => void;
  onError: (message: string | null) => void;
}

export function HumanVerification({ action, resetKey, onToken, onReady, onRequired, onError }: HumanVerificationProps) {
  const { t } = useI18n();
  const container = useRef<HTMLDivElement | null>(null);
  const [visible, setVisible] = useState(false);
  const [config, setConfig] = useState<{ enabled: boolean; siteKey: string | null } | null>(null);
  const callbacks = useRef({ onToken, onReady, onRequired, onError });
  callbacks.current = { onToken, onReady, onRequired, onError };
  const desktop = isDesktopApp();

  useEffect(() => {
    if (desktop) {
      callbacks.current.onRequired(false);
      callbacks.current.onReady(true);
      return undefined;
    }
    let active = true;
    api<{ enabled: boolean; siteKey: string | null }>('/auth/human-verification', {}, null)
      .then((answer) => {
        if (!active) return;
        setConfig({ enabled: answer?.enabled === true, siteKey: answer?.siteKey ?? null });
        callbacks.current.onRequired(answer?.enabled === true);
        if (answer?.enabled !== true) callbacks.current.onReady(true);
      })
      .catch((error: unknown) => {
        if (!active) return;
        callbacks.current.onRequired(true);
        callbacks.current.onReady(false);
        callbacks.current.onError(
          error instanceof ApiError && error.message ? error.message : t('auth.humanVerificationUnavailable'),
        );
      });
    return () => {
      active = false;
    };
    // The configuration is read once per page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [desktop]);

  useEffect(() => {
    if (desktop || !config?.enabled || !config.siteKey || !container.current) return undefined;
    let widgetId: string | null = null;
    let active = true;
    callbacks.current.onReady(false);
    callbacks.current.onToken(null);
    loadProviderScript()
      .then((turnstile) => {
        if (!active || !container.current) return;
        widgetId = turnstile.render(container.current, {
          sitekey: config.siteKey!,
          action,
          appearance: 'interaction-only',
          size: 'flexible',
          theme: 'auto',
          callback: (token) => callbacks.current.onToken(token),
          'expired-callback': () => callbacks.current.onToken(null),
          'timeout-callback': () => callbacks.current.onToken(null),
          'error-callback': () => {
            callbacks.current.onToken(null);
            callbacks.current.onError(t('auth.humanVerificationFailed'));
          },
          'before-interactive-callback': () => setVisible(true),
          'after-interactive-callback': () => setVisible(false),
        });
        callbacks.current.onReady(true);
      })
      .catch(() => {
        if (active) callbacks.current.onError(t('auth.humanVerificationUnavailable'));
      });
    return () => {
      active = false;
      if (widgetId !== null) window.turnstile?.remove(widgetId);
    };
    // A new reset key renders a fresh widget.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [desktop, config, action, resetKey]);

  if (desktop || !config?.enabled) return null;
  return <div ref={container} className={visible ? 'human-verification human-verification--visible' : 'human-verification'} />;
}

/** The three texts the bot check may leave in a page's error line. */
export function isVerificationMessage(message: string | null, t: (key: 'auth.completeVerification' | 'auth.humanVerificationUnavailable' | 'auth.humanVerificationFailed') => string): boolean {
  return (
    message !== null &&
    [t('auth.completeVerification'), t('auth.humanVerificationUnavailable'), t('auth.humanVerificationFailed')].includes(message)
  );
}
