export interface PreparedObservation {
  identityKey: string;
  date: string;
  price: string;
  source: string;
  quality: string;
}

export function manualRows(text: string): Array<Record<string, unknown>>;

export function prepare(
  demand: { items?: Array<{ identityKey: string; missingDates?: string[] }> },
  rows: ReadonlyArray<Record<string, unknown>>,
): { file: { format: string; version: number; observations: PreparedObservation[] }; outside: number; open: number };
