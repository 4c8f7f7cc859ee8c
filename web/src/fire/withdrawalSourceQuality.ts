// The data quality of a withdrawal source as the plan configuration shows it:
// what the retirement-account access rules need about the owner and the
// contributions, else the quality of the account's tax basis.

/** One item of the plan's withdrawal account context (the fields read here). */
export interface WithdrawalAccountFacts {
  accountId?: unknown;
  ownerPersonId?: unknown;
  ownerBirthMonth?: unknown;
  contributionYears?: unknown;
  taxBasisQuality?: unknown;
  ppkEmployerShare?: unknown;
  ppkStateShare?: unknown;
}

const WRAPPED = new Set(['IKE', 'IKZE', 'OIPE']);
const known = (value: unknown) => value !== null && value !== undefined && value !== '';

/** The account's facts in the context list, or none. */
export function withdrawalFactsOf(context: unknown, accountId: string): WithdrawalAccountFacts | null {
  if (!Array.isArray(context)) return null;
  const found = context.find((item) => typeof item === 'object' && item !== null && (item as WithdrawalAccountFacts).accountId === accountId);
  return (found as WithdrawalAccountFacts | undefined) ?? null;
}

/** The contribution years of the facts, ascending, without repeats. */
export function contributionYearsOf(facts: WithdrawalAccountFacts | null): number[] {
  const years = Array.isArray(facts?.contributionYears) ? facts!.contributionYears : [];
  return [...new Set(years.map(Number).filter((y) => Number.isInteger(y)))].sort((a, b) => a - b);
}

/**
 * "MISSING" when an IKE, IKZE, OIPE or PPK account's owner or the owner's birth month is unknown,
 * or an IKE, IKZE or OIPE account has no contribution years; "REQUIRES_VERIFICATION" for a PPK
 * account when early withdrawals are allowed and its employer or state share is unknown; else the
 * account's tax basis quality ("—" when none is known).
 */
export function withdrawalSourceQuality(accountType: string, facts: WithdrawalAccountFacts | null, allowEarlyWithdrawals: boolean): string {
  const retirement = WRAPPED.has(accountType) || accountType === 'PPK';
  if (retirement && (!known(facts?.ownerPersonId) || !known(facts?.ownerBirthMonth))) return 'MISSING';
  if (WRAPPED.has(accountType) && contributionYearsOf(facts).length === 0) return 'MISSING';
  if (accountType === 'PPK' && allowEarlyWithdrawals && (!known(facts?.ppkEmployerShare) || !known(facts?.ppkStateShare))) return 'REQUIRES_VERIFICATION';
  return typeof facts?.taxBasisQuality === 'string' && facts.taxBasisQuality !== '' ? facts.taxBasisQuality : '—';
}
