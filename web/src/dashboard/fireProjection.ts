// The dashboard's FIRE projection: the server's own projection of a CLOUD
// workspace when it carries its readiness and result, else the definition that
// the FIRE worker runs over the workspace facts and the saved plan.

import { firePlanDefinition, type FirePlanReads } from '../fire/planView';
import type { FireDefinition, WorkingFirePlan } from '../fire/engine/planInputs';
import type { FireSnapshot } from '../fire/session';

/** The server projection when it may be shown as it is (never for a PRIVATE workspace or a shared view). */
export function trustedServerProjection(server: unknown, options: { privateMode: boolean; shared: boolean }): FireSnapshot | null {
  if (options.privateMode || options.shared || typeof server !== 'object' || server === null) return null;
  const snapshot = server as FireSnapshot;
  return snapshot.readiness && snapshot.result ? snapshot : null;
}

export interface DashboardFireProjection {
  /** The server's projection, used without computing. */
  trusted: FireSnapshot | null;
  /** What the FIRE worker computes when there is no trusted projection; null without a saved plan. */
  definition: FireDefinition | null;
}

export function dashboardFireProjection(
  reads: FirePlanReads,
  draft: WorkingFirePlan | null,
  server: unknown,
  options: { privateMode: boolean; shared: boolean },
): DashboardFireProjection {
  const trusted = trustedServerProjection(server, options);
  if (trusted) return { trusted, definition: null };
  return { trusted: null, definition: draft?.persisted ? firePlanDefinition(reads, draft) : null };
}
