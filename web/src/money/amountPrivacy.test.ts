import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AMOUNT_PRIVACY_STORAGE_KEY,
  dispatchAmountPrivacy,
  getAmountPrivacyState,
  isAmountsHidden,
  readStoredAmountPrivacy,
  reduceAmountPrivacy,
  reloadAmountPrivacy,
  supportsNetworkRules,
  type AmountPrivacyState,
} from './amountPrivacy';
import { pretendDesktop } from '../platform/storage/testSupport';
import { isAmountPrivacyShortcut, startAmountPrivacyWatcher, type NetworkStatus } from './amountPrivacyWatcher';

const realAgent = navigator.userAgent;

function pretendNativeShell(agent: string, touchPoints = 0) {
  pretendDesktop();
  pretendDevice(agent, touchPoints);
}

// jsdom has no maxTouchPoints: define it on the navigator for the test.
function pretendDevice(agent: string, touchPoints: number) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
  Object.defineProperty(navigator, 'maxTouchPoints', { value: touchPoints, configurable: true });
}

afterEach(() => {
  delete window.__TALLOWMERE_INTERNALS__;
  delete (navigator as { maxTouchPoints?: number }).maxTouchPoints;
  vi.restoreAllMocks();
  localStorage.clear();
  reloadAmountPrivacy();
});

const network = (over: Partial<AmountPrivacyState> = {}): AmountPrivacyState => ({
  settings: { mode: 'network', wifi: true, cellular: false },
  connection: 'unknown',
  manual: null,
  ...over,
});

describe('isAmountsHidden', () => {
  it.each([
    [{ settings: { mode: 'visible', wifi: true, cellular: false } }, false],
    [{ settings: { mode: 'hidden', wifi: true, cellular: false } }, true],
    [{ connection: 'wifi' }, false],
    [{ connection: 'cellular' }, true],
    [{ connection: 'ethernet' }, true],
    [{ connection: 'unknown' }, true],
    [{ connection: 'wifi', settings: { mode: 'network', wifi: false, cellular: true } }, true],
    [{ connection: 'cellular', settings: { mode: 'network', wifi: false, cellular: true } }, false],
    [{ connection: 'unknown', manual: 'shown' }, false],
    [{ connection: 'wifi', manual: 'hidden' }, true],
  ] as [Partial<AmountPrivacyState>, boolean][])('%j → %s', (over, hidden) => {
    expect(isAmountsHidden(network(over))).toBe(hidden);
  });
});

describe('amount privacy events', () => {
  const run = (start: AmountPrivacyState, ...events: Parameters<typeof reduceAmountPrivacy>[1][]) =>
    events.reduce(reduceAmountPrivacy, start);

  it('an eye reveal on an unknown network lasts until the page goes to the background', () => {
    const revealed = run(network(), { type: 'toggle' });
    expect(isAmountsHidden(revealed)).toBe(false);
    expect(isAmountsHidden(run(revealed, { type: 'connection', kind: 'unknown' }))).toBe(false);
    expect(isAmountsHidden(run(revealed, { type: 'background' }))).toBe(true);
  });

  it('a manual hide survives background and connection changes; a manual reveal does not', () => {
    const hidden = run(network({ connection: 'wifi' }), { type: 'toggle' });
    expect(hidden.manual).toBe('hidden');
    expect(isAmountsHidden(run(hidden, { type: 'background' }, { type: 'connection', kind: 'wifi' }))).toBe(true);
    expect(isAmountsHidden(run(hidden, { type: 'connection', kind: 'cellular' }, { type: 'connection', kind: 'wifi' }))).toBe(true);
    const shown = run(network({ connection: 'cellular' }), { type: 'toggle' });
    expect(isAmountsHidden(shown)).toBe(false);
    expect(run(shown, { type: 'connection', kind: 'cellular' }).manual).toBe('shown');
    expect(isAmountsHidden(run(shown, { type: 'connection', kind: 'wifi' }, { type: 'connection', kind: 'cellular' }))).toBe(true);
  });

  it('new settings clear the override, and network mode forgets the connection', () => {
    const start = network({ connection: 'wifi', manual: 'hidden', settings: { mode: 'visible', wifi: true, cellular: false } });
    expect(run(start, { type: 'settings', settings: { mode: 'hidden' } })).toMatchObject({ manual: null, connection: 'wifi' });
    expect(run(start, { type: 'settings', settings: { mode: 'network' } })).toMatchObject({ manual: null, connection: 'unknown' });
  });

  it('stores settings on the device after a settings event, normalised', () => {
    dispatchAmountPrivacy({ type: 'settings', settings: { mode: 'hidden', wifi: 'yes' as unknown as boolean } });
    expect(JSON.parse(localStorage.getItem(AMOUNT_PRIVACY_STORAGE_KEY)!)).toEqual({ mode: 'hidden', wifi: true, cellular: false });
    dispatchAmountPrivacy({ type: 'toggle' });
    reloadAmountPrivacy();
    expect(getAmountPrivacyState()).toMatchObject({ manual: null, connection: 'unknown' });
    expect(isAmountsHidden()).toBe(true);
  });
});

