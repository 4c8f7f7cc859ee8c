// Desktop start-up: hands the API client the HTTP-request plugin's fetch and
// the session the deep-link and opener services. Called once from the page's
// entry inside the desktop program.

import { registerDesktopHttpFetch } from '../api/transport';
import { registerDesktopLinkServices } from '../platform/deviceServices';
import { desktopHttpFetch } from './http';
import { isDesktopApp } from './native';

let started = false;

export function startDesktopServices(): void {
  if (started || !isDesktopApp()) return;
  started = true;
  registerDesktopHttpFetch((url, init) => desktopHttpFetch(url, init));
  registerDesktopLinkServices({
    loadDeepLinks: async () => {
      const deepLink = await import('./deepLink');
      return { getCurrent: deepLink.getCurrent, onOpenUrl: deepLink.onOpenUrl };
    },
    openUrl: async (url) => {
      const opener = await import('./opener');
      await opener.openUrl(url);
    },
  });
}
