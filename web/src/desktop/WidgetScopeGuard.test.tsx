import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runSessionResetHooks } from '../platform/sessionReset';
import { runSignOutCleanup } from '../auth/signOutCleanup';
import type { DesktopInternals } from './native';
import { WIDGET_SCOPE_KEY } from './widgetPublisher';
import { WidgetScopeGuard, widgetScope } from './WidgetScopeGuard';

// The publisher of a scope has its own tests; here only the guard's clearing counts.
vi.mock('./NativeFireWidgetPublisher', () => ({ default: () => null }));

// The widget container as the host keeps it: the commands it received and the scope stored when each arrived.
let log: { command: string; storedScope: string | null }[];

beforeEach(() => {
  log = [];
  window.localStorage.clear();
  window.__TALLOWMERE_INTERNALS__ = { appVersion: '0.1.246', ipcPath: '/__ipc/', listeners: new Map() } as unknown as DesktopInternals;
  vi.stubGlobal('fetch', async (url: string) => {
    log.push({ command: decodeURIComponent(url.slice('/__ipc/'.length)), storedScope: window.localStorage.getItem(WIDGET_SCOPE_KEY) });
    return new Response('null', { headers: { 'Content-Type': 'application/json' } });
  });
});

afterEach(() => {
  cleanup();
  delete window.__TALLOWMERE_INTERNALS__;
  vi.unstubAllGlobals();
});

describe('WidgetScopeGuard', () => {
  it('clears the snapshot before a new scope is stored, and keeps it for the same scope', async () => {
    const first = widgetScope('u1', 'w1', 'CLOUD', true);
    const second = widgetScope('u1', 'w2', 'PRIVATE', false);
    expect(second).toBe('u1:w2:PRIVATE:false');
    const view = render(<WidgetScopeGuard scope={first} />);
    await vi.waitFor(() => expect(window.localStorage.getItem(WIDGET_SCOPE_KEY)).toBe(first));
    expect(log).toEqual([{ command: 'plugin:widgets|clear_snapshot', storedScope: null }]);

    view.rerender(<WidgetScopeGuard scope={second} />);
    await vi.waitFor(() => expect(window.localStorage.getItem(WIDGET_SCOPE_KEY)).toBe(second));
    expect(log).toHaveLength(2);
    expect(log[1]).toEqual({ command: 'plugin:widgets|clear_snapshot', storedScope: null });

    // Remounting with the stored scope clears nothing; the next change clears once.
    view.unmount();
    const again = render(<WidgetScopeGuard scope={second} />);
    again.rerender(<WidgetScopeGuard scope={first} />);
    await vi.waitFor(() => expect(window.localStorage.getItem(WIDGET_SCOPE_KEY)).toBe(first));
    expect(log).toHaveLength(3);
  });

  it('clears on sign-out and session reset; an unlock stores the scope again', async () => {
    const scope = widgetScope('u1', 'w1', 'PRIVATE', true);
    render(<WidgetScopeGuard scope={scope} />);
    await vi.waitFor(() => expect(window.localStorage.getItem(WIDGET_SCOPE_KEY)).toBe(scope));
    await runSignOutCleanup();
    expect(window.localStorage.getItem(WIDGET_SCOPE_KEY)).toBeNull();
    expect(log.at(-1)!.command).toBe('plugin:widgets|clear_snapshot');
    const before = log.length;
    runSessionResetHooks();
    await vi.waitFor(() => expect(log).toHaveLength(before + 1));
    act(() => void window.dispatchEvent(new Event('tallowmere:native-vault-unlocked')));
    expect(window.localStorage.getItem(WIDGET_SCOPE_KEY)).toBe(scope);
  });
});
