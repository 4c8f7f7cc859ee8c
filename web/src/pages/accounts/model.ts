// Portfolios, accounts and balance positions as the pages hold them, the
// working copy of the account editor, the request bodies it sends, and the
// save sequence that remembers what the server has already answered.

export type Liquidity = 'HIGH' | 'MEDIUM' | 'LOW';
export type AccountKind = 'INVESTMENT' | 'BALANCE';
export type PositionEffect = 'ASSET' | 'LIABILITY';

export const INVESTMENT_TYPES = ['STANDARD', 'CRYPTO', 'OKI', 'OIPE', 'IKE', 'IKZE', 'PPK', 'OTHER', 'UNKNOWN'] as const;
export type InvestmentType = (typeof INVESTMENT_TYPES)[number];
export const POSITION_TYPES = ['BANK_ACCOUNT', 'CASH', 'CREDIT_LINE', 'CREDIT_CARD', 'LOAN', 'MORTGAGE', 'OTHER'] as const;
export type PositionType = (typeof POSITION_TYPES)[number];
export const LIQUIDITY_LEVELS: readonly Liquidity[] = ['HIGH', 'MEDIUM', 'LOW'];
export const PAYMENT_FREQUENCIES = ['MONTHLY', 'QUARTERLY', 'YEARLY'] as const;

const LIABILITY_TYPES: readonly string[] = ['CREDIT_LINE', 'CREDIT_CARD', 'LOAN', 'MORTGAGE'];
export const LOAN_TYPES: readonly string[] = ['LOAN', 'MORTGAGE'];
export const CREDIT_TYPES: readonly string[] = ['CREDIT_LINE', 'CREDIT_CARD'];

export interface Portfolio {
  id: string;
  name: string;
  _count?: { accounts?: number };
}

export interface Person {
  id: string;
  name: string;
  birthMonth?: string | null;
  hasEarlyRetirementRights?: boolean;
  _count?: { accounts?: number };
}

export interface LoanProfile {
  currency: string;
  originalPrincipal: string | null;
  paymentAmount: string;
  paymentFrequency: (typeof PAYMENT_FREQUENCIES)[number];
  annualInterestRate: string | null;
  rateType: 'FIXED' | 'VARIABLE' | null;
  startDate: string | null;
  maturityDate: string | null;
}

export interface Balance {
  currency: string;
  amount: string;
  effectiveDate: string;
}

export interface BalancePosition {
  id: string;
  name: string;
  ownerName: string | null;
  liquidity: Liquidity;
  includeInFire: boolean;
  type: string;
  effect: PositionEffect;
  linkedPositionId?: string | null;
  linkedPosition?: { id: string; name: string } | null;
  creditLimit: string | null;
  loanProfile: LoanProfile | null;
  balances: Balance[];
}

export interface Account {
  id: string;
  name: string;
  kind: AccountKind;
  investmentAccountType: string | null;
  portfolioId: string;
  portfolio?: string;
  ownerPersonId: string | null;
  ownerPerson?: { id: string; name: string; birthMonth?: string | null } | null;
  ownerName: string | null;
  liquidity?: Liquidity;
  includeInFire?: boolean;
  fractionalSharesEnabled?: boolean;
  currencyConversionEnabled?: boolean;
  managementFeeAnnualPercent?: string | null;
  managementFeeIncludedInReturn?: boolean;
  supportedCurrencies: string[];
  usedCurrencies?: string[];
  balancePositions?: BalancePosition[];
  balances?: Balance[];
}

/** A position of the editor's working copy; `isNew` ones carry a client id that is never sent. */
export interface DraftPosition extends BalancePosition {
  isNew: boolean;
}

export interface AccountDraft {
  name: string;
  ownerPersonId: string | null;
  ownerName: string;
  liquidity: Liquidity;
  includeInFire: boolean;
  portfolioId: string;
  supportedCurrencies: string[];
  kind: AccountKind;
  investmentAccountType: string;
  fractionalSharesEnabled: boolean;
  currencyConversionEnabled: boolean;
  managementFeeAnnualPercent: string;
  managementFeeIncludedInReturn: boolean;
  positions: DraftPosition[];
}

const clientId = () =>
  typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
    ? crypto.randomUUID()
    : `new-${Math.random().toString(36).slice(2)}-${Date.now()}`;

export function newAccountDraft(portfolioId: string, baseCurrency: string): AccountDraft {
  return {
    name: '',
    ownerPersonId: null,
    ownerName: '',
    liquidity: 'HIGH',
    includeInFire: true,
    portfolioId,
    supportedCurrencies: [baseCurrency],
    kind: 'INVESTMENT',
    investmentAccountType: 'STANDARD',
    fractionalSharesEnabled: false,
    currencyConversionEnabled: false,
    managementFeeAnnualPercent: '',
    managementFeeIncludedInReturn: false,
    positions: [],
  };
}

