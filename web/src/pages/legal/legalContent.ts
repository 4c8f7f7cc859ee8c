// The content of the three legal pages as one structure per language: the
// frame texts, the effective date and the sections (anchor, title,
// paragraphs, bullets), all taken from the dictionary. The section lists are
// the same in every language.

import type { TranslationKey } from '../../i18n';
import type { Language } from '../../platform/languages';
import { translate } from '../../i18n/translate';
import { operatorEmail, operatorIdentity as deployedIdentity, type OperatorIdentity } from './legalSettings';

export type LegalPageName = 'privacy' | 'terms' | 'cookies';

interface SectionShape {
  id: string;
  /** Paragraph keys by number; the text "operator" stands for the paragraph naming the operator. */
  paragraphs?: readonly (number | 'operator')[];
  bullets?: number;
}

const count = (n: number): number[] => Array.from({ length: n }, (_, index) => index + 1);

export const LEGAL_SECTIONS: Readonly<Record<LegalPageName, readonly SectionShape[]>> = {
  privacy: [
    { id: 'controller' },
    { id: 'scope', paragraphs: count(2) },
    { id: 'data', bullets: 7 },
    { id: 'private-vault', paragraphs: count(3) },
    { id: 'purposes', bullets: 6 },
    { id: 'ai', paragraphs: count(4), bullets: 6 },
    { id: 'ai-connectors', paragraphs: count(4), bullets: 3 },
    { id: 'sharing', bullets: 8 },
    { id: 'transfers', paragraphs: count(1) },
    { id: 'retention', paragraphs: count(3) },
    { id: 'cookies', paragraphs: count(2) },
    { id: 'rights', bullets: 6 },
    { id: 'security', paragraphs: count(2) },
    { id: 'changes', paragraphs: count(1) },
    { id: 'providers', paragraphs: count(1) },
  ],
  terms: [
    { id: 'general', paragraphs: [1, 'operator', 3] },
    { id: 'account', paragraphs: count(3) },
    { id: 'service', bullets: 4 },
    { id: 'data', paragraphs: count(3) },
    { id: 'imports', paragraphs: count(3) },
    { id: 'payments', paragraphs: count(2) },
    { id: 'complaints', paragraphs: count(2) },
    { id: 'termination', paragraphs: count(2) },
    { id: 'final', paragraphs: count(3) },
  ],
  cookies: [
    { id: 'definitions', paragraphs: count(2) },
    { id: 'rules', paragraphs: count(1), bullets: 3 },
    { id: 'third-parties', paragraphs: count(2) },
    { id: 'analytics', paragraphs: count(2) },
    { id: 'control', paragraphs: count(2) },
    { id: 'contact', paragraphs: ['operator'] },
  ],
};

export const EFFECTIVE_DATES: Readonly<Record<LegalPageName, string>> = {
  privacy: '07.12.2026',
  terms: '18.08.2026',
  cookies: '16.09.2026',
};

/** The anchors the cookie policy lists after its sections. */
export const COOKIE_POLICY_TABLE_ANCHORS = ['cookies', 'storage'] as const;

export interface LegalSection {
  id: string;
  title: string;
  paragraphs: string[];
  bullets: string[];
}

export interface LegalPageContent {
  title: string;
  lead: string;
  /** The effective line as the page writes it, e.g. "Effective: 07.12.2026". */
  effectiveLine: string;
  sections: LegalSection[];
  /** Table of contents: each section anchor with its title, in page order. */
  toc: { id: string; title: string }[];
}

const key = (text: string) => text as TranslationKey;

/** The paragraph that names the operator, with its identity filled in (unset fields read "not provided"). */
export function operatorParagraph(page: 'terms' | 'cookies', language: Language, identity: OperatorIdentity = deployedIdentity): string {
  const or = (value: string) => value || translate(language, 'legal.page.notSet');
  return translate(language, page === 'terms' ? 'legal.serviceProviderIdentity' : 'legal.cookiePolicy.controllerAndContact', {
    name: or(identity.name),
    address: or(identity.address),
    taxId: or(identity.taxId),
    regon: or(identity.regon),
    email: or(operatorEmail(identity)),
  });
}

function effectiveLine(page: LegalPageName, language: Language): string {
  const label = translate(language, key(`legal.${page}.effectiveLabel`));
  // The terms' label already ends with its colon.
  return page === 'terms' ? `${label} ${EFFECTIVE_DATES[page]}` : `${label}: ${EFFECTIVE_DATES[page]}`;
}

export function legalPageContent(page: LegalPageName, language: Language, identity: OperatorIdentity = deployedIdentity): LegalPageContent {
  const sections = LEGAL_SECTIONS[page].map((shape): LegalSection => {
    const base = `legal.${page}.section.${shape.id}`;
    return {
      id: shape.id,
      title: translate(language, key(`${base}.title`)),
      paragraphs: (shape.paragraphs ?? []).map((entry) =>
        entry === 'operator' ? operatorParagraph(page as 'terms' | 'cookies', language, identity) : translate(language, key(`${base}.p${entry}`)),
      ),
      bullets: count(shape.bullets ?? 0).map((n) => translate(language, key(`${base}.b${n}`))),
    };
  });
  const toc = sections.map(({ id, title }) => ({ id, title }));
  if (page === 'cookies') {
    toc.push({ id: 'cookies', title: translate(language, 'legal.cookies.cookiesTitle') });
    toc.push({ id: 'storage', title: translate(language, 'legal.cookies.storageTitle') });
  }
  return {
    title: translate(language, key(`legal.${page}.title`)),
    lead: translate(language, key(`legal.${page}.lead`)),
    effectiveLine: effectiveLine(page, language),
    sections,
    toc,
  };
}

export interface StorageRow {
  name: string;
  /** Whether the name is a literal identifier (a cookie name) rather than a described entry. */
  code: boolean;
  purpose: TranslationKey;
  duration: TranslationKey;
  category: TranslationKey;
}

export const COOKIE_ROWS: readonly StorageRow[] = [
  { name: 'tallowmere_cookie_consent', code: true, purpose: 'legal.cookies.row.consent.purpose', duration: 'legal.cookies.row.consent.duration', category: 'legal.cookies.category.necessary' },
  { name: 'tm_refresh_token', code: true, purpose: 'legal.cookies.row.refresh.purpose', duration: 'legal.cookies.row.refresh.duration', category: 'legal.cookies.category.necessary' },
  { name: 'tm_2fa_trusted_device', code: true, purpose: 'legal.cookies.row.trustedDevice.purpose', duration: 'legal.cookies.row.trustedDevice.duration', category: 'legal.cookies.category.securityFeature' },
  { name: 'tallowmere_language', code: true, purpose: 'legal.cookies.row.language.purpose', duration: 'legal.cookies.row.language.duration', category: 'legal.cookies.category.preferences' },
];

const storageRow = (id: string, category: TranslationKey): StorageRow => ({
  name: `legal.cookies.storage.${id}.name`,
  code: false,
  purpose: key(`legal.cookies.storage.${id}.purpose`),
  duration: key(`legal.cookies.storage.${id}.duration`),
  category,
});

export const STORAGE_ROWS: readonly StorageRow[] = [
  storageRow('nativeConsent', 'legal.cookies.category.necessary'),
  storageRow('workspace', 'legal.cookies.category.feature'),
  storageRow('vault', 'legal.cookies.category.feature'),
  storageRow('oauth', 'legal.cookies.category.necessary'),
  storageRow('interface', 'legal.cookies.category.interfaceSetting'),
  storageRow('preferences', 'legal.cookies.category.preferencesConsent'),
];
