// The product web site's origins: the current brand's (build setting
// VITE_SITE_DOMAIN) and the previous brand's (VITE_PREVIOUS_SITE_DOMAIN),
// the same hosts the desktop program knows as TALLOWMERE_SITE_HOST and
// TALLOWMERE_PREVIOUS_SITE_HOST. Local and test builds name neither and use
// the stand-in on this machine: on port 3000, or where a test build of the
// desktop program says its own stand-in listens.

import { productSiteOrigin } from '../imports/format.ts';
import { desktopServerOrigin } from './native.ts';

const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};

export const LOCAL_SITE_ORIGIN = 'http://127.0.0.1:3000';

export interface SiteOrigins {
  /** Where the site is fetched from. */
  current: string;
  /** Every origin a site URL may carry. */
  accepted: readonly string[];
}

/**
 * The site origins from the two settings (bare domains or https origins);
 * `local` is the one origin of a build that names no site.
 */
export function siteOriginsFrom(current: string | undefined, previous: string | undefined, local: string = LOCAL_SITE_ORIGIN): SiteOrigins {
  const origin = productSiteOrigin(current);
  if (origin === '') return { current: local, accepted: [local] };
  const accepted = [origin, productSiteOrigin(previous)]
    .filter((value) => value !== '')
    .map((value) => new URL(value).origin)
    .filter((value) => value.startsWith('https://'));
  return { current: new URL(origin).origin, accepted };
}

/** The product web site's origin from its build setting; the local stand-in when unset. */
export function siteOriginOf(siteDomain: string | undefined): string {
  return siteOriginsFrom(siteDomain, undefined).current;
}

export const SITE_ORIGINS: SiteOrigins = siteOriginsFrom(env.VITE_SITE_DOMAIN, env.VITE_PREVIOUS_SITE_DOMAIN, desktopServerOrigin());
