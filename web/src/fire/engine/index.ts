// The FIRE engine: pure, deterministic functions without I/O, used alike by the
// page, the FIRE worker, the local service and the MCP tools.

export * from './types';
export { roundCents } from './util';
export {
  canonicalJson, canonicalize, contentHash, factsHash, projectionInputHash, projectionSemanticHash,
  PROJECTION_MODEL_VERSION,
} from './canonical';
export { buildProjectionSnapshot, fireFundingSummary, projectFire } from './projection';
export { routeContributions, statutoryLimit } from './routing';
export { FIRE_TAX_RULE_SETS, taxRuleSetFor, withdrawalSourceRule } from './taxRules';
export { allocateWithdrawal } from './withdrawal';
export { normalizeWithdrawalStrategy, simulateRetirement } from './drawdown';
export {
  buildResilienceInput, historicalVolatilityPercent, monthlyHistoricalReturns, prepareFutures, randomDraws,
  historicalDraws, RESILIENCE_MODEL_VERSION, runFutures, runResilience, simulateFuture, summarizeFutures,
  RESILIENCE_TASKS, RESILIENCE_PARALLEL_ORDER, runResiliencePart, combineResilience,
} from './resilience';
export type {
  FireHistoryPoint, FireMonthlyReturn, FireResilienceInput, FireResilienceOptions, FireResilienceOutcome,
  FireResilienceResult, FireWithdrawalTrace, FuturePlan, FutureDraws, FireResilienceTask, FireResiliencePart,
} from './resilience';
export { createRandom, DEFAULT_RESILIENCE_SEED } from './random';
export {
  buildFireDefinition, buildProjectionInput, engineLimitRules, engineRouting, engineWithdrawalSources, engineYearToDate,
  equalSurplusWeights, fireAccountBook, fireFacts, inflateMonthlySpending, normalizeFirePlan, propertyIncomeSeries,
} from './planInputs';
