// The page's answers to the vault worker's host calls. The worker may ask only
// for public server paths, for the selected workspace's request log, and (in
// the desktop program) for the selected workspace's native vault.

import type { PrivateVaultHost } from '../host.ts';
import { isPublicVaultHostPath } from '../../api/publicPath.ts';
import { isArrayBuffer, UNSUPPORTED_SERVICE_PREFIX } from './protocol.ts';

export const INVALID_PUBLIC_REQUEST = 'Invalid Private Vault public request.';
export const INVALID_LOG_SCOPE = 'Invalid Private Vault request-log scope.';
export const NATIVE_UNAVAILABLE = 'Native Private Vault service is unavailable.';
export const INVALID_NATIVE_SCOPE = 'Invalid Private Vault native scope.';
export const INVALID_RAW_WRITE = 'Invalid Private Vault raw write.';

const NATIVE_SERVICES = new Set([
  'native.vault.descriptor',
  'native.vault.revision',
  'native.vault.read-raw',
  'native.vault.has',
  'native.vault.write-raw',
  'native.vault.delete',
]);

function need<T>(member: T | undefined): T {
  if (!member) throw new Error(NATIVE_UNAVAILABLE);
  return member;
}

/** Answers one host call of the vault worker with the page's host, after checking its scope. */
export async function dispatchVaultHostCall(host: PrivateVaultHost, service: string, args: unknown[]): Promise<unknown> {
  const context = host.context();
  if (service === 'session.context') return context;
  if (service === 'network.request') {
    const [path, init] = args;
    if (typeof path !== 'string' || !isPublicVaultHostPath(path)) throw new Error(INVALID_PUBLIC_REQUEST);
    const request: RequestInit = typeof init === 'object' && init !== null ? { ...(init as RequestInit) } : {};
    const headers = new Headers(request.headers);
    headers.delete('x-workspace-id');
    return host.networkRequest(path, { ...request, headers });
  }
  if (service === 'request-log.clear') {
    const [workspaceId] = args;
    if (typeof workspaceId !== 'string' || workspaceId !== context.selectedWorkspaceId) throw new Error(INVALID_LOG_SCOPE);
    return host.clearRequestLog(workspaceId);
  }
  if (!NATIVE_SERVICES.has(service)) throw new Error(`${UNSUPPORTED_SERVICE_PREFIX}${service}`);

  if (!context.native) throw new Error(NATIVE_UNAVAILABLE);
  const [workspaceId] = args;
  if (typeof workspaceId !== 'string' || workspaceId !== context.selectedWorkspaceId) throw new Error(INVALID_NATIVE_SCOPE);
  switch (service) {
    case 'native.vault.descriptor':
      if (host.nativeDescriptor) return host.nativeDescriptor(workspaceId);
      return { revision: await need(host.nativeRevision)(workspaceId), readOnly: false };
    case 'native.vault.revision':
      return need(host.nativeRevision)(workspaceId);
    case 'native.vault.read-raw':
      return need(host.nativeReadRaw)(workspaceId);
    case 'native.vault.has':
      return need(host.nativeHas)(workspaceId);
    case 'native.vault.write-raw': {
      const [, bytes, expected] = args;
      if (!isArrayBuffer(bytes) || (expected !== undefined && typeof expected !== 'string')) {
        throw new Error(INVALID_RAW_WRITE);
      }
      return need(host.nativeWriteRaw)(workspaceId, bytes, typeof expected === 'string' ? expected : undefined);
    }
    default:
      return need(host.nativeDelete)(workspaceId);
  }
}
