import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api/client';
import { data, fakeServer, json, makeToken, resetClient, type Route as ServerRoute } from '../api/testing';
import { onSessionReset } from '../platform/sessionReset';
import { pretendDesktop } from '../platform/storage/testSupport';
import { ThemeProvider } from '../platform/theme/ThemeProvider';
import { I18nProvider } from '../i18n/I18nProvider';
import { AuthProvider, useAuth } from './AuthProvider';
import { registerDesktopLinkServices, type DeepLinkService } from '../platform/deviceServices';
import { LoginPage } from './LoginPage';
import { createProofKey, externalNavigation, isAllowedProviderUrl, parseOAuthCallbackLink, startExternalSignIn } from './nativeOAuth';

const annToken = makeToken({ sub: 'ann' });
const user = (id: string) => ({
  id,
  email: `${id}@example.com`,
  displayName: id,
  role: 'USER',
  hasPassword: true,
  emailVerificationRequired: false,
  emailVerificationExpiresAt: null,
});

let auth: ReturnType<typeof useAuth> | null = null;
let location = '';

function Probe() {
  auth = useAuth();
  location = useLocation().pathname + useLocation().search;
  return <div data-testid="who">{auth.session ? auth.session.user.email : auth.loading ? 'restoring' : 'nobody'}</div>;
}

function renderApp(start = '/app') {
  return render(
    <MemoryRouter initialEntries={[start]}>
      <I18nProvider initialLanguage="en">
        <ThemeProvider>
          <AuthProvider>
            <Probe />
            <Routes>
              <Route path="/login" element={<LoginPage />} />
              <Route path="*" element={null} />
            </Routes>
          </AuthProvider>
        </ThemeProvider>
      </I18nProvider>
    </MemoryRouter>,
  );
}

beforeEach(() => {
  resetClient();
  auth = null;
  location = '';
  registerDesktopLinkServices(null);
});
afterEach(() => {
  cleanup();
  resetClient();
  registerDesktopLinkServices(null);
});

describe('session', () => {
  it('restores the session at start and writes the signed-in marker afterwards', async () => {
    fakeServer(({ path }) => (path === '/auth/refresh' ? data({ accessToken: annToken, user: user('ann') }) : json(404, {})));
    renderApp();
    expect(screen.getByTestId('who').textContent).toBe('restoring');
    await waitFor(() => expect(screen.getByTestId('who').textContent).toBe('ann@example.com'));
    expect(auth!.session?.mode).toBe('ONLINE');
    await waitFor(() => expect(localStorage.getItem('tallowmere:signed-in')).toBe('1'));
  });

  it('a refused refresh during the session signs out and the sign-in page takes over', async () => {
    let refreshes = 0;
    const route: ServerRoute = ({ path }) => {
      if (path === '/auth/refresh') {
        refreshes += 1;
        return refreshes === 1
          ? data({ accessToken: annToken, user: user('ann') })
          : json(401, { error: { code: 'UNAUTHENTICATED', message: 'Session ended.' } });
      }
      return json(401, { error: { code: 'UNAUTHENTICATED', message: 'Expired.' } });
    };
    fakeServer(route);
    renderApp('/login');
    await waitFor(() => expect(screen.getByTestId('who').textContent).toBe('ann@example.com'));
    await waitFor(() => expect(location).toBe('/app'));
    await act(async () => {
      await api('/accounts').catch(() => {});
    });
    expect(screen.getByTestId('who').textContent).toBe('nobody');
    expect(localStorage.getItem('tallowmere:signed-in')).toBeNull();
  });

  it('a different user runs the reset hooks before the new token is used', async () => {
    const order: string[] = [];
    const stop = onSessionReset(() => order.push('reset'));
    fakeServer(({ path, headers }) => {
      if (path === '/auth/refresh') return json(401, {});
      if (path === '/auth/login') return data({ accessToken: makeToken({ sub: 'bob' }), user: user('bob') });
      order.push(`request ${headers.get('authorization')?.slice(0, 12)}`);
      return data('ok');
    });
    renderApp();
    await waitFor(() => expect(auth?.loading).toBe(false));
    order.length = 0;
    await act(async () => {
      await auth!.authenticate('/auth/login', { email: 'bob@example.com', password: 'x' });
    });
    await act(async () => {
      await api('/accounts');
    });
    expect(order).toEqual(['reset', 'request Bearer eyJhb']);
    stop();
  });

  it('sign-out ends the server session and clears per-user storage even when the request fails', async () => {
    let loggedOut = 0;
    fakeServer(({ path }) => {
      if (path === '/auth/refresh') return data({ accessToken: annToken, user: user('ann') });
      if (path === '/auth/logout') {
        loggedOut += 1;
        return new Response('down', { status: 503 });
      }
      return data('ok');
    });
    renderApp();
    await waitFor(() => expect(screen.getByTestId('who').textContent).toBe('ann@example.com'));
    localStorage.setItem('tallowmere:ai-chat:conversations:w1', '[]');
    localStorage.setItem('tallowmere:ai-chat:layout', 'docked');
    sessionStorage.setItem('tallowmere:native-oauth-two-factor', '{}');
    let failure: unknown = null;
    await act(async () => {
      await auth!.logout().catch((e: unknown) => (failure = e));
    });
    expect(loggedOut).toBe(1);
    expect(failure).toBeTruthy();
    expect(screen.getByTestId('who').textContent).toBe('nobody');
    expect(localStorage.getItem('tallowmere:ai-chat:conversations:w1')).toBeNull();
    expect(localStorage.getItem('tallowmere:ai-chat:layout')).toBe('docked');
    expect(sessionStorage.getItem('tallowmere:native-oauth-two-factor')).toBeNull();
  });
});

