// A named value of a FIRE session as React state.

import { useCallback, useSyncExternalStore } from 'react';
import type { FireSession, FireValueUpdater } from './session';

export function useFireSessionValue<T>(session: FireSession, name: string, fallback: T | (() => T)): [T, (value: FireValueUpdater<T>) => void] {
  const subscribe = useCallback((listener: () => void) => session.subscribe(listener), [session]);
  const read = () => session.read<T>(name, fallback);
  const value = useSyncExternalStore(subscribe, read, read);
  const set = useCallback((next: FireValueUpdater<T>) => session.write<T>(name, next), [session, name]);
  return [value, set];
}
