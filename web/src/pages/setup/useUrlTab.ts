// Tab state kept in the address: the last path segment (`:tab`), else the
// legacy query parameter `tab`, else the default.

import { useCallback, useEffect } from 'react';
import { useLocation, useNavigate, useParams } from 'react-router';

export interface UrlTab<T extends string> {
  value: T;
  urlValue: string;
}

/** The active entry and, when the address must change once, the canonical address (pure). */
export function resolveUrlTab<T extends string>(
  tabs: readonly UrlTab<T>[],
  defaultValue: T,
  pathname: string,
  search: string,
  segment: string | undefined,
  canonicalize = true,
): { value: T; canonical: string | null } {
  const query = new URLSearchParams(search);
  const queryTab = query.get('tab');
  const bySegment = tabs.find((tab) => tab.urlValue === segment);
  const byQuery = tabs.find((tab) => tab.urlValue === queryTab);
  const active = bySegment ?? byQuery ?? tabs.find((tab) => tab.value === defaultValue) ?? tabs[0];
  const value = active?.value ?? defaultValue;
  const needsRewrite = Boolean(byQuery) || (canonicalize && !bySegment);
  if (!needsRewrite || !active) return { value, canonical: null };
  return { value, canonical: tabPath(pathname, search, segment, active.urlValue) };
}

/** The current path with its tab segment replaced (or appended) and `tab` dropped from the query. */
export function tabPath(pathname: string, search: string, segment: string | undefined, urlValue: string): string {
  const parts = pathname.replace(/\/+$/, '').split('/');
  if (segment !== undefined && parts[parts.length - 1] === segment) parts[parts.length - 1] = urlValue;
  else parts.push(urlValue);
  const query = new URLSearchParams(search);
  query.delete('tab');
  const rest = query.toString();
  return `${parts.join('/')}${rest ? `?${rest}` : ''}`;
}

export function useUrlTab<T extends string>(
  tabs: readonly UrlTab<T>[],
  defaultValue: T,
  canonicalize = true,
): [T, (value: T, options?: { replace?: boolean }) => void] {
  const { tab: segment } = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const { value, canonical } = resolveUrlTab(tabs, defaultValue, location.pathname, location.search, segment, canonicalize);
  useEffect(() => {
    if (canonical) navigate(canonical, { replace: true });
  }, [canonical, navigate]);
  const set = useCallback(
    (next: T, options: { replace?: boolean } = {}) => {
      const entry = tabs.find((tab) => tab.value === next);
      if (!entry) return;
      navigate(tabPath(location.pathname, location.search, segment, entry.urlValue), { replace: options.replace });
    },
    [tabs, location.pathname, location.search, segment, navigate],
  );
  return [value, set];
}
