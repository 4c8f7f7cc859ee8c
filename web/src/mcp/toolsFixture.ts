// The test workspace of the FIRE and scenario tool tests: one FIRE account
// holding cash from monthly deposits, three properties (one counted in FIRE
// capital), a saved FIRE plan, and executors over the test vault's own local
// service. Used by tests only.

import type { Rec } from '../vault/document';
import { runPrivateVaultHistoryWorker } from '../vault/service/history';
import { createTestVault } from '../vault/service/testing';
import { account, ledgerTransaction, PERSON, PORTFOLIO } from '../vault/service/transactionFixture';
import { LocalWorkspaceTools, type LocalToolResult, type LocalWorkspaceToolsOptions } from './executor';

const RULES = { revision: 'r1', checkedAt: '2026-03-10T00:00:00.000Z', limitRules: [] };

/** 10:00 UTC on Tuesday 10 March 2026: the forecast starts in March 2026 (the end-of-day date is 9 March). */
export const FIXTURE_NOW = Date.parse('2026-03-10T10:00:00.000Z');

export const FIXTURE_PLAN: Rec = {
  expectedAnnualReturn: '6',
  annualInflation: '2.5',
  safeWithdrawalRate: '4',
  desiredMonthlySpending: '10000',
  desiredMonthlySpendingBaseDate: '2026-03-01',
  projectionEndMonth: '2066-02',
  contributionPhases: [{ fromMonth: '2026-03', toMonth: '2045-12', monthlyAmount: '4000' }],
  persisted: true,
};

const property = (id: string, name: string, includeEquityInFire: boolean): Rec => ({
  id, name, ownerName: null, ownershipPercent: '100', currentValue: '400000', valuationDate: '2026-01-01', annualValueChange: '0',
  monthlyNetRent: '1500', annualRentChange: '0', occupancyMonths: 12, useMode: 'INVESTMENT', rentalSharePercent: '100',
  includeEquityInFire, financing: [], recurringCosts: [], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z',
});

export const FIXTURE_PROPERTIES = [property('flat', 'Riverside flat', false), property('garage', 'Riverside garage', false), property('lake', 'Lake house', true)];

/** 38 monthly deposits of 5,000 from January 2023, so month-ends reach back over three years. */
export const FIXTURE_DEPOSITS = Array.from({ length: 38 }, (_, i) => {
  const month = 2023 * 12 + i;
  const day = `${Math.floor(month / 12)}-${String((month % 12) + 1).padStart(2, '0')}-05`;
  return ledgerTransaction(`d${i}`, 'a1', 'DEPOSIT', day, '5000');
});

export interface ToolsFixtureOptions {
  plan?: Rec | null;
  now?: number;
  transactions?: Rec[];
  extra?: Rec;
  /** Rebuild the valuation history first (the FIRE date history needs it). */
  history?: boolean;
}

export async function toolsFixture(options: ToolsFixtureOptions = {}) {
  const document: Rec = {
    people: [PERSON],
    portfolios: [PORTFOLIO],
    accounts: [account('a1')],
    transactions: options.transactions ?? FIXTURE_DEPOSITS,
    properties: FIXTURE_PROPERTIES,
    ...(options.extra ?? {}),
  };
  if (options.plan !== null) document.firePlan = options.plan ?? FIXTURE_PLAN;
  const vault = await createTestVault({
    now: options.now ?? FIXTURE_NOW,
    document,
    publicRequest: (path) => {
      if (path === '/fire-plan/rules') return RULES;
      throw new Error('offline');
    },
  });
  if (options.history) {
    await vault.call('POST', '/account-history/recalculate');
    await runPrivateVaultHistoryWorker(vault.service, vault.workspaceId);
  }
  const writes: unknown[] = [];
  const tools = (extra: Partial<LocalWorkspaceToolsOptions> = {}) =>
    new LocalWorkspaceTools({
      read: (path) => vault.call('GET', path),
      workspaceId: vault.workspaceId,
      baseCurrency: 'PLN',
      timezone: 'Europe/Warsaw',
      now: new Date(vault.clock.now),
      clientName: 'Test client',
      language: 'en',
      suggestHouseholdProfile: async () => null,
      fillHouseholdProfile: async () => null,
      writeScenarioSettings: async (settings) => {
        writes.push(settings);
        return vault.call('PUT', '/fire-plan/scenarios', { scenarioSettings: settings });
      },
      ...extra,
    });
  /** One tool call in a new executor, as every call of a request gets. */
  const call = (name: string, args: unknown = {}, extra: Partial<LocalWorkspaceToolsOptions> = {}): Promise<LocalToolResult> =>
    tools(extra).executeStructured(name, args);
  /** The data of a call that must succeed. */
  const data = async (name: string, args: unknown = {}, extra: Partial<LocalWorkspaceToolsOptions> = {}): Promise<any> => {
    const result = await call(name, args, extra);
    if (!result.ok) throw new Error(`${name} failed: ${result.code} ${result.error}`);
    return result.data;
  };
  const storedSettings = async (): Promise<any> => ((await vault.read()).firePlan as Rec | undefined)?.scenarioSettings ?? null;
  return { vault, tools, call, data, writes, storedSettings };
}
