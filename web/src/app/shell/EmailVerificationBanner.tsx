// The reminder to confirm the e-mail address, shown above every page while
// the account still needs confirmation before its deadline.

import { useState } from 'react';
import { api } from '../../api/client';
import type { SessionUser } from '../../auth/AuthProvider';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import { dateLocale } from '../../platform/languages';

/** The deadline when the banner is due, else null. */
export function verificationDeadline(user: Pick<SessionUser, 'emailVerificationRequired' | 'emailVerificationExpiresAt'> | null | undefined): Date | null {
  if (!user?.emailVerificationRequired || !user.emailVerificationExpiresAt) return null;
  const deadline = new Date(user.emailVerificationExpiresAt);
  return Number.isNaN(deadline.getTime()) ? null : deadline;
}

export function EmailVerificationBanner({ user, accessToken }: { user: SessionUser; accessToken: string }) {
  const { t, language } = useI18n();
  const [sending, setSending] = useState(false);
  const deadline = verificationDeadline(user);
  if (!deadline) return null;
  const resend = async () => {
    setSending(true);
    try {
      await api('/auth/email/resend', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ language }) }, accessToken);
      showToast(t('layout.verifyResent'));
    } catch (failure) {
      showToast(failure instanceof Error && failure.message ? failure.message : t('layout.verifyResendFailed'), 'error');
    } finally {
      setSending(false);
    }
  };
  const formatted = new Intl.DateTimeFormat(dateLocale(language), { dateStyle: 'medium', timeStyle: 'short' }).format(deadline);
  return (
    <Callout tone="warning" title={t('auth.verifyTitle')} className="email-verification-banner">
      {t('layout.verifyPending', { email: user.email, deadline: formatted })}{' '}
      <Button variant="secondary" onClick={() => void resend()} disabled={sending}>
        {t('layout.verifyResend')}
      </Button>
    </Callout>
  );
}
