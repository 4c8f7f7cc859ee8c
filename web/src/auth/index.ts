// Sign-in, registration, two-factor sign-in and the web session.

export { AuthProvider, useAuth, type AuthContextValue, type Session, type SessionUser, type TwoFactorChallenge } from './AuthProvider';
export { AuthLayout } from './AuthLayout';
export { LoginPage } from './LoginPage';
export { RegisterPage } from './RegisterPage';
export { ForgotPasswordPage, ResetPasswordPage } from './PasswordResetPages';
export { VerifyEmailPage } from './VerifyEmailPage';
export { NativeVaultPage } from './NativeVaultPage';
export { HumanVerification } from './HumanVerification';
export { ExternalSignInButtons, PROVIDERS, PROVIDER_LABELS } from './ExternalSignInButtons';
export { LoginMethodsCard } from './LoginMethodsCard';
export { SessionSplash } from './SessionSplash';
export {
  isAllowedProviderUrl,
  listenNativeOAuthCallbacks,
  parseOAuthCallbackLink,
  startExternalSignIn,
} from './nativeOAuth';
export { carriedQuery, isSafeInAppPath, normalizeInAppPath, returnTargetFromQuery, safeReturnPath } from './returnPath';
export { onSignOutCleanup, removeAiChatKeys } from './signOutCleanup';
