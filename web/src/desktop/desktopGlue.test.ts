import { describe, expect, it } from 'vitest';
import { compareAppVersions, compatibilityOf, validateReleaseManifest } from './releaseManifest';
import { siteOriginsFrom } from './siteOrigins';
import { resolveApiBaseUrl } from '../api/config';
import { HELP_RETURNS_KEY, decorateHelpUrl, helpReturnTarget, lookupHelpReturn, rememberHelpReturn, widgetLinkRoute } from './helpReturns';
import { updateProgressWidth, nextUpdateProgress } from './updateFlow';

const LOCAL = siteOriginsFrom(undefined, undefined);
const BRANDED = siteOriginsFrom('brannoway.example', 'old-brand.example');
const good = {
  schemaVersion: 1,
  latestVersion: '0.1.247',
  minimumSupportedVersion: '0.1.246',
  publishedAt: '2026-12-01T00:00:00Z',
  downloadPageUrl: 'http://127.0.0.1:3000/download/macos',
  dmgUrl: 'http://127.0.0.1:3000/downloads/macos/Brannoway-latest.dmg',
};
const https = { ...good, downloadPageUrl: 'https://brannoway.example/download/macos', dmgUrl: 'https://old-brand.example/downloads/macos/x.dmg' };

class MemoryStorage {
  data = new Map<string, string>();
  failWrites = false;
  getItem(key: string) { return this.data.get(key) ?? null; }
  setItem(key: string, value: string) { if (this.failWrites) throw new Error('full'); this.data.set(key, value); }
  removeItem(key: string) { this.data.delete(key); }
}

describe('release manifest', () => {
  it.each([
    ['valid on the local stand-in', good, LOCAL, true],
    ['valid on the current and previous brand over https', https, BRANDED, true],
    ['schemaVersion as a string', { ...good, schemaVersion: '1' }, LOCAL, false],
    ['minimum above latest', { ...good, minimumSupportedVersion: '0.1.248' }, LOCAL, false],
    ['download page on another host', { ...https, downloadPageUrl: 'https://evil.example/download/macos' }, BRANDED, false],
    ['release host over http', { ...https, downloadPageUrl: 'http://brannoway.example/download/macos' }, BRANDED, false],
    ['download page outside /download/macos', { ...good, downloadPageUrl: 'http://127.0.0.1:3000/downloads/other' }, LOCAL, false],
    ['dmg outside /downloads/macos/', { ...good, dmgUrl: 'http://127.0.0.1:3000/files/x.dmg' }, LOCAL, false],
    ['local origin named differently', { ...good, downloadPageUrl: 'http://localhost:3000/download/macos' }, LOCAL, false],
    ['a version that does not parse', { ...good, latestVersion: 'latest' }, LOCAL, false],
    ['a missing field', { ...good, publishedAt: undefined }, LOCAL, false],
    ['not an object', [good], LOCAL, false],
  ])('%s', (_name, manifest, origins, valid) => {
    expect(validateReleaseManifest(manifest, origins) !== null).toBe(valid);
  });

  it('a test build on a server of its own accepts that origin alone; a build naming its site stays on https', () => {
    const own = 'http://127.0.0.1:41234';
    const onOwn = { ...good, downloadPageUrl: `${own}/download/macos`, dmgUrl: `${own}/downloads/macos/x.dmg` };
    const local = siteOriginsFrom(undefined, undefined, own);
    expect(local).toEqual({ current: own, accepted: [own] });
    expect(validateReleaseManifest(onOwn, local)).not.toBeNull();
    expect(validateReleaseManifest(good, local)).toBeNull();
    expect(validateReleaseManifest(onOwn, LOCAL)).toBeNull();
    expect(siteOriginsFrom('brannoway.example', 'old-brand.example', own)).toEqual(BRANDED);
    expect(validateReleaseManifest(onOwn, siteOriginsFrom('brannoway.example', undefined, own))).toBeNull();
  });

  it('compares versions ignoring the v prefix and suffix; fails on nonsense', () => {
    const ready = compatibilityOf('0.1.246', { ...good, minimumSupportedVersion: 'v0.1.246-beta' } as never);
    expect(ready.status).toBe('ready');
    expect(compatibilityOf('0.1.246', { ...good, latestVersion: '0.2.0', minimumSupportedVersion: '0.2.0' } as never).status).toBe('required');
    expect(compareAppVersions(' 0.10.0 ', '0.9.99+build')).toBeGreaterThan(0);
    expect(() => compareAppVersions('1.2', '1.2.0')).toThrow('Invalid application version.');
  });
});

describe('API base in the desktop program', () => {
  it.each([
    ['a path, on the local development server', '/api/v1', undefined, 'http://localhost:3000/api/v1'],
    ['a path, on the server a test build names', '/api/v1/', 'http://127.0.0.1:41234', 'http://127.0.0.1:41234/api/v1'],
    ['an absolute base, as configured', 'https://api.brannoway.example/api/v1', 'http://127.0.0.1:41234', 'https://api.brannoway.example/api/v1'],
  ])('%s', (_name, configured, local, base) => {
    expect(resolveApiBaseUrl({ configured }, true, 'localhost', local)).toBe(base);
    // A browser keeps the base on its own origin.
    expect(resolveApiBaseUrl({ configured }, false, 'localhost', local)).toBe(configured.replace(/\/+$/, ''));
  });
});

