// The release manifest on the product web site and the compatibility check
// the desktop program runs before anything else renders.

import { desktopHttpFetch } from './http';
import { appInfo } from './native';
import { SITE_ORIGINS, type SiteOrigins } from './siteOrigins';

export const RELEASE_MANIFEST_PATH = '/downloads/macos/release.json';
export const DOWNLOAD_PAGE_PATH = '/download/macos';
const MANIFEST_TIMEOUT_MS = 8_000;

export interface ReleaseManifest {
  schemaVersion: 1;
  latestVersion: string;
  minimumSupportedVersion: string;
  publishedAt: string;
  downloadPageUrl: string;
  dmgUrl: string;
}

export interface AppVersion {
  major: number;
  minor: number;
  patch: number;
}

const VERSION = /^v?(\d+)\.(\d+)\.(\d+)(?:[-+].*)?$/;

/** "v1.2.3-beta" and "1.2.3" alike; null when not an application version. */
export function parseAppVersion(value: string): AppVersion | null {
  const match = VERSION.exec(value.trim());
  if (!match) return null;
  return { major: Number(match[1]), minor: Number(match[2]), patch: Number(match[3]) };
}

/** Negative, zero or positive as a is below, equal to or above b. */
export function compareAppVersions(a: string, b: string): number {
  const left = parseAppVersion(a);
  const right = parseAppVersion(b);
  if (!left || !right) throw new Error('Invalid application version.');
  return left.major - right.major || left.minor - right.minor || left.patch - right.patch;
}

function siteUrlWithin(value: string, prefix: string, origins: SiteOrigins): boolean {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  return origins.accepted.includes(url.origin) && url.pathname.startsWith(prefix);
}

/** The manifest when it is valid, else null. */
export function validateReleaseManifest(value: unknown, origins: SiteOrigins = SITE_ORIGINS): ReleaseManifest | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const m = value as Record<string, unknown>;
  if (m.schemaVersion !== 1) return null;
  const fields = ['latestVersion', 'minimumSupportedVersion', 'publishedAt', 'downloadPageUrl', 'dmgUrl'] as const;
  if (!fields.every((field) => typeof m[field] === 'string')) return null;
  const manifest = m as unknown as ReleaseManifest;
  if (!parseAppVersion(manifest.latestVersion) || !parseAppVersion(manifest.minimumSupportedVersion)) return null;
  if (compareAppVersions(manifest.latestVersion, manifest.minimumSupportedVersion) < 0) return null;
  if (!siteUrlWithin(manifest.downloadPageUrl, DOWNLOAD_PAGE_PATH, origins)) return null;
  if (!siteUrlWithin(manifest.dmgUrl, '/downloads/macos/', origins)) return null;
  return manifest;
}

/** Fetches and checks the release manifest through the program's HTTP-request plugin. */
export async function fetchReleaseManifest(origins: SiteOrigins = SITE_ORIGINS): Promise<ReleaseManifest> {
  const url = `${origins.current}${RELEASE_MANIFEST_PATH}?t=${Date.now()}`;
  const response = await desktopHttpFetch(url, { cache: 'no-store', signal: AbortSignal.timeout(MANIFEST_TIMEOUT_MS) });
  if (!response.ok) throw new Error(`Release server returned ${response.status}.`);
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  const manifest = validateReleaseManifest(body, origins);
  if (!manifest) throw new Error('Release manifest is invalid.');
  return manifest;
}

export type CompatibilityStatus = 'ready' | 'required';

export interface Compatibility {
  status: CompatibilityStatus;
  currentVersion: string;
  manifest: ReleaseManifest;
}

/** "required" when the running version is below the manifest's minimum, else "ready". */
export function compatibilityOf(currentVersion: string, manifest: ReleaseManifest): Compatibility {
  const status = compareAppVersions(currentVersion, manifest.minimumSupportedVersion) < 0 ? 'required' : 'ready';
  return { status, currentVersion, manifest };
}

let kept: Promise<Compatibility> | null = null;

/** The check of this page load; the same promise until `forgetDesktopCompatibility`. */
export function checkDesktopCompatibility(): Promise<Compatibility> {
  kept ??= Promise.all([Promise.resolve().then(() => appInfo().version), fetchReleaseManifest()]).then(
    ([version, manifest]) => compatibilityOf(version, manifest),
  );
  return kept;
}

/** Discards the kept check ("Try again"). */
export function forgetDesktopCompatibility(): void {
  kept = null;
}
