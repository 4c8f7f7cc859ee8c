// The public read-only view of a workspace: the access call that issues a
// short-lived view token, the one-page summary, and the gate that lets a view
// token read (GET only) the data of its own workspace that its shared sections
// use, and only while the workspace is public.

import { issueAccessToken, verifyAccessToken } from '../auth/accessTokens.ts';
import { findUserById } from '../auth/users.ts';
import { bearerToken } from '../access/caller.ts';
import type { WorkspaceAccess } from '../access/workspaceAccess.ts';
import { HttpError, notFound } from '../http/errors.ts';
import { ok, type Answer, type RequestContext, type Router } from '../http/router.ts';
import type { Services } from '../services.ts';
import type { WorkspaceDataHandler } from '../workspaces/dataHandler.ts';
import { workspaceRecord, type MembershipRow, type WorkspaceRecord } from '../workspaces/store.ts';

export const PUBLIC_VIEW_TOKEN_TTL_SECONDS = 30 * 60;

interface PublicRow extends MembershipRow {
  owner_id: string;
  public_accounts: number;
  public_fire: number;
  public_history: number;
  public_transactions: number;
}

export interface PublicPermissions {
  accounts: boolean;
  fire: boolean;
  history: boolean;
  transactions: boolean;
}

const notAvailable = () => notFound('This workspace is not available.', 'PUBLIC_WORKSPACE_NOT_FOUND');

/** The public `CLOUD` workspace behind a slug or an id, seen through its owner's membership with a viewer's role. */
function publicWorkspace(services: Services, where: { slug: string } | { id: string }): PublicRow | null {
  const [column, value] = 'slug' in where ? ['s.public_slug', where.slug] : ['w.id', where.id];
  const row = services.db
    .prepare(
      `SELECT w.*, m.id AS member_id, m.user_id AS owner_id, s.public_accounts, s.public_fire, s.public_history, s.public_transactions
       FROM workspaces_workspace w
       JOIN sharing_workspace_settings s ON s.workspace_id = w.id
       JOIN workspaces_member m ON m.workspace_id = w.id AND m.role = 'OWNER'
       WHERE ${column} = ? AND s.is_public = 1 AND w.storage_mode = 'CLOUD'`,
    )
    .get(value) as PublicRow | undefined;
  if (!row) return null;
  return { ...row, role: 'VIEWER', can_access_fire: row.public_fire };
}

const permissionsOf = (row: PublicRow): PublicPermissions => ({
  accounts: row.public_accounts === 1,
  fire: row.public_fire === 1,
  history: row.public_history === 1,
  transactions: row.public_transactions === 1,
});

function accessOf(services: Services, row: PublicRow, sessionId: string): WorkspaceAccess {
  const owner = findUserById(services.db, row.owner_id);
  if (!owner) throw notAvailable();
  return { caller: { user: owner, sessionId, claims: { sub: owner.id, sid: sessionId, iat: 0, exp: 0, publicWorkspaceId: row.id } }, membership: row };
}

/** The workspace as the public view shows it: read-only, FIRE as shared. */
const publicRecord = (row: PublicRow): WorkspaceRecord => workspaceRecord(row, 'VIEWER', row.public_fire === 1);

// The data paths each shared section reads (first path segment, GET only).
const SECTION_PATHS: Record<keyof PublicPermissions, readonly string[]> = {
  accounts: [
    'dashboard', 'accounts', 'portfolios', 'papers', 'instruments', 'properties', 'asset-classes', 'benchmarks', 'fx-rates',
    'market-reference', 'etf-look-through', 'people',
  ],
  fire: [
    'fire-plan', 'fire-analysis', 'properties', 'accounts', 'portfolios', 'dashboard', 'people', 'fx-rates', 'net-worth',
    'wealth-assets',
  ],
  history: ['account-history', 'benchmarks', 'position-transfers', 'accounts', 'portfolios', 'market-reference', 'fx-rates', 'transactions', 'people', 'instruments'],
  transactions: ['transactions', 'accounts', 'portfolios', 'instruments', 'position-transfers', 'people', 'fx-rates'],
};

/** Whether a shared view with these permissions may read the data path. */
export function sharedSectionReads(permissions: PublicPermissions, path: string): boolean {
  const segment = /^\/(?:workspaces\/[^/]+\/)?([^/?]+)/.exec(path)?.[1];
  if (!segment) return false;
  return (Object.keys(SECTION_PATHS) as (keyof PublicPermissions)[]).some((section) => permissions[section] && SECTION_PATHS[section].includes(segment));
}

/**
 * The access of a view token to a workspace data path, or null when the
 * request carries no view token (the member rules apply then). A view token
 * only reads, only its own workspace, only while it is public, and only the
 * paths of the sections shared.
 */
