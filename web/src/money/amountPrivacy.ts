// Amount privacy: whether amounts are masked on this device. The settings are
// working state in local storage; the connection kind and the user's temporary
// override live in memory only.

import { useSyncExternalStore } from 'react';
import { isDesktopApp } from '../desktop/native';
import { storageGetJson, storageSet } from '../platform/storage/browserStorage';
import { WORKING_STATE_KEYS } from '../platform/storage/storageKeys';

export const AMOUNT_PRIVACY_STORAGE_KEY = WORKING_STATE_KEYS.amountPrivacy;

export type AmountPrivacyMode = 'visible' | 'hidden' | 'network';
export type ManualOverride = 'shown' | 'hidden' | null;

export interface AmountPrivacySettings {
  mode: AmountPrivacyMode;
  /** Amounts are shown on Wi-Fi. */
  wifi: boolean;
  /** Amounts are shown on a cellular connection. */
  cellular: boolean;
}

export interface AmountPrivacyState {
  readonly settings: Readonly<AmountPrivacySettings>;
  /** "unknown" until the network-status plugin reports a kind such as "wifi" or "cellular". */
  readonly connection: string;
  readonly manual: ManualOverride;
}

export type AmountPrivacyEvent =
  | { type: 'toggle' }
  | { type: 'settings'; settings: Partial<AmountPrivacySettings> }
  | { type: 'background' }
  | { type: 'connection'; kind: string };

export const DEFAULT_AMOUNT_PRIVACY: Readonly<AmountPrivacySettings> = Object.freeze({
  mode: 'visible',
  wifi: true,
  cellular: false,
});

/**
 * Network rules apply only inside the native shell on a touch device: the user
 * agent names Android, iPhone, iPad or iPod, or Macintosh with more than one
 * touch point.
 */
export function supportsNetworkRules(): boolean {
  if (!isDesktopApp() || typeof navigator === 'undefined') return false;
  const agent = navigator.userAgent ?? '';
  if (/Android|iPhone|iPad|iPod/.test(agent)) return true;
  return /Macintosh/.test(agent) && (navigator.maxTouchPoints ?? 0) > 1;
}

/** Settings with every unreadable field replaced by its default. */
export function normalizeAmountPrivacySettings(value: unknown): AmountPrivacySettings {
  const record = typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const mode = record.mode === 'hidden' || record.mode === 'network' ? record.mode : 'visible';
  return {
    mode,
    wifi: typeof record.wifi === 'boolean' ? record.wifi : DEFAULT_AMOUNT_PRIVACY.wifi,
    cellular: typeof record.cellular === 'boolean' ? record.cellular : DEFAULT_AMOUNT_PRIVACY.cellular,
  };
}

/** The stored settings; a stored "network" mode reads as "hidden" where network rules are unsupported. */
export function readStoredAmountPrivacy(): AmountPrivacySettings {
  const settings = normalizeAmountPrivacySettings(storageGetJson(AMOUNT_PRIVACY_STORAGE_KEY));
  if (settings.mode === 'network' && !supportsNetworkRules()) settings.mode = 'hidden';
  return settings;
}

function freshState(): AmountPrivacyState {
  return { settings: Object.freeze(readStoredAmountPrivacy()), connection: 'unknown', manual: null };
}

let state: AmountPrivacyState = freshState();
const listeners = new Set<() => void>();

/** Whether amounts are hidden in a state (the current one by default). */
export function isAmountsHidden(current: AmountPrivacyState = state): boolean {
  if (current.manual !== null) return current.manual === 'hidden';
  const { mode, wifi, cellular } = current.settings;
  if (mode === 'visible') return false;
  if (mode === 'hidden') return true;
  if (current.connection === 'wifi') return !wifi;
  if (current.connection === 'cellular') return !cellular;
  return true;
}

/** The state after one event (pure). */
export function reduceAmountPrivacy(current: AmountPrivacyState, event: AmountPrivacyEvent): AmountPrivacyState {
  switch (event.type) {
    case 'toggle':
      return { ...current, manual: isAmountsHidden(current) ? 'shown' : 'hidden' };
    case 'settings': {
      const settings = Object.freeze(normalizeAmountPrivacySettings(event.settings));
      return {
        settings,
        manual: null,
        connection: settings.mode === 'network' ? 'unknown' : current.connection,
      };
    }
    case 'background':
      return {
        ...current,
        manual: current.manual === 'hidden' ? 'hidden' : null,
        connection: current.settings.mode === 'network' ? 'unknown' : current.connection,
      };
    case 'connection': {
      const keep = event.kind === current.connection || current.manual === 'hidden';
      return { ...current, connection: event.kind, manual: keep ? current.manual : null };
    }
  }
}

/** Applies an event, stores settings after a "settings" event, and notifies listeners. */
export function dispatchAmountPrivacy(event: AmountPrivacyEvent): void {
  state = reduceAmountPrivacy(state, event);
  if (event.type === 'settings') storageSet(AMOUNT_PRIVACY_STORAGE_KEY, JSON.stringify(state.settings));
  for (const listener of [...listeners]) listener();
}

export function getAmountPrivacyState(): AmountPrivacyState {
  return state;
}

export function subscribeAmountPrivacy(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Starts over from the stored settings, as a reload does (override cleared, connection unknown). */
export function reloadAmountPrivacy(): void {
  state = freshState();
  for (const listener of [...listeners]) listener();
}

/** React hook: true while amounts are hidden. */
export function useAmountsHidden(): boolean {
  return useSyncExternalStore(subscribeAmountPrivacy, () => isAmountsHidden(), () => false);
}

/** React hook: the whole amount-privacy state. */
export function useAmountPrivacy(): AmountPrivacyState {
  return useSyncExternalStore(subscribeAmountPrivacy, getAmountPrivacyState, getAmountPrivacyState);
}

export const amountPrivacyStore = {
  get: getAmountPrivacyState,
  dispatch: dispatchAmountPrivacy,
  subscribe: subscribeAmountPrivacy,
  isAmountsHidden,
  reload: reloadAmountPrivacy,
} as const;
