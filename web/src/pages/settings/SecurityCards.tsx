// Account security cards of the settings page: password change and
// two-factor authentication with QR set-up and one-time recovery codes.

import { useEffect, useState } from 'react';
import QRCode from 'qrcode';
import { api } from '../../api/client';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout, Card, Field } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import { errorMessage, jsonRequest } from '../../workspaces/requestHelpers';


export function PasswordChangeCard({ accessToken, hasPassword }: { accessToken: string; hasPassword: boolean }) {
  const { t } = useI18n();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [repeated, setRepeated] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  if (!hasPassword) {
    return (
      <Card title={t('settings.passwordTitle')}>
        <p>{t('settings.passwordExternal')}</p>
      </Card>
    );
  }
  const submit = async () => {
    setError(null);
    setDone(false);
    if (next !== repeated) return setError(t('settings.passwordMismatch'));
    setBusy(true);
    try {
      await api('/auth/password', jsonRequest('PATCH', { currentPassword: current, newPassword: next }), accessToken);
      setCurrent('');
      setNext('');
      setRepeated('');
      setDone(true);
    } catch (failure) {
      setError(errorMessage(failure, t('settings.passwordFailed')));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Card title={t('settings.passwordTitle')} subtitle={t('settings.passwordDescription')}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <Field label={t('settings.currentPassword')}>
          <input type="password" name="currentPassword" autoComplete="current-password" maxLength={128} required value={current} onChange={(e) => setCurrent(e.target.value)} />
        </Field>
        <Field label={t('settings.newPassword')}>
          <input type="password" name="newPassword" autoComplete="new-password" minLength={12} maxLength={128} required value={next} onChange={(e) => setNext(e.target.value)} />
        </Field>
        <Field label={t('settings.repeatPassword')}>
          <input type="password" name="repeatedPassword" autoComplete="new-password" minLength={12} maxLength={128} required value={repeated} onChange={(e) => setRepeated(e.target.value)} />
        </Field>
        {error ? <Callout tone="danger">{error}</Callout> : null}
        {done ? <Callout tone="success">{t('settings.passwordChanged')}</Callout> : null}
        <Button type="submit" disabled={busy}>
          {busy ? t('common.saving') : t('settings.changePassword')}
        </Button>
      </form>
    </Card>
  );
}

interface TwoFactorStatus {
  enabled: boolean;
  setupPending: boolean;
  recoveryCodesRemaining: number;
}

export function TwoFactorCard({ accessToken }: { accessToken: string }) {
  const { t } = useI18n();
  const [status, setStatus] = useState<TwoFactorStatus | null>(null);
  const [setup, setSetup] = useState<{ otpauthUri: string; secret: string; qr: string } | null>(null);
  const [code, setCode] = useState('');
  const [disableCode, setDisableCode] = useState('');
  const [recoveryCodes, setRecoveryCodes] = useState<string[] | null>(null);
  const [busy, setBusy] = useState<'verify' | 'save' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  useEffect(() => {
    api<TwoFactorStatus>('/auth/2fa/status', {}, accessToken).then(setStatus, () => setError(t('settings.twoFactorLoadFailed')));
  }, [accessToken, t]);

  const start = async () => {
    if (busy) return;
    setBusy('save');
    setError(null);
    try {
      const answer = await api<{ otpauthUri: string; secret: string }>('/auth/2fa/setup', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }, accessToken);
      const qr = await QRCode.toDataURL(answer.otpauthUri, { width: 184, errorCorrectionLevel: 'M', margin: 2 });
      setSetup({ ...answer, qr });
    } catch (failure) {
      setError(errorMessage(failure, t('settings.twoFactorSetupFailed')));
    } finally {
      setBusy(null);
    }
  };

  const confirm = async () => {
    if (busy || !/^\d{6}$/.test(code)) return;
    setBusy('verify');
    setError(null);
    try {
      const answer = await api<{ recoveryCodes: string[] }>('/auth/2fa/confirm', jsonRequest('POST', { code }), accessToken);
      const codes = Array.isArray(answer?.recoveryCodes) ? answer.recoveryCodes : [];
      setRecoveryCodes(codes);
      setSetup(null);
      setCode('');
      // The remaining count is the number of codes the server handed out.
      setStatus({ enabled: true, setupPending: false, recoveryCodesRemaining: codes.length });
    } catch (failure) {
      setError(errorMessage(failure, t('settings.twoFactorConfirmFailed')));
    } finally {
      setBusy(null);
    }
  };

  const disable = async () => {
    if (busy || !window.confirm(t('settings.twoFactorDisableConfirm'))) return;
    setBusy('verify');
    setError(null);
    try {
      await api('/auth/2fa/disable', jsonRequest('POST', { code: disableCode }), accessToken);
      setStatus({ enabled: false, setupPending: false, recoveryCodesRemaining: 0 });
      setDisableCode('');
      setNotice(t('settings.twoFactorDisabled'));
    } catch (failure) {
      setError(errorMessage(failure, t('settings.twoFactorDisableFailed')));
    } finally {
      setBusy(null);
    }
  };

  return (
    <Card title={t('settings.twoFactorTitle')} subtitle={t('settings.twoFactorDescription')} className="two-factor-card">
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {notice ? <Callout tone="success">{notice}</Callout> : null}
      {recoveryCodes ? (
        <div className="recovery-codes" data-testid="recovery-codes">
          <h3>{t('settings.recoveryCodesTitle')}</h3>
          <p>{t('settings.recoveryCodesNote')}</p>
          <ul>
            {recoveryCodes.map((entry) => (
              <li key={entry}>
                <code>{entry}</code>
              </li>
            ))}
          </ul>
          <Button
            variant="secondary"
            onClick={() => {
              void navigator.clipboard?.writeText(recoveryCodes.join('\n')).then(() => showToast(t('settings.recoveryCodesCopied')));
            }}
          >
            {t('settings.copyRecoveryCodes')}
          </Button>
          <Button onClick={() => setRecoveryCodes(null)}>{t('settings.savedCodes')}</Button>
        </div>
      ) : null}
      {status?.enabled ? (
        <>
          <p>
            <strong>{t('settings.twoFactorEnabled')}</strong> · {t('settings.recoveryCodesRemaining', { count: status.recoveryCodesRemaining })}
          </p>
          <Field label={t('settings.disableCode')}>
            <input name="disableCode" maxLength={24} autoComplete="one-time-code" value={disableCode} onChange={(e) => setDisableCode(e.target.value)} />
          </Field>
          <Button variant="danger" onClick={() => void disable()} disabled={busy !== null || !disableCode.trim()}>
            {busy ? t('settings.verifying') : t('settings.disableTwoFactor')}
          </Button>
        </>
      ) : setup ? (
        <div className="two-factor-setup">
          <img src={setup.qr} width={184} height={184} alt={t('settings.scanQr')} />
          <p>{t('settings.scanQr')}</p>
          <p className="ui-field-hint">{t('settings.authenticatorApps')}</p>
          <details>
            <summary>{t('settings.manualKey')}</summary>
            <code className="two-factor-secret">{setup.secret}</code>
          </details>
          <Field label={t('settings.twoFactorCode')}>
            <input name="code" inputMode="numeric" pattern="\d{6}" maxLength={6} autoComplete="one-time-code" value={code} onChange={(e) => setCode(e.target.value.replace(/\D/g, ''))} />
          </Field>
          <Button onClick={() => void confirm()} disabled={busy !== null || code.length !== 6}>
            {busy === 'verify' ? t('settings.verifying') : t('settings.enableTwoFactor')}
          </Button>
        </div>
      ) : (
        <>
          <p>{t('settings.twoFactorNotEnabled')}</p>
          <Button onClick={() => void start()} disabled={status === null || busy !== null}>
            {busy === 'save' ? t('common.saving') : t('settings.setUpTwoFactor')}
          </Button>
        </>
      )}
    </Card>
  );
}
