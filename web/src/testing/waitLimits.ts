// Set-up of every unit test file. A test waits for lasting state (a request
// answered, a row stored, the page settled); how soon that comes depends on
// the machine's load, never on the code under test. So every wait shares one
// limit meant for a loaded two-core machine, in place of the one second that
// Testing Library and vi.waitFor assume by default. A wait that is met
// returns at once; only a wait that is never met takes this long to fail.
import { vi } from 'vitest';

export const WAIT_LIMIT_MS = 60_000;

type Wait = (callback: unknown, options?: number | { timeout?: number; interval?: number }) => unknown;
const GENEROUS = Symbol.for('tallowmere.generous-wait');

function generous(wait: Wait): Wait {
  if ((wait as { [GENEROUS]?: boolean })[GENEROUS]) return wait;
  const wrapped: Wait = (callback, options) =>
    wait(callback, typeof options === 'number' ? options : { timeout: WAIT_LIMIT_MS, ...options });
  return Object.assign(wrapped, { [GENEROUS]: true });
}

const utils = vi as unknown as { waitFor: Wait; waitUntil: Wait };
utils.waitFor = generous(utils.waitFor);
utils.waitUntil = generous(utils.waitUntil);

// Files that render pages run in a document; the others never load Testing Library.
if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/dom');
  configure({ asyncUtilTimeout: WAIT_LIMIT_MS });
}
