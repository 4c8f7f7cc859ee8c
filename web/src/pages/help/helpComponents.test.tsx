// @vitest-environment-options { "url": "http://127.0.0.1:5173/" }
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LOCAL_DEVELOPMENT_ORIGIN } from '../../api/config';
import { ThemeProvider } from '../../platform/theme/ThemeProvider';
import { I18nProvider } from '../../i18n/I18nProvider';
import type { Language } from '../../platform/languages';
import { ACKNOWLEDGED_VERSION_KEY, type ChangelogFeed } from '../../help/changelog';
import { HelpCenterRedirect, HelpLink, helpOrigin, openHelpResult } from './HelpLink';
import { lookupHelpReturn } from '../../desktop/helpReturns';

const desktop = vi.hoisted(() => ({ on: false, opened: [] as string[], server: undefined as string | undefined }));
vi.mock('../../desktop/native', async (original) => ({
  ...(await original<object>()),
  isDesktopApp: () => desktop.on,
  desktopServerOrigin: () => desktop.server,
  invoke: async (command: string, args: { url: string }) => void (command === 'plugin:opener|open_url' && desktop.opened.push(args.url)),
}));
import { WhatsNewDialog } from './WhatsNewDialog';

afterEach(() => {
  cleanup();
  desktop.on = false;
  desktop.opened = [];
  desktop.server = undefined;
  document.documentElement.removeAttribute('data-theme');
});

function wrap(children: React.ReactNode, { path = '/', language = 'en' }: { path?: string; language?: Language } = {}) {
  return render(
    <I18nProvider initialLanguage={language}>
      <ThemeProvider>
        <MemoryRouter initialEntries={[path]}>{children}</MemoryRouter>
      </ThemeProvider>
    </I18nProvider>,
  );
}

