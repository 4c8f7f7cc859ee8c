// A page whose code is downloaded on its first visit, together with the texts
// it shows in the language on screen: it renders only once both are there.

import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import { requireTexts } from '../i18n/texts';
import type { TextGroup } from '../i18n/textGroups';

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- any page's props
type Page = ComponentType<any>;

export function lazyPage<M, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
  groups: readonly TextGroup[] = ['app'],
): LazyExoticComponent<M[K] & Page> {
  return lazy(() =>
    Promise.all([load(), ...groups.map((group) => requireTexts(group))]).then(([module]) => ({ default: (module as M)[name] as M[K] & Page })),
  );
}
