// Answers of the router itself.

import type { Route } from '../router.ts';
import { serverMarketReference } from '../marketReference.ts';

export const routerRoutes: Route[] = [
  { method: 'GET', path: '/worker-runs', handler: () => [] },
  {
    method: 'GET',
    path: '/market-reference/analysis-series',
    handler: ({ service, pathname, query }) => {
      const search = query.toString();
      return serverMarketReference(service.host, search ? `${pathname}?${search}` : pathname);
    },
  },
];
