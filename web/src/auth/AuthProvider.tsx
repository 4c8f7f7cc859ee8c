// The web session: the signed-in user and the in-memory access token,
// restored at start from the server's refresh cookie, changed by sign-in,
// two-factor sign-in, refresh and sign-out.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { ApiError } from '../api/apiError';
import { api, restoreApiSession, setApiAuthSession, type SessionData } from '../api/client';
import { clearSelectedWorkspace } from '../platform/selectedWorkspace';
import { runSessionResetHooks } from '../platform/sessionReset';
import { storageGet, storageGetJson, storageRemove, storageSet } from '../platform/storage/browserStorage';
import { SESSION_STATE_KEYS, WORKING_STATE_KEYS } from '../platform/storage/storageKeys';
import { isDesktopApp } from '../desktop/native';
import { useI18n } from '../i18n/I18nProvider';
import { deviceVaultService } from '../platform/deviceServices';
import { listenNativeOAuthCallbacks, pendingPollCode, pendingVerifier, removePollCode, type NativeOAuthResult } from './nativeOAuth';
import { safeReturnPath } from './returnPath';
import { removePendingNativeTwoFactor, runSignOutCleanup } from './signOutCleanup';

export interface SessionUser {
  id: string;
  email: string;
  displayName: string;
  role: string;
  hasPassword: boolean;
  emailVerificationRequired: boolean;
  emailVerificationExpiresAt: string | null;
}

export interface Session {
  accessToken: string;
  user: SessionUser;
  returnTo?: string;
  mode: 'ONLINE';
}

export interface TwoFactorChallenge {
  requiresTwoFactor: true;
  challengeToken: string;
  returnTo?: string;
}

export interface AccountDeletionCleanup {
  localCleanupFailed: boolean;
  deletedUserId?: string;
}

