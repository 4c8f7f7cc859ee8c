// The statistics answer of the console's external data, authentication and
// AI request areas.

import type { RequestBucket } from './externalDataRules';

export interface Attempt {
  id: string;
  startedAt: string;
  completedAt: string | null;
  provider?: string;
  providerLabel: string;
  purpose: string;
  origin: 'API' | 'WORKER';
  status: string;
  errorMessage: string | null;
  errorCode?: string | null;
  operation: string;
  method: string;
  host: string;
  path: string;
  target: string | null;
  workspaceName: string | null;
  ownerEmail: string | null;
  statusCode: number | null;
  durationMs: number | null;
}

export interface ProviderCounts {
  requests: number;
  apiRequests: number;
  workerRequests: number;
  successes: number;
  failures: number;
  started: number;
}

export interface ProviderGroup {
  purpose: string;
  label: string;
  description: string;
  providers: Array<ProviderCounts & { provider: string; label: string; role: string; detail: string; averageDurationMs: number | null }>;
}

export interface WorkerIssue {
  id: string;
  status: string;
  code: string;
  summary: string;
  workspaceName: string | null;
  ownerEmail: string | null;
  failureCount: number;
  lastOccurredAt: string;
}

export interface EodInstrument {
  key: string;
  globalInstrumentId: string | null;
  ticker: string;
  name: string;
  marketplace: string;
  currency: string;
  provider: string;
  providerLabel: string;
  sourceScope: string;
  customerCount: number;
  workspaceNames: string[];
  ownerEmails: string[];
  latestPriceDate: string | null;
  requestedFrom: string | null;
  demandStatus: string | null;
  demandLastRequestedAt: string | null;
  demandError: string | null;
  demandErrorCode?: string | null;
  lastRequest: Attempt | null;
  listingStatus: string | null;
  listingLifecycle: { delistedAt: string | null } | null;
  requiresAttention: boolean;
  canRefresh: boolean;
  syncEnabled: boolean;
  issues: WorkerIssue[];
}

export interface InventoryRow {
  id: string;
  marketplace: string;
  ticker: string;
  name: string;
  currency: string;
  workspaceName: string;
  ownerEmail: string | null;
  transactionCount: number;
}

export interface LegacyFailure {
  id: string;
  occurredAt: string;
  providerLabel: string;
  purpose: string;
  operation: string;
  target: string | null;
  statusCode: number | null;
  message: string | null;
  workspaceName: string | null;
  ownerEmail: string | null;
}

export interface Statistics {
  totals: ProviderCounts;
  filterOptions: { providers: Array<{ value: string; label: string }>; purposes: string[]; statuses: string[] };
  providerGroups: ProviderGroup[];
  buckets: RequestBucket[];
  attempts: Attempt[];
  audit: { note: string; shown: number; limit: number };
  legacyTotals: { requests: number; failures: number };
  failures: LegacyFailure[];
  instruments?: InventoryRow[];
  eodInstruments?: EodInstrument[];
}

export interface RecoveryPreviewAnswer {
  importable: number;
  total: number;
  skipped: number;
  conflicts: number;
  invalid: number;
  rows: Array<{ identityKey: string; date: string; action: string; price: string | null; source: string | null; quality: string | null; message: string | null; code?: string | null; storedPrice?: string }>;
}
