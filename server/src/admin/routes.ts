// Console paths of the stand-in: feature and source switches, cache
// durations, the account overview. Every one is for administrators only.

import { FEATURE_INFO, isKnownFeature, setFeature } from '../features/environmentFeatures.ts';
import { badRequest, notFound } from '../http/errors.ts';
import { asObject } from '../http/input.ts';
import { noContent, ok, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import { requireAdmin } from './adminAccess.ts';
import { CACHE_OPTIONS, SourceSettings, type CacheKind } from './sources.ts';
import { customerCount, usersOverview, workspaceFilters } from './users.ts';

async function enabledOf(ctx: RequestContext): Promise<boolean> {
  const body = asObject(await ctx.json());
  if (typeof body.enabled !== 'boolean') throw badRequest('Send enabled as true or false.', 'VALIDATION_FAILED', { field: 'enabled' });
  return body.enabled;
}

function oneOf<T extends string>(value: string | null, allowed: readonly T[], field: string): T | null {
  if (value === null || value === '') return null;
  if (!(allowed as readonly string[]).includes(value)) throw badRequest(`Unknown ${field}.`, 'VALIDATION_FAILED', { field });
  return value as T;
}

export function registerAdminRoutes(router: Router, services: Services, sources: SourceSettings): void {
  const { db } = services;
  const now = () => services.clock.now();

  router.patch('/environment-features/:key', async (ctx) => {
    requireAdmin(ctx, services);
    const key = ctx.params.key;
    if (!isKnownFeature(key) || !FEATURE_INFO[key]) throw notFound('Unknown environment feature.', 'ENVIRONMENT_FEATURE_NOT_FOUND');
    setFeature(db, key, await enabledOf(ctx), now());
    return noContent();
  });

  router.get('/environment-features/sources', (ctx) => {
    requireAdmin(ctx, services);
    return ok(sources.list());
  });

  router.patch('/environment-features/sources/provider/:key', async (ctx) => {
    requireAdmin(ctx, services);
    const key = ctx.params.key;
    if (!sources.isKnown(key)) throw notFound('Unknown external source.', 'SOURCE_NOT_FOUND');
    sources.setEnabled(key, await enabledOf(ctx), now());
    return noContent();
  });

  for (const kind of ['mql', 'crypto-mql'] as CacheKind[]) {
    const path = `/environment-features/sources/${kind}-cache`;
    const answer = () => ({ ttlMinutes: sources.ttlMinutes(kind), options: [...CACHE_OPTIONS] });
    router.get(path, (ctx) => {
      requireAdmin(ctx, services);
      return ok(answer());
    });
    router.patch(path, async (ctx) => {
      requireAdmin(ctx, services);
      const ttl = asObject(await ctx.json()).ttlMinutes;
      if (typeof ttl !== 'number' || !(CACHE_OPTIONS as readonly number[]).includes(ttl)) {
        throw badRequest('Choose one of the offered cache durations.', 'VALIDATION_FAILED', { field: 'ttlMinutes' });
      }
      sources.setTtlMinutes(kind, ttl);
      return ok(answer());
    });
  }

  router.get('/admin/users', (ctx) => {
    requireAdmin(ctx, services);
    const q = ctx.query;
    return ok(
      usersOverview(
        db,
        services.config.adminEmails,
        {
          search: (q.get('search') ?? '').slice(0, 200),
          verification: oneOf(q.get('verification'), ['VERIFIED', 'UNVERIFIED'] as const, 'verification'),
          status: oneOf(q.get('status'), ['ACTIVE', 'DISABLED'] as const, 'status'),
        },
        now(),
      ),
    );
  });

  router.get('/admin/users/count', (ctx) => {
    requireAdmin(ctx, services);
    return ok({ count: customerCount(db, services.config.adminEmails) });
  });

  router.get('/admin/filters', (ctx) => {
    requireAdmin(ctx, services);
    return ok(workspaceFilters(db));
  });
}
