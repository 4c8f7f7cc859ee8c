import { describe, expect, it } from 'vitest';
import { acknowledgeVersion, ACKNOWLEDGED_VERSION_KEY, compareVersions, isVersion, releasesBetween, selectWhatsNew, validateChangelogFeed, type ChangelogFeed } from './changelog';
import { BUILD_VERSION, EMBEDDED_CHANGELOG } from './embeddedChangelog';
import packageJson from '../../package.json';

const text = (word: string) => ({ en: word, pl: word, de: word, fr: word });
const change = (id: string) => ({ id, type: 'added', text: text(id) });

/** Releases 0.1.246 down to 0.1.238; 0.1.244 and 0.1.239 without changes. */
function feed(latest = '0.1.246'): ChangelogFeed {
  const releases = [];
  for (let patch = 246; patch >= 238; patch -= 1) {
    const version = `0.1.${patch}`;
    if (compareVersions(version, latest) > 0) continue;
    releases.push({ version, date: `2026-12-${String(patch - 230).padStart(2, '0')}`, changes: patch === 244 || patch === 239 ? [] : [change(`c${patch}`)] });
  }
  return validateChangelogFeed({ schemaVersion: 1, latestVersion: latest, releases });
}

function memory(initial?: string) {
  const map = new Map<string, string>(initial === undefined ? [] : [[ACKNOWLEDGED_VERSION_KEY, initial]]);
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

describe('versions', () => {
  it.each([
    ['0.1.246', true],
    ['0.1.0246', false],
    ['1.2', false],
    ['1.2.3.4', false],
    ['0.1.-1', false],
    ['9007199254740993.0.0', false],
  ])('%s valid: %s', (version, valid) => expect(isVersion(version)).toBe(valid));

  it('compares number by number', () => {
    expect(compareVersions('0.1.10', '0.1.9')).toBeGreaterThan(0);
    expect(compareVersions('1.0.0', '0.99.99')).toBeGreaterThan(0);
    expect(compareVersions('0.1.5', '0.1.5')).toBe(0);
  });
});

describe('validateChangelogFeed', () => {
  const good = () => JSON.parse(JSON.stringify(feed()));
  it.each<[string, (f: any) => void, string]>([
    ['schema version', (f) => (f.schemaVersion = 2), 'Invalid changelog feed'],
    ['latest version', (f) => (f.latestVersion = '0.1'), 'Invalid changelog feed'],
    ['releases not a list', (f) => (f.releases = {}), 'Invalid changelog feed'],
    ['repeated version', (f) => (f.releases[1].version = f.releases[0].version), 'Invalid changelog release'],
    ['version above latest', (f) => (f.releases[0].version = '0.1.247'), 'Invalid changelog release'],
    ['impossible date', (f) => (f.releases[0].date = '2026-02-30'), 'Invalid changelog release'],
    ['repeated change id', (f) => f.releases[0].changes.push(change('c246')), 'Invalid changelog entry: each needs a unique id, type and four translations'],
    ['bad id', (f) => (f.releases[0].changes[0].id = 'Bad--id'), 'Invalid changelog entry: each needs a unique id, type and four translations'],
    ['bad type', (f) => (f.releases[0].changes[0].type = 'removed'), 'Invalid changelog entry: each needs a unique id, type and four translations'],
    ['blank translation', (f) => (f.releases[0].changes[0].text.fr = '  '), 'Invalid changelog entry: each needs a unique id, type and four translations'],
    ['missing translation', (f) => delete f.releases[0].changes[0].text.de, 'Invalid changelog entry: each needs a unique id, type and four translations'],
    ['text too long', (f) => (f.releases[0].changes[0].text.en = 'x'.repeat(2001)), 'Invalid changelog entry: each needs a unique id, type and four translations'],
  ])('refuses a feed with a %s', (_name, spoil, message) => {
    const value = good();
    spoil(value);
    expect(() => validateChangelogFeed(value)).toThrow(message);
  });

  it('the embedded copy is valid, carries the build version and the release of the build', () => {
    expect(BUILD_VERSION).toBe(packageJson.version);
    const checked = validateChangelogFeed(JSON.parse(JSON.stringify(EMBEDDED_CHANGELOG)));
    expect(checked.latestVersion).toBe(packageJson.version);
    expect(checked.releases[0]!.version).toBe(packageJson.version);
    expect(checked.releases[0]!.changes.length).toBeGreaterThan(0);
  });
});

describe('releasesBetween', () => {
  it('lists the releases after the previous up to the current that have changes, newest first', () => {
    expect(releasesBetween(feed(), '0.1.240', '0.1.246').map((r) => r.version)).toEqual(['0.1.246', '0.1.245', '0.1.243', '0.1.242', '0.1.241']);
    expect(releasesBetween(feed(), '0.1.246', '0.1.240')).toEqual([]);
    expect(releasesBetween(feed(), '0.1.243', '0.1.244')).toEqual([]);
  });
});

describe('acknowledgeVersion', () => {
  it.each([
    [undefined, '0.1.246'],
    ['garbage', '0.1.246'],
    ['0.1.240', '0.1.246'],
    ['0.1.250', '0.1.250'],
  ])('stored %s → %s', (initial, expected) => {
    const storage = memory(initial);
    acknowledgeVersion(storage, '0.1.246');
    expect(storage.map.get(ACKNOWLEDGED_VERSION_KEY)).toBe(expected);
  });
});

describe('selectWhatsNew', () => {
  const offline = () => Promise.reject(new Error('offline'));

  it('shows the releases since the stored version and stores nothing yet', async () => {
    const storage = memory('0.1.240');
    const shown = await selectWhatsNew('0.1.246', storage, feed(), offline);
    expect(shown?.previous).toBe('0.1.240');
    expect(shown?.releases.map((r) => r.version)).toEqual(['0.1.246', '0.1.245', '0.1.243', '0.1.242', '0.1.241']);
    expect(storage.map.get(ACKNOWLEDGED_VERSION_KEY)).toBe('0.1.240');
  });

  it('a first run stores the running version and shows nothing', async () => {
    const storage = memory();
    expect(await selectWhatsNew('0.1.246', storage, feed(), offline)).toBeNull();
    expect(storage.map.get(ACKNOWLEDGED_VERSION_KEY)).toBe('0.1.246');
  });

  it('an invalid running version or a stored version at least as new shows nothing', async () => {
    expect(await selectWhatsNew('0.1', memory('0.1.240'), feed(), offline)).toBeNull();
    expect(await selectWhatsNew('0.1.246', memory('0.1.246'), feed(), offline)).toBeNull();
  });

  it('only releases without changes: acknowledges and shows nothing', async () => {
    const storage = memory('0.1.243');
    expect(await selectWhatsNew('0.1.244', storage, feed(), offline)).toBeNull();
    expect(storage.map.get(ACKNOWLEDGED_VERSION_KEY)).toBe('0.1.244');
  });

  it('takes a remote feed at least as new, ignores a lower one and refuses a broken one whole', async () => {
    const newer = JSON.parse(JSON.stringify(feed()));
    newer.releases[0].changes[0].text.en = 'from the site';
    const shownNewer = await selectWhatsNew('0.1.246', memory('0.1.245'), feed(), async () => newer);
    expect(shownNewer?.releases[0]!.changes[0]!.text.en).toBe('from the site');

    const lower = feed('0.1.245');
    const shownLower = await selectWhatsNew('0.1.246', memory('0.1.244'), feed(), async () => lower);
    expect(shownLower?.releases.map((r) => r.version)).toEqual(['0.1.246', '0.1.245']);

    const repeated = JSON.parse(JSON.stringify(newer));
    repeated.releases[0].changes.push({ ...repeated.releases[0].changes[0] });
    const shownRepeated = await selectWhatsNew('0.1.246', memory('0.1.245'), feed(), async () => repeated);
    expect(shownRepeated?.releases[0]!.changes.map((c) => c.text.en)).toEqual(['c246']);
  });

  it('a feed older than the running version shows and stores nothing', async () => {
    const storage = memory('0.1.240');
    expect(await selectWhatsNew('0.1.247', storage, feed(), offline)).toBeNull();
    expect(storage.map.get(ACKNOWLEDGED_VERSION_KEY)).toBe('0.1.240');
  });
});
