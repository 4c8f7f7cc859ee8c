// A user of the stand-in on port 3000 with a PRIVATE workspace, and the
// device's vault of that workspace created from inside the program's page.

import { STAND_IN } from './standInPort3000';
import type { Session } from './webdriver';

export const DESKTOP_PASSWORD = 'correct horse battery staple';

/** One request to the stand-in's API; the answer's `data`, or an error naming the call. */
export async function standInApi(method: string, path: string, body?: unknown, token?: string): Promise<any> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const reply = await fetch(`${STAND_IN}/api/v1${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text}`);
  return text ? JSON.parse(text).data : null;
}

export interface DesktopUser {
  email: string;
  password: string;
  account: { accessToken: string; user: { id: string } };
  workspace: { id: string; name: string; [field: string]: unknown };
}

/** A newly registered user (address from `prefix`) with an empty PRIVATE workspace on the server's list. */
export async function registerWithPrivateWorkspace(prefix: string, displayName: string): Promise<DesktopUser> {
  const email = `${prefix}-${Date.now()}@example.test`;
  const account = await standInApi('POST', '/auth/register', {
    displayName, email, password: DESKTOP_PASSWORD, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
  });
  const workspace = await standInApi('POST', '/workspaces', { name: 'Desktop vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, account.accessToken);
  return { email, password: DESKTOP_PASSWORD, account, workspace };
}

/** Unlocks the device's vault for the user, creates the workspace's vault in it and selects the workspace in the page. */
export async function createVaultInPage(session: Session, vaultCode: string, user: DesktopUser): Promise<unknown> {
  return session.page<string>(
    `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
     const vault = await import(url);
     URL.revokeObjectURL(url);
     await vault.nativeVault.unlockNativeVault(args[2], '');
     await vault.store.createPrivateVault({ ...args[1], role: 'OWNER' });
     localStorage.setItem('tallowmere:last-selected-workspace', args[1].id);
     localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'PRIVATE');
     return args[1].id;`,
    vaultCode,
    user.workspace,
    user.account.user.id,
  );
}
