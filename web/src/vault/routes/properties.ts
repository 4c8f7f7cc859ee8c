// Routes of real estate (properties and property types) and of other wealth
// assets with their valuations and sale.

import type { Rec } from '../document.ts';
import { workspaceDay } from '../marketReference.ts';
import type { Route, RouteContext } from '../router.ts';
import {
  addWealthAssetValuation,
  createProperty,
  createPropertyType,
  createWealthAsset,
  deleteProperty,
  deletePropertyType,
  deleteWealthAsset,
  deleteWealthAssetValuation,
  propertiesResponse,
  propertyTypesResponse,
  reorderProperties,
  reorderWealthAssets,
  saleDate,
  sellWealthAsset,
  updateProperty,
  updateWealthAsset,
  validateWealthAsset,
  validateWealthAssetValuation,
  wealthAssetsResponse,
} from '../service/properties.ts';

const nowOf = (context: RouteContext) => context.service.store.vaultNow(context.document).getTime();

/** A change of the document through the mutation wrapper. */
const change =
  (mutator: (fresh: Rec, context: RouteContext, nowMs: number) => unknown) =>
  (context: RouteContext): Promise<unknown> => {
    const nowMs = nowOf(context);
    return context.service.mutatePrivateVault(context.document, (fresh) => mutator(fresh, context, nowMs));
  };

export const propertyRoutes: Route[] = [
  // property types
  { method: 'GET', path: '/properties/types', handler: ({ document }) => propertyTypesResponse(document) },
  { method: 'POST', path: '/properties/types', handler: change((fresh, c) => createPropertyType(fresh, c.body)) },
  { method: 'DELETE', path: '/properties/types/{id}', handler: change((fresh, c) => deletePropertyType(fresh, c.params.id)) },

  // properties
  { method: 'GET', path: '/properties', handler: (c) => propertiesResponse(c.document, nowOf(c)) },
  { method: 'POST', path: '/properties', handler: change((fresh, c, now) => createProperty(fresh, c.body, now)) },
  { method: 'PUT', path: '/properties/order', handler: change((fresh, c, now) => reorderProperties(fresh, c.body, now)) },
  { method: 'PATCH', path: '/properties/{id}', handler: change((fresh, c, now) => updateProperty(fresh, c.params.id, c.body, now)) },
  { method: 'DELETE', path: '/properties/{id}', handler: change((fresh, c) => deleteProperty(fresh, c.params.id)) },

  // wealth assets
  { method: 'GET', path: '/wealth-assets', handler: (c) => wealthAssetsResponse(c.document, nowOf(c)) },
  {
    method: 'POST',
    path: '/wealth-assets',
    handler: async (c) => {
      const now = nowOf(c);
      const validated = await validateWealthAsset(c.service, c.document, c.body, null, now);
      return c.service.mutatePrivateVault(c.document, (fresh) => createWealthAsset(fresh, validated, now));
    },
  },
  {
    method: 'PATCH',
    path: '/wealth-assets/{id}',
    handler: async (c) => {
      const now = nowOf(c);
      const validated = await validateWealthAsset(c.service, c.document, c.body, c.params.id, now);
      return c.service.mutatePrivateVault(c.document, (fresh) => updateWealthAsset(fresh, c.params.id, validated, now));
    },
  },
  { method: 'PUT', path: '/wealth-assets/order', handler: change((fresh, c, now) => reorderWealthAssets(fresh, c.body, now)) },
  { method: 'DELETE', path: '/wealth-assets/{id}', handler: change((fresh, c) => deleteWealthAsset(fresh, c.params.id)) },
  {
    method: 'POST',
    path: '/wealth-assets/{id}/valuations',
    handler: async (c) => {
      const now = nowOf(c);
      const valuation = await validateWealthAssetValuation(c.service, c.document, c.params.id, c.body, now);
      return c.service.mutatePrivateVault(c.document, (fresh) => addWealthAssetValuation(fresh, c.params.id, valuation, now));
    },
  },
  {
    method: 'POST',
    path: '/wealth-assets/{id}/sell',
    handler: (c) => {
      const now = nowOf(c);
      const soldAt = saleDate(c.body, workspaceDay(c.document, now));
      return c.service.mutatePrivateVault(c.document, (fresh) => sellWealthAsset(fresh, c.params.id, soldAt, now));
    },
  },
  {
    method: 'DELETE',
    path: '/wealth-assets/{id}/valuations/{valuationId}',
    handler: change((fresh, c, now) => deleteWealthAssetValuation(fresh, c.params.id, c.params.valuationId, now)),
  },
];
