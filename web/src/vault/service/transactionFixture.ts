// Accounts, ledger records and ledgers shared by the tests of the vault service.

import type { Rec } from '../document.ts';
import { createTestVault, type TestVaultOptions } from './testing.ts';

export const PERSON = { id: 'p1', name: 'Ann', birthMonth: null, hasEarlyRetirementRights: false, createdAt: '2025-01-01T00:00:00.000Z', updatedAt: '2025-01-01T00:00:00.000Z' };
export const PORTFOLIO = { id: 'pf', name: 'Main', createdAt: '2025-01-01T00:00:00.000Z' };

export function account(id: string, extra: Rec = {}): Rec {
  return {
    id,
    name: `Account ${id}`,
    ownerName: null,
    ownerPersonId: 'p1',
    liquidity: 'HIGH',
    managementFeeAnnualPercent: null,
    managementFeeIncludedInReturn: false,
    includeInFire: true,
    portfolioId: 'pf',
    fractionalSharesEnabled: true,
    currencyConversionEnabled: false,
    supportedCurrencies: ['PLN', 'USD'],
    kind: 'INVESTMENT',
    investmentAccountType: 'STANDARD',
    balanceType: null,
    balanceEffect: null,
    linkedAccountId: null,
    createdAt: '2025-01-01T00:00:00.000Z',
    ...extra,
  };
}

export const ACCOUNTS = [
  account('a1'),
  account('a2'),
  account('bank', { kind: 'BALANCE', investmentAccountType: null, balanceType: 'BANK_ACCOUNT', balanceEffect: 'ASSET' }),
];

/** A stored ledger record of the day (10:00 UTC) in PLN at rate 1 with no instrument; `extra` names the rest. */
export function ledgerTransaction(id: string, accountId: string, type: string, day: string, cashAmount: string, extra: Rec = {}): Rec {
  return {
    id,
    accountId,
    type,
    occurredAt: `${day}T10:00:00.000Z`,
    createdAt: `${day}T10:00:00.000Z`,
    currency: 'PLN',
    cashAmount,
    fxRateToBase: '1',
    tradeFxRate: '1',
    commission: null,
    quantity: null,
    unitPrice: null,
    ticker: null,
    exchangeCode: null,
    instrumentCurrency: null,
    ...extra,
  };
}

/** A purchase body of a Warsaw-listed share. */
export function buyBody(extra: Rec = {}): Rec {
  return {
    accountId: 'a1',
    type: 'BUY',
    occurredAt: '2026-01-05T10:00:00.000Z',
    currency: 'PLN',
    ticker: 'ABC',
    exchangeCode: 'WSE',
    instrumentCurrency: 'PLN',
    quantity: '10',
    unitPrice: '50',
    commission: '0',
    ...extra,
  };
}

export function depositBody(amount: string, extra: Rec = {}): Rec {
  return { accountId: 'a1', type: 'DEPOSIT', occurredAt: '2026-01-02T09:00:00.000Z', currency: 'PLN', amount, ...extra };
}

/**
 * A test vault with two investment accounts of one owner and a balance
 * account; demand registrations and identity checks of the server answer
 * with success unless the test scripts them.
 */
export async function ledgerVault(options: TestVaultOptions = {}) {
  return createTestVault({
    ...options,
    document: { people: [PERSON], portfolios: [PORTFOLIO], accounts: ACCOUNTS, ...(options.document ?? {}) },
    publicRequest:
      options.publicRequest ??
      ((path) => {
        if (path.startsWith('/market-reference/instruments/validate')) return { status: 'CONFIRMED', reason: 'MATCH' };
        return {};
      }),
  });
}
