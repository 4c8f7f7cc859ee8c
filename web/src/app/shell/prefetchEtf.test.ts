import { describe, expect, it, vi } from 'vitest';

const reads: string[] = [];
vi.mock('../../api/readCache', () => ({
  apiCached: (path: string) => {
    reads.push(path);
    if (path === '/transactions') {
      return Promise.resolve([
        { instrument: { ticker: 'CSPX', exchangeCode: 'LON', currency: 'USD', name: 'iShares Core S&P 500 UCITS ETF' } },
        { instrument: { ticker: 'PKO', exchangeCode: 'WSE', currency: 'PLN', name: 'PKO BP' } },
      ]);
    }
    if (path.startsWith('/market-reference/etf-performance')) return Promise.resolve({ performance: { years: [] } });
    return Promise.resolve([]);
  },
  subscribeApiWorkspaceWrites: () => () => {},
}));

const { startPrefetch, forgetPrefetchedScopes } = await import('./prefetch');

describe('route prefetch ETF step', () => {
  it('reads the annual returns of the ETFs in the transactions once the queue is empty, only with benchmarks on', async () => {
    const features = { allocationPlan: false, benchmarks: true, fireAccess: false, privateMode: true, firePage: false };
    const run = startPrefetch({ userId: 'u', workspaceId: 'w', token: 't', pathname: '/dashboard', features });
    await vi.waitFor(() => expect(reads.filter((path) => path.startsWith('/market-reference/etf-performance'))).toHaveLength(1));
    expect(reads.find((path) => path.startsWith('/market-reference'))).toContain('ticker=CSPX');
    run.stop();

    forgetPrefetchedScopes();
    reads.length = 0;
    const off = startPrefetch({ userId: 'u', workspaceId: 'w2', token: 't', pathname: '/dashboard', features: { ...features, benchmarks: false } });
    await vi.waitFor(() => expect(reads).toContain('/properties/types'));
    await off.firstBatch;
    off.stop();
    expect(reads.some((path) => path.startsWith('/market-reference'))).toBe(false);
  });
});
