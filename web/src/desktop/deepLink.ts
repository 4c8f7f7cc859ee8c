// Deep links of the scheme "tallowmere": the links the program was launched
// with, and those opened while it runs (event "deep-link://new-url").

import { invoke, listen } from './native';

export const DEEP_LINK_EVENT = 'deep-link://new-url';

/** The links the program was launched with (the most recent ones), or null. */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>('plugin:deep-link|get_current');
}

/** Subscribes to links opened while the program runs; resolves to the unsubscribe function. */
export async function onOpenUrl(handler: (urls: string[]) => void): Promise<() => void> {
  return listen<unknown>(DEEP_LINK_EVENT, (payload) => {
    if (Array.isArray(payload)) handler(payload.filter((u): u is string => typeof u === 'string'));
  });
}
