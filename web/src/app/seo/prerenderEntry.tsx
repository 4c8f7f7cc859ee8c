// Build-time rendering of the public pages into the page shell. Loaded by the
// build's prerender step under a browser-like global environment; the running
// application renders each page afresh in place of this markup.

import type { ReactElement } from 'react';
import { renderToString } from 'react-dom/server';
import { MemoryRouter } from 'react-router';
import { PrerenderVisitorAuth } from '../../auth/AuthProvider';
import { LoginPage } from '../../auth/LoginPage';
import { RegisterPage } from '../../auth/RegisterPage';
import { installAllTexts } from '../../i18n/allTexts';
import { I18nProvider } from '../../i18n/I18nProvider';
import type { Language } from '../../platform/languages';
import { MacosDownloadPage } from '../../pages/download/MacosDownloadPage';
import { CookiePolicyPage, PrivacyPolicyPage, TermsPage } from '../../pages/legal/LegalPage';
import { SupportedMarketsPage } from '../../pages/supportedMarkets/SupportedMarketsPage';
import { EnvironmentFeaturesProvider } from '../EnvironmentFeaturesProvider';
import { ThemeProvider } from '../../platform/theme/ThemeProvider';
import { PUBLIC_LANGUAGES, PUBLIC_PAGES, prerenderedDocument } from '../../site/publicPageHead';

// The pages render synchronously, so every language's texts are there from the start.
installAllTexts();

const PAGE_ELEMENTS: Readonly<Record<string, () => ReactElement | null>> = {
  // The landing page belongs to the static site: the application renders nothing there.
  '/': () => null,
  '/supported-markets': () => <SupportedMarketsPage />,
  '/download/macos': () => <MacosDownloadPage />,
  '/terms': () => <TermsPage />,
  '/login': () => <LoginPage />,
  '/register': () => <RegisterPage />,
  '/privacy': () => <PrivacyPolicyPage />,
  '/cookies': () => <CookiePolicyPage />,
};

export function renderPublicPage(path: string, language: Language): string {
  const element = PAGE_ELEMENTS[path]?.();
  if (element === undefined) throw new Error(`No prerendered page for ${path}.`);
  if (element === null) return '';
  return inertSubmits(renderToString(
    <MemoryRouter initialEntries={[path]}>
      <I18nProvider initialLanguage={language}>
        <ThemeProvider>
          <PrerenderVisitorAuth>
            <EnvironmentFeaturesProvider>{element}</EnvironmentFeaturesProvider>
          </PrerenderVisitorAuth>
        </ThemeProvider>
      </I18nProvider>
    </MemoryRouter>,
  ));
}

/**
 * The markup's forms cannot be sent before the application has started: it has no handler for them, and the
 * browser's own sending would put what was typed (a password too) into the address. Their submit buttons are
 * disabled, which also stops Enter from sending; the application's form, which replaces them, sends.
 */
export function inertSubmits(markup: string): string {
  return markup.replace(/<button\b([^>]*\btype="submit"[^>]*)>/g, (tag, attributes: string) =>
    /\sdisabled(=|\s|$)/.test(attributes) ? tag : `<button${attributes} disabled="">`,
  );
}

/** Every prerendered file ("prerender/" + language + "/" + output) with its content. */
export function prerenderedFiles(shell: string, origin: string): { file: string; html: string }[] {
  return PUBLIC_PAGES.filter((page) => page.output !== null).flatMap((page) =>
    PUBLIC_LANGUAGES.map((language) => ({
      file: `prerender/${language}/${page.output}`,
      html: prerenderedDocument(shell, page.path, language, renderPublicPage(page.path, language), origin),
    })),
  );
}
