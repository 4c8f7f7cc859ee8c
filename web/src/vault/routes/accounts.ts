// Routes of the workspace's structure: portfolios, value format, people,
// workspace settings, accounts, balance positions and snapshots, asset classes.

import type { Route, RouteContext } from '../router.ts';
import {
  accountsResponse,
  checkManagementFeeFlag,
  createAccount,
  createAssetClass,
  createPortfolio,
  deleteAccount,
  deleteAssetClass,
  portfoliosResponse,
  setAssetClassTargets,
  setCashAssetClass,
  updateAccount,
  updatePortfolio,
  updateValueFormat,
  valueFormatResponse,
  workspaceSettingsResponse,
} from '../service/accounts.ts';
import {
  balanceSnapshotsResponse,
  createBalancePosition,
  deleteBalancePosition,
  deleteBalanceSnapshot,
  postBalanceSnapshot,
  updateBalancePosition,
} from '../service/balances.ts';
import { createPerson, deletePerson, peopleResponse, updatePerson } from '../service/people.ts';
import { isoNow } from '../service/shared.ts';
import type { Rec } from '../document.ts';

const now = ({ service }: RouteContext) => isoNow(service.host.now ? service.host.now() : Date.now());

/** A change of the document through the mutation wrapper. */
const change =
  (mutator: (fresh: Rec, context: RouteContext) => unknown) =>
  (context: RouteContext): Promise<unknown> =>
    context.service.mutatePrivateVault(context.document, (fresh) => mutator(fresh, context));

export const accountRoutes: Route[] = [
  // portfolios
  { method: 'GET', path: '/portfolios', handler: ({ document }) => portfoliosResponse(document) },
  { method: 'POST', path: '/portfolios', handler: change((fresh, c) => createPortfolio(fresh, c.body, now(c))) },
  { method: 'PATCH', path: '/portfolios/{id}', handler: change((fresh, c) => updatePortfolio(fresh, c.params.id, c.body)) },

  // value format and settings summary
  { method: 'GET', path: '/workspaces/{workspaceId}/value-format', handler: ({ document }) => valueFormatResponse(document) },
  { method: 'PATCH', path: '/workspaces/{workspaceId}/value-format', handler: change((fresh, c) => updateValueFormat(fresh, c.body)) },
  { method: 'GET', path: '/workspace-settings', handler: ({ document }) => workspaceSettingsResponse(document) },

  // people
  { method: 'GET', path: '/workspaces/{workspaceId}/people', handler: ({ document }) => peopleResponse(document) },
  { method: 'POST', path: '/workspaces/{workspaceId}/people', handler: change((fresh, c) => createPerson(fresh, c.body, now(c))) },
  {
    method: 'PATCH',
    path: '/workspaces/{workspaceId}/people/{personId}',
    handler: change((fresh, c) => updatePerson(fresh, c.params.personId, c.body, now(c))),
  },
  {
    method: 'DELETE',
    path: '/workspaces/{workspaceId}/people/{personId}',
    handler: change((fresh, c) => deletePerson(fresh, c.params.personId)),
  },

  // accounts
  { method: 'GET', path: '/accounts', handler: ({ document }) => accountsResponse(document) },
  {
    method: 'POST',
    path: '/accounts',
    handler: (context) => {
      checkManagementFeeFlag(context.body);
      return change((fresh, c) => createAccount(fresh, c.body, now(c)))(context);
    },
  },
  { method: 'PATCH', path: '/accounts/{id}', handler: change((fresh, c) => updateAccount(fresh, c.params.id, c.body)) },
  { method: 'DELETE', path: '/accounts/{id}', handler: change((fresh, c) => deleteAccount(fresh, c.params.id)) },

  // balance positions
  {
    method: 'GET',
    path: '/accounts/{id}/balance-positions',
    handler: ({ document, params }) => accountsResponse(document).find((a) => a.id === params.id)?.balancePositions ?? [],
  },
  {
    method: 'POST',
    path: '/accounts/{id}/balance-positions',
    handler: change((fresh, c) => createBalancePosition(fresh, c.params.id, c.body, now(c))),
  },
  {
    method: 'PATCH',
    path: '/accounts/{id}/balance-positions/{positionId}',
    handler: change((fresh, c) => updateBalancePosition(fresh, c.params.id, c.params.positionId, c.body, now(c))),
  },
  {
    method: 'DELETE',
    path: '/accounts/{id}/balance-positions/{positionId}',
    handler: change((fresh, c) => deleteBalancePosition(fresh, c.params.id, c.params.positionId, c.query.get('withHistory') === 'true')),
  },

  // balance snapshots
  { method: 'GET', path: '/accounts/{id}/balance-snapshots', handler: ({ document, params }) => balanceSnapshotsResponse(document, params.id) },
  {
    method: 'POST',
    path: '/accounts/{id}/balance-snapshots',
    handler: ({ service, document, params, body }) => postBalanceSnapshot(service, document, params.id, body),
  },
  {
    method: 'DELETE',
    path: '/accounts/{id}/balance-snapshots/{snapshotId}',
    handler: change((fresh, c) => deleteBalanceSnapshot(fresh, c.params.id, c.params.snapshotId)),
  },

  // asset classes
  { method: 'GET', path: '/asset-classes', handler: ({ document }) => document.assetClasses },
  { method: 'POST', path: '/asset-classes', handler: change((fresh, c) => createAssetClass(fresh, c.body)) },
  { method: 'PATCH', path: '/asset-classes/cash', handler: change((fresh, c) => setCashAssetClass(fresh, c.body)) },
  { method: 'PUT', path: '/asset-classes/targets', handler: change((fresh, c) => setAssetClassTargets(fresh, c.body)) },
  { method: 'DELETE', path: '/asset-classes/{id}', handler: change((fresh, c) => deleteAssetClass(fresh, c.params.id)) },
];
