export interface PreparedEtfItem {
  identityKey: string;
  ticker?: string;
  status?: 'FAILED';
  message?: string;
  snapshotDate?: string | null;
  terPercent?: string | null;
  terAsOfDate?: string | null;
  terSource?: string | null;
  source?: string | null;
  lookThrough?: Record<string, unknown[]>;
}

export function compositionFunds(parsed: unknown): Array<Record<string, unknown>>;

export function prepare(
  demand: unknown,
  funds: ReadonlyArray<Record<string, unknown>>,
): { file: { format: string; version: number; items: PreparedEtfItem[] }; prepared: number; failed: number; outside: number };
