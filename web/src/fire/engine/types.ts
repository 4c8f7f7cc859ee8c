// Records of the FIRE engine. Amounts are binary floating point in the
// workspace base currency; months are "YYYY-MM", dates "YYYY-MM-DD".

export type FireQuality = 'EXACT' | 'ESTIMATE' | 'REQUIRES_VERIFICATION' | 'MISSING';
export type FireAccountType = 'STANDARD' | 'IKE' | 'IKZE' | 'OIPE' | 'PPK' | 'OTHER';
export type FireTargetMode = 'NET' | 'GROSS';
export type FireProjectionDetail = 'FULL' | 'COMPACT' | 'SUMMARY';

export interface FireTaxLot {
  id: string;
  acquiredAt: string;
  value: number;
  costBasis: number;
  quality?: string | null;
}

export interface FireAccountBalance {
  accountId: string;
  accountName?: string;
  accountType: FireAccountType | string;
  value: number;
  taxBasis?: number | null;
  taxBasisQuality?: FireQuality | string | null;
  taxLots?: FireTaxLot[];
  ownerPersonId?: string | null;
  ownerBirthMonth?: string | null;
  ownerHasEarlyRetirementRights?: boolean | null;
  contributionYears?: number[];
  contributionAmountsByYear?: Record<string, number>;
  managementFeeAnnualPercent?: number | string | null;
  managementFeeIncludedInReturn?: boolean | null;
  ppkEmployerShare?: number | null;
  ppkStateShare?: number | null;
  ppkInstallmentsRemaining?: number | null;
  ppkLumpSumRemaining?: number | null;
  [extra: string]: unknown;
}

export interface FireContributionPhase { fromMonth: string; toMonth: string; monthlyAmount: number }
export interface FireRecurringIncomeStream { startMonth: string; endMonth?: string | null; monthlyAmountToday: number }
export interface FireContributionPause { startMonthIndex: number; durationMonths: number }
export interface FireAdditionalContribution { startMonthIndex: number; durationMonths: number; monthlyAmount: number }
export interface FireCapitalEvent { monthIndex: number; amount: number }

export type FireRoutingMode = 'FIXED_ANNUAL' | 'PERCENT_OF_INCOME' | 'STATUTORY_LIMIT' | 'PPK_PAYROLL';

export interface FireRoutingEntry {
  accountId: string;
  accountName?: string;
  accountType: FireAccountType | string;
  ownerKey?: string | null;
  enabled?: boolean;
  mode: FireRoutingMode | string;
  annualAmountToday?: number;
  grossMonthlyIncomeToday?: number;
  incomePercent?: number;
  ikzeBusinessLimit?: boolean;
  ppkEmployeePercent?: number;
  ppkEmployerPercent?: number;
  ppkAnnualStateSubsidyToday?: number;
}

export interface FireContributionRouting {
  enabled?: boolean;
  entries?: FireRoutingEntry[];
  standardAccountIds?: string[];
  standardAccountAllocations?: Array<{ accountId: string; weight: number }>;
}

export interface FireContributionLimitRule {
  accountType: 'IKE' | 'IKZE' | 'OIPE' | string;
  variant: 'DEFAULT' | 'BUSINESS' | string;
  year: number;
  amount: number;
}

export interface FireWithdrawalSourceEntry {
  accountId: string;
  enabled?: boolean;
  monthlyLimit?: number;
  blockBeforePreferredAccess?: boolean;
  lotDisposalMethod?: 'FIFO' | 'LOWEST_TAX' | string;
}

export interface FireWithdrawalSourceSettings {
  mode?: 'TAX_OPTIMAL' | 'MANUAL' | string;
  allowEarlyWithdrawals?: boolean;
  estimatedIkzeEarlyTaxRatePercent?: number;
  ppkPreferredPayoutMode?: 'LUMP_SUM_25_AND_INSTALLMENTS_120' | 'INSTALLMENTS_120' | string;
  entries?: FireWithdrawalSourceEntry[];
}

export type FireWithdrawalStrategyName = 'FIXED_REAL' | 'PERCENT_OF_PORTFOLIO' | 'GUARDRAILS' | 'PENSION_BRIDGE';

