// The shape of a help article and the sections the help centre groups them
// in, below the article lists (articles.ts, importArticles.ts) that fill them.

export type Texts = readonly [en: string, pl: string, de: string, fr: string];

export interface HelpPart {
  id: string;
  heading: Texts;
  text: Texts;
  /** A sub-heading under the part. */
  sub?: { id: string; heading: Texts; text: Texts };
}

export interface HelpArticle {
  slug: string;
  section: keyof typeof SECTIONS;
  title: Texts;
  intro: Texts;
  parts: HelpPart[];
}

export const SECTIONS = {
  start: ['Getting started', 'Pierwsze kroki', 'Erste Schritte', 'Premiers pas'],
  accounts: ['Accounts and assets', 'Rachunki i aktywa', 'Konten und Vermögen', 'Comptes et actifs'],
  transactions: ['Transactions and imports', 'Transakcje i importy', 'Buchungen und Importe', 'Opérations et imports'],
  analysis: ['Analysis', 'Analizy', 'Analysen', 'Analyses'],
  fire: ['FIRE', 'FIRE', 'FIRE', 'FIRE'],
  settings: ['Settings and security', 'Ustawienia i bezpieczeństwo', 'Einstellungen und Sicherheit', 'Paramètres et sécurité'],
} as const satisfies Record<string, Texts>;
