// Retirement accounts and taxes: contribution settings, OKI settings and the
// yearly OKI report, and the tax report of realised sales.

import type { Route, RouteContext } from '../router.ts';
import { okiResponse, retirementContributionsResponse, updateOkiSettings, updateRetirementContributionSetting } from '../service/retirement.ts';
import { taxReportResponse } from '../service/taxReport.ts';

function vaultNow(context: RouteContext): number {
  return context.service.store.vaultNow(context.document).getTime();
}

export const retirementRoutes: Route[] = [
  { method: 'GET', path: '/retirement-contributions/settings', handler: ({ document }) => retirementContributionsResponse(document) },
  {
    method: 'PUT',
    path: '/retirement-contributions/settings',
    handler: ({ service, document, body }) => service.mutatePrivateVault(document, (fresh) => updateRetirementContributionSetting(fresh, body)),
  },
  {
    method: 'GET',
    path: '/oki',
    handler: (context) =>
      okiResponse(context.service.host, context.document, context.query.get('year'), {
        now: vaultNow(context),
        fetchRates: !context.service.store.isReadOnly(context.workspaceId),
      }),
  },
  {
    method: 'PUT',
    path: '/oki/settings',
    viewerRefused: true,
    handler: ({ service, document, body }) => service.mutatePrivateVault(document, (fresh) => updateOkiSettings(fresh, body)),
  },
  {
    method: 'GET',
    path: '/transactions/taxes',
    handler: (context) => taxReportResponse(context.service.host, context.document, context.query.get('year'), { now: vaultNow(context) }),
  },
];