export interface FireWithdrawalStrategy {
  strategy?: FireWithdrawalStrategyName | string;
  guardrailLowerRatePercent?: number;
  guardrailUpperRatePercent?: number;
  guardrailAdjustmentPercent?: number;
}

export interface NormalizedWithdrawalStrategy {
  strategy: FireWithdrawalStrategyName;
  guardrailLowerRatePercent: number;
  guardrailUpperRatePercent: number;
  guardrailAdjustmentPercent: number;
}

export interface FireProjectionInput {
  inputContractVersion?: string;
  factsRevision?: string | null;
  factsAsOfDate?: string | null;
  baseCurrency?: string;
  monthlySpendingBaseDate?: string | null;
  startDate: string;
  householdPersonIds?: string[];
  currentValue?: number;
  currentContributions?: number;
  contributionPhases?: FireContributionPhase[];
  annualReturnPercent?: number;
  annualInflationPercent?: number;
  withdrawalRatePercent?: number;
  monthlySpendingToday?: number;
  months?: number;
  recurringIncomeStreams?: FireRecurringIncomeStream[];
  allowRetirementIncomeBridge?: boolean;
  externalIncomeByMonth?: number[];
  withdrawalStrategy?: FireWithdrawalStrategy;
  contributionRouting?: FireContributionRouting;
  contributionLimitRules?: FireContributionLimitRule[];
  yearToDateContributions?: Record<string, number>;
  initialAccountBalances?: FireAccountBalance[];
  withdrawalSourceSettings?: FireWithdrawalSourceSettings;
  withdrawalTargetMode?: FireTargetMode;
  contributionMultiplier?: number;
  contributionDurationMultiplier?: number;
  contributionPause?: FireContributionPause | null;
  contributionPauses?: FireContributionPause[];
  additionalContributions?: FireAdditionalContribution[];
  capitalEvents?: FireCapitalEvent[];
}

export interface FireProjectionOptions {
  detail?: FireProjectionDetail;
  fullAccountBalanceMonthIndexes?: number[];
  stopAfterFireDate?: boolean;
}

export type FireContributionSource = 'PLANNED' | 'EMPLOYER' | 'STATE';
export type FireLimitQuality = 'NOT_APPLICABLE' | 'PUBLISHED' | 'ESTIMATE';

export interface FireContributionAllocation {
  accountId: string;
  accountType: string;
  amount: number;
  source: FireContributionSource;
}

export interface FireContributionMonth {
  date: string;
  plannedContribution: number;
  totalContribution: number;
  employerContribution: number;
  stateContribution: number;
  unallocatedContribution: number;
  allocations: FireContributionAllocation[];
  limitQuality: FireLimitQuality;
}

export interface FireContributionYearAllocation {
  accountId: string;
  accountType: string;
  amount: number;
  plannedAmount: number;
  employerAmount: number;
  stateAmount: number;
}

export interface FireAccountLimit {
  accountId: string;
  accountType: string;
  limitKind: 'STATUTORY' | 'PAYROLL_TARGET' | 'CONFIGURED_TARGET' | 'NO_LIMIT';
  limit: number | null;
  usedBeforeProjection: number;
  plannedAmount: number;
  contributedAmount: number;
  used: number;
  remaining: number | null;
  sharedAcrossOwnerAccounts: boolean;
  quality: FireLimitQuality;
}

export interface FireContributionYear {
  year: number;
  plannedContribution: number;
  totalContribution: number;
  employerContribution: number;
  stateContribution: number;
  unallocatedContribution: number;
  allocations: FireContributionYearAllocation[];
  limitQuality: FireLimitQuality;
  accountLimits: FireAccountLimit[];
}

export interface FireTaxRuleSet {
  id: string;
  effectiveFrom: string;
  effectiveTo: string | null;
  standardCapitalGainsTaxRate: number;
  ikePreferredAge: number;
  ikeEarlyRetirementAge: number;
  ikzePreferredAge: number;
  ikzePreferredTaxRate: number;
  ppkPreferredAge: number;
  ppkInstallments: number;
  ppkLumpSumShare: number;
}

