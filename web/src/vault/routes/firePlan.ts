// Routes of the FIRE plan, its scenarios and the household profile.

import type { Route, RouteContext } from '../router.ts';
import { firePlanResponse, updateFirePlan, updateFireScenarios } from '../service/firePlan.ts';
import {
  acceptSuggestion,
  dismissSuggestion,
  fillHouseholdProfile,
  householdProfileResponse,
  saveHouseholdProfile,
  suggestHouseholdAddition,
} from '../service/household.ts';

const nowOf = (context: RouteContext) => (context.service.host.now ? context.service.host.now() : Date.now());

function suggestionId(context: RouteContext): string {
  try {
    return decodeURIComponent(context.params.suggestionId);
  } catch {
    return context.params.suggestionId;
  }
}

async function putFirePlan(context: RouteContext) {
  const { service, document, body, path } = context;
  await service.mutatePrivateVault(document, (fresh) => {
    updateFirePlan(fresh, body, nowOf(context));
  });
  return firePlanResponse(service, document, path);
}

export const firePlanRoutes: Route[] = [
  { method: 'GET', path: '/fire-plan', handler: ({ service, document, path }) => firePlanResponse(service, document, path) },
  { method: 'PUT', path: '/fire-plan', handler: putFirePlan },
  {
    method: 'PUT',
    path: '/fire-plan/scenarios',
    handler: (context) => context.service.mutatePrivateVault(context.document, (fresh) => updateFireScenarios(fresh, context.body, nowOf(context))),
  },
  { method: 'GET', path: '/household-profile', handler: ({ service, document }) => householdProfileResponse(service, document) },
  { method: 'PUT', path: '/household-profile', viewerRefused: true, handler: ({ service, document, body }) => saveHouseholdProfile(service, document, body) },
  { method: 'POST', path: '/household-profile/suggestions', handler: ({ service, document, body }) => suggestHouseholdAddition(service, document, body) },
  { method: 'POST', path: '/household-profile/answers', handler: ({ service, document, body }) => fillHouseholdProfile(service, document, body) },
  {
    method: 'POST',
    path: '/household-profile/suggestions/{suggestionId}/accept',
    viewerRefused: true,
    handler: (context) => acceptSuggestion(context.service, context.document, suggestionId(context)),
  },
  {
    method: 'DELETE',
    path: '/household-profile/suggestions/{suggestionId}',
    viewerRefused: true,
    handler: (context) => dismissSuggestion(context.service, context.document, suggestionId(context)),
  },
];
