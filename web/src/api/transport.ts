// How requests leave the page: the browser's fetch, or inside the desktop
// program the HTTP-request plugin's fetch once the desktop side registers it.
// The client sets no time-out of its own.

import { isDesktopApp } from '../desktop/native';

export type HttpFetch = (url: string, init: RequestInit) => Promise<Response>;

let desktopFetch: HttpFetch | null = null;

/** Called by the desktop glue with the HTTP-request plugin's fetch. */
export function registerDesktopHttpFetch(fetcher: HttpFetch | null): void {
  desktopFetch = fetcher;
}

export function sendHttp(url: string, init: RequestInit): Promise<Response> {
  if (desktopFetch && isDesktopApp()) return desktopFetch(url, init);
  return fetch(url, init);
}