export interface FireWithdrawalSourceRule {
  preferred: boolean;
  available: boolean;
  effectiveTaxRate: number | null;
  quality: FireQuality;
  reason: string;
  /** The reason's code (its dictionary text); absent in a result stored before codes. */
  reasonCode?: string;
  ruleEffectiveFrom: string;
  ruleVersion: string;
  statutoryMonthlyLimit: number | null;
}

export interface FireDisposedTaxLot {
  id: string;
  acquiredAt: string;
  grossWithdrawal: number;
  costBasis: number;
  taxableGain: number;
  tax: number;
  balanceAfter: number;
  quality: string;
}

export interface FireWithdrawalAllocation {
  accountId: string;
  accountName: string;
  accountType: string;
  grossWithdrawal: number;
  taxOrCost: number;
  netWithdrawal: number;
  balanceAfter: number;
  taxBasisAfter: number | null;
  quality: FireQuality;
  preferredAccess: boolean;
  reason: string;
  /** The reason's code (its dictionary text); absent in a result stored before codes. */
  reasonCode?: string;
  ruleEffectiveFrom: string;
  ruleVersion: string;
  lotDisposalMethod: 'FIFO' | 'LOWEST_TAX' | null;
  disposedTaxLots: FireDisposedTaxLot[];
}

export interface FireWithdrawalResult {
  grossWithdrawal: number;
  taxOrCost: number;
  netWithdrawal: number;
  shortfall: number;
  allocations: FireWithdrawalAllocation[];
  accountBalances: FireAccountBalance[];
  quality: FireQuality;
}

export interface FireProjectionRow {
  date: string;
  value: number;
  contributions: number;
  contributionsToday: number;
  surplus: number;
  externalIncome: number;
  externalIncomeToday: number;
  recurringIncome: number;
  recurringIncomeToday: number;
  safeWithdrawalGross: number;
  safeWithdrawalTaxOrCost: number;
  safeWithdrawalNet: number;
  safeWithdrawalAllocations: FireWithdrawalAllocation[];
  safeWithdrawalTaxDataQuality: FireQuality;
  monthlyIncomeGross: number;
  monthlyIncomeNet: number;
  monthlyIncome: number;
  monthlyNeed: number;
  inflationFactor: number;
  routedContributions?: FireContributionAllocation[];
  unallocatedContribution: number;
  employerContribution: number;
  stateContribution: number;
  accountBalances: FireAccountBalance[];
}

export interface FireProjectionResult {
  rows: FireProjectionRow[];
  fireMonthIndex: number | null;
  fireDate: string | null;
}

export interface FireDataSource {
  key: string;
  kind: 'CURRENT' | 'ASSUMPTION';
  description: string;
  quality: 'VERIFIED' | 'ESTIMATED' | 'PARTIAL' | 'STALE' | 'UNAVAILABLE' | string;
  message?: string | null;
  revision?: string | null;
  observedAt?: string | null;
  required?: boolean;
  issues?: FireReadinessIssue[];
}

export interface FireReadinessIssue { source: string; quality: string; message: string; [extra: string]: unknown }

export interface FireReadiness {
  status: 'READY' | 'PARTIAL' | 'STALE' | 'FAILED';
  asOfDate: string | null;
  revision: string | null;
  issues: FireReadinessIssue[];
}

export interface FireProjectionSnapshot {
  modelVersion: string;
  semanticHash: string;
  inputHash: string;
  projectionDetail: FireProjectionDetail;
  input: FireProjectionInput;
  dataSources: FireDataSource[];
  result: FireProjectionResult;
  readiness?: FireReadiness | null;
}

export interface FireFundingSummary {
  simpleCapitalTarget: number;
  capitalFundingPercent: number;
  spendingNeed: number;
  spendableIncome: number;
  spendingCoveragePercent: number;
}

export interface FireRetirementRow {
  date: string;
  value: number;
  withdrawalFromPortfolio: number;
  grossWithdrawal: number;
  taxOrCost: number;
  netWithdrawal: number;
  balanceAfterWithdrawal: number;
  withdrawalAllocations: FireWithdrawalAllocation[];
  accountBalances: FireAccountBalance[];
  taxDataQuality: FireQuality;
  externalIncome: number;
  targetIncome: number;
  totalIncome: number;
  shortfall: number;
  inflationFactor: number;
}
