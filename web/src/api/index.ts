// The API client and its read cache.

export {
  api,
  downloadApiFile,
  isPrivateVaultRead,
  isVaultHostPublicPath,
  privateVaultReadMaxAgeMs,
  refreshAccessToken,
  requestVaultHostText,
  restoreApiSession,
  setApiAuthSession,
  SESSION_REFRESH_LOCK,
  type ApiRequestOptions,
  type DownloadedFile,
  type SessionChangeCallback,
  type SessionData,
} from './client';
export { ApiError, apiErrorFromBody, restorePrivateVaultApiError } from './apiError';
export {
  apiCached,
  apiCachedSettled,
  apiReadMaxAgeMs,
  clearApiReadCache,
  peekApiCached,
  subscribeApiWorkspaceWrites,
  PRIVATE_VAULT_WRITTEN_EVENT,
  type PeekedRead,
  type ReadOptions,
  type VaultWrittenDetail,
} from './readCache';
export { useApiResource, type ApiResource, type ApiResourceOptions } from './useApiResource';
export {
  ALL_DATA_DOMAINS,
  pageInstanceId,
  privateVaultOriginKey,
  privateVaultResourceDomains,
  privateVaultResourceKey,
  type DataDomain,
} from './keys';
export { apiBaseUrl } from './config';
export { onApiWrite, type ApiWriteNotice } from './writeNotices';
export { tokenIdentity } from './token';
export {
  registerPrivateVaultService,
  type PrivateVaultLocalService,
  type PrivateVaultWorkerClient,
  type PrivateVaultWorkerOperation,
} from './privateVaultService';
export { registerDesktopHttpFetch, type HttpFetch } from './transport';
export { buildRequestLogRecord, type RequestLogRecord } from './requestLog';
