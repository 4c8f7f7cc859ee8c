// Helpers shared by the browser-state tests: a clean browser state and
// a pretend desktop shell.

import { vi } from 'vitest';

export function clearCookies(): void {
  for (const part of document.cookie.split(';')) {
    const name = part.split('=')[0].trim();
    if (name) document.cookie = `${name}=; Path=/; Max-Age=0`;
  }
}

export function resetBrowserState(): void {
  localStorage.clear();
  sessionStorage.clear();
  clearCookies();
  delete window.__TALLOWMERE_INTERNALS__;
  document.documentElement.setAttribute('lang', 'en');
  window.history.replaceState(null, '', '/dashboard');
  vi.restoreAllMocks();
}

export function pretendDesktop(): void {
  window.__TALLOWMERE_INTERNALS__ = {
    platform: 'test',
    appName: 'test',
    appVersion: '0',
    ipcPath: '/__ipc/',
    emit: () => {},
    listeners: new Map(),
  };
}

export function preferLanguages(list: string[], single = list[0] ?? ''): void {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(list);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(single);
}
