// Shared ledger fixtures of the transfer tests.

import { expect } from 'vitest';
import type { TransferAccount, TransferTransaction } from './types.ts';

export const TRANSFER_ID = '5b0b4c1e-8f1a-4f0e-9d55-0a8b1c2d3e4f';
export const NOW = '2024-03-20T12:00:00.000Z';
export const INSTRUMENT = { id: 'NASDAQ:AAPL:USD', category: 'STANDARD', currency: 'USD' };

function account(id: string, investmentAccountType: string | null, ownerPersonId: string | null, kind = 'INVESTMENT'): TransferAccount {
  return { id, kind, investmentAccountType, ownerPersonId, supportedCurrencies: ['PLN', 'USD'] };
}

export const ACCOUNTS: TransferAccount[] = [
  account('src', 'STANDARD', 'p1'),
  account('dst', 'STANDARD', 'p1'),
  account('third', 'STANDARD', 'p1'),
  account('ike', 'IKE', 'p1'),
  account('ikze', 'IKZE', 'p1'),
  account('oki-a', 'OKI', 'p1'),
  account('oki-b', 'OKI', 'p1'),
  account('ike-b', 'IKE', 'p1'),
  account('std-p2', 'STANDARD', 'p2'),
  account('std-nobody', 'STANDARD', null),
  account('bank', null, 'p1', 'BALANCE'),
];

export function tx(partial: Partial<TransferTransaction> & Pick<TransferTransaction, 'id' | 'accountId' | 'type' | 'occurredAt'>): TransferTransaction {
  return { createdAt: partial.occurredAt, ...partial };
}

/** Runs a function and answers the message of what it threw (the error code). */
export function codeOf(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  throw new Error('expected a failure');
}

export function expectCode(run: () => unknown, code: string): void {
  expect(codeOf(run)).toBe(code);
}

/** Ids r1, r2, … in order of request. */
export function idSequence(prefix = 'r'): () => string {
  let n = 0;
  return () => `${prefix}${++n}`;
}
