import { BrowserRouter } from 'react-router';
import { isDesktopApp } from '../desktop/native';
import { DesktopUpdateGate } from '../desktop/DesktopUpdateGate';
import { I18nProvider, PublicLanguageFollower } from '../i18n/I18nProvider';
import { AuthProvider } from '../auth';
import { EnvironmentFeaturesProvider } from './EnvironmentFeaturesProvider';
import { installPerfInstrumentation } from '../platform/perf';
import { SeoHeadManager } from './seo/SeoHeadManager';
import { AppRoutes } from './routes';
import { CookieConsent } from '../pages/legal/CookieConsent';
import { AccountPreferenceSync } from './theme/AccountPreferenceSync';
import { ThemeProvider } from '../platform/theme/ThemeProvider';

installPerfInstrumentation();

// The application root: the providers from outside in, then the route table.
export function App() {
  return (
    <div data-testid="app-root" data-desktop={isDesktopApp() ? 'true' : 'false'}>
      <BrowserRouter>
        <I18nProvider>
          <PublicLanguageFollower />
          <SeoHeadManager />
          <ThemeProvider>
            <DesktopUpdateGate>
              <CookieConsent />
              <AuthProvider>
                <AccountPreferenceSync />
                <EnvironmentFeaturesProvider>
                  <AppRoutes />
                </EnvironmentFeaturesProvider>
              </AuthProvider>
            </DesktopUpdateGate>
          </ThemeProvider>
        </I18nProvider>
      </BrowserRouter>
    </div>
  );
}
