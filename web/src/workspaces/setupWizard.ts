// The first-time set-up: every entry is checked before the first request;
// then the workspace, its portfolio, people, first account (and balance
// position), and the FIRE plan's household are created in order.

import { ApiError } from '../api/apiError';
import { api } from '../api/client';
import type { WorkspaceStorageMode } from '../platform/selectedWorkspace';
import type { TranslationKey } from '../i18n/dictionary';
import { normalizeWorkspace, type Workspace } from './types';

export const NAME_MAX = 120;
export const INVESTMENT_TYPES = ['STANDARD', 'CRYPTO', 'OKI', 'OIPE', 'IKE', 'IKZE', 'PPK', 'OTHER'] as const;
export const BALANCE_TYPES = ['BANK_ACCOUNT', 'CASH', 'CREDIT_LINE', 'CREDIT_CARD', 'LOAN', 'MORTGAGE', 'OTHER'] as const;
/** Types the wizard offers: a loan or mortgage needs its terms (currency and payment), which only the accounts page asks for. */
export const WIZARD_BALANCE_TYPES = BALANCE_TYPES.filter((type) => type !== 'LOAN' && type !== 'MORTGAGE');
export const LIABILITY_TYPES: readonly string[] = ['CREDIT_LINE', 'CREDIT_CARD', 'LOAN', 'MORTGAGE'];

export interface SetupPerson {
  id: string;
  name: string;
  birthMonth: string;
}

export interface SetupAccount {
  name: string;
  ownerId: string;
  kind: 'INVESTMENT' | 'BALANCE';
  investmentType: (typeof INVESTMENT_TYPES)[number];
  balanceType: (typeof BALANCE_TYPES)[number];
  effect: 'ASSET' | 'LIABILITY';
  liquidity: 'HIGH' | 'MEDIUM' | 'LOW';
  includeInFire: boolean;
  supportedCurrencies: string[];
}

export interface SetupInput {
  name: string;
  baseCurrency: string;
  timezone: string;
  storageMode: WorkspaceStorageMode;
  portfolioName: string;
  people: SetupPerson[];
  account: SetupAccount;
}

export const FIRE_PLAN_FIELDS = [
  'expectedAnnualReturn',
  'annualInflation',
  'safeWithdrawalRate',
  'desiredMonthlySpending',
  'includePropertyIncome',
  'retirementIncomeSettings',
  'additionalIncomeSettings',
  'withdrawalStrategySettings',
  'contributionRoutingSettings',
  'withdrawalSourceSettings',
  'projectionEndMonth',
  'contributionPhases',
] as const;

/** The first problem of the entries, as a dictionary key, or null. */
export function validateSetup(input: SetupInput): TranslationKey | null {
  const tooLong = (text: string) => text.trim().length > NAME_MAX;
  if (!input.name.trim() || tooLong(input.name)) return 'workspaces.nameRequired';
  if (!/^[A-Z]{3}$/.test(input.baseCurrency) || !input.timezone) return 'workspaces.currencyRequired';
  if (!input.portfolioName.trim() || tooLong(input.portfolioName)) return 'workspaces.portfolioNameRequired';
  if (input.people.length === 0 || input.people.some((person) => !person.name.trim() || tooLong(person.name))) return 'workspaces.personNameRequired';
  if (input.people.some((person) => person.birthMonth && !/^\d{4}-(0[1-9]|1[0-2])$/.test(person.birthMonth))) return 'workspaces.birthMonthInvalid';
  if (!input.account.name.trim() || tooLong(input.account.name)) return 'workspaces.accountNameRequired';
  if (!input.people.some((person) => person.id === input.account.ownerId)) return 'workspaces.selectOwner';
  if (input.account.supportedCurrencies.length === 0) return 'workspaces.currenciesRequired';
  return null;
}

export interface SetupDeps {
  /** For a PRIVATE workspace: creates the device document. */
  createDeviceDocument(workspace: Workspace): Promise<void>;
  select(workspace: Workspace): void;
  /** The workspace exists on the server (it stays in the list even when a later step fails). */
  onCreated(workspace: Workspace): void;
}

const idOf = (value: unknown): string => {
  const id = (value as { id?: unknown } | null)?.id;
  if (typeof id !== 'string' || !id) throw new ApiError('The setup could not be completed.');
  return id;
};

/** Runs the set-up; throws a dictionary-keyed error before any request when an entry is wrong. */
export async function runWorkspaceSetup(input: SetupInput, deps: SetupDeps): Promise<Workspace> {
  const problem = validateSetup(input);
  if (problem) throw new SetupValidationError(problem);
  const json = (method: string, body: unknown, headers?: Record<string, string>) => ({
    method,
    headers: { 'Content-Type': 'application/json', ...(headers ?? {}) },
    body: JSON.stringify(body),
  });
  const created = normalizeWorkspace(
    await api('/workspaces', json('POST', { name: input.name.trim(), baseCurrency: input.baseCurrency, timezone: input.timezone, storageMode: input.storageMode })),
  );
  if (!created) throw new ApiError('The setup could not be completed.');
  if (created.storageMode === 'PRIVATE') {
    try {
      await deps.createDeviceDocument(created);
    } catch (error) {
      await api(`/workspaces/${encodeURIComponent(created.id)}`, json('DELETE', { workspaceName: created.name })).catch(() => {});
      throw error;
    }
  }
  deps.onCreated(created);
  deps.select(created);
  const header = { 'X-Workspace-Id': created.id };
  const portfolioId = idOf(await api('/portfolios', json('POST', { name: input.portfolioName.trim() }, header)));
  const people = await Promise.all(
    input.people.map(async (person) => ({
      entered: person.id,
      id: idOf(
        await api(
          `/workspaces/${encodeURIComponent(created.id)}/people`,
          json('POST', { name: person.name.trim(), birthMonth: person.birthMonth || null, hasEarlyRetirementRights: false }, header),
        ),
      ),
      name: person.name.trim(),
    })),
  );
  const owner = people.find((person) => person.entered === input.account.ownerId);
  if (!owner) throw new SetupValidationError('workspaces.selectOwner');
  const account = input.account;
  const accountBody: Record<string, unknown> = {
    portfolioId,
    name: account.name.trim(),
    ownerPersonId: owner.id,
    liquidity: account.liquidity,
    includeInFire: account.includeInFire,
    supportedCurrencies: account.supportedCurrencies,
    kind: account.kind,
  };
  if (account.kind === 'INVESTMENT') accountBody.investmentAccountType = account.investmentType;
  const accountId = idOf(await api('/accounts', json('POST', accountBody, header)));
  if (account.kind === 'BALANCE') {
    await api(
      `/accounts/${encodeURIComponent(accountId)}/balance-positions`,
      json('POST', { name: account.name.trim(), ownerName: owner.name, liquidity: account.liquidity, includeInFire: account.includeInFire, type: account.balanceType, effect: account.effect }, header),
    );
  }
  const plan = ((await api('/fire-plan', { headers: header })) ?? {}) as Record<string, unknown>;
  const update: Record<string, unknown> = {};
  for (const field of FIRE_PLAN_FIELDS) if (field in plan) update[field] = plan[field];
  update.householdSize = people.length;
  update.householdPersonIds = people.map((person) => person.id);
  await api('/fire-plan', json('PUT', update, header));
  return created;
}

export class SetupValidationError extends Error {
  constructor(readonly key: TranslationKey) {
    super(key);
    this.name = 'SetupValidationError';
  }
}
