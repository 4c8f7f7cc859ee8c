import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { api } from '../api/client';
import { data, fakeServer, json, makeToken, resetClient } from '../api/testing';
import { App } from './App';

beforeEach(() => {
  resetClient();
  window.history.replaceState(null, '', '/workspaces');
});
afterEach(() => {
  cleanup();
  resetClient();
});

it('a refused refresh during the session lands on "/login"', async () => {
  let refreshes = 0;
  fakeServer(({ path }) => {
    if (path === '/auth/refresh') {
      refreshes += 1;
      return refreshes === 1
        ? data({ accessToken: makeToken({ sub: 'ann' }), user: { id: 'ann', email: 'ann@example.com', displayName: 'Ann' } })
        : json(401, { error: { code: 'UNAUTHENTICATED', message: 'Session ended.' } });
    }
    if (path === '/auth/human-verification') return data({ enabled: false, siteKey: null });
    if (path === '/auth/oauth/providers') return data({});
    // The shell's own reads (features, workspaces, counters) succeed; the page's call below is refused.
    if (path !== '/accounts') return data([]);
    return json(401, { error: { code: 'UNAUTHENTICATED', message: 'Expired.' } });
  });
  render(<App />);
  expect((await screen.findByTestId('signed-in-as')).textContent).toBe('Signed in as ann@example.com');
  await act(async () => {
    await api('/accounts').catch(() => {});
  });
  await waitFor(() => expect(window.location.pathname).toBe('/login'));
  expect(refreshes).toBe(2);
});
