// Withdrawal-source settings of the FIRE plan, normalised against the
// workspace's accounts: one entry per FIRE account, stored entries kept in
// their order while their account still qualifies.

type Rec = Record<string, unknown>;

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);

const PREFERRED_ACCESS_TYPES = new Set(['IKE', 'IKZE', 'PPK', 'OIPE']);

export interface WithdrawalSourceEntry {
  accountId: string;
  accountName: unknown;
  accountType: string;
  ownerPersonId: unknown;
  enabled: boolean;
  monthlyLimit: string;
  blockBeforePreferredAccess: boolean;
  lotDisposalMethod: 'FIFO' | 'LOWEST_TAX';
}

export interface WithdrawalSourceSettings {
  mode: 'MANUAL' | 'TAX_OPTIMAL';
  allowEarlyWithdrawals: boolean;
  estimatedIkzeEarlyTaxRatePercent: string;
  ppkPreferredPayoutMode: 'INSTALLMENTS_120' | 'LUMP_SUM_25_AND_INSTALLMENTS_120';
  entries: WithdrawalSourceEntry[];
}

/** Investment accounts (an absent kind counts as one) not excluded from FIRE. */
export function fireAccounts(document: Rec): Rec[] {
  const accounts = Array.isArray(document.accounts) ? document.accounts : [];
  return accounts.filter(
    (a): a is Rec =>
      isRecord(a) && typeof a.id === 'string' && (a.kind === undefined || a.kind === null || a.kind === 'INVESTMENT') && a.includeInFire !== false,
  );
}

const numberOf = (value: unknown): number => (typeof value === 'number' || typeof value === 'string' ? Number(value) : NaN);

function accountType(account: Rec): string {
  return typeof account.investmentAccountType === 'string' ? account.investmentAccountType : 'UNKNOWN';
}

function describe(account: Rec) {
  return {
    accountId: account.id as string,
    accountName: account.name ?? null,
    accountType: accountType(account),
    ownerPersonId: account.ownerPersonId ?? null,
  };
}

export function normalizeWithdrawalSources(document: Rec): WithdrawalSourceSettings {
  const plan = isRecord(document.firePlan) ? document.firePlan : {};
  const stored = isRecord(plan.withdrawalSourceSettings) ? plan.withdrawalSourceSettings : {};
  const byId = new Map(fireAccounts(document).map((a) => [a.id as string, a]));
  const entries: WithdrawalSourceEntry[] = [];
  const named = new Set<string>();
  for (const entry of Array.isArray(stored.entries) ? stored.entries : []) {
    if (!isRecord(entry) || typeof entry.accountId !== 'string') continue;
    const account = byId.get(entry.accountId);
    if (!account || named.has(entry.accountId)) continue;
    named.add(entry.accountId);
    const limit = numberOf(entry.monthlyLimit);
    entries.push({
      ...describe(account),
      enabled: entry.enabled !== false,
      monthlyLimit: Number.isFinite(limit) && limit >= 0 ? String(limit) : '0',
      blockBeforePreferredAccess: entry.blockBeforePreferredAccess !== false,
      lotDisposalMethod: entry.lotDisposalMethod === 'LOWEST_TAX' ? 'LOWEST_TAX' : 'FIFO',
    });
  }
  for (const [id, account] of byId) {
    if (named.has(id)) continue;
    entries.push({
      ...describe(account),
      enabled: true,
      monthlyLimit: '0',
      blockBeforePreferredAccess: PREFERRED_ACCESS_TYPES.has(accountType(account)),
      lotDisposalMethod: 'FIFO',
    });
  }
  const rate = numberOf(stored.estimatedIkzeEarlyTaxRatePercent ?? 32);
  const clamped = Number.isFinite(rate) ? Math.min(60, Math.max(0, rate)) : 32;
  return {
    mode: stored.mode === 'MANUAL' ? 'MANUAL' : 'TAX_OPTIMAL',
    allowEarlyWithdrawals: stored.allowEarlyWithdrawals === true,
    estimatedIkzeEarlyTaxRatePercent: String(clamped),
    ppkPreferredPayoutMode: stored.ppkPreferredPayoutMode === 'INSTALLMENTS_120' ? 'INSTALLMENTS_120' : 'LUMP_SUM_25_AND_INSTALLMENTS_120',
    entries,
  };
}