describe('reading stored settings', () => {
  it.each([
    ['not JSON', '{oops', { mode: 'visible', wifi: true, cellular: false }],
    ['odd values', '{"mode":"sometimes","wifi":1,"cellular":"no"}', { mode: 'visible', wifi: true, cellular: false }],
    ['an array', '[]', { mode: 'visible', wifi: true, cellular: false }],
    ['a valid record', '{"mode":"hidden","wifi":false,"cellular":true}', { mode: 'hidden', wifi: false, cellular: true }],
    ['network mode without network rules', '{"mode":"network"}', { mode: 'hidden', wifi: true, cellular: false }],
  ])('%s', (_label, stored, expected) => {
    localStorage.setItem(AMOUNT_PRIVACY_STORAGE_KEY, stored);
    expect(readStoredAmountPrivacy()).toEqual(expected);
  });

  it('network mode is kept on a touch device inside the shell', () => {
    pretendNativeShell('Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)');
    localStorage.setItem(AMOUNT_PRIVACY_STORAGE_KEY, '{"mode":"network"}');
    expect(readStoredAmountPrivacy().mode).toBe('network');
  });
});

describe('network rules support', () => {
  it.each([
    [true, 'Mozilla/5.0 (Linux; Android 14)', 0, true],
    [true, 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', 0, true],
    [true, 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 5, true],
    [true, 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 1, false],
    [true, 'Mozilla/5.0 (X11; Linux x86_64)', 0, false],
    [false, 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 5, false],
  ])('shell %s, agent %s, touch points %i → %s', (shell, agent, touch, expected) => {
    if (shell) pretendNativeShell(agent, touch);
    else pretendDevice(agent, touch);
    expect(supportsNetworkRules()).toBe(expected);
  });

  it('leaves the real navigator alone afterwards', () => {
    expect(navigator.userAgent).toBe(realAgent);
    expect(supportsNetworkRules()).toBe(false);
  });
});

describe('keyboard shortcut', () => {
  const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { key: 'H', shiftKey: true, ...init });
  afterEach(() => {
    document.body.innerHTML = '';
    document.documentElement.classList.remove('chart-fullscreen-open');
  });

  it.each([
    ['Ctrl+Shift+H', { ctrlKey: true }, true],
    ['Cmd+Shift+H', { metaKey: true }, true],
    ['without Shift', { ctrlKey: true, shiftKey: false }, false],
    ['with Alt', { ctrlKey: true, altKey: true }, false],
    ['repeating', { ctrlKey: true, repeat: true }, false],
    ['while composing', { ctrlKey: true, isComposing: true }, false],
    ['another key', { ctrlKey: true, key: 'J' }, false],
  ])('%s', (_label, init, expected) => {
    expect(isAmountPrivacyShortcut(key(init))).toBe(expected);
  });

  it.each([
    ['an input has focus', '<input id="f">'],
    ['a text area has focus', '<textarea id="f"></textarea>'],
    ['a combo box has focus', '<div id="f" role="combobox" tabindex="0"></div>'],
    ['an editable element has focus', '<div id="f" contenteditable="true"></div>'],
    ['a modal dialog is open', '<div role="dialog" aria-modal="true"><button id="f">x</button></div>'],
    ['a list box is open', '<button id="f">x</button><ul role="listbox"></ul>'],
  ])('is ignored when %s', (_label, html) => {
    document.body.innerHTML = html;
    (document.getElementById('f') as HTMLElement).focus();
    expect(isAmountPrivacyShortcut(key({ ctrlKey: true }))).toBe(false);
  });

  it('is ignored while a chart is full screen, and toggles otherwise', () => {
    const stop = startAmountPrivacyWatcher();
    document.documentElement.classList.add('chart-fullscreen-open');
    window.dispatchEvent(key({ ctrlKey: true }));
    expect(isAmountsHidden()).toBe(false);
    document.documentElement.classList.remove('chart-fullscreen-open');
    window.dispatchEvent(key({ ctrlKey: true }));
    expect(isAmountsHidden()).toBe(true);
    stop();
    window.dispatchEvent(key({ ctrlKey: true }));
    expect(isAmountsHidden()).toBe(true);
  });
});

