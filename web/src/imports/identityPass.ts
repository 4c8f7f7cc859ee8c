// The online identity check of the import preview: the distinct identities of the trades the
// built-in list cannot confirm are asked of the public validation path, once per identity for
// as long as the checker lives, 250 ms after the rows last changed; a newer set of rows cancels
// the pass that has not finished.

import { api } from '../api/index.ts';
import { validateInstrumentIdentity, type IdentityVerdict } from '../market/identity.ts';
import { identityKeyOf } from './pipeline.ts';
import type { ImportPreviewRow } from './types.ts';

export const IDENTITY_PASS_DELAY_MS = 250;

const upper = (text: string | undefined) => (text ?? '').trim().toUpperCase();

/** The rows' distinct identity keys whose local verdict is unconfirmed, each with one of its rows. */
export function unconfirmedIdentities(rows: readonly ImportPreviewRow[]): Map<string, ImportPreviewRow> {
  const keys = new Map<string, ImportPreviewRow>();
  for (const row of rows) {
    const ticker = upper(row.ticker);
    if (upper(row.exchangeCode) === '' || ticker === '' || ticker === 'CASH' || ticker === 'GOTÓWKA' || (row.retailBondType ?? '') !== '') continue;
    const key = identityKeyOf(row);
    if (keys.has(key)) continue;
    const local = validateInstrumentIdentity({ exchangeCode: row.exchangeCode, ticker: row.ticker, currency: upper(row.currency), isin: row.isin, name: row.name });
    if (local.status === 'UNCONFIRMED') keys.set(key, row);
  }
  return keys;
}

/** GET /market-reference/instruments/validate for one row's identity (no workspace header). */
export async function requestIdentityVerdict(row: ImportPreviewRow): Promise<IdentityVerdict> {
  const query = new URLSearchParams({ exchangeCode: upper(row.exchangeCode), ticker: upper(row.ticker), currency: upper(row.currency) });
  if (upper(row.isin) !== '') query.set('isin', upper(row.isin));
  return api<IdentityVerdict>(`/market-reference/instruments/validate?${query}`);
}

export interface IdentityCheckerOptions {
  /** Called with the answers after each one arrives. */
  onAnswer: (answers: ReadonlyMap<string, IdentityVerdict>) => void;
  request?: (row: ImportPreviewRow) => Promise<IdentityVerdict>;
  delayMs?: number;
}

export class IdentityChecker {
  readonly answers = new Map<string, IdentityVerdict>();
  private readonly asked = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private lastCollection = '';
  private readonly request: (row: ImportPreviewRow) => Promise<IdentityVerdict>;

  constructor(private readonly options: IdentityCheckerOptions) {
    this.request = options.request ?? requestIdentityVerdict;
  }

  /** Takes the current rows; a changed collection of identities starts a new pass after the delay. */
  update(rows: readonly ImportPreviewRow[]): void {
    const pending = unconfirmedIdentities(rows);
    const collection = JSON.stringify([...pending.keys()].sort());
    if (collection === this.lastCollection) return;
    this.lastCollection = collection;
    this.generation += 1;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const wanted = [...pending.entries()].filter(([key]) => !this.asked.has(key));
    if (wanted.length === 0) return;
    const generation = this.generation;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run(generation, wanted);
    }, this.options.delayMs ?? IDENTITY_PASS_DELAY_MS);
  }

  private async run(generation: number, wanted: Array<[string, ImportPreviewRow]>): Promise<void> {
    for (const [key, row] of wanted) {
      if (generation !== this.generation) return;
      if (this.asked.has(key)) continue;
      this.asked.add(key);
      let verdict: IdentityVerdict;
      try {
        verdict = await this.request(row);
        if (!verdict || typeof verdict.status !== 'string') throw new Error('no verdict');
      } catch {
        verdict = { status: 'UNCONFIRMED', reason: 'NO_METADATA' } as IdentityVerdict;
      }
      this.answers.set(key, verdict);
      this.options.onAnswer(this.answers);
    }
  }

  dispose(): void {
    this.generation += 1;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
