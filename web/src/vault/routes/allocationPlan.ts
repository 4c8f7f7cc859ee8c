// The allocation plan: the plan view, saving targets and structure, the
// purchase proposal for new money and the contribution simulation.

import type { Route, RouteContext } from '../router.ts';
import {
  allocationPlanResponse,
  saveAllocationStructure,
  saveAllocationTargets,
  shoppingProposal,
  simulateContribution,
  validateAllocationTargets,
  validatePlanStructure,
} from '../service/allocationPlan.ts';
import type { ReadClock } from '../service/papers.ts';
import { privateVaultCurrentQuotes } from '../service/quotes.ts';

function clock(context: RouteContext): Required<ReadClock> {
  const now = context.service.store.vaultNow(context.document).getTime();
  const host = context.service.host;
  return { now, realNow: host.now ? host.now() : Date.now() };
}

/** The plan view valued with the current quotes of the request's scope. */
async function quotedView(context: RouteContext) {
  const quotes = await privateVaultCurrentQuotes(context.service, context.document, context.path);
  return allocationPlanResponse(context.document, quotes, clock(context));
}

export const allocationPlanRoutes: Route[] = [
  { method: 'GET', path: '/allocation-plan', handler: quotedView },
  {
    method: 'PUT',
    path: '/allocation-plan',
    handler: (context) => {
      const targets = validateAllocationTargets(context.document, context.body);
      const { now, realNow } = clock(context);
      return context.service.mutatePrivateVault(context.document, (fresh) => {
        saveAllocationTargets(fresh, targets, realNow);
        return allocationPlanResponse(fresh, {}, { now, realNow });
      });
    },
  },
  {
    method: 'PUT',
    path: '/allocation-plan/structure',
    async handler(context) {
      const times = clock(context);
      const structure = validatePlanStructure(allocationPlanResponse(context.document, {}, times), context.body);
      // The answer is the plan as a read gives it, valued with the current quotes: the page takes it as its data.
      const quotes = await privateVaultCurrentQuotes(context.service, context.document, context.path);
      return context.service.mutatePrivateVault(context.document, (fresh) => {
        saveAllocationStructure(fresh, structure, times.realNow);
        return allocationPlanResponse(fresh, quotes, times);
      });
    },
  },
  {
    method: 'POST',
    path: '/allocation-plan/shopping',
    handler: async (context) => shoppingProposal(await quotedView(context), context.body),
  },
  {
    method: 'POST',
    path: '/allocation-plan/simulate',
    handler: async (context) => simulateContribution(await quotedView(context), context.body),
  },
];