export function draftFromAccount(account: Account): AccountDraft {
  return {
    name: account.name ?? '',
    ownerPersonId: account.ownerPersonId ?? null,
    ownerName: account.ownerName ?? '',
    liquidity: account.liquidity ?? 'HIGH',
    includeInFire: account.includeInFire ?? true,
    portfolioId: account.portfolioId ?? '',
    supportedCurrencies: [...(account.supportedCurrencies ?? [])],
    kind: account.kind === 'BALANCE' ? 'BALANCE' : 'INVESTMENT',
    investmentAccountType: account.investmentAccountType ?? 'UNKNOWN',
    fractionalSharesEnabled: account.fractionalSharesEnabled ?? false,
    currencyConversionEnabled: account.currencyConversionEnabled ?? false,
    managementFeeAnnualPercent: account.managementFeeAnnualPercent ?? '',
    managementFeeIncludedInReturn: account.managementFeeIncludedInReturn ?? false,
    positions: (account.balancePositions ?? []).map((position) => ({
      ...position,
      loanProfile: position.loanProfile ? { ...position.loanProfile } : null,
      balances: [...(position.balances ?? [])],
      isNew: false,
    })),
  };
}

export function newPosition(name: string, ownerName: string | null): DraftPosition {
  return {
    id: clientId(),
    name,
    ownerName,
    liquidity: 'HIGH',
    includeInFire: true,
    type: 'BANK_ACCOUNT',
    effect: 'ASSET',
    linkedPositionId: null,
    linkedPosition: null,
    creditLimit: null,
    loanProfile: null,
    balances: [],
    isNew: true,
  };
}

/** The draft with another purpose; a balance account without positions gets its "Main balance". */
export function withKind(draft: AccountDraft, kind: AccountKind, mainBalanceName: string, ownerName: string | null): AccountDraft {
  if (kind === 'BALANCE' && draft.positions.length === 0) {
    return { ...draft, kind, positions: [newPosition(mainBalanceName, ownerName)] };
  }
  return { ...draft, kind };
}

/** The position with another type: the effect follows the type, loans get or keep their profile. */
export function withPositionType(position: DraftPosition, type: string, baseCurrency: string): DraftPosition {
  const effect: PositionEffect = LIABILITY_TYPES.includes(type) ? 'LIABILITY' : type === 'OTHER' ? position.effect : 'ASSET';
  const loanProfile: LoanProfile | null = LOAN_TYPES.includes(type)
    ? (position.loanProfile ?? {
        currency: baseCurrency,
        originalPrincipal: null,
        paymentAmount: '0',
        paymentFrequency: 'MONTHLY',
        annualInterestRate: null,
        rateType: 'VARIABLE',
        startDate: null,
        maturityDate: null,
      })
    : null;
  return { ...position, type, effect, loanProfile };
}

const blankToNull = (value: string | null | undefined) => {
  const text = (value ?? '').trim();
  return text === '' ? null : text;
};

export function accountBody(draft: AccountDraft): Record<string, unknown> {
  const investment = draft.kind === 'INVESTMENT';
  const body: Record<string, unknown> = {
    name: draft.name.trim(),
    ownerPersonId: draft.ownerPersonId,
    liquidity: draft.liquidity,
    includeInFire: draft.includeInFire,
    portfolioId: draft.portfolioId,
    supportedCurrencies: draft.supportedCurrencies,
    kind: draft.kind,
    fractionalSharesEnabled: investment ? draft.fractionalSharesEnabled : false,
    currencyConversionEnabled: investment ? draft.currencyConversionEnabled : false,
  };
  if (investment) body.investmentAccountType = draft.investmentAccountType;
  if (investment && draft.investmentAccountType === 'OIPE') {
    body.managementFeeAnnualPercent = blankToNull(draft.managementFeeAnnualPercent);
    body.managementFeeIncludedInReturn = draft.managementFeeIncludedInReturn;
  }
  return body;
}

export function positionBody(position: BalancePosition): Record<string, unknown> {
  const body: Record<string, unknown> = {
    name: position.name.trim(),
    liquidity: position.liquidity,
    includeInFire: position.includeInFire,
    type: position.type,
    effect: position.effect,
  };
  const owner = blankToNull(position.ownerName);
  if (owner !== null) body.ownerName = owner;
  const limit = blankToNull(position.creditLimit);
  if (limit !== null) body.creditLimit = limit;
  if (LOAN_TYPES.includes(position.type) && position.loanProfile) body.loanProfile = position.loanProfile;
  return body;
}

