// Routes of the net worth and its history.

import type { Rec } from '../document.ts';
import { workspaceDay } from '../marketReference.ts';
import type { Route, RouteContext } from '../router.ts';
import { netWorthHistoryResponse, netWorthResponse } from '../service/netWorth.ts';
import { privateVaultCurrentQuotes } from '../service/quotes.ts';
import { endOfDayInput } from '../service/summary.ts';

const nowOf = (context: RouteContext) => context.service.store.vaultNow(context.document).getTime();

async function netWorth(context: RouteContext): Promise<Rec> {
  const { document, service, path, query } = context;
  const now = nowOf(context);
  const realNow = service.host.now ? service.host.now() : Date.now();
  const end = service.host.startPerf('netWorthResponse', { path });
  try {
    if (query.get('eod') === 'true') {
      const eod = endOfDayInput(document, { now, realNow });
      return netWorthResponse(eod.input, eod.quotes, eod.asOfDate, { now, realNow });
    }
    const quotes = await privateVaultCurrentQuotes(service, document, path);
    return netWorthResponse(document, quotes, workspaceDay(document, now), { now, realNow });
  } finally {
    if (typeof end === 'function') end();
  }
}

export const netWorthRoutes: Route[] = [
  { method: 'GET', path: '/net-worth', handler: netWorth },
  {
    method: 'GET',
    path: '/net-worth/history',
    handler: (context) => {
      const owner = context.query.get('owner');
      return netWorthHistoryResponse(context.document, owner === null || owner === '' ? null : owner, context.query.get('fireOnly') === 'true', nowOf(context));
    },
  },
];