describe('outside identity providers', () => {
  it.each([
    ['https://accounts.provider.example/authorize?state=s', true],
    ['http://accounts.provider.example/authorize?state=s', false],
    ['javascript:alert(1)', false],
    ['data:text/html,hi', false],
    // The test page runs on http://localhost:3000, like a local build talking to the stand-in.
    ['http://127.0.0.1:3000/__idp/google/authorize', true],
    ['http://localhost:3001/__idp/google/authorize', false],
    ['http://192.168.1.5:3000/__idp/google/authorize', false],
  ])('opens %s: %s', (url, allowed) => {
    expect(isAllowedProviderUrl(url)).toBe(allowed);
  });

  it('the browser leaves for the provider; the desktop stores the state with its verifier and opens the system browser', async () => {
    const assign = vi.spyOn(externalNavigation, 'assign').mockImplementation(() => {});
    await startExternalSignIn('https://idp.example/authorize?state=abc');
    expect(assign).toHaveBeenCalledWith('https://idp.example/authorize?state=abc');
    await expect(startExternalSignIn('javascript:alert(1)')).rejects.toThrow('not secure');

    pretendDesktop();
    const opened: string[] = [];
    registerDesktopLinkServices({ loadDeepLinks: () => new Promise(() => {}), openUrl: async (url) => void opened.push(url) });
    const proof = await createProofKey();
    await expect(startExternalSignIn('https://idp.example/authorize', proof)).rejects.toThrow('does not contain an OAuth state');
    await startExternalSignIn('https://idp.example/authorize?state=xyz', proof);
    expect(opened).toEqual(['https://idp.example/authorize?state=xyz']);
    expect(sessionStorage.getItem('tallowmere:native-oauth-poll-code')).toBe('xyz');
    expect(sessionStorage.getItem('tallowmere:native-oauth-verifier')).toBe(proof.verifier);
    registerDesktopLinkServices({ loadDeepLinks: () => new Promise(() => {}), openUrl: async () => Promise.reject(new Error('no opener')) });
    await expect(startExternalSignIn('https://idp.example/authorize?state=q', await createProofKey())).rejects.toThrow('no opener');
    expect(sessionStorage.getItem('tallowmere:native-oauth-poll-code')).toBeNull();
    expect(sessionStorage.getItem('tallowmere:native-oauth-verifier')).toBeNull();
  });

  it('a proof key is a fresh 32-byte verifier and the base64url SHA-256 of it', async () => {
    const first = await createProofKey();
    const second = await createProofKey();
    expect(first.verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(first.verifier).not.toBe(second.verifier);
    const { createHash } = await import('node:crypto');
    expect(first.codeChallenge).toBe(createHash('sha256').update(first.verifier).digest('base64url'));
  });

  it('reads callback links and keeps only a safe return path', () => {
    expect(parseOAuthCallbackLink('tallowmere://oauth/callback?code=c1&returnTo=%2Ffire')).toEqual({
      code: 'c1',
      error: null,
      returnTo: '/fire',
    });
    expect(parseOAuthCallbackLink('tallowmere://oauth/callback?oauthMessage=Denied&returnTo=%2F%2Fevil.example')).toEqual({
      code: null,
      error: 'Denied',
      returnTo: null,
    });
    expect(parseOAuthCallbackLink('tallowmere://widget/fire')).toBeNull();
    expect(parseOAuthCallbackLink('https://oauth/callback?code=x')).toBeNull();
  });
});

describe('desktop sign-in completion', () => {
  function desktopLinks() {
    let handler: ((urls: string[]) => void) | null = null;
    const service: DeepLinkService = {
      getCurrent: async () => null,
      onOpenUrl: async (h) => {
        handler = h;
        return () => (handler = null);
      },
    };
    registerDesktopLinkServices({ loadDeepLinks: async () => service, openUrl: async () => {} });
    return { open: (url: string) => handler?.([url]) };
  }

  it('ignores a callback link while no sign-in of this program is pending', async () => {
    pretendDesktop();
    const server = fakeServer(({ path }) => (path === '/auth/refresh' ? json(401, {}) : data({ pending: true })));
    const links = desktopLinks();
    renderApp();
    await waitFor(() => expect(auth?.loading).toBe(false));
    await act(async () => links.open('tallowmere://oauth/callback?code=forged'));
    await act(async () => links.open('tallowmere://oauth/callback?oauthMessage=Injected'));
    expect(server.paths()).toEqual(['POST /auth/refresh']);
    expect(auth!.nativeOAuthError).toBeNull();
  });

  it('polls the state while pending; the link code with the verifier signs in, and both stored values go', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      pretendDesktop();
      sessionStorage.setItem('tallowmere:native-oauth-poll-code', 'state-1');
      sessionStorage.setItem('tallowmere:native-oauth-verifier', 'verifier-1');
      const server = fakeServer(({ path, body }) => {
        if (path === '/auth/refresh') return json(401, {});
        const sent = JSON.parse(String(body));
        return sent.codeVerifier === undefined ? data({ pending: true }) : data({ accessToken: annToken, user: user('ann'), returnTo: '/fire' });
      });
      const links = desktopLinks();
      renderApp();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(750 * 3);
      });
      const exchanges = () => server.seen.filter((r) => r.path === '/auth/oauth/native/exchange').map((r) => JSON.parse(String(r.body)));
      expect(exchanges().length).toBeGreaterThanOrEqual(2);
      expect(exchanges().every((sent) => sent.code === 'state-1' && !('codeVerifier' in sent))).toBe(true);
      expect(screen.getByTestId('who').textContent).toBe('nobody');

      await act(async () => links.open('tallowmere://oauth/callback?code=one-time&returnTo=%2Ffire'));
      await waitFor(() => expect(screen.getByTestId('who').textContent).toBe('ann@example.com'));
      expect(exchanges().at(-1)).toEqual({ code: 'one-time', codeVerifier: 'verifier-1' });
      expect(location).toBe('/fire');
      expect(sessionStorage.getItem('tallowmere:native-oauth-poll-code')).toBeNull();
      expect(sessionStorage.getItem('tallowmere:native-oauth-verifier')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a refused link code ends the flow: the message shows and both stored values go', async () => {
    pretendDesktop();
    sessionStorage.setItem('tallowmere:native-oauth-poll-code', 'state-4');
    sessionStorage.setItem('tallowmere:native-oauth-verifier', 'verifier-4');
    fakeServer(({ path, body }) => {
      if (path === '/auth/refresh') return json(401, {});
      return JSON.parse(String(body)).codeVerifier === undefined
        ? data({ pending: true })
        : json(400, { error: { code: 'OAUTH_EXCHANGE_INVALID', message: 'External sign-in could not be completed. Start again.' } });
    });
    const links = desktopLinks();
    renderApp();
    await waitFor(() => expect(auth?.loading).toBe(false));
    await act(async () => links.open('tallowmere://oauth/callback?code=spent'));
    await waitFor(() => expect(location).toBe('/login'));
    expect(auth!.nativeOAuthError).toBeTruthy();
    expect(auth!.session).toBeNull();
    expect(sessionStorage.getItem('tallowmere:native-oauth-poll-code')).toBeNull();
    expect(sessionStorage.getItem('tallowmere:native-oauth-verifier')).toBeNull();
  });

  it('a callback link with a message shows it on the sign-in page', async () => {
    pretendDesktop();
    sessionStorage.setItem('tallowmere:native-oauth-poll-code', 'state-2');
    fakeServer(({ path }) => (path === '/auth/refresh' ? json(401, {}) : data({ pending: true })));
    const links = desktopLinks();
    renderApp('/register');
    await waitFor(() => expect(auth?.loading).toBe(false));
    await act(async () => links.open('tallowmere://oauth/callback?oauthMessage=Sign-in%20was%20cancelled.'));
    await waitFor(() => expect(location).toBe('/login'));
    expect(await screen.findByText('Sign-in was cancelled.')).toBeTruthy();
  });

  it('a two-factor answer of the exchange opens the two-factor step', async () => {
    pretendDesktop();
    sessionStorage.setItem('tallowmere:native-oauth-poll-code', 'state-3');
    sessionStorage.setItem('tallowmere:native-oauth-verifier', 'verifier-3');
    fakeServer(({ path, body }) => {
      if (path === '/auth/refresh') return json(401, {});
      return JSON.parse(String(body)).codeVerifier === 'verifier-3'
        ? data({ requiresTwoFactor: true, challengeToken: 'ch', returnTo: '/papers' })
        : data({ pending: true });
    });
    const links = desktopLinks();
    renderApp();
    await waitFor(() => expect(auth?.loading).toBe(false));
    await act(async () => links.open('tallowmere://oauth/callback?code=one-time'));
    await waitFor(() => expect(auth?.pendingNativeTwoFactor?.challengeToken).toBe('ch'));
    expect(JSON.parse(sessionStorage.getItem('tallowmere:native-oauth-two-factor')!)).toMatchObject({ returnTo: '/papers' });
    expect(location).toBe('/login');
    expect(await screen.findByText('Two-factor authentication')).toBeTruthy();
  });
});