describe('HelpLink', () => {
  it.each<[string, Language, React.ReactNode, string]>([
    ['/public/abc/accounts/limits', 'pl', <HelpLink key="a" />, '/help/pl/?context=account-limits'],
    ['/settings/security', 'de', <HelpLink key="b" article="security" anchor="two factor" />, '/help/de/security/?context=settings#two%20factor'],
    ['/support', 'en', <HelpLink key="c" article="imports/universal" context="import" />, '/help/en/imports/universal/?context=import'],
  ])('on %s (%s) links to the help URL in a new tab', (path, language, link, href) => {
    wrap(link, { path, language });
    const anchor = screen.getByRole('link');
    expect(anchor.getAttribute('href')).toBe(href);
    expect(anchor.getAttribute('target')).toBe('_blank');
    expect(anchor.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('adds a return token for the current page when followed in a browser', () => {
    wrap(<HelpLink article="fire-plan" />, { path: '/fire?tab=x' });
    const anchor = screen.getByRole('link') as HTMLAnchorElement;
    fireEvent.click(anchor);
    const followed = new URL(anchor.href);
    expect(followed.searchParams.get('native')).toBeNull();
    expect(lookupHelpReturn(window.localStorage, followed.searchParams.get('from'))).toBe('/fire?tab=x');
  });

  it('reads "Help Center" by default', () => {
    wrap(<HelpLink />);
    expect(screen.getByRole('link').textContent).toBe('Help Center');
  });
});

describe('help in the desktop program', () => {
  it('opens a help link and a search result in the system browser on the absolute help URL with the theme', async () => {
    desktop.on = true;
    // Without a site in the build, help lives where the API does: the local development server.
    const site = LOCAL_DEVELOPMENT_ORIGIN;
    expect(site).not.toBe(window.location.origin);
    wrap(<HelpLink article="fire-plan" />, { path: '/fire' });
    document.documentElement.setAttribute('data-theme', 'dark');
    expect(fireEvent.click(screen.getByRole('link'))).toBe(false);
    openHelpResult(`${site}/help/en/imports/#xtb`, false, 'failed');
    await vi.waitFor(() => expect(desktop.opened).toHaveLength(2));
    const opened = desktop.opened.map((url) => new URL(url));
    expect(`${opened[0]!.origin}${opened[0]!.pathname}`).toBe(`${site}/help/en/fire-plan/`);
    expect(opened[0]!.searchParams.get('context')).toBe('fire');
    expect(opened[0]!.searchParams.get('native')).toBe('1');
    // The token leads back to the page the link was on.
    expect(lookupHelpReturn(window.localStorage, opened[0]!.searchParams.get('from'))).toBe('/fire');
    expect(opened[1]!.hash).toBe('#xtb');
    expect(opened[1]!.searchParams.get('theme')).toBe('dark');
    expect(opened[1]!.searchParams.get('native')).toBe('1');
    expect(lookupHelpReturn(window.localStorage, opened[1]!.searchParams.get('from'))).toBe('/');
  });

  it('finds help on the local server a test build names for itself', () => {
    desktop.on = true;
    expect(helpOrigin()).toBe(LOCAL_DEVELOPMENT_ORIGIN);
    desktop.server = 'http://127.0.0.1:41234';
    expect(helpOrigin()).toBe('http://127.0.0.1:41234');
    desktop.on = false;
    expect(helpOrigin()).toBe(window.location.origin);
  });
});

describe('HelpCenterRedirect', () => {
  it('keeps a malformed fragment as written instead of failing', () => {
    wrap(<HelpCenterRedirect />, { path: '/help/x#%E0' });
    expect(screen.getByRole('link', { name: 'Open help' }).getAttribute('href')).toBe('/help/en/#%25E0');
  });
});

const text = (word: string) => ({ en: `${word} en`, pl: `${word} pl`, de: `${word} de`, fr: `${word} fr` });
const FEED: ChangelogFeed = {
  schemaVersion: 1,
  latestVersion: '0.1.246',
  releases: [
    { version: '0.1.246', date: '2026-12-12', changes: [{ id: 'a', type: 'added', text: text('Budgets') }] },
    { version: '0.1.245', date: '2026-12-10', changes: [] },
    { version: '0.1.244', date: '2026-12-08', changes: [{ id: 'b', type: 'fixed', text: text('Rounding') }] },
  ],
};

function memory(initial: string) {
  const map = new Map([[ACKNOWLEDGED_VERSION_KEY, initial]]);
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

describe('WhatsNewDialog', () => {
  it('lists the new releases in the interface language and acknowledges on close', async () => {
    const storage = memory('0.1.243');
    wrap(<WhatsNewDialog storage={storage} embedded={FEED} loadRemote={() => Promise.reject(new Error('offline'))} version="0.1.246" />, { language: 'pl' });
    expect(await screen.findByText('0.1.243 → 0.1.246')).toBeTruthy();
    const versions = [...document.querySelectorAll('.whats-new-release')].map((section) => section.getAttribute('data-version'));
    expect(versions).toEqual(['0.1.246', '0.1.244']);
    expect(screen.getByText('Budgets pl')).toBeTruthy();
    expect(screen.getByText('Naprawiono:')).toBeTruthy();
    fireEvent.click(document.querySelector<HTMLButtonElement>('.modal-footer button')!);
    expect(document.querySelector('.whats-new-dialog')).toBeNull();
    expect(storage.map.get(ACKNOWLEDGED_VERSION_KEY)).toBe('0.1.246');
  });

  it('runs again when the browser is back online once a newer feed describes the running version', async () => {
    const storage = memory('0.1.246');
    const newer = { ...FEED, latestVersion: '0.1.247', releases: [{ version: '0.1.247', date: '2026-12-14', changes: [{ id: 'c', type: 'improved', text: text('Charts') }] }, ...FEED.releases] };
    let remote: unknown = FEED;
    wrap(<WhatsNewDialog storage={storage} embedded={FEED} loadRemote={async () => remote} version="0.1.247" />);
    // The feeds are older than the running version: nothing shown, nothing stored.
    await act(async () => {
      await new Promise<void>((resolve) => queueMicrotask(resolve));
    });
    expect(document.querySelector('.whats-new-dialog')).toBeNull();
    expect(storage.map.get(ACKNOWLEDGED_VERSION_KEY)).toBe('0.1.246');
    remote = newer;
    act(() => {
      window.dispatchEvent(new Event('online'));
    });
    expect(await screen.findByText('Charts en')).toBeTruthy();
  });
});