describe('update progress', () => {
  it('tracks a known total, shows 12 % while unknown and 100 when finished', () => {
    let state = nextUpdateProgress({ total: null, downloaded: 0, progress: null }, { event: 'Started', data: { contentLength: null } });
    expect(updateProgressWidth(state.progress)).toBe(12);
    state = nextUpdateProgress(state, { event: 'Progress', data: { chunkLength: 50 } });
    expect(state.progress).toBeNull();
    state = nextUpdateProgress(state, { event: 'Started', data: { contentLength: 200 } });
    expect(state.progress).toBe(0);
    state = nextUpdateProgress(state, { event: 'Progress', data: { chunkLength: 101 } });
    expect(state.progress).toBe(51);
    state = nextUpdateProgress(state, { event: 'Progress', data: { chunkLength: 500 } });
    expect(state.progress).toBe(100);
    state = nextUpdateProgress({ total: null, downloaded: 0, progress: null }, { event: 'Finished', data: {} });
    expect(updateProgressWidth(state.progress)).toBe(100);
  });
});

describe('help returns', () => {
  const now = 1_800_000_000_000;

  it('never stores help paths or protocol-relative ones', () => {
    const storage = new MemoryStorage();
    // The router matches paths in any letter case and percent-decoded, so those spellings of the help section count too.
    for (const path of ['/help', '/help/x', '/help?x=1', '//x', '/a b', 'https://x.example/', '/a\\b', '/HELP/x', '/Help', '/%68elp/x', '/x/../help/y']) {
      expect(rememberHelpReturn(storage as unknown as Storage, path, now)).toBeNull();
    }
    expect(storage.data.size).toBe(0);
    const token = rememberHelpReturn(storage as unknown as Storage, '/helpers/%7Ex', now);
    expect(lookupHelpReturn(storage as unknown as Storage, token, now)).toBe('/helpers/%7Ex');
  });

  it('finds a stored path by token until it expires, and follows only help-return links', () => {
    const storage = new MemoryStorage() as unknown as Storage;
    const token = rememberHelpReturn(storage, '/fire?tab=plan#top', now)!;
    expect(lookupHelpReturn(storage, token, now)).toBe('/fire?tab=plan#top');
    expect(lookupHelpReturn(storage, token.toUpperCase(), now)).toBeNull();
    expect(helpReturnTarget(`tallowmere://help-return?token=${token}`, storage, now)).toBe('/fire?tab=plan#top');
    expect(helpReturnTarget(`tallowmere://help-return/?token=${token}`, storage, now)).toBe('/fire?tab=plan#top');
    expect(helpReturnTarget(`tallowmere://help-return/x?token=${token}`, storage, now)).toBeNull();
    expect(helpReturnTarget(`https://help-return/?token=${token}`, storage, now)).toBeNull();
    expect(helpReturnTarget(`tallowmere://help-return?token=${token}`, storage, now + 86_400_000)).toBeNull();
  });

  it('ignores tampered entries and unreadable JSON', () => {
    const storage = new MemoryStorage();
    const token = '0f0e0d0c-0b0a-4908-8706-050403020100';
    storage.data.set(HELP_RETURNS_KEY, JSON.stringify({ [token]: { path: '/help/x', expires: now + 1000 } }));
    expect(lookupHelpReturn(storage as unknown as Storage, token, now)).toBeNull();
    storage.data.set(HELP_RETURNS_KEY, '{not json');
    expect(rememberHelpReturn(storage as unknown as Storage, '/app', now)).not.toBeNull();
    storage.failWrites = true;
    expect(rememberHelpReturn(storage as unknown as Storage, '/app', now)).toBeNull();
  });

  it('keeps at most twenty: the 21st drops the oldest', () => {
    const storage = new MemoryStorage() as unknown as Storage;
    const tokens = Array.from({ length: 21 }, (_, i) => rememberHelpReturn(storage, `/page/${i}`, now + i)!);
    expect(lookupHelpReturn(storage, tokens[0], now + 21)).toBeNull();
    expect(lookupHelpReturn(storage, tokens[1], now + 21)).toBe('/page/1');
    expect(lookupHelpReturn(storage, tokens[20], now + 21)).toBe('/page/20');
    expect(Object.keys(JSON.parse(storage.getItem(HELP_RETURNS_KEY)!))).toHaveLength(20);
  });

  it('decorates help URLs with the token and the desktop marker', () => {
    const token = '0f0e0d0c-0b0a-4908-8706-050403020100';
    expect(decorateHelpUrl('/help/fire?q=1#a', token, true)).toBe(`/help/fire?q=1&from=${token}&native=1#a`);
    expect(decorateHelpUrl('https://site.example/help/x', null, true)).toBe('https://site.example/help/x?native=1');
    expect(decorateHelpUrl('/help/x', 'not-a-token', false)).toBe('/help/x');
  });
});

describe('widget links', () => {
  it.each([
    ['tallowmere://widget/fire', '/fire'],
    ['tallowmere://widget/dashboard', '/dashboard'],
    ['tallowmere://widget/other', null],
    ['tallowmere://widget/fire/x', null],
    ['tallowmere://help-return/fire', null],
    ['other://widget/fire', null],
    ['not a url', null],
  ])('%s', (link, route) => expect(widgetLinkRoute(link)).toBe(route));
});
