// The widget snapshot belongs to one user, workspace, storage mode and FIRE
// access. When that scope changes, the old snapshot is removed before anything
// of the new scope can be written.

import { lazy, Suspense, useEffect } from 'react';
import { storageGet, storageSet } from '../platform/storage/browserStorage';
import { NATIVE_VAULT_UNLOCKED_EVENT } from '../vault/nativeClient';
import { isDesktopApp } from './native';
import { clearWidgetSnapshot, WIDGET_SCOPE_KEY } from './widgetPublisher';

const NativeFireWidgetPublisher = lazy(() => import('./NativeFireWidgetPublisher'));

/** The scope text of a user, workspace, storage mode and FIRE access. */
export function widgetScope(userId: string, workspaceId: string | null, storageMode: string | null, fireAccess: boolean): string {
  return [userId, workspaceId ?? '', storageMode ?? '', fireAccess ? 'true' : 'false'].join(':');
}

export function WidgetScopeGuard({ scope }: { scope: string }) {
  useEffect(() => {
    if (!isDesktopApp()) return;
    let live = true;
    void (async () => {
      // A storage read error reads as null, so as a different scope.
      if (storageGet(WIDGET_SCOPE_KEY) !== scope) await clearWidgetSnapshot();
      if (live) storageSet(WIDGET_SCOPE_KEY, scope);
    })();
    // Unlocking runs the session reset, which removed the stored scope.
    const unlocked = () => void storageSet(WIDGET_SCOPE_KEY, scope);
    window.addEventListener(NATIVE_VAULT_UNLOCKED_EVENT, unlocked);
    return () => {
      live = false;
      window.removeEventListener(NATIVE_VAULT_UNLOCKED_EVENT, unlocked);
    };
  }, [scope]);
  if (!isDesktopApp()) return null;
  // A new scope gives a fresh publisher.
  return (
    <Suspense fallback={null}>
      <NativeFireWidgetPublisher key={scope} />
    </Suspense>
  );
}
