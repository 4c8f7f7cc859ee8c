// Routes of the valuation history.

import type { Route } from '../router.ts';
import { requestHistoryRecalculation } from '../service/history.ts';

export const historyRoutes: Route[] = [
  {
    method: 'POST',
    path: '/account-history/recalculate',
    handler: ({ service, workspaceId }) => requestHistoryRecalculation(service, workspaceId),
  },
];
