// The macOS release manifest of the product web site: which version the
// download page names and which installer it links. In the desktop program the
// page's own origin is the program's assets, so the manifest is read from the
// site origin through the program's HTTP-request plugin and both links are
// resolved against the site.

import { SITE_ORIGIN } from '../../site/publicPageHead';
import { desktopHttpFetch } from '../../desktop/http';
import { isDesktopApp } from '../../desktop/native';

export const RELEASE_MANIFEST_PATH = '/downloads/macos/release.json';
export const DEFAULT_DMG_PATH = '/downloads/macos/Brannoway-latest.dmg';

export interface UsableRelease {
  version: string;
  dmgUrl: string;
}

/** The manifest's version and installer, or null unless it is schema 1 with an installer on the site itself. */
export function usableReleaseManifest(value: unknown, origin: string): UsableRelease | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const manifest = value as { schemaVersion?: unknown; latestVersion?: unknown; dmgUrl?: unknown };
  if (manifest.schemaVersion !== 1 || typeof manifest.latestVersion !== 'string' || manifest.latestVersion === '') return null;
  if (typeof manifest.dmgUrl !== 'string') return null;
  let site: URL;
  let dmg: URL;
  try {
    site = new URL(origin);
    dmg = new URL(manifest.dmgUrl, site);
  } catch {
    return null;
  }
  if (dmg.protocol !== site.protocol || dmg.host !== site.host) return null;
  if (!dmg.pathname.startsWith('/downloads/macos/') || !dmg.pathname.endsWith('.dmg')) return null;
  return { version: manifest.latestVersion, dmgUrl: dmg.href };
}

/** The origin the page's download links and manifest belong to. */
export function downloadOrigin(): string {
  return isDesktopApp() ? SITE_ORIGIN : window.location.origin;
}

export const defaultDmgUrl = (origin: string): string => new URL(DEFAULT_DMG_PATH, origin).href;

/** Reads the manifest without cache; null for any failure. */
export async function loadReleaseManifest(origin: string, signal: AbortSignal, now: number = Date.now()): Promise<UsableRelease | null> {
  const url = new URL(`${RELEASE_MANIFEST_PATH}?t=${now}`, origin).href;
  try {
    const init: RequestInit = { cache: 'no-store', signal, headers: { Accept: 'application/json' } };
    const response = isDesktopApp() ? await desktopHttpFetch(url, init) : await fetch(url, init);
    if (!response.ok) return null;
    return usableReleaseManifest(await response.json(), origin);
  } catch {
    return null;
  }
}
