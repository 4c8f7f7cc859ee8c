import { afterEach, describe, expect, it, vi } from 'vitest';
import { onSessionReset, runSessionResetHooks } from './sessionReset';

const removals: (() => void)[] = [];
const register = (hook: () => unknown) => {
  const remove = onSessionReset(hook);
  removals.push(remove);
  return remove;
};
afterEach(() => removals.splice(0).forEach((remove) => remove()));

describe('session-reset hooks', () => {
  it('run once each, in registration order, and not after removal', () => {
    const calls: string[] = [];
    const a = () => calls.push('a');
    register(a);
    const removeB = register(() => calls.push('b'));
    register(a);
    register(() => calls.push('c'));
    runSessionResetHooks();
    removeB();
    runSessionResetHooks();
    expect(calls).toEqual(['a', 'b', 'c', 'a', 'c']);
  });

  it('with none registered nothing happens', () => {
    expect(() => runSessionResetHooks()).not.toThrow();
  });

  it('a failing hook does not stop the others, and its error is reported afterwards', async () => {
    const later = vi.fn();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    register(() => {
      throw new Error('first');
    });
    register(() => Promise.reject(new Error('async')));
    register(later);
    expect(() => runSessionResetHooks()).toThrow('first');
    expect(later).toHaveBeenCalledTimes(1);
    await Promise.resolve();
    await Promise.resolve();
    expect(errors).toHaveBeenCalledWith('Session reset hook failed', expect.any(Error));
  });
});
