// Where the server API lives. The base URL is a build setting
// (VITE_API_BASE_URL, "/api/v1" on the page's own origin when unset).

import { desktopServerOrigin, isDesktopApp } from '../desktop/native';

/** Origin the desktop program uses for a base given as a path (the local development server). */
export const LOCAL_DEVELOPMENT_ORIGIN = 'http://localhost:3000';

export interface BaseUrlSettings {
  configured: string;
  /** The product web site's domain; pages served on it or a subdomain get the current API host. */
  siteDomain?: string;
  /** The previous brand's API origin and the current one that replaces it. */
  previousApiOrigin?: string;
  currentApiOrigin?: string;
}

/** `local` is the origin the desktop program puts before a base given as a path. */
export function resolveApiBaseUrl(
  settings: BaseUrlSettings,
  desktop: boolean,
  hostname: string | null,
  local: string = LOCAL_DEVELOPMENT_ORIGIN,
): string {
  let base = settings.configured.replace(/\/+$/, '');
  const { siteDomain, previousApiOrigin, currentApiOrigin } = settings;
  if (
    !desktop &&
    hostname &&
    siteDomain &&
    previousApiOrigin &&
    currentApiOrigin &&
    (hostname === siteDomain || hostname.endsWith(`.${siteDomain}`)) &&
    base.startsWith(previousApiOrigin)
  ) {
    base = currentApiOrigin + base.slice(previousApiOrigin.length);
  }
  if (desktop && base.startsWith('/')) base = local + base;
  return base;
}

const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};

export const apiBaseUrl: string = resolveApiBaseUrl(
  {
    configured: env.VITE_API_BASE_URL || '/api/v1',
    siteDomain: env.VITE_SITE_DOMAIN,
    previousApiOrigin: env.VITE_PREVIOUS_API_ORIGIN,
    currentApiOrigin: env.VITE_API_ORIGIN,
  },
  isDesktopApp(),
  typeof window === 'undefined' ? null : window.location.hostname,
  desktopServerOrigin(),
);
