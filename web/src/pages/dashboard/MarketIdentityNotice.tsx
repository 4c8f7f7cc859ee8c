// The dashboard's notice about held listings the reference data flags for
// review or an administrator has disabled (a Private Vault, whose summary
// names its listings). Read-only: the assets page shows and corrects them.

import { useMemo } from 'react';
import { Link } from 'react-router';
import { hasListingIssue, publicKeyOf, publicKeys } from '../../holdings/marketStatus';
import type { HoldingRow } from '../../holdings/rows';
import { useI18n } from '../../i18n/I18nProvider';
import { Callout } from '../../ui/basics';
import { useListingStatuses } from '../papers/useListingStatuses';

export function MarketIdentityNotice({ identities, token }: { identities: unknown; token: string | null }) {
  const { t } = useI18n();
  const rows = useMemo(() => (Array.isArray(identities) ? (identities.filter((row) => row && typeof row === 'object') as HoldingRow[]) : []), [identities]);
  const keys = useMemo(() => publicKeys(rows), [rows]);
  const statuses = useListingStatuses(keys, token, keys.length > 0);
  const affected = rows.some((row) => {
    const key = publicKeyOf(row);
    return key !== null && hasListingIssue(statuses.get(key));
  });
  if (!affected) return null;
  const page = t('nav.assets');
  return (
    <Callout tone="warning" title={t('papers.checkSettings')} className="dash-identity-notice">
      <p>{t('dashboard.identityText', { page })}</p>
      <Link to="/papers/papers">{t('dashboard.identityOpen', { page })}</Link>
    </Callout>
  );
}
