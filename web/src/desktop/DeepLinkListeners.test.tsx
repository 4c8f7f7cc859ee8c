import { act, cleanup, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HelpReturnLinkListener, WidgetLinkListener } from './DeepLinkListeners';
import { rememberHelpReturn } from './helpReturns';
import type { DesktopInternals } from './native';

let launched: string[] = [];
let internals: DesktopInternals;
const visits: string[] = [];

function installHost() {
  internals = {
    platform: 'linux',
    appName: 'Brannoway',
    appVersion: '0.1.246',
    ipcPath: '/__ipc/',
    listeners: new Map(),
    emit(event, payload) {
      for (const listener of internals.listeners.get(event) ?? []) listener(payload);
    },
  };
  window.__TALLOWMERE_INTERNALS__ = internals;
  vi.stubGlobal('fetch', async (url: string) => {
    if (url.endsWith(encodeURIComponent('plugin:deep-link|get_current'))) return new Response(JSON.stringify(launched));
    return new Response('unknown', { status: 404 });
  });
}

function Visits() {
  const location = useLocation();
  useEffect(() => {
    visits.push(`${location.pathname}${location.search}`);
  }, [location]);
  return <p data-testid="path">{location.pathname}</p>;
}

function mount() {
  return render(
    <MemoryRouter initialEntries={['/start']}>
      <WidgetLinkListener />
      <HelpReturnLinkListener />
      <Visits />
    </MemoryRouter>,
  );
}

const subscribed = () => vi.waitFor(() => expect(internals.listeners.get('deep-link://new-url')?.size).toBe(2));
const open = (link: string) => act(() => internals.emit('deep-link://new-url', [link]));

beforeEach(() => {
  launched = [];
  visits.length = 0;
  window.localStorage.clear();
  installHost();
});

afterEach(() => {
  cleanup();
  delete window.__TALLOWMERE_INTERNALS__;
  vi.unstubAllGlobals();
});

describe('desktop deep links', () => {
  it('navigates on every widget link opened while running and ignores other paths', async () => {
    mount();
    await subscribed();
    open('tallowmere://widget/other');
    open('tallowmere://widget/fire');
    open('tallowmere://widget/dashboard');
    open('tallowmere://widget/fire');
    expect(visits).toEqual(['/start', '/fire', '/dashboard', '/fire']);
  });

  it('follows a launch link once per page life, even when the layout mounts again', async () => {
    launched = ['tallowmere://widget/fire/'];
    const first = mount();
    await subscribed();
    first.unmount();
    launched = ['tallowmere://widget/dashboard?launch=1'];
    const second = mount();
    await vi.waitFor(() => expect(screen.getByTestId('path').textContent).toBe('/dashboard'));
    second.unmount();
    visits.length = 0;
    mount();
    await subscribed();
    expect(visits).toEqual(['/start']);
    // Opened again while running, the same link navigates again.
    open('tallowmere://widget/dashboard?launch=1');
    expect(visits).toEqual(['/start', '/dashboard']);
  });

  it('returns from help to a stored page; unknown tokens do nothing', async () => {
    const token = rememberHelpReturn(window.localStorage, '/fire?tab=plan')!;
    mount();
    await subscribed();
    open('tallowmere://help-return?token=0f0e0d0c-0b0a-4908-8706-050403020100');
    open(`tallowmere://help-return?token=${token}`);
    expect(visits).toEqual(['/start', '/fire?tab=plan']);
  });
});
