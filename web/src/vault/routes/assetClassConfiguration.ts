// Order and colours of the asset classes. Only the server keeps them: the
// route is added to the local service that answers CLOUD workspaces on the
// server, while a Private Vault refuses the path as it refuses any path it
// does not offer.

import type { Rec } from '../document.ts';
import type { Route, RouteContext } from '../router.ts';
import { isRecord, list, records, text } from '../service/fields.ts';

export const ASSET_CLASS_COLORS = ['blue', 'orange', 'emerald', 'violet', 'amber', 'cyan', 'rose', 'lime'] as const;

/**
 * Reorders the classes as the body's `items` list them and sets their colours.
 * Every item names a stored class once with a known colour; classes the body
 * leaves out keep their relative order after the listed ones. Answers the list.
 */
export function configureAssetClasses(document: Rec, body: Rec): Rec[] {
  const classes = list(document, 'assetClasses').filter(isRecord) as Rec[];
  if (!Array.isArray(body.items)) throw new Error('Asset class configuration needs a list of items.');
  const byId = new Map(classes.map((c) => [text(c.id), c]));
  const seen = new Set<string>();
  const ordered: Rec[] = [];
  const colours = new Map<string, string>();
  for (const item of records(body.items)) {
    const id = text(item.assetClassId);
    const assetClass = byId.get(id);
    if (!assetClass) throw new Error('Asset class not found.');
    if (seen.has(id)) throw new Error('Each asset class may appear once.');
    const colour = text(item.color);
    if (!(ASSET_CLASS_COLORS as readonly string[]).includes(colour)) throw new Error('Unknown asset class color.');
    seen.add(id);
    colours.set(id, colour);
    ordered.push(assetClass);
  }
  if (ordered.length !== records(body.items).length || ordered.length !== (body.items as unknown[]).length) {
    throw new Error('Asset class configuration needs a list of items.');
  }
  for (const assetClass of ordered) assetClass.color = colours.get(text(assetClass.id));
  document.assetClasses = [...ordered, ...classes.filter((c) => !seen.has(text(c.id)))];
  return document.assetClasses as Rec[];
}

export const cloudOnlyRoutes: Route[] = [
  {
    method: 'PUT',
    path: '/asset-classes/configuration',
    viewerRefused: true,
    handler: (context: RouteContext) =>
      context.service.mutatePrivateVault(context.document, (fresh) => configureAssetClasses(fresh, context.body)),
  },
];