describe('network watcher', () => {
  function fakeSource(first: NetworkStatus) {
    let status = first;
    let push: ((s: NetworkStatus) => void) | null = null;
    return {
      set: (next: NetworkStatus) => {
        status = next;
      },
      push: (next: NetworkStatus) => push?.(next),
      getStatus: vi.fn(async () => status),
      onChange: vi.fn(async (listener: (s: NetworkStatus) => void) => {
        push = listener;
        return () => {
          push = null;
        };
      }),
    };
  }

  it('follows the reported connection and the page going to the background', async () => {
    vi.useFakeTimers();
    pretendNativeShell('Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)');
    dispatchAmountPrivacy({ type: 'settings', settings: { mode: 'network', wifi: true, cellular: false } });
    const source = fakeSource({ kind: 'wifi' });
    const stop = startAmountPrivacyWatcher(source);
    await vi.advanceTimersByTimeAsync(0);
    expect(getAmountPrivacyState().connection).toBe('wifi');
    expect(isAmountsHidden()).toBe(false);

    source.push({ kind: 'cellular' });
    expect(isAmountsHidden()).toBe(true);

    source.set({ kind: 'wifi' });
    await vi.advanceTimersByTimeAsync(2000);
    expect(isAmountsHidden()).toBe(false);

    source.push({ kind: 'wifi', background: true });
    expect(getAmountPrivacyState().connection).toBe('unknown');
    source.push({ kind: 'wifi' });
    expect(getAmountPrivacyState().connection).toBe('unknown');
    source.push({ kind: 'wifi', foreground: true });
    expect(getAmountPrivacyState().connection).toBe('wifi');

    stop();
    source.set({ kind: 'cellular' });
    await vi.advanceTimersByTimeAsync(4000);
    expect(getAmountPrivacyState().connection).toBe('wifi');
    vi.useRealTimers();
  });

  it('counts a failed query as an unknown connection', async () => {
    pretendNativeShell('Mozilla/5.0 (Linux; Android 14)');
    dispatchAmountPrivacy({ type: 'settings', settings: { mode: 'network' } });
    dispatchAmountPrivacy({ type: 'connection', kind: 'wifi' });
    const stop = startAmountPrivacyWatcher({
      getStatus: () => Promise.reject(new Error('Command plugin:network-status|get_status not found')),
      onChange: () => Promise.reject(new Error('no listeners')),
    });
    await Promise.resolve();
    await Promise.resolve();
    expect(getAmountPrivacyState().connection).toBe('unknown');
    stop();
  });

  it('queries nothing where network rules are unsupported', () => {
    const source = fakeSource({ kind: 'wifi' });
    const stop = startAmountPrivacyWatcher(source);
    expect(source.getStatus).not.toHaveBeenCalled();
    expect(source.onChange).not.toHaveBeenCalled();
    stop();
  });
});
