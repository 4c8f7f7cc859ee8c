// The person's default IKZE variant in the account editor: read from the
// retirement settings for the owner chosen in the form, saved after the account.

import { useEffect, useMemo, useState } from 'react';
import { useApiResource } from '../../api/useApiResource';
import { useI18n } from '../../i18n/I18nProvider';
import { DEFAULT_TAX_RATE, retirementOwnerKey, type ContributionSetting } from '../../retirement';
import { Button, Field } from '../../ui/basics';
import { workspaceCall } from './shared';

export type IkzeDefaultVariant = 'DEFAULT' | 'BUSINESS';

interface SettingsAnswer {
  settings?: ContributionSetting[];
}

export interface IkzeVariantState {
  /** The chosen variant; null while the settings are not loaded (the account cannot be saved then). */
  value: IkzeDefaultVariant | null;
  setValue: (value: IkzeDefaultVariant) => void;
  loading: boolean;
  failed: boolean;
  reload: () => void;
  ownerKey: string;
}

/** The stored default of the owner key: its setting with no year and type IKZE, else "DEFAULT". */
export function storedDefaultVariant(settings: readonly ContributionSetting[] | undefined, ownerKey: string): IkzeDefaultVariant {
  const found = (settings ?? []).filter((s) => s.year === null && s.accountType === 'IKZE' && s.ownerKey === ownerKey).pop();
  return found?.variant === 'BUSINESS' ? 'BUSINESS' : 'DEFAULT';
}

export function useIkzeDefaultVariant(
  enabled: boolean,
  workspaceId: string | null,
  token: string | null,
  account: { id: string; ownerPersonId: string | null; ownerName: string | null },
): IkzeVariantState {
  const headers = useMemo(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined), [workspaceId]);
  const resource = useApiResource<SettingsAnswer>('/retirement-contributions/settings', {
    headers,
    token,
    enabled: enabled && Boolean(workspaceId && token),
  });
  const ownerKey = retirementOwnerKey(account);
  const stored = resource.data ? storedDefaultVariant(resource.data.settings, ownerKey) : null;
  const [chosen, setChosen] = useState<{ ownerKey: string; value: IkzeDefaultVariant } | null>(null);
  // The select shows the stored default of whichever owner is chosen, until the user picks one for that owner.
  useEffect(() => setChosen((current) => (current && current.ownerKey !== ownerKey ? null : current)), [ownerKey]);
  const value = resource.data ? (chosen?.ownerKey === ownerKey ? chosen.value : stored) : null;
  return {
    value,
    setValue: (next) => setChosen({ ownerKey, value: next }),
    loading: resource.loading,
    failed: Boolean(resource.error) && !resource.data,
    reload: () => resource.reload(true),
    ownerKey,
  };
}

/** Stores the variant as the owner's default (no year, no personal limit). */
export function saveIkzeDefaultVariant(workspaceId: string, ownerKey: string, variant: IkzeDefaultVariant, token?: string | null) {
  return workspaceCall(
    workspaceId,
    'PUT',
    '/retirement-contributions/settings',
    { year: null, ownerKey, accountType: 'IKZE', variant, limit: null, taxRate: DEFAULT_TAX_RATE },
    token,
  );
}

export function IkzeVariantField({ state, disabled }: { state: IkzeVariantState; disabled?: boolean }) {
  const { t } = useI18n();
  if (state.failed) {
    return (
      <div className="account-ikze-variant is-error" role="alert">
        <span>{t('limits.loadFailed')}</span>{' '}
        <Button variant="secondary" onClick={state.reload}>
          {t('limits.tryAgain')}
        </Button>
      </div>
    );
  }
  if (state.value === null) return <p className="muted">{t('limits.loading')}</p>;
  return (
    <Field label={t('limits.ikzeDefaultVariant')}>
      <select name="ikzeLimitVariant" value={state.value} disabled={disabled} onChange={(event) => state.setValue(event.target.value as IkzeDefaultVariant)}>
        <option value="DEFAULT">{t('limits.variantDefault')}</option>
        <option value="BUSINESS">{t('limits.variantBusiness')}</option>
      </select>
    </Field>
  );
}
