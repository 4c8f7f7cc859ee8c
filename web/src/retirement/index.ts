// Retirement-account rules: contribution limits of IKE, IKZE and OIPE, OKI reports and OIPE fees.

export {
  CONTRIBUTION_ACCOUNT_TYPES,
  CONTRIBUTION_VARIANTS,
  DEFAULT_TAX_RATE,
  INVALID_CONTRIBUTION_SETTING,
  contributionStatus,
  depositAmountPln,
  normalizeContributionSetting,
  retirementOwnerKey,
  upsertContributionSetting,
} from './contributions.ts';
export type {
  ContributionAccountType,
  ContributionDeposit,
  ContributionSetting,
  ContributionStatus,
  ContributionVariant,
  DepositTransaction,
  PublishedLimitRule,
  ReferenceQuality,
  RetirementAccount,
} from './contributions.ts';

export {
  OKI_CATEGORIES,
  OKI_FIRST_DATE,
  OKI_ISSUES,
  OKI_LAST_DATE,
  OkiRuleError,
  computeOkiReport,
  defaultOkiCategory,
  normalizeOkiSettings,
  validateOkiReferences,
} from './oki.ts';
export type {
  OkiAccountReport,
  OkiAccountSetting,
  OkiAverages,
  OkiCategory,
  OkiFlow,
  OkiInstrumentSetting,
  OkiIssue,
  OkiPersonReport,
  OkiRate,
  OkiReport,
  OkiReportAccount,
  OkiReportInput,
  OkiReportInstrument,
  OkiSettings,
  OkiValuation,
} from './oki.ts';

export {
  INVALID_MANAGEMENT_FEE,
  OIPE_FEE_INPUT,
  isOipeFeeMissing,
  monthlyGrowthAfterFee,
  normalizeManagementFee,
  projectedManagementFee,
} from './fees.ts';
export type { FeeAccount } from './fees.ts';

export {
  DEFAULT_LIMIT_ZONE,
  FIRST_BUSINESS_VARIANT_YEAR,
  FIRST_LIMIT_YEAR,
  contributionDeposits,
  dateInZone,
  inheritedVariant,
  limitPeriod,
  limitState,
  limitYears,
  limitsTileVisible,
  neededRates,
  ownerInitials,
  rateRequests,
  rateTable,
  retirementLimitGroups,
  usagePercent,
  yearDeposits,
  yearVariantChoices,
} from './limitUsage.ts';
export type { FxNeed, LimitState, LimitTransaction, LimitUsageInput } from './limitUsage.ts';
