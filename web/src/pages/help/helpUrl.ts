// Addresses of the help centre: the help URL of an article, the help context
// of an in-app path and the articles offered for each context.

export const HELP_LANGUAGES = ['en', 'pl', 'de', 'fr'] as const;
export type HelpLanguage = (typeof HELP_LANGUAGES)[number];
export type HelpTheme = 'light' | 'dark';

const SLUG = /^[a-z0-9-]+(?:\/[a-z0-9-]+)*$/;
const CONTEXT = /^[a-z][a-z0-9-]*$/;

export interface HelpUrlParts {
  language: string;
  article?: string | null;
  anchor?: string | null;
  context?: string | null;
  theme?: string | null;
}

/** "/help/<language>/<article>/?context=…&theme=…#anchor"; unknown languages become English. */
export function helpUrl({ language, article, anchor, context, theme }: HelpUrlParts): string {
  const lang = (HELP_LANGUAGES as readonly string[]).includes(language) ? language : 'en';
  if (article && !SLUG.test(article)) throw new Error('Invalid help article slug');
  if (context && !CONTEXT.test(context)) throw new Error('Invalid help context');
  if (theme && theme !== 'light' && theme !== 'dark') throw new Error('Invalid help theme');
  const query = new URLSearchParams();
  if (context) query.set('context', context);
  if (theme) query.set('theme', theme);
  const search = query.toString();
  return `/help/${lang}/${article ? `${article}/` : ''}${search ? `?${search}` : ''}${anchor ? `#${encodeURIComponent(anchor)}` : ''}`;
}

const PREFIX_CONTEXTS: readonly [string, string][] = [
  ['/accounts/limits', 'account-limits'],
  ['/transactions/import', 'import'],
  ['/settings/ai-apps', 'ai-apps'],
];

const SEGMENT_CONTEXTS: Record<string, string> = {
  dashboard: 'dashboard',
  accounts: 'accounts',
  papers: 'assets',
  transactions: 'transactions',
  'etf-analysis': 'etfs',
  benchmarks: 'benchmarks',
  'allocation-plan': 'allocation',
  fire: 'fire',
  settings: 'settings',
  workspaces: 'workspaces',
  'net-worth': 'net-worth',
  properties: 'properties',
};

const startsPath = (path: string, prefix: string) => path === prefix || path.startsWith(`${prefix}/`) || path.startsWith(`${prefix}?`);

/** The help context of an in-app path (a shared view's "/public/<slug>" removed first), or "". */
export function helpContextOf(path: string): string {
  let rest = path.split(/[?#]/)[0] || '/';
  const shared = /^\/public\/[^/]+(\/.*)?$/.exec(rest);
  if (shared) rest = shared[1] ?? '/';
  for (const [prefix, context] of PREFIX_CONTEXTS) if (startsPath(rest, prefix)) return context;
  const first = rest.split('/')[1] ?? '';
  return Object.hasOwn(SEGMENT_CONTEXTS, first) ? SEGMENT_CONTEXTS[first]! : '';
}

/** The articles offered as "Help for this page", in order. */
export const CONTEXT_ARTICLES: Readonly<Record<string, readonly string[]>> = {
  dashboard: ['dashboard', 'charts'],
  accounts: ['accounts', 'account-types', 'account-limits'],
  'account-limits': ['account-limits', 'accounts'],
  assets: ['assets', 'account-types', 'corporate-actions', 'portfolio-history'],
  transactions: ['transactions', 'data-entry', 'imports', 'account-types'],
  import: ['imports', 'imports/universal', 'transactions'],
  etfs: ['etf-analysis'],
  benchmarks: ['benchmarks'],
  allocation: ['allocation'],
  fire: ['fire-plan', 'fire-configuration', 'fire-scenarios', 'fire-analysis'],
  settings: ['settings', 'security', 'backups'],
  'ai-apps': ['mcp-connector', 'household-profile', 'security'],
  workspaces: ['workspaces', 'account-types'],
  'net-worth': ['wealth', 'other-assets'],
  properties: ['properties', 'wealth'],
};

export function contextArticles(context: string): readonly string[] {
  return Object.hasOwn(CONTEXT_ARTICLES, context) ? CONTEXT_ARTICLES[context]! : [];
}
