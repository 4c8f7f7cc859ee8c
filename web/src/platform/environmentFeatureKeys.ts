// The named server switches of the environment. Shared by the web interface
// and the stand-in server, which answers them.

export const ENVIRONMENT_FEATURE_KEYS = [
  'AI_PORTFOLIO_INSIGHTS',
  'AI_ASSET_STRUCTURE_ANALYSIS',
  'AI_BENCHMARK_ANALYSIS',
  'AI_FIRE_ANALYSIS',
  'AI_ACCOUNT_CHAT',
  'MCP_SERVER',
  'BENCHMARKS',
  'ETF_STRUCTURE',
  'ALLOCATION_PLAN',
  'IMPORT_INWESTOMAT',
  'IMPORT_XTB',
  'IMPORT_BOSSA',
  'IMPORT_BINANCE',
  'IMPORT_COINBASE',
  'FIRE_RESILIENCE',
  'FIRE_TIMELINE',
  'FIRE_SCENARIOS',
] as const;

export type EnvironmentFeatureKey = (typeof ENVIRONMENT_FEATURE_KEYS)[number];
