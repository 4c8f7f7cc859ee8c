import { describe, expect, it } from 'vitest';
import { resolveUrlTab } from './useUrlTab';

const TABS = [
  { value: 'overview', urlValue: 'overview' },
  { value: 'taxes', urlValue: 'taxes' },
] as const;

describe('tab state in the address', () => {
  it.each([
    ['the path segment wins', '/report/taxes', '?tab=overview', 'taxes', true, 'taxes', '/report/taxes'],
    ['a query tab moves into the path and keeps other parameters', '/report', '?tab=taxes&x=1', undefined, true, 'taxes', '/report/taxes?x=1'],
    ['an unknown segment becomes the default', '/report/unknown', '', 'unknown', true, 'overview', '/report/overview'],
    ['a missing segment is appended', '/report', '', undefined, true, 'overview', '/report/overview'],
    ['without canonicalising a missing segment stays', '/report', '', undefined, false, 'overview', null],
    ['a valid segment stands', '/report/taxes', '?y=2', 'taxes', true, 'taxes', null],
  ])('%s', (_label, pathname, search, segment, canonicalize, value, canonical) => {
    const result = resolveUrlTab(TABS, 'overview', pathname, search, segment, canonicalize);
    expect([result.value, result.canonical]).toEqual([value, canonical]);
  });
});
