// Routes of the portfolio summary and the account history.

import type { Route, RouteContext } from '../router.ts';
import { accountHistoryResponse } from '../service/accountHistory.ts';

const nowOf = (context: RouteContext) => context.service.store.vaultNow(context.document).getTime();

export const summaryRoutes: Route[] = [
  {
    method: 'GET',
    path: '/account-history',
    handler: (context) => accountHistoryResponse(context.document, new URL(context.path, 'https://tallowmere.invalid'), nowOf(context)),
  },
];
