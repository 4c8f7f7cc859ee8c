// Every browser storage key of the application and its class:
// - always allowed: read and written without consent;
// - preference: read and written only through the consent gate;
// - working state: read and written directly, never gated and never purged.
// Withdrawing consent removes the purge list below and nothing else.

export const LANGUAGE_STORAGE_KEY = 'tallowmere:language';
export const THEME_STORAGE_KEY = 'tallowmere:theme';
export const FONT_SIZE_STORAGE_KEY = 'tallowmere:font-size';
export const ACCENT_STORAGE_KEY = 'tallowmere:accent';
export const ACCENT_MIGRATED_STORAGE_KEY = 'tallowmere:accent-brannoway-migrated';

export const ALWAYS_ALLOWED_KEYS: readonly string[] = [
  LANGUAGE_STORAGE_KEY,
  THEME_STORAGE_KEY,
  FONT_SIZE_STORAGE_KEY,
  ACCENT_STORAGE_KEY,
  ACCENT_MIGRATED_STORAGE_KEY,
];

/** Preference keys and key prefixes (all gated). */
export const PREFERENCE_KEYS = {
  debugPerf: 'tallowmere.debug.perf',
  navPrefetch: 'tallowmere.navPrefetch',
  vaultWorker: 'tallowmere.vaultWorker',
  historyChartView: 'tallowmere.history.chart-view',
} as const;

export const PREFERENCE_PREFIXES = {
  chartRange: 'tallowmere.chart-range.',
  dashboardLayout: 'tallowmere.dashboard.layout:',
  dashboardAiInsightsDismissedWeek: 'tallowmere.dashboard.ai-insights.dismissed-week:',
  historyAnalysis: 'tallowmere.history-analysis.',
  tableColumns: 'tallowmere:table-columns:',
  tableFreeze: 'tallowmere:table-freeze:',
  addTransaction: 'tallowmere:add-transaction:',
  aiInvitationHidden: 'tallowmere.ai-invitation.hidden:',
  assetsAiAnalysisDismissedVersion: 'tallowmere.assets.ai-analysis.dismissed-version:',
  benchmarksAiAnalysisDismissedVersion: 'tallowmere.benchmarks.ai-analysis.dismissed-version:',
  fireAiAnalysisDismissedVersion: 'tallowmere.fire.ai-analysis.dismissed-version:',
  fireScenarios: 'tallowmere.fire.scenarios:',
} as const;

/** Working-state keys (local storage unless noted) and prefixes. */
export const WORKING_STATE_KEYS = {
  selectedWorkspaceId: 'tallowmere:last-selected-workspace',
  selectedWorkspaceName: 'tallowmere:last-selected-workspace-name',
  selectedWorkspaceStorageMode: 'tallowmere:last-selected-workspace-storage-mode',
  selectedWorkspaceRole: 'tallowmere:last-selected-workspace-role',
  selectedWorkspaceFireAccess: 'tallowmere:last-selected-workspace-fire-access',
  signedIn: 'tallowmere:signed-in',
  pendingNativeIdentityDeletion: 'tallowmere:pending-native-identity-deletion',
  nativeCookieConsent: 'tallowmere:native-cookie-consent',
  amountPrivacy: 'tallowmere:amount-privacy:v1',
  widgetScope: 'tallowmere:widget-scope',
  helpReturns: 'tallowmere:help-returns',
  helpSearchRecent: 'tallowmere:help-search-recent',
  whatsNewAcknowledgedVersion: 'tallowmere:whats-new:acknowledged-version',
  aiChatLayout: 'tallowmere:ai-chat:layout',
  aiChatSound: 'tallowmere:ai-chat:sound',
} as const;

export const WORKING_STATE_PREFIXES = {
  allocationShopping: 'tallowmere:allocation-shopping:',
  aiChatConversations: 'tallowmere:ai-chat:conversations:',
  privateVaultWorkerLog: 'tallowmere.private-vault-worker-log.',
} as const;

/** Working state kept in session storage. */
export const SESSION_STATE_KEYS = {
  nativeOauthPollCode: 'tallowmere:native-oauth-poll-code',
  nativeOauthVerifier: 'tallowmere:native-oauth-verifier',
  nativeOauthTwoFactor: 'tallowmere:native-oauth-two-factor',
  aiChatOpen: 'tallowmere:ai-chat:open',
} as const;

export const SESSION_STATE_PREFIXES = {
  aiChatActive: 'tallowmere:ai-chat:active:',
  /** Earlier AI chat key, still read. */
  aiChatLegacy: 'tallowmere:ai-chat:',
} as const;

/** Browser databases of Private Vault workspaces. */
export const BROWSER_DATABASES = ['tallowmere-private-vault', 'tallowmere-private-vault-request-log'] as const;

/** Keys removed when preference consent is refused or withdrawn. */
export const PURGE_KEYS: readonly string[] = ['tallowmere-fire-value-mode'];
export const PURGE_PREFIXES: readonly string[] = [
  'tallowmere:table-columns:',
  'tallowmere:table-freeze:',
  'tallowmere.chart-range.',
  'tallowmere.dashboard.',
  'tallowmere.history.',
  'tallowmere:add-transaction:',
  'tallowmere.dashboard.ai-insights.dismissed-week:',
  'tallowmere.fire.ai-analysis.dismissed-version:',
  'tallowmere.fire.scenarios:',
  'tallowmere.benchmarks.ai-analysis.dismissed-version:',
  'tallowmere.assets.ai-analysis.dismissed-version:',
];

export function isAlwaysAllowedKey(key: string): boolean {
  return ALWAYS_ALLOWED_KEYS.includes(key);
}

export function isPurgedOnWithdrawal(key: string): boolean {
  return PURGE_KEYS.includes(key) || PURGE_PREFIXES.some((prefix) => key.startsWith(prefix));
}
