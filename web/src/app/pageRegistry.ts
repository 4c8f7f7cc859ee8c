// Which in-app addresses lead to a page. The route table (routes.tsx) is the
// only source: the shell's navigation entries, the palette's commands, the
// "n" shortcut, the counters and the route prefetch each ask this registry,
// so registering a route is all a new page needs to do for its entries to
// appear, and nothing links to a page that is not built.

import { createContext, useContext } from 'react';
import { matchRoutes } from 'react-router';

/** One route of the table: its path pattern and, for a route that only redirects, the target. */
export interface RouteRecord {
  path: string;
  redirectTo?: string;
}

export interface PageRegistry {
  /** True when the address (query and fragment ignored) opens a page, following redirects. */
  has(href: string): boolean;
}

const MAX_REDIRECTS = 8;

const pathnameOf = (href: string) => href.split(/[?#]/)[0] || '/';

export function createPageRegistry(records: readonly RouteRecord[]): PageRegistry {
  // The catch-all route opens no page of its own; it sends unknown addresses away.
  const routes = records.filter((record) => record.path !== '*').map((record) => ({ path: record.path, record }));
  const has = (href: string, hops: number): boolean => {
    if (!href.startsWith('/') || href.startsWith('//')) return false;
    const matches = matchRoutes(routes, pathnameOf(href));
    const leaf = matches?.[matches.length - 1]?.route.record;
    if (!leaf) return false;
    if (leaf.redirectTo === undefined) return true;
    return hops < MAX_REDIRECTS && has(leaf.redirectTo, hops + 1);
  };
  return { has: (href) => has(href, 0) };
}

export const EMPTY_PAGE_REGISTRY: PageRegistry = { has: () => false };

export const PageRegistryContext = createContext<PageRegistry>(EMPTY_PAGE_REGISTRY);

/** The registry of the route table the shell is rendered in. */
export function usePageRegistry(): PageRegistry {
  return useContext(PageRegistryContext);
}
