// The application shell as the pages outside the route table's shell use it:
// its code and texts are downloaded when it is first shown.

import { Suspense, type ReactNode } from 'react';
import { SessionSplash } from '../../auth/SessionSplash';
import { lazyPage } from '../lazyPage';

const AppShell = lazyPage(() => import('./AppShell'), 'AppShell');

export function DeferredAppShell({ children }: { children?: ReactNode }) {
  return (
    <Suspense fallback={<SessionSplash />}>
      <AppShell>{children}</AppShell>
    </Suspense>
  );
}
