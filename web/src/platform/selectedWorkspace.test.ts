import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  SELECTED_WORKSPACE_CHANGED_EVENT,
  clearSelectedWorkspace,
  readSelectedWorkspace,
  renameSelectedWorkspace,
  selectWorkspace,
  selectedWorkspaceFireAccess,
  selectedWorkspaceRole,
  selectedWorkspaceStorageMode,
  subscribeSelectedWorkspace,
} from './selectedWorkspace';

afterEach(() => localStorage.clear());

function countEvents() {
  const listener = vi.fn();
  window.addEventListener(SELECTED_WORKSPACE_CHANGED_EVENT, listener);
  return { listener, stop: () => window.removeEventListener(SELECTED_WORKSPACE_CHANGED_EVENT, listener) };
}

describe('selected workspace', () => {
  it('selecting writes the five keys and announces the change', () => {
    const events = countEvents();
    selectWorkspace('w1', 'Family', 'PRIVATE', 'EDITOR');
    events.stop();
    expect(events.listener).toHaveBeenCalledTimes(1);
    expect(readSelectedWorkspace()).toEqual({ id: 'w1', name: 'Family', storageMode: 'PRIVATE', role: 'EDITOR', fireAccess: false });
  });

  it.each([
    ['OWNER', 'true'],
    ['ADMIN', 'true'],
    ['EDITOR', 'false'],
    ['VIEWER', 'false'],
  ] as const)('FIRE access written by default for %s is %s', (role, stored) => {
    selectWorkspace('w1', 'A', 'CLOUD', role);
    expect(localStorage.getItem('tallowmere:last-selected-workspace-fire-access')).toBe(stored);
  });

  it.each([
    [null, 'OWNER', true],
    [null, 'EDITOR', true],
    [null, 'VIEWER', false],
    ['false', 'OWNER', false],
    ['true', 'VIEWER', true],
  ])('reading an access flag %s with role %s answers %s', (stored, role, expected) => {
    localStorage.setItem('tallowmere:last-selected-workspace-role', role);
    if (stored !== null) localStorage.setItem('tallowmere:last-selected-workspace-fire-access', stored);
    expect(selectedWorkspaceFireAccess()).toBe(expected);
  });

  it.each([
    ['PRIVATE', 'PRIVATE'],
    ['private', 'CLOUD'],
    ['LOCAL', 'CLOUD'],
  ])('stored storage mode %s reads as %s', (stored, expected) => {
    localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', stored);
    expect(selectedWorkspaceStorageMode()).toBe(expected);
  });

  it.each([
    ['ADMIN', 'ADMIN'],
    ['EDITOR', 'EDITOR'],
    ['VIEWER', 'VIEWER'],
    ['viewer', 'OWNER'],
    ['GUEST', 'OWNER'],
  ])('stored role %s reads as %s', (stored, expected) => {
    localStorage.setItem('tallowmere:last-selected-workspace-role', stored);
    expect(selectedWorkspaceRole()).toBe(expected);
  });

  it('renaming to the stored name and clearing another workspace change nothing', () => {
    selectWorkspace('w1', 'Family');
    const events = countEvents();
    renameSelectedWorkspace('Family');
    clearSelectedWorkspace('w2');
    expect(events.listener).not.toHaveBeenCalled();
    renameSelectedWorkspace('Home');
    expect(events.listener).toHaveBeenCalledTimes(1);
    clearSelectedWorkspace('w1');
    events.stop();
    expect(events.listener).toHaveBeenCalledTimes(2);
    expect(readSelectedWorkspace()).toBeNull();
    expect(Object.keys(localStorage)).toEqual([]);
  });

  it('subscribers follow changes made in another tab', () => {
    const listener = vi.fn();
    const stop = subscribeSelectedWorkspace(listener);
    window.dispatchEvent(new StorageEvent('storage', { key: 'tallowmere:last-selected-workspace' }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'tallowmere:theme' }));
    window.dispatchEvent(new StorageEvent('storage', { key: null }));
    stop();
    window.dispatchEvent(new StorageEvent('storage', { key: 'tallowmere:last-selected-workspace' }));
    expect(listener).toHaveBeenCalledTimes(2);
  });
});
