// The three legal pages ("/privacy", "/terms", "/cookies"): a public frame
// with header navigation, a hero with the effective date, a table of contents
// beside the article, and a footer. Public routes, shown without signing in.

import { useEffect } from 'react';
import { Link, useLocation } from 'react-router';
import { LanguageControl, useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n';
import { BrandLogo, PRODUCT_NAME } from '../../ui/Brand';
import { COOKIE_ROWS, legalPageContent, STORAGE_ROWS, type LegalPageName, type LegalSection, type StorageRow } from './legalContent';
import { COOKIE_POLICY_SOURCES, GDPR_URL, operatorIdentity as deployedIdentity, PROVIDER_POLICY_LINKS, type OperatorIdentity } from './legalSettings';
import './legalPages.css';

type NavLink = { to: string; label: TranslationKey };

const HEADER_LINKS: Record<LegalPageName, readonly NavLink[]> = {
  privacy: [
    { to: '/terms', label: 'legal.privacy.nav.terms' },
    { to: '/cookies', label: 'legal.privacy.nav.cookies' },
    { to: '/', label: 'legal.privacy.nav.home' },
  ],
  terms: [
    { to: '/privacy', label: 'legal.terms.nav.privacy' },
    { to: '/cookies', label: 'legal.terms.nav.cookies' },
    { to: '/', label: 'legal.terms.nav.home' },
  ],
  cookies: [{ to: '/', label: 'legal.cookies.nav.home' }],
};

const FOOTER_LINKS: Record<LegalPageName, readonly NavLink[]> = {
  privacy: [
    { to: '/cookies', label: 'legal.privacy.nav.cookies' },
    { to: '/terms', label: 'legal.privacy.nav.terms' },
    { to: '/', label: 'legal.privacy.nav.home' },
  ],
  terms: [
    { to: '/privacy', label: 'legal.terms.nav.privacy' },
    { to: '/cookies', label: 'legal.terms.nav.cookies' },
    { to: '/', label: 'legal.terms.nav.home' },
  ],
  cookies: [
    { to: '/privacy', label: 'legal.cookies.footer.privacy' },
    { to: '/', label: 'legal.cookies.nav.home' },
  ],
};

/** The contact address written so that it never appears as one text: the style sheet draws the "@". */
function ContactEmail({ identity }: { identity: OperatorIdentity }) {
  const { t } = useI18n();
  const { emailLocalPart, emailDomain } = identity;
  if (!emailLocalPart || !emailDomain) return <>{t('legal.page.notSet')}</>;
  return (
    <span className="legal-email" role="text" aria-label={t('legal.privacy.controller.emailLabel', { value1: emailLocalPart, value2: emailDomain })}>
      <span aria-hidden="true">{emailLocalPart}</span>
      <span className="legal-email-at" aria-hidden="true" />
      <span aria-hidden="true">{emailDomain}</span>
    </span>
  );
}

function ControllerDetails({ identity }: { identity: OperatorIdentity }) {
  const { t } = useI18n();
  const rows: [TranslationKey, React.ReactNode][] = [
    ['legal.privacy.controller.name', identity.name || t('legal.page.notSet')],
    ['legal.privacy.controller.address', identity.address || t('legal.page.notSet')],
    ['legal.privacy.controller.taxId', identity.taxId || t('legal.page.notSet')],
    ['legal.privacy.controller.regon', identity.regon || t('legal.page.notSet')],
    ['legal.privacy.controller.contact', <ContactEmail key="contact" identity={identity} />],
  ];
  return (
    <>
      <p>{t('legal.privacy.controller.intro')}</p>
      <dl className="legal-identity">
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt>{t(label)}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </>
  );
}

function ExternalLink({ href, children }: { href: string; children: React.ReactNode }) {
  return (
    <a href={href} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}

function ProviderLinks() {
  const { t } = useI18n();
  return (
    <>
      <h3>{t('legal.privacy.providers.linksTitle')}</h3>
      <ul className="legal-links">
        {PROVIDER_POLICY_LINKS.map((link) => (
          <li key={link.label}>
            <ExternalLink href={link.href}>{link.label}</ExternalLink>
          </li>
        ))}
        <li>
          <ExternalLink href={GDPR_URL}>{t('legal.privacy.providers.gdpr')}</ExternalLink>
        </li>
      </ul>
    </>
  );
}

function SectionBody({ page, section, identity }: { page: LegalPageName; section: LegalSection; identity: OperatorIdentity }) {
  return (
    <section id={section.id} className="legal-section" aria-labelledby={`${section.id}-title`}>
      <h2 id={`${section.id}-title`}>{section.title}</h2>
      {page === 'privacy' && section.id === 'controller' ? <ControllerDetails identity={identity} /> : null}
      {section.paragraphs.map((text, index) => (
        <p key={index}>{text}</p>
      ))}
      {section.bullets.length > 0 ? (
        <ul>
          {section.bullets.map((text, index) => (
            <li key={index}>{text}</li>
          ))}
        </ul>
      ) : null}
      {page === 'privacy' && section.id === 'providers' ? <ProviderLinks /> : null}
    </section>
  );
}

function StorageTable({ id, title, intro, rows }: { id: string; title: TranslationKey; intro: TranslationKey; rows: readonly StorageRow[] }) {
  const { t } = useI18n();
  return (
    <section id={id} className="legal-section" aria-labelledby={`${id}-title`}>
      <h2 id={`${id}-title`}>{t(title)}</h2>
      <p>{t(intro)}</p>
      <div className="legal-table-wrap">
        <table className="legal-table">
          <thead>
            <tr>
              <th scope="col">{t('legal.cookies.col.name')}</th>
              <th scope="col">{t('legal.cookies.col.provider')}</th>
              <th scope="col">{t('legal.cookies.col.purpose')}</th>
              <th scope="col">{t('legal.cookies.col.duration')}</th>
              <th scope="col">{t('legal.cookies.col.category')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.name}>
                <td data-label={t('legal.cookies.col.name')}>{row.code ? <code>{row.name}</code> : <code>{t(row.name as TranslationKey)}</code>}</td>
                <td data-label={t('legal.cookies.col.provider')} translate="no">
                  {PRODUCT_NAME}
                </td>
                <td data-label={t('legal.cookies.col.purpose')}>{t(row.purpose)}</td>
                <td data-label={t('legal.cookies.col.duration')}>{t(row.duration)}</td>
                <td data-label={t('legal.cookies.col.category')}>{t(row.category)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}

function CookieSources() {
  const { t } = useI18n();
  const sources: [keyof typeof COOKIE_POLICY_SOURCES, TranslationKey][] = [
    ['article399', 'legal.cookies.source.article399'],
    ['eprivacy', 'legal.cookies.source.eprivacy'],
    ['gdpr', 'legal.cookies.source.gdpr'],
    ['turnstile', 'legal.cookies.source.turnstile'],
  ];
  return (
    <section id="sources" className="legal-section" aria-labelledby="sources-title">
      <h2 id="sources-title">{t('legal.cookies.sourcesTitle')}</h2>
      <ul className="legal-links">
        {sources.map(([source, label]) => (
          <li key={source}>
            <ExternalLink href={COOKIE_POLICY_SOURCES[source]}>{t(label)}</ExternalLink>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function LegalPage({ page, identity = deployedIdentity }: { page: LegalPageName; identity?: OperatorIdentity }) {
  const { t, language } = useI18n();
  const { hash } = useLocation();
  const content = legalPageContent(page, language, identity);
  // An address naming a section (e.g. "/privacy#ai" from the AI consent) opens at it once the page is drawn.
  useEffect(() => {
    if (hash.length < 2) return;
    let id = hash.slice(1);
    try {
      id = decodeURIComponent(id);
    } catch {
      // A malformed escape names no section: the raw text is looked up and finds nothing.
    }
    document.getElementById(id)?.scrollIntoView?.();
  }, [hash]);
  return (
    <div className="legal-page" data-legal-page={page}>
      <header className="legal-header">
        <BrandLogo label={t('legal.page.homeLink')} />
        <nav className="legal-header-nav" aria-label={t('legal.page.nav')}>
          <LanguageControl compact />
          {HEADER_LINKS[page].map((link) => (
            <Link key={link.label} to={link.to}>
              {t(link.label)}
            </Link>
          ))}
        </nav>
      </header>
      <main className="legal-main">
        <section className="legal-hero">
          <p className="legal-overline" translate="no">
            {PRODUCT_NAME}
          </p>
          <h1>{content.title}</h1>
          <p className="legal-lead">{content.lead}</p>
          <p className="legal-effective">{content.effectiveLine}</p>
        </section>
        <div className="legal-layout">
          <nav className="legal-toc" aria-labelledby="legal-toc-title">
            <h2 id="legal-toc-title">{t('legal.page.toc')}</h2>
            <ol>
              {content.toc.map((entry) => (
                <li key={entry.id}>
                  <a href={`#${entry.id}`}>{entry.title}</a>
                </li>
              ))}
            </ol>
          </nav>
          <article className="legal-article">
            {content.sections.map((section) => (
              <SectionBody key={section.id} page={page} section={section} identity={identity} />
            ))}
            {page === 'cookies' ? (
              <>
                <StorageTable id="cookies" title="legal.cookies.cookiesTitle" intro="legal.cookies.cookiesIntro" rows={COOKIE_ROWS} />
                <StorageTable id="storage" title="legal.cookies.storageTitle" intro="legal.cookies.storageIntro" rows={STORAGE_ROWS} />
                <CookieSources />
              </>
            ) : null}
          </article>
        </div>
      </main>
      <footer className="legal-footer">
        <span className="legal-footer-brand" translate="no">
          {PRODUCT_NAME}
        </span>
        <span className="legal-effective">{content.effectiveLine}</span>
        <div className="legal-footer-links">
          {FOOTER_LINKS[page].map((link) => (
            <Link key={link.label} to={link.to}>
              {t(link.label)}
            </Link>
          ))}
        </div>
      </footer>
    </div>
  );
}

export const PrivacyPolicyPage = () => <LegalPage page="privacy" />;
export const TermsPage = () => <LegalPage page="terms" />;
export const CookiePolicyPage = () => <LegalPage page="cookies" />;
