// Mounted by the shell in the content area: starts the route prefetch for
// the scope and shows its splash while the first batch runs.

import { useEffect, useState } from 'react';
import { readPreference } from '../../platform/storage/consent';
import { PREFERENCE_KEYS } from '../../platform/storage/storageKeys';
import { useI18n } from '../../i18n/I18nProvider';
import { ContentLoadingSplash } from './contentLoading';
import { isScopePrefetched, prefetchScope, startPrefetch } from './prefetch';

export interface RoutePrefetcherProps {
  workspaceId: string | null;
  token: string | null;
  userId: string | null;
  privateMode: boolean;
  enabled: boolean;
  allocationPlan: boolean;
  benchmarks: boolean;
  fireAccess: boolean;
  /** The FIRE page is registered. */
  firePage: boolean;
  pathname: string;
}

export function RoutePrefetcher(props: RoutePrefetcherProps) {
  const { t } = useI18n();
  const { workspaceId, token, userId, privateMode, enabled, allocationPlan, benchmarks, fireAccess, firePage } = props;
  const [waiting, setWaiting] = useState(false);
  const switchedOff = readPreference(PREFERENCE_KEYS.navPrefetch) === '0';
  const active = enabled && !switchedOff && Boolean(workspaceId && token && userId);

  useEffect(() => {
    if (!active) return;
    const scope = prefetchScope(userId!, workspaceId!, privateMode);
    setWaiting(!isScopePrefetched(scope));
    const run = startPrefetch({
      userId: userId!,
      workspaceId: workspaceId!,
      token: token!,
      pathname: props.pathname,
      features: { allocationPlan, benchmarks, fireAccess, privateMode, firePage },
    });
    let live = true;
    void run.firstBatch.then(() => {
      if (live) setWaiting(false);
    });
    return () => {
      live = false;
      run.stop();
      setWaiting(false);
    };
    // The page path only chooses the first batch; it does not restart the prefetch.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, userId, workspaceId, token, privateMode, allocationPlan, benchmarks, fireAccess, firePage]);

  return waiting ? <ContentLoadingSplash title={t('layout.preparingData')} description={null} /> : null;
}
