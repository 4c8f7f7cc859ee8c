import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pretendDesktop, resetBrowserState } from '../../platform/storage/testSupport';
import { ThemeProvider } from '../../platform/theme/ThemeProvider';
import { I18nProvider } from '../../i18n/I18nProvider';

const desktopFetch = vi.fn<(url: string, init?: RequestInit) => Promise<Response>>();
vi.mock('../../desktop/http', () => ({ desktopHttpFetch: (url: string, init?: RequestInit) => desktopFetch(url, init) }));

const { MacosDownloadPage } = await import('./MacosDownloadPage');
const { usableReleaseManifest } = await import('./releaseManifest');
const { SITE_ORIGIN } = await import('../../site/publicPageHead');

const manifest = (dmgUrl: string, extra: Record<string, unknown> = {}) => ({ schemaVersion: 1, latestVersion: '0.2.7', dmgUrl, ...extra });
const jsonResponse = (body: unknown) => new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });

beforeEach(() => {
  resetBrowserState();
  desktopFetch.mockReset();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  resetBrowserState();
});

function renderPage() {
  return render(
    <MemoryRouter initialEntries={['/download/macos']}>
      <I18nProvider initialLanguage="en">
        <ThemeProvider>
          <MacosDownloadPage />
        </ThemeProvider>
      </I18nProvider>
    </MemoryRouter>,
  );
}

const link = () => screen.getByRole('link', { name: 'Download for macOS' });
const versionLine = () => document.querySelector('[data-macos-release-version]')!;

describe('release manifest', () => {
  const origin = 'https://brannoway.example';
  it.each([
    [manifest('/downloads/macos/Brannoway-0.2.7.dmg'), 'https://brannoway.example/downloads/macos/Brannoway-0.2.7.dmg'],
    [manifest('https://brannoway.example/downloads/macos/B.dmg'), 'https://brannoway.example/downloads/macos/B.dmg'],
    [manifest('https://evil.example/downloads/macos/B.dmg'), null],
    [manifest('http://brannoway.example/downloads/macos/B.dmg'), null],
    [manifest('/downloads/macos/B.pkg'), null],
    [manifest('/downloads/windows/B.dmg'), null],
    [manifest('/downloads/macos/B.dmg', { schemaVersion: 2 }), null],
    [manifest('/downloads/macos/B.dmg', { latestVersion: 7 }), null],
    ['not an object', null],
  ])('%j gives %s', (value, dmgUrl) => {
    expect(usableReleaseManifest(value, origin)?.dmgUrl ?? null).toBe(dmgUrl);
  });
});

describe('macOS download page', () => {
  it('links the manifest installer and names its version', async () => {
    const fetchMock = vi.fn(async () => jsonResponse(manifest('/downloads/macos/Brannoway-0.2.7.dmg')));
    vi.stubGlobal('fetch', fetchMock);
    renderPage();
    await waitFor(() => expect(versionLine().textContent).toBe('Version 0.2.7 · Universal DMG'));
    expect(link().getAttribute('href')).toBe(`${window.location.origin}/downloads/macos/Brannoway-0.2.7.dmg`);
    expect(versionLine().getAttribute('data-version-template')).toBe('Version __VERSION__ · Universal DMG');
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(new RegExp(`^${window.location.origin}/downloads/macos/release\\.json\\?t=\\d+$`));
    expect(init.cache).toBe('no-store');
  });

  it('keeps the default link and the generic line for a manifest naming another host', async () => {
    let answered!: () => void;
    const done = new Promise<void>((resolve) => (answered = resolve));
    vi.stubGlobal('fetch', async () => {
      answered();
      return jsonResponse(manifest('https://elsewhere.example/downloads/macos/B.dmg'));
    });
    renderPage();
    await done;
    await waitFor(() => expect(versionLine().textContent).toBe('Apple Silicon and Intel'));
    expect(link().getAttribute('href')).toBe(`${window.location.origin}/downloads/macos/Brannoway-latest.dmg`);
  });

  it('in the desktop program reads the manifest from the site through the program and links the site', async () => {
    pretendDesktop();
    const pageFetch = vi.fn();
    vi.stubGlobal('fetch', pageFetch);
    desktopFetch.mockResolvedValue(jsonResponse(manifest(`${SITE_ORIGIN}/downloads/macos/Brannoway-0.2.7.dmg`)));
    renderPage();
    await waitFor(() => expect(versionLine().textContent).toBe('Version 0.2.7 · Universal DMG'));
    expect(desktopFetch.mock.calls[0][0]).toMatch(new RegExp(`^${SITE_ORIGIN}/downloads/macos/release\\.json\\?t=\\d+$`));
    expect(pageFetch).not.toHaveBeenCalled();
    expect(link().getAttribute('href')).toBe(`${SITE_ORIGIN}/downloads/macos/Brannoway-0.2.7.dmg`);
  });

  it('in the desktop program links the site installer when the manifest cannot be read', async () => {
    pretendDesktop();
    desktopFetch.mockRejectedValue(new TypeError('URL not allowed'));
    renderPage();
    await waitFor(() => expect(desktopFetch).toHaveBeenCalled());
    expect(link().getAttribute('href')).toBe(`${SITE_ORIGIN}/downloads/macos/Brannoway-latest.dmg`);
    expect(versionLine().textContent).toBe('Apple Silicon and Intel');
  });
});