export function viewTokenAccess(ctx: RequestContext, services: Services, workspaceId: string): WorkspaceAccess | null {
  const token = bearerToken(ctx);
  if (!token) return null;
  const claims = verifyAccessToken(services.secrets.accessTokenKey, token, services.clock.now());
  if (!claims || claims.publicWorkspaceId === undefined) return null;
  const denied = () => new HttpError(403, 'PUBLIC_VIEW_ACCESS_DENIED', 'A public view can only read what the owner shared.');
  if (ctx.method !== 'GET' && ctx.method !== 'HEAD') throw denied();
  if (claims.publicWorkspaceId !== workspaceId) throw denied();
  const row = publicWorkspace(services, { id: workspaceId });
  if (!row) throw denied();
  if (!sharedSectionReads(permissionsOf(row), ctx.path)) throw denied();
  return accessOf(services, row, '');
}

type Json = Record<string, unknown>;
const isRecord = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string | null => (typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : null);

/** The summary of the read models the workspace already answers. */
export function publicSummary(generatedAt: string, workspace: WorkspaceRecord, dashboard: unknown, firePlan: unknown, properties: unknown): Json {
  const board = isRecord(dashboard) ? dashboard : {};
  const total = isRecord(board.total) ? board.total : {};
  const plan = isRecord(firePlan) ? firePlan : {};
  return {
    generatedAt,
    workspace: { id: workspace.id, name: workspace.name, baseCurrency: workspace.baseCurrency, valueFormatSettings: workspace.valueFormatSettings },
    dashboard: {
      total: { accountValueBase: text(total.accountValueBase), netDepositsBase: text(total.netDepositsBase) },
      accounts: (Array.isArray(board.accounts) ? board.accounts : []).filter(isRecord).map((row) => ({
        accountId: row.accountId ?? null,
        account: row.account ?? null,
        portfolio: row.portfolio ?? null,
        accountValueBase: text(row.accountValueBase),
      })),
      // The value chart's points only: date, value, net deposits and valuation quality, nothing else the read model carries.
      chart: (Array.isArray(board.chart) ? board.chart : []).filter(isRecord).map((point) => ({
        date: typeof point.date === 'string' ? point.date : null,
        accountValueBase: text(point.accountValueBase),
        netDepositsBase: text(point.netDepositsBase),
        valuationQuality: typeof point.valuationQuality === 'string' ? point.valuationQuality : null,
      })),
      baseCurrency: text(board.baseCurrency) ?? workspace.baseCurrency,
      assetAllocation: (Array.isArray(board.assetAllocation) ? board.assetAllocation : []).filter(isRecord).map((row) => ({
        assetClass: row.assetClass ?? row.name ?? null,
        valueBase: text(row.valueBase),
        portfolioPercent: text(row.portfolioPercent),
      })),
    },
    firePlan: {
      expectedAnnualReturn: text(plan.expectedAnnualReturn),
      annualInflation: text(plan.annualInflation),
      safeWithdrawalRate: text(plan.safeWithdrawalRate),
      desiredMonthlySpending: text(plan.desiredMonthlySpending),
    },
    properties: (Array.isArray(properties) ? properties : []).filter(isRecord).map((row) => ({
      id: row.id ?? null,
      type: row.type ?? null,
      name: row.name ?? null,
      currentValue: text(row.currentValue),
      currentMonthlyCashFlow: text(row.currentMonthlyCashFlow),
      occupancyRateNext12: text(row.occupancyRateNext12),
      scheduledNetYield: text(row.scheduledNetYield),
    })),
  };
}

export function registerPublicViewRoutes(router: Router, services: Services, cloudData: WorkspaceDataHandler): void {
  const bySlug = (ctx: RequestContext) => {
    const row = publicWorkspace(services, { slug: ctx.params.slug });
    if (!row) throw notAvailable();
    return row;
  };

  router.get('/public/workspaces/:slug/access', (ctx) => {
    const row = bySlug(ctx);
    const accessToken = issueAccessToken(
      services.secrets.accessTokenKey,
      { sub: '', sid: '', publicWorkspaceId: row.id },
      services.clock.now(),
      PUBLIC_VIEW_TOKEN_TTL_SECONDS,
    );
    return ok({ accessToken, workspace: publicRecord(row), permissions: permissionsOf(row) });
  });

  router.get('/public/workspaces/:slug/summary', async (ctx) => {
    const row = bySlug(ctx);
    // The summary stands in for the shared sections only when the owner shared none: with a section shared it
    // would show figures (the FIRE plan, the properties) of sections the owner kept private.
    if (Object.values(permissionsOf(row)).some(Boolean)) throw notAvailable();
    const access = accessOf(services, row, '');
    const read = async (path: string): Promise<unknown> => {
      const answer: Answer | null = await cloudData({ ctx: { ...ctx, method: 'GET', path }, workspaceId: row.id, method: 'GET', path, access });
      return answer && answer.kind === 'json' ? answer.data : null;
    };
    // The portfolio is the page's core; a plan or property list that cannot be read shows as empty.
    const optional = (path: string) => read(path).catch(() => null);
    const [dashboard, firePlan, properties] = await Promise.all([read('/dashboard/summary'), optional('/fire-plan'), optional('/properties')]);
    return ok(publicSummary(new Date(services.clock.now()).toISOString(), publicRecord(row), dashboard, firePlan, properties));
  });
}
