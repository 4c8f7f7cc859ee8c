// The bot-check state a form page keeps: token, readiness, requirement, and
// the key that renders a fresh widget after a failed submit.

import { useCallback, useMemo, useState } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { isVerificationMessage, type HumanVerificationProps } from './HumanVerification';

export function useBotCheck(action: string, error: string | null, setError: (message: string | null) => void) {
  const { t } = useI18n();
  const [token, setToken] = useState<string | null>(null);
  const [ready, setReady] = useState(false);
  const [required, setRequired] = useState(false);
  const [resetKey, setResetKey] = useState(0);

  const onRequired = useCallback(
    (next: boolean) => {
      setRequired(next);
      if (!next && isVerificationMessage(error, t)) setError(null);
    },
    [error, setError, t],
  );

  const props: HumanVerificationProps = useMemo(
    () => ({ action, resetKey, onToken: setToken, onReady: setReady, onRequired, onError: setError }),
    [action, resetKey, onRequired, setError],
  );

  /** True when a submit may go ahead; otherwise the page shows the verification message. */
  const passes = useCallback(() => ready && (!required || token !== null), [ready, required, token]);

  const reset = useCallback(() => {
    setToken(null);
    setResetKey((k) => k + 1);
  }, []);

  return { token, ready, required, passes, reset, props };
}
