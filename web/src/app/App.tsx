import { BrowserRouter, Navigate, Route, Routes } from 'react-router';
import { isDesktopApp } from '../desktop/native';
import { I18nProvider, PublicLanguageFollower, useI18n } from '../i18n/I18nProvider';
import {
  AuthProvider,
  ForgotPasswordPage,
  LoginPage,
  NativeVaultPage,
  RegisterPage,
  ResetPasswordPage,
  SessionSplash,
  VerifyEmailPage,
  useAuth,
} from '../auth';
import { ThemeProvider } from './theme/ThemeProvider';

// Until the workspace entry page and the shell mount here, "/app" shows who
// is signed in and offers sign-out.
function SignedInLanding() {
  const { t } = useI18n();
  const { session, loading, logout } = useAuth();
  if (loading) return <SessionSplash />;
  if (!session) return <Navigate to="/login" replace />;
  return (
    <section className="app-landing">
      <p data-testid="signed-in-as">{t('auth.signedInAs', { email: session.user.email })}</p>
      <button type="button" className="ui-button ui-button-secondary" onClick={() => void logout().catch(() => {})}>
        {t('auth.signOut')}
      </button>
    </section>
  );
}

// The application root. Start-up, routes and the shell mount here.
export function App() {
  return (
    <div data-testid="app-root" data-desktop={isDesktopApp() ? 'true' : 'false'}>
      <BrowserRouter>
        <I18nProvider>
          <PublicLanguageFollower />
          <ThemeProvider>
            <AuthProvider>
              <Routes>
                <Route path="/login" element={<LoginPage />} />
                <Route path="/register" element={<RegisterPage />} />
                <Route path="/forgot-password" element={<ForgotPasswordPage />} />
                <Route path="/reset-password" element={<ResetPasswordPage />} />
                <Route path="/verify-email" element={<VerifyEmailPage />} />
                <Route path="/native-vault" element={<NativeVaultPage />} />
                <Route path="/app" element={<SignedInLanding />} />
                <Route path="*" element={<Navigate to="/app" replace />} />
              </Routes>
            </AuthProvider>
          </ThemeProvider>
        </I18nProvider>
      </BrowserRouter>
    </div>
  );
}
