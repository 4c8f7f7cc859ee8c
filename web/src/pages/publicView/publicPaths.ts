// Where a shared public view starts and what its summary figures are.

import type { PublicViewPermissions } from '../../workspaces/publicView';

export const publicBasePath = (slug: string): string => `/public/${encodeURIComponent(slug)}`;

/** The first page of a shared view: the first shared section, or the summary when nothing is shared. */
export function publicFirstPath(slug: string, permissions: PublicViewPermissions): string {
  const base = publicBasePath(slug);
  if (permissions.accounts) return `${base}/dashboard`;
  if (permissions.fire) return `${base}/fire/plan`;
  if (permissions.history) return `${base}/history`;
  if (permissions.transactions) return `${base}/transactions/transactions`;
  return base;
}

export const hasSharedSection = (permissions: PublicViewPermissions): boolean =>
  permissions.accounts || permissions.fire || permissions.history || permissions.transactions;

const numeric = (value: string | null | undefined): number | null => {
  if (value === null || value === undefined || value.trim() === '') return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
};

/** Value less net deposits, in cents to keep the decimal places exact; null when either is missing. */
export function investmentResult(value: string | null, netDeposits: string | null): number | null {
  const a = numeric(value);
  const b = numeric(netDeposits);
  if (a === null || b === null) return null;
  return (Math.round(a * 100) - Math.round(b * 100)) / 100;
}

/** An account's share of the total in percent; 0 when the total is 0 or missing. */
export function allocationPercent(value: string | null, total: string | null): number {
  const part = numeric(value) ?? 0;
  const whole = numeric(total);
  if (!whole) return 0;
  return (part / whole) * 100;
}

/** The sum of the properties' monthly cash flows; null when none has one. */
export function propertyCashFlow(values: readonly (string | null)[]): number | null {
  const known = values.map(numeric).filter((value): value is number => value !== null);
  if (known.length === 0) return null;
  return known.reduce((sum, value) => sum + Math.round(value * 100), 0) / 100;
}

export const barWidth = (percent: string | null): number => Math.min(100, Math.max(0, numeric(percent) ?? 0));
