// "/download/macos": the macOS download page (in the desktop program; the
// static web site builds its page from the same component).

import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { useTheme } from '../../platform/theme/ThemeProvider';
import { LanguageControl, useI18n } from '../../i18n/I18nProvider';
import { BrandLogo, FooterYearLine, PRODUCT_NAME } from '../../ui/Brand';
import { HelpLink } from '../help/HelpLink';
import { defaultDmgUrl, downloadOrigin, loadReleaseManifest, type UsableRelease } from './releaseManifest';
import './download.css';

const VERSION_PLACEHOLDER = '__VERSION__';

const AppleMark = () => (
  <svg viewBox="0 0 24 24" width="28" height="28" aria-hidden="true" focusable="false">
    <path
      fill="currentColor"
      d="M16.4 12.6c0-2.4 2-3.5 2-3.6-1.1-1.6-2.8-1.8-3.4-1.8-1.4-.1-2.8.9-3.5.9s-1.8-.9-3-.8c-1.5 0-3 .9-3.8 2.3-1.6 2.8-.4 7 1.2 9.2.8 1.1 1.7 2.3 2.9 2.3 1.2 0 1.6-.7 3-.7s1.8.7 3 .7c1.3 0 2.1-1.1 2.8-2.2.9-1.3 1.3-2.5 1.3-2.6 0 0-2.5-1-2.5-3.7zM14.2 5.6c.6-.8 1.1-1.8 1-2.9-.9 0-2.1.6-2.7 1.4-.6.7-1.1 1.8-1 2.8 1 .1 2.1-.5 2.7-1.3z"
    />
  </svg>
);
const MoonIcon = () => (
  <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
    <path fill="currentColor" d="M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z" />
  </svg>
);
const SunIcon = () => (
  <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
    <circle cx="12" cy="12" r="4.5" fill="currentColor" />
    <path stroke="currentColor" strokeWidth="2" strokeLinecap="round" d="M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4" />
  </svg>
);

export function MacosDownloadPage() {
  const { t } = useI18n();
  const { theme, setTheme } = useTheme();
  const [release, setRelease] = useState<UsableRelease | null>(null);
  const origin = downloadOrigin();

  useEffect(() => {
    const controller = new AbortController();
    void loadReleaseManifest(origin, controller.signal).then((found) => {
      if (!controller.signal.aborted && found) setRelease(found);
    });
    return () => controller.abort();
  }, [origin]);

  const dark = theme === 'dark';
  const themeLabel = dark ? t('downloadMacos.lightMode') : t('downloadMacos.darkMode');
  const versionTemplate = t('downloadMacos.version', { version: VERSION_PLACEHOLDER });

  return (
    <div className="download-page">
      <header className="download-header">
        <nav aria-label={t('downloadMacos.mainNavigation')}>
          <BrandLogo label={t('downloadMacos.homeLabel')} />
          <span className="download-badge">{t('downloadMacos.earlyAccess')}</span>
          <span className="download-header-spacer" />
          <LanguageControl compact />
          <button type="button" className="download-theme-toggle" aria-label={themeLabel} title={themeLabel} onClick={() => setTheme(dark ? 'light' : 'dark')}>
            {dark ? <SunIcon /> : <MoonIcon />}
          </button>
          <Link to="/login">{t('downloadMacos.logIn')}</Link>
        </nav>
      </header>
      <main className="download-main">
        <section className="download-hero">
          <div>
            <h1>
              <AppleMark /> {t('downloadMacos.title')}
            </h1>
            <p className="download-tagline">{t('downloadMacos.tagline')}</p>
            <p>{t('downloadMacos.lead')}</p>
            <div className="download-action">
              <a className="ui-button ui-button-primary" href={release?.dmgUrl ?? defaultDmgUrl(origin)} download data-macos-download-link="">
                {t('downloadMacos.download')}
              </a>
              <span data-macos-release-version={release?.version ?? ''} data-version-template={versionTemplate}>
                {release ? t('downloadMacos.version', { version: release.version }) : t('downloadMacos.chips')}
              </span>
            </div>
            <ul className="download-checks">
              <li>{t('downloadMacos.chips')}</li>
              <li>{t('downloadMacos.signed')}</li>
              <li>{t('downloadMacos.requires')}</li>
            </ul>
          </div>
          <div className="download-preview" aria-hidden="true">
            <strong translate="no">{PRODUCT_NAME}</strong>
            <p>{t('downloadMacos.previewTagline')}</p>
            <span>{t('downloadMacos.previewVault')}</span>
            <span>{t('downloadMacos.previewUpdates')}</span>
          </div>
        </section>
        <section className="download-install">
          <h2>{t('downloadMacos.installTitle')}</h2>
          <p>{t('downloadMacos.installLead')}</p>
          <ol>
            {(
              [
                ['01', 'downloadMacos.step1', 'downloadMacos.step1Text'],
                ['02', 'downloadMacos.step2', 'downloadMacos.step2Text'],
                ['03', 'downloadMacos.step3', 'downloadMacos.step3Text'],
              ] as const
            ).map(([number, title, text]) => (
              <li key={number}>
                <span className="download-step-number">{number}</span>
                <strong>{t(title)}</strong>
                <p>{t(text)}</p>
              </li>
            ))}
          </ol>
        </section>
        <section className="download-updates">
          <h2>{t('downloadMacos.updatesTitle')}</h2>
          <p>{t('downloadMacos.updatesText')}</p>
          <HelpLink article="desktop-installation">{t('downloadMacos.installGuide')}</HelpLink>
        </section>
      </main>
      <footer className="download-footer">
        <strong translate="no">{PRODUCT_NAME}</strong>
        <p>{t('downloadMacos.footerTagline')}</p>
        <nav>
          <Link to="/download">{t('downloadMacos.footerDownloads')}</Link>
          <Link to="/terms">{t('downloadMacos.footerTerms')}</Link>
          <Link to="/privacy">{t('downloadMacos.footerPrivacy')}</Link>
          <Link to="/cookies">{t('downloadMacos.footerCookies')}</Link>
        </nav>
        <FooterYearLine text={t('home.footer.copyright')} />
      </footer>
    </div>
  );
}