export function positionDeletePath(accountId: string, position: { id: string; balances?: readonly Balance[] }): string {
  const path = `/accounts/${encodeURIComponent(accountId)}/balance-positions/${encodeURIComponent(position.id)}`;
  return (position.balances?.length ?? 0) > 0 ? `${path}?withHistory=true` : path;
}

/**
 * What the dialog has learnt from the server during earlier attempts of the
 * same save: the account id answered by POST /accounts, the server id of each
 * position posted (by its client id), the positions deleted, and the body of
 * each position the server answered last.
 */
export interface SaveProgress {
  accountId: string | null;
  postedIds: Record<string, string>;
  deletedIds: string[];
  answeredBodies: Record<string, string>;
}

export const emptyProgress = (accountId: string | null = null): SaveProgress => ({
  accountId,
  postedIds: {},
  deletedIds: [],
  answeredBodies: {},
});

export type Send = (method: 'GET' | 'POST' | 'PATCH' | 'DELETE', path: string, body?: unknown) => Promise<unknown>;

/**
 * Saves the account and, for a balance account, its positions: deletions of
 * the stored positions that left the working copy, then one POST or PATCH
 * per position in list order, each after the previous answer. `progress` is
 * updated after every answer, so a later attempt after a failure patches the
 * created account and sends only what is still missing. Throws the first
 * failure; requests already answered stay done.
 */
export async function saveAccountDraft(
  draft: AccountDraft,
  stored: Account | null,
  progress: SaveProgress,
  send: Send,
  afterAccount?: (accountId: string) => Promise<void>,
): Promise<string> {
  const body = accountBody(draft);
  let accountId = progress.accountId;
  if (accountId === null) {
    const created = (await send('POST', '/accounts', body)) as { id?: unknown } | null;
    if (!created || typeof created.id !== 'string') throw new Error('The account answer has no id.');
    accountId = created.id;
    progress.accountId = accountId;
    if (draft.kind === 'BALANCE') {
      // The store may give a new balance account its first position by itself ("Main balance");
      // the draft's first positions take those over instead of adding a second one beside them.
      const made = await send('GET', `/accounts/${encodeURIComponent(accountId)}/balance-positions`);
      const fresh = draft.positions.filter((position) => position.isNew);
      (Array.isArray(made) ? made : []).forEach((position: { id?: unknown }, index) => {
        if (typeof position?.id === 'string' && fresh[index]) progress.postedIds[fresh[index].id] = position.id;
      });
    }
  } else {
    await send('PATCH', `/accounts/${encodeURIComponent(accountId)}`, body);
  }
  if (afterAccount) await afterAccount(accountId);
  if (draft.kind !== 'BALANCE') return accountId;

  const kept = new Set(draft.positions.map((position) => position.id));
  for (const position of stored?.balancePositions ?? []) {
    if (kept.has(position.id) || progress.deletedIds.includes(position.id)) continue;
    await send('DELETE', positionDeletePath(accountId, position));
    progress.deletedIds.push(position.id);
  }
  // Positions created by an earlier attempt and removed from the working copy since.
  for (const [draftId, serverId] of Object.entries(progress.postedIds)) {
    if (kept.has(draftId) || progress.deletedIds.includes(serverId)) continue;
    await send('DELETE', positionDeletePath(accountId, { id: serverId }));
    progress.deletedIds.push(serverId);
  }
  const base = `/accounts/${encodeURIComponent(accountId)}/balance-positions`;
  for (const position of draft.positions) {
    const positionJson = JSON.stringify(positionBody(position));
    const serverId = position.isNew ? progress.postedIds[position.id] : position.id;
    if (serverId === undefined || progress.deletedIds.includes(serverId)) {
      const created = (await send('POST', base, positionBody(position))) as { id?: unknown } | null;
      if (!created || typeof created.id !== 'string') throw new Error('The balance position answer has no id.');
      progress.postedIds[position.id] = created.id;
      progress.answeredBodies[created.id] = positionJson;
      continue;
    }
    if (progress.answeredBodies[serverId] === positionJson) continue;
    await send('PATCH', `${base}/${encodeURIComponent(serverId)}`, positionBody(position));
    progress.answeredBodies[serverId] = positionJson;
  }
  return accountId;
}

/** The owner shown for an account: the person named in the people list, else the stored person, else the free text. */
export function accountOwnerName(account: Account, people: readonly Person[]): string | null {
  const person = account.ownerPersonId ? people.find((p) => p.id === account.ownerPersonId) : undefined;
  return person?.name ?? account.ownerPerson?.name ?? (account.ownerName?.trim() || null);
}
