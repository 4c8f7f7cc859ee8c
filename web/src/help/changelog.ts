// The release changelog: its feed form and checks, the releases between two
// versions, the acknowledged version on this device, and the choice of what
// the "What's new" dialog shows.

export const CHANGELOG_LANGUAGES = ['en', 'pl', 'de', 'fr'] as const;
export type ChangeType = 'added' | 'improved' | 'fixed';

export interface ChangelogChange {
  id: string;
  type: ChangeType;
  text: Record<(typeof CHANGELOG_LANGUAGES)[number], string>;
}

export interface ChangelogRelease {
  version: string;
  date: string;
  changes: ChangelogChange[];
}

export interface ChangelogFeed {
  schemaVersion: 1;
  latestVersion: string;
  releases: ChangelogRelease[];
}

export const ACKNOWLEDGED_VERSION_KEY = 'tallowmere:whats-new:acknowledged-version';

const VERSION = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$/;
const CHANGE_ID = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
const MAX_TEXT = 2000;

/** The three numbers of a version text, or null when it is not one. */
export function parseVersion(text: unknown): [number, number, number] | null {
  if (typeof text !== 'string') return null;
  const match = VERSION.exec(text);
  if (!match) return null;
  const parts = [Number(match[1]), Number(match[2]), Number(match[3])] as [number, number, number];
  return parts.every(Number.isSafeInteger) ? parts : null;
}

export const isVersion = (text: unknown): text is string => parseVersion(text) !== null;

/** Negative, zero or positive as a is below, equal to or above b (both valid versions). */
export function compareVersions(a: string, b: string): number {
  const x = parseVersion(a)!;
  const y = parseVersion(b)!;
  for (let i = 0; i < 3; i += 1) if (x[i] !== y[i]) return x[i]! - y[i]!;
  return 0;
}

function isCalendarDate(text: unknown): boolean {
  if (typeof text !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
  const [y, m, d] = text.split('-').map(Number) as [number, number, number];
  const date = new Date(Date.UTC(y, m - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === m - 1 && date.getUTCDate() === d;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The feed when it has the changelog's form and rules; throws otherwise. */
export function validateChangelogFeed(value: unknown): ChangelogFeed {
  if (!isRecord(value) || value.schemaVersion !== 1 || !isVersion(value.latestVersion) || !Array.isArray(value.releases)) {
    throw new Error('Invalid changelog feed');
  }
  const latest = value.latestVersion;
  const versions = new Set<string>();
  const releases: ChangelogRelease[] = [];
  for (const raw of value.releases as unknown[]) {
    if (!isRecord(raw) || !isVersion(raw.version) || versions.has(raw.version) || compareVersions(raw.version, latest) > 0 || !isCalendarDate(raw.date)) {
      throw new Error('Invalid changelog release');
    }
    versions.add(raw.version);
    if (!Array.isArray(raw.changes)) throw new Error('Invalid changelog entry: each needs a unique id, type and four translations');
    const ids = new Set<string>();
    const changes: ChangelogChange[] = [];
    for (const change of raw.changes as unknown[]) {
      const ok =
        isRecord(change) &&
        typeof change.id === 'string' &&
        CHANGE_ID.test(change.id) &&
        !ids.has(change.id) &&
        (change.type === 'added' || change.type === 'improved' || change.type === 'fixed') &&
        isRecord(change.text) &&
        CHANGELOG_LANGUAGES.every((lang) => {
          const text = (change.text as Record<string, unknown>)[lang];
          return typeof text === 'string' && text.trim() !== '' && text.length <= MAX_TEXT;
        });
      if (!ok) throw new Error('Invalid changelog entry: each needs a unique id, type and four translations');
      ids.add(change.id as string);
      const text = change.text as Record<string, string>;
      changes.push({ id: change.id as string, type: change.type as ChangeType, text: { en: text.en!, pl: text.pl!, de: text.de!, fr: text.fr! } });
    }
    releases.push({ version: raw.version, date: raw.date as string, changes });
  }
  return { schemaVersion: 1, latestVersion: latest, releases };
}

/** The releases with previous < version ≤ current that have changes, newest first. */
export function releasesBetween(feed: ChangelogFeed, previous: string, current: string): ChangelogRelease[] {
  if (compareVersions(current, previous) <= 0) return [];
  return feed.releases
    .filter((release) => release.changes.length > 0 && compareVersions(release.version, previous) > 0 && compareVersions(release.version, current) <= 0)
    .sort((a, b) => compareVersions(b.version, a.version));
}

export interface VersionStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function readStored(storage: VersionStorage): string | null {
  try {
    return storage.getItem(ACKNOWLEDGED_VERSION_KEY);
  } catch {
    return null;
  }
}

/** Stores the version unless the stored one is a valid version at least as high. */
export function acknowledgeVersion(storage: VersionStorage, version: string): void {
  if (!isVersion(version)) return;
  const stored = readStored(storage);
  if (isVersion(stored) && compareVersions(stored, version) >= 0) return;
  try {
    storage.setItem(ACKNOWLEDGED_VERSION_KEY, version);
  } catch {
    // storage unavailable: the dialog may show again
  }
}

export interface WhatsNew {
  previous: string;
  current: string;
  releases: ChangelogRelease[];
}

/** What the dialog shows after an update, or null. */
export async function selectWhatsNew(
  current: string,
  storage: VersionStorage,
  embedded: unknown,
  loadRemote: () => Promise<unknown>,
): Promise<WhatsNew | null> {
  if (!isVersion(current)) return null;
  const previous = readStored(storage);
  if (!isVersion(previous)) {
    acknowledgeVersion(storage, current);
    return null;
  }
  if (compareVersions(previous, current) >= 0) return null;
  let feed = validateChangelogFeed(embedded);
  try {
    const remote = validateChangelogFeed(await loadRemote());
    if (compareVersions(remote.latestVersion, feed.latestVersion) >= 0) feed = remote;
  } catch {
    // the embedded copy stands
  }
  if (compareVersions(feed.latestVersion, current) < 0) return null;
  const releases = releasesBetween(feed, previous, current);
  if (releases.length === 0) {
    acknowledgeVersion(storage, current);
    return null;
  }
  return { previous, current, releases };
}

/** The feed of a changelog source ({ releases }) with the build's version as its latest. */
export function changelogFeedFrom(source: { releases: unknown }, version: string): ChangelogFeed {
  return validateChangelogFeed({ schemaVersion: 1, latestVersion: version, releases: source.releases });
}
