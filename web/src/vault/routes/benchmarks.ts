// Routes of the benchmarks and of the ETF look-through.

import type { Route } from '../router.ts';
import { addBenchmark, benchmarkPerformance, benchmarkSelection, orderBenchmarks, removeBenchmark } from '../service/benchmarks.ts';
import { etfLookThroughResponse, refreshEtfLookThrough } from '../service/etf.ts';

export const benchmarkRoutes: Route[] = [
  { method: 'GET', path: '/benchmarks', handler: ({ document }) => benchmarkSelection(document) },
  {
    method: 'POST',
    path: '/benchmarks',
    handler: ({ service, document, body }) =>
      service.mutatePrivateVault(document, (fresh) => {
        addBenchmark(fresh, body);
        return benchmarkSelection(fresh);
      }),
  },
  {
    method: 'PUT',
    path: '/benchmarks/order',
    handler: ({ service, document, body }) => service.mutatePrivateVault(document, (fresh) => orderBenchmarks(fresh, body)),
  },
  {
    method: 'DELETE',
    path: '/benchmarks/{id}',
    handler: ({ service, document, params }) => service.mutatePrivateVault(document, (fresh) => removeBenchmark(fresh, params.id)),
  },
  {
    method: 'GET',
    path: '/benchmarks/performance',
    handler: ({ service, document }) => benchmarkPerformance(service, document, service.store.vaultNow(document).getTime()),
  },
  {
    method: 'GET',
    path: '/etf-look-through',
    handler: ({ service, document, query }) => etfLookThroughResponse(document, query, service.store.vaultNow(document).getTime()),
  },
  { method: 'POST', path: '/etf-look-through/refresh', handler: ({ service, workspaceId }) => refreshEtfLookThrough(service, workspaceId) },
];
