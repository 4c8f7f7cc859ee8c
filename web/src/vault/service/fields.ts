// Readers of request bodies and document lists shared by the structure routes
// (accounts, people, portfolios, balances, asset classes).

import type { Rec } from '../document.ts';

export const LIQUIDITIES = ['LOW', 'MEDIUM', 'HIGH'] as const;

export const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);
export const records = (value: unknown): Rec[] => (Array.isArray(value) ? value.filter(isRecord) : []);

/** A body member as text: absent or null gives the empty text. */
export function text(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

/** A body member as trimmed text. */
export function trimmed(value: unknown): string {
  return text(value).trim();
}

/** The liquidity of the body when it is one of the three, else the fallback. */
export function liquidityOf(value: unknown, fallback: unknown): string {
  return typeof value === 'string' && (LIQUIDITIES as readonly string[]).includes(value) ? value : String(fallback);
}

/** Orders by `name` with the locale's comparison. */
export function byName(a: Rec, b: Rec): number {
  return text(a.name).localeCompare(text(b.name));
}

/** Equal names under the locale's lower-casing. */
export function sameName(a: unknown, b: unknown): boolean {
  return trimmed(a).toLocaleLowerCase() === trimmed(b).toLocaleLowerCase();
}

/** The list member of the document, created empty when absent. */
export function list(document: Rec, key: string): Rec[] {
  if (!Array.isArray(document[key])) document[key] = [];
  return document[key] as Rec[];
}

/** Whether the body has the member (even when it is null). */
export function has(body: Rec, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(body, key);
}

/** Names a balance position among the financing of properties or wealth assets. */
export function financedBy(holders: unknown, positionIds: Set<unknown>): boolean {
  return records(holders).some((holder) => records(holder.financing).some((entry) => positionIds.has(entry.positionId)));
}
