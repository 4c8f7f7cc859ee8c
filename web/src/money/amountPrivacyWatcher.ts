// Feeds the amount-privacy store: the network kind from the native shell's
// network-status plugin, the page going to the background, and the keyboard
// shortcut Ctrl/Cmd+Shift+H. Mounted once by the layout.

import { useEffect } from 'react';
import { invoke, isDesktopApp, listen } from '../desktop/native';
import {
  dispatchAmountPrivacy,
  getAmountPrivacyState,
  subscribeAmountPrivacy,
  supportsNetworkRules,
} from './amountPrivacy';

export interface NetworkStatus {
  kind?: string;
  background?: boolean;
  foreground?: boolean;
}

export interface NetworkStatusSource {
  getStatus(): Promise<NetworkStatus>;
  /** Registers a listener for status changes; resolves to its removal. */
  onChange(listener: (status: NetworkStatus) => void): Promise<() => void>;
}

export const NETWORK_POLL_INTERVAL_MS = 2000;

/** The native shell's network-status plugin. Listener registration failures are ignored. */
export const nativeNetworkStatus: NetworkStatusSource = {
  getStatus: () => invoke<NetworkStatus>('plugin:network-status|get_status'),
  async onChange(listener) {
    if (!isDesktopApp()) return () => {};
    try {
      await invoke('plugin:network-status|register_listener', { event: 'change' });
    } catch {
      return () => {};
    }
    const unlisten = listen<NetworkStatus>('plugin:network-status:change', listener);
    return () => {
      unlisten();
      invoke('plugin:network-status|remove_listener', { event: 'change' }).catch(() => {});
    };
  },
};

function isEditableTarget(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if ((element as HTMLElement).isContentEditable) return true;
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') return true;
  const role = element.getAttribute('role');
  return role === 'textbox' || role === 'combobox';
}

function blockingOverlayPresent(doc: Document): boolean {
  if (doc.querySelector('[aria-modal="true"], dialog[open]')) return true;
  if (doc.querySelector('[role="listbox"]:not([hidden])')) return true;
  return doc.documentElement.classList.contains('chart-fullscreen-open');
}

/** True when a key event is the amount-privacy shortcut and nothing in the page claims it. */
export function isAmountPrivacyShortcut(event: KeyboardEvent, doc: Document = document): boolean {
  if (event.key.toLowerCase() !== 'h' && event.code !== 'KeyH') return false;
  if (!event.shiftKey || !(event.ctrlKey || event.metaKey) || event.altKey) return false;
  if (event.repeat || event.isComposing) return false;
  const target = event.target instanceof Element ? event.target : null;
  if (isEditableTarget(target) || isEditableTarget(doc.activeElement)) return false;
  return !blockingOverlayPresent(doc);
}

/** Starts watching; returns the function that stops everything it started. */
export function startAmountPrivacyWatcher(source: NetworkStatusSource = nativeNetworkStatus): () => void {
  const cleanups: (() => void)[] = [];
  const onKeyDown = (event: KeyboardEvent) => {
    if (!isAmountPrivacyShortcut(event)) return;
    event.preventDefault();
    dispatchAmountPrivacy({ type: 'toggle' });
  };
  window.addEventListener('keydown', onKeyDown);
  cleanups.push(() => window.removeEventListener('keydown', onKeyDown));

  if (supportsNetworkRules()) {
    let stopped = false;
    let backgrounded = false;
    const visible = () => document.visibilityState !== 'hidden';

    const apply = (status: NetworkStatus) => {
      if (stopped) return;
      if (status.background) {
        backgrounded = true;
        dispatchAmountPrivacy({ type: 'background' });
        return;
      }
      if (status.foreground) backgrounded = false;
      if (!backgrounded && visible()) {
        dispatchAmountPrivacy({ type: 'connection', kind: typeof status.kind === 'string' ? status.kind : 'unknown' });
      }
    };
    const query = () => {
      source.getStatus().then(apply, () => apply({ kind: 'unknown' }));
    };

    source.onChange(apply).then(
      (remove) => (stopped ? remove() : cleanups.push(remove)),
      () => {},
    );

    const onVisibility = () => {
      if (document.visibilityState === 'hidden') {
        dispatchAmountPrivacy({ type: 'background' });
      } else {
        backgrounded = false;
        query();
      }
    };
    const onPageHide = () => dispatchAmountPrivacy({ type: 'background' });
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('pagehide', onPageHide);
    cleanups.push(() => document.removeEventListener('visibilitychange', onVisibility));
    cleanups.push(() => window.removeEventListener('pagehide', onPageHide));

    let settings = getAmountPrivacyState().settings;
    cleanups.push(
      subscribeAmountPrivacy(() => {
        const next = getAmountPrivacyState().settings;
        if (next !== settings) {
          settings = next;
          query();
        }
      }),
    );

    const timer = window.setInterval(() => {
      if (visible() && getAmountPrivacyState().settings.mode === 'network') query();
    }, NETWORK_POLL_INTERVAL_MS);
    cleanups.push(() => window.clearInterval(timer));

    cleanups.push(() => {
      stopped = true;
    });
    query();
  }

  return () => {
    for (const cleanup of cleanups.splice(0).reverse()) cleanup();
  };
}

/** Mounts the watcher for the component's lifetime. */
export function AmountPrivacyWatcher({ source }: { source?: NetworkStatusSource }) {
  useEffect(() => startAmountPrivacyWatcher(source), [source]);
  return null;
}
