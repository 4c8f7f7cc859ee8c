// Allocation maths and the ETF catalogue: pure rules shared by the allocation
// and ETF pages, the local service and the stand-in server.

export { AllocationError } from './errors.ts';
export type { AllocationErrorCode } from './errors.ts';

export { ETF_CATALOGUE, ETF_PROVIDERS, isEtfInstrument, matchEtfProduct } from './etfCatalogue.ts';
export type { EtfCandidate, EtfCatalogueRecord, EtfProduct, EtfProvider } from './etfCatalogue.ts';

export {
  ETF_ANALYSIS_VERSION,
  averageFullYearReturn,
  emptyEtfAnalysis,
  etfAnalysisForView,
  performanceYears,
  weightedHistoricalReturn,
} from './etfAnalysis.ts';
export type {
  EtfAnalysis,
  EtfAnalysisFund,
  EtfAnalysisSnapshot,
  EtfAnalysisTotals,
  EtfAnnualPerformance,
  EtfExposureEntry,
  EtfReturnRow,
  EtfYearReturn,
  WeightedReturn,
} from './etfAnalysis.ts';

export { apportionUnits, compareToTargets, normalizeTargetPercents, roundTo } from './percents.ts';
export type { TargetComparison, TargetEntry } from './percents.ts';

export {
  GLOBAL_SCOPE_ID,
  STRUCTURE_MESSAGES,
  claimGroupMembers,
  groupOfInstruments,
  instrumentExposures,
  percentPoints,
  validateAllocationStructure,
} from './structure.ts';
export type {
  AllocationGroup,
  AllocationScope,
  AllocationStructure,
  AllocationStructureInput,
  Exposure,
  GroupPurchase,
  InstrumentSplit,
  ScopeTarget,
  SplitAllocation,
  StructureMessageName,
} from './structure.ts';

export { analyzeScopes } from './scopes.ts';
export type { AllocationHolding, ScopeAnalysis, ScopeGroupAnalysis } from './scopes.ts';

export { fillGroupGaps, optimizeSplitPurchases, planPurchases } from './purchases.ts';
export type {
  GapEntry,
  PlanPurchasesContext,
  PlanPurchasesRequest,
  PlannedExposure,
  PlannedPurchase,
  PurchaseAccountOption,
  PurchaseAllocation,
  PurchaseCandidate,
  PurchaseInstrumentOption,
  PurchasePlan,
  PurchaseSplit,
} from './purchases.ts';

export { RETAIL_BOND_PLAN_PREFIX, mergeRetailBondSeries } from './retailBondSeries.ts';
export type { MergedRetailBonds, PlanInstrument } from './retailBondSeries.ts';

export { contributionVariants } from './contributionVariants.ts';
export type { ContributionAllocation, ContributionEntry, ContributionVariant, ContributionVariantKind } from './contributionVariants.ts';
