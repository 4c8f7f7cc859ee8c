import { cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const pending: Array<{ path: string; resolve: (value: unknown) => void }> = [];
vi.mock('../../api/readCache', () => ({
  apiCached: (path: string) => new Promise((resolve) => pending.push({ path, resolve })),
}));

const { useListingStatuses } = await import('./useListingStatuses');

afterEach(() => {
  cleanup();
  pending.length = 0;
});

const tickerOf = (path: string) => new URLSearchParams(path.split('?')[1]).get('ticker');

describe('listing statuses', () => {
  it('a changed set of listings is read at once although the previous run is still going, and its answers are kept', async () => {
    const { result, rerender } = renderHook(({ keys }) => useListingStatuses(keys, 'token', true), { initialProps: { keys: ['WSE:PKO:EUR'] } });
    expect(pending.map((call) => tickerOf(call.path))).toEqual(['PKO']);
    rerender({ keys: ['WSE:PKO:PLN', 'WSE:PZU:PLN'] });
    expect(pending.map((call) => tickerOf(call.path))).toEqual(['PKO', 'PKO', 'PZU']);
    pending[1].resolve({ publicKey: 'WSE:PKO:PLN', state: 'REVIEW_REQUIRED' });
    pending[2].resolve({ publicKey: 'WSE:PZU:PLN', state: 'ACTIVE' });
    await waitFor(() => expect([...result.current.keys()].sort()).toEqual(['WSE:PKO:PLN', 'WSE:PZU:PLN']));
    // The dropped run of the earlier set adds nothing when it ends.
    pending[0].resolve({ publicKey: 'WSE:PKO:EUR', state: 'REVIEW_REQUIRED' });
    await Promise.resolve();
    expect(result.current.has('WSE:PKO:EUR')).toBe(false);
  });
});
