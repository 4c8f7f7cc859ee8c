// The two-column frame of the sign-in pages: the pitch with a worked FIRE
// example on one side, the form with its title and error panel on the other.

import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { useTheme } from '../platform/theme/ThemeProvider';
import { LanguageControl, useI18n } from '../i18n/I18nProvider';
import { Callout } from '../ui/basics';
import { BrandLogo, FooterYearLine } from '../ui/Brand';

const EXAMPLE_MONTHS_AHEAD = 176;
const EXAMPLE_PROGRESS = 38;

export interface AuthLayoutProps {
  title: string;
  subtitle?: ReactNode;
  error?: string | null;
  notice?: ReactNode;
  children: ReactNode;
}

export function AuthLayout({ title, subtitle, error, notice, children }: AuthLayoutProps) {
  const { t } = useI18n();
  const { theme, setTheme } = useTheme();
  const now = new Date();
  const exampleYear = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() + EXAMPLE_MONTHS_AHEAD, 1)).getUTCFullYear();
  return (
    <div className="auth-page auth-split">
      <aside className="auth-aside">
        <BrandLogo className="auth-brand" />
        <h2 className="auth-pitch">{t('auth.asideTitle')}</h2>
        <p className="auth-pitch-text">{t('auth.asideText')}</p>
        <ul className="auth-points">
          <li>{t('auth.asidePointPortfolio')}</li>
          <li>{t('auth.asidePointFire')}</li>
          <li>{t('auth.asidePointPrivate')}</li>
        </ul>
        <figure className="auth-example">
          <figcaption>{t('auth.exampleTitle')}</figcaption>
          <strong>{t('auth.exampleDate', { year: exampleYear })}</strong>
          <div className="auth-example-bar" role="presentation">
            <span style={{ width: `${EXAMPLE_PROGRESS}%` }} />
          </div>
          <span>{t('auth.exampleProgress', { progress: EXAMPLE_PROGRESS })}</span>
        </figure>
      </aside>
      <main className="auth-main">
        <div className="auth-toolbar">
          <LanguageControl compact />
          <button
            type="button"
            className="ui-button ui-button-ghost auth-theme-toggle"
            onClick={() => setTheme(theme === 'dark' ? 'light' : 'dark')}
          >
            {theme === 'dark' ? t('auth.switchToLight') : t('auth.switchToDark')}
          </button>
        </div>
        <section className="auth-card">
          <h1>{title}</h1>
          {subtitle ? <p className="auth-subtitle">{subtitle}</p> : null}
          {notice}
          {error ? (
            <Callout tone="danger" className="auth-error">
              {error}
            </Callout>
          ) : null}
          {children}
        </section>
        <footer className="auth-footer">
          <FooterYearLine text="© {year} Brannoway" />
          <Link to="/privacy">{t('auth.footerPrivacy')}</Link>
          <Link to="/terms">{t('auth.footerTerms')}</Link>
          <Link to="/cookies">{t('auth.footerCookies')}</Link>
        </footer>
      </main>
    </div>
  );
}