export interface AuthContextValue {
  session: Session | null;
  loading: boolean;
  authenticate(path: '/auth/login' | '/auth/register', body: Record<string, unknown>): Promise<TwoFactorChallenge | null>;
  completeTwoFactor(challengeToken: string, code: string, trustDevice: boolean, desktop?: boolean): Promise<string>;
  pendingNativeTwoFactor: TwoFactorChallenge | null;
  nativeOAuthError: string | null;
  clearNativeOAuthState(): void;
  logout(): Promise<void>;
  completeAccountDeletion(): Promise<AccountDeletionCleanup>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

const isChallenge = (value: unknown): value is TwoFactorChallenge =>
  typeof value === 'object' && value !== null && 'requiresTwoFactor' in value;

function readStoredChallenge(): TwoFactorChallenge | null {
  const stored = storageGetJson<TwoFactorChallenge>(SESSION_STATE_KEYS.nativeOauthTwoFactor, 'session');
  return stored && typeof stored.challengeToken === 'string' ? { ...stored, requiresTwoFactor: true } : null;
}

function asSession(data: SessionData): Session {
  return { ...(data as unknown as Omit<Session, 'mode'>), mode: 'ONLINE' };
}

/** The value of `useAuth`; lets tests and pages outside the router read the session. */
export function AuthProvider({ children }: { children?: ReactNode }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [session, setSession] = useState<Session | null>(null);
  const [loading, setLoading] = useState(true);
  const [pendingNativeTwoFactor, setPendingNativeTwoFactor] = useState<TwoFactorChallenge | null>(() =>
    isDesktopApp() ? readStoredChallenge() : null,
  );
  const [nativeOAuthError, setNativeOAuthError] = useState<string | null>(null);
  const sessionRef = useRef<Session | null>(null);

  const applySession = useCallback((data: SessionData | null) => {
    const previous = sessionRef.current;
    const next = data ? asSession(data) : null;
    if (!next || next.user?.id !== previous?.user?.id) {
      try {
        runSessionResetHooks();
      } catch (error) {
        console.error('Session reset failed', error);
      }
    }
    sessionRef.current = next;
    setApiAuthSession(next?.accessToken ?? null, (refreshed) => applySession(refreshed));
    setSession(next);
  }, []);

  // Restore from the refresh cookie once at start; a failure is silent.
  useEffect(() => {
    let active = true;
    restoreApiSession()
      .then((data) => {
        if (active) applySession(data);
      })
      .catch(() => {})
      .finally(() => {
        if (active) setLoading(false);
      });
    return () => {
      active = false;
    };
  }, [applySession]);

  // The signed-in marker follows the presence of a session once the restore ended.
  const signedIn = session !== null;
  useEffect(() => {
    if (loading) return;
    if (signedIn) storageSet(WORKING_STATE_KEYS.signedIn, '1');
    else storageRemove(WORKING_STATE_KEYS.signedIn);
  }, [loading, signedIn]);

  const authenticate = useCallback(
    async (path: '/auth/login' | '/auth/register', body: Record<string, unknown>) => {
      const answer = await api<SessionData | TwoFactorChallenge>(path, { method: 'POST', body: JSON.stringify(body) }, null);
      if (isChallenge(answer)) return answer;
      applySession(answer as SessionData);
      return null;
    },
    [applySession],
  );

  const completeTwoFactor = useCallback(
    async (challengeToken: string, code: string, trustDevice: boolean, desktop = false) => {
      const answer = await api<SessionData>(
        '/auth/2fa/verify',
        { method: 'POST', body: JSON.stringify({ challengeToken, code, trustDevice }) },
        null,
      );
      applySession(answer);
      if (desktop) {
        const target = readStoredChallenge()?.returnTo ?? pendingNativeTwoFactor?.returnTo;
        removePendingNativeTwoFactor();
        setPendingNativeTwoFactor(null);
        return safeReturnPath(target);
      }
      return safeReturnPath(answer.returnTo);
    },
    [applySession, pendingNativeTwoFactor],
  );

  const clearNativeOAuthState = useCallback(() => {
    removePendingNativeTwoFactor();
    removePollCode();
    setPendingNativeTwoFactor(null);
    setNativeOAuthError(null);
  }, []);

  const logout = useCallback(async () => {
    let failure: unknown = null;
    if (sessionRef.current) {
      try {
        await api('/auth/logout', { method: 'POST', invalidate: false });
      } catch (error) {
        failure = error;
      }
    }
    try {
      await deviceVaultService()?.lock();
    } catch {
      // ignored: the reset hooks lock it as well
    }
    await runSignOutCleanup();
    removePendingNativeTwoFactor();
    setPendingNativeTwoFactor(null);
    applySession(null);
    if (failure) throw failure;
  }, [applySession]);

  const completeAccountDeletion = useCallback(async (): Promise<AccountDeletionCleanup> => {
    const userId = sessionRef.current?.user.id;
    let localCleanupFailed = false;
    if (isDesktopApp() && userId) {
      storageSet(WORKING_STATE_KEYS.pendingNativeIdentityDeletion, userId);
      try {
        const vault = deviceVaultService();
        if (!vault) throw new Error('The device vault service is not available.');
        await vault.deleteIdentity(userId);
        if (storageGet(WORKING_STATE_KEYS.pendingNativeIdentityDeletion) === userId) {
          storageRemove(WORKING_STATE_KEYS.pendingNativeIdentityDeletion);
        }
      } catch {
        localCleanupFailed = true;
      }
    }
    clearSelectedWorkspace();
    await runSignOutCleanup();
    removePendingNativeTwoFactor();
    setPendingNativeTwoFactor(null);
    applySession(null);
    return userId ? { localCleanupFailed, deletedUserId: userId } : { localCleanupFailed };
  }, [applySession]);

  // Desktop sign-in completion: one exchange at a time per code. A polled
  // state only learns whether its flow lives; a link's code goes with the
  // flow's verifier, and after that step both stored values go.
  const exchanging = useRef(new Set<string>());
  const completeNative = useCallback(
    async (result: NativeOAuthResult) => {
      const finish = (handledCode: string | null) => {
        const stored = pendingPollCode();
        if (stored !== null && (handledCode === null || stored === handledCode)) removePollCode();
      };
      if (!result.code) {
        finish(null);
        if (result.returnTo) {
          setNativeOAuthError(null);
          navigate(result.returnTo);
        } else {
          setNativeOAuthError(result.error ?? t('auth.externalFailed'));
          navigate('/login');
        }
        return;
      }
      const code = result.code;
      if (exchanging.current.has(code)) return;
      exchanging.current.add(code);
      const fromLink = !result.poll;
      const request = fromLink ? { code, codeVerifier: pendingVerifier() ?? '' } : { code };
      if (fromLink) removePollCode();
      try {
        const answer = await api<Record<string, unknown>>(
          '/auth/oauth/native/exchange',
          { method: 'POST', body: JSON.stringify(request), invalidate: false },
          null,
        );
        if ('pending' in answer) return;
        if (!fromLink && pendingPollCode() !== code) return; // the flow ended meanwhile
        finish(code);
        if (isChallenge(answer)) {
          const challenge: TwoFactorChallenge = {
            requiresTwoFactor: true,
            challengeToken: String(answer.challengeToken),
            ...(answer.returnTo ? { returnTo: safeReturnPath(answer.returnTo) } : {}),
          };
          storageSet(SESSION_STATE_KEYS.nativeOauthTwoFactor, JSON.stringify(challenge), 'session');
          setPendingNativeTwoFactor(challenge);
          navigate('/login');
          return;
        }
        applySession(answer as SessionData);
        setNativeOAuthError(null);
        navigate(safeReturnPath(answer.returnTo));
      } catch (error) {
        if (!fromLink && pendingPollCode() !== code) return; // the flow ended meanwhile
        finish(code);
        setNativeOAuthError(error instanceof ApiError && error.message ? error.message : t('auth.externalFailed'));
        navigate('/login');
      } finally {
        exchanging.current.delete(code);
      }
    },
    [applySession, navigate, t],
  );

  useEffect(() => {
    if (!isDesktopApp()) return undefined;
    return listenNativeOAuthCallbacks((result) => {
      void completeNative(result);
    });
  }, [completeNative]);

  const value = useMemo<AuthContextValue>(
    () => ({
      session,
      loading,
      authenticate,
      completeTwoFactor,
      pendingNativeTwoFactor,
      nativeOAuthError,
      clearNativeOAuthState,
      logout,
      completeAccountDeletion,
    }),
    [session, loading, authenticate, completeTwoFactor, pendingNativeTwoFactor, nativeOAuthError, clearNativeOAuthState, logout, completeAccountDeletion],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const context = useContext(AuthContext);
  if (!context) throw new Error('useAuth must be used inside AuthProvider');
  return context;
}

const NOT_AT_BUILD_TIME = () => Promise.reject(new Error('Signing in is not available while public pages are prerendered.'));
const SIGNED_OUT_VISITOR: AuthContextValue = {
  session: null,
  loading: false,
  authenticate: NOT_AT_BUILD_TIME,
  completeTwoFactor: NOT_AT_BUILD_TIME,
  pendingNativeTwoFactor: null,
  nativeOAuthError: null,
  clearNativeOAuthState: () => undefined,
  logout: NOT_AT_BUILD_TIME,
  completeAccountDeletion: NOT_AT_BUILD_TIME,
};

/** The signed-out visitor the public pages are rendered for at build time: no session to restore, no account actions. */
export function PrerenderVisitorAuth({ children }: { children?: ReactNode }) {
  return <AuthContext.Provider value={SIGNED_OUT_VISITOR}>{children}</AuthContext.Provider>;
}
