// Passphrase entries for a new PRIVATE workspace while the device vault is locked.

import { useI18n } from '../i18n/I18nProvider';
import { Callout, Field, SwitchRow } from '../ui/basics';
import type { VaultPassphraseEntry } from './privateVaultSetup';

export function VaultPassphraseFields({
  identity,
  needsPassphrase,
  entry,
  onChange,
}: {
  identity: boolean;
  needsPassphrase: boolean;
  entry: VaultPassphraseEntry;
  onChange: (entry: VaultPassphraseEntry) => void;
}) {
  const { t } = useI18n();
  if (identity && needsPassphrase) {
    return (
      <Field label={t('workspaces.vaultPassphrase')}>
        <input type="password" autoComplete="current-password" value={entry.passphrase} onChange={(e) => onChange({ ...entry, passphrase: e.target.value })} />
      </Field>
    );
  }
  return (
    <div className="vault-passphrase-fields">
      <SwitchRow title={t('workspaces.encryptWithPassword')} checked={entry.encrypt} onChange={(encrypt) => onChange({ ...entry, encrypt })} />
      {entry.encrypt ? (
        <>
          <Field label={t('workspaces.newPassphrase')}>
            <input type="password" autoComplete="new-password" value={entry.newPassphrase} onChange={(e) => onChange({ ...entry, newPassphrase: e.target.value })} />
          </Field>
          <Field label={t('workspaces.confirmPassphrase')}>
            <input type="password" autoComplete="new-password" value={entry.confirmation} onChange={(e) => onChange({ ...entry, confirmation: e.target.value })} />
          </Field>
        </>
      ) : (
        <Callout tone="warning">{t('workspaces.unencryptedWarning')}</Callout>
      )}
    </div>
  );
}
