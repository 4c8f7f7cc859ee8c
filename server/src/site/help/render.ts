// The help centre's pages: a start page per language, one page per article
// and the release history, as static HTML. Articles carry their section as
// the search index's filter and their order as its sort; each page offers a
// way back to the application (the desktop program's deep link, or the
// in-app address this browser stored for the return token).

import { HELP_ARTICLES, SECTIONS, type HelpArticle, type Texts } from './articles.ts';

export const HELP_LANGUAGES = ['en', 'pl', 'de', 'fr'] as const;
export type HelpLanguage = (typeof HELP_LANGUAGES)[number];

const UI: Record<string, Texts> = {
  helpCenter: ['Brannoway Help Center', 'Centrum pomocy Brannoway', 'Brannoway-Hilfecenter', 'Centre d’aide Brannoway'],
  back: ['Back to Brannoway', 'Wróć do Brannoway', 'Zurück zu Brannoway', 'Retour à Brannoway'],
  start: ['All articles', 'Wszystkie artykuły', 'Alle Artikel', 'Tous les articles'],
  releases: ['Release history', 'Historia wydań', 'Versionsverlauf', 'Historique des versions'],
  releasesIntro: [
    'Every release of Brannoway and what it lets you do.',
    'Każde wydanie Brannoway i to, co dzięki niemu możesz zrobić.',
    'Jede Version von Brannoway und was sie Ihnen ermöglicht.',
    'Chaque version de Brannoway et ce qu’elle vous permet de faire.',
  ],
  added: ['Added:', 'Dodano:', 'Neu:', 'Ajouté :'],
  improved: ['Improved:', 'Ulepszono:', 'Verbessert:', 'Amélioré :'],
  fixed: ['Fixed:', 'Naprawiono:', 'Behoben:', 'Corrigé :'],
};

const escapeHtml = (text: string) =>
  text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

const pick = (texts: Texts, lang: HelpLanguage) => texts[HELP_LANGUAGES.indexOf(lang)]!;

export interface ChangelogLike {
  releases: { version: string; date: string; changes: { id: string; type: string; text: Record<string, string> }[] }[];
}

const STYLE = `
:root{color-scheme:light dark;--ink:#1b2230;--muted:#5b6676;--page:#f6f8fb;--card:#fff;--line:#dde3ea;--accent:#3a5f9e}
:root[data-theme=dark]{--ink:#e6ebf2;--muted:#9aa6b6;--page:#11161f;--card:#1b2230;--line:#2b3646;--accent:#8fb0e8}
@media (prefers-color-scheme:dark){:root:not([data-theme=light]){--ink:#e6ebf2;--muted:#9aa6b6;--page:#11161f;--card:#1b2230;--line:#2b3646;--accent:#8fb0e8}}
body{margin:0;font:16px/1.55 system-ui,sans-serif;color:var(--ink);background:var(--page)}
header,main{max-width:46rem;margin:0 auto;padding:1rem 1.25rem}
header{display:flex;flex-wrap:wrap;gap:.75rem 1.25rem;align-items:center;justify-content:space-between}
header nav{display:flex;gap:.75rem;flex-wrap:wrap}
a{color:var(--accent)}
main{background:var(--card);border:1px solid var(--line);border-radius:12px}
.section{color:var(--muted);font-size:.875rem;margin:0}
.back[hidden]{display:none}
h1{margin:.25rem 0 .75rem;font-size:1.75rem;line-height:1.2}
h2{margin:1.5rem 0 .5rem;font-size:1.25rem}
h3{margin:1rem 0 .25rem;font-size:1.05rem}
ul{padding-inline-start:1.25rem}
`;

// Sets the theme from ?theme= and fills the return link from ?from= (and ?native=1).
const SCRIPT = `
(function(){
var q=new URLSearchParams(location.search);var th=q.get('theme');
if(th==='light'||th==='dark')document.documentElement.setAttribute('data-theme',th);
var token=q.get('from');var link=document.getElementById('help-return');
if(!token||!link||!/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(token))return;
if(q.get('native')==='1'){link.href='tallowmere://help-return?token='+encodeURIComponent(token);link.hidden=false;return;}
try{var store=JSON.parse(localStorage.getItem('tallowmere:help-returns')||'null');
var entry=Array.isArray(store)?store.find(function(e){return e&&e.token===token;}):store&&store[token];
var path=entry&&(typeof entry==='string'?entry:entry.path);var until=entry&&entry.expiresAt;
if(typeof path==='string'&&path.charAt(0)==='/'&&path.charAt(1)!=='/'&&path.charAt(1)!=='\\\\'&&(!until||Date.parse(until)>Date.now()||until>Date.now())){link.href=path;link.hidden=false;}}catch(e){}
})();`;

function page(lang: HelpLanguage, title: string, body: string, head = ''): string {
  const languages = HELP_LANGUAGES.map((other) => `<a href="/help/${other}/" hreflang="${other}" lang="${other}">${other.toUpperCase()}</a>`).join('');
  return `<!doctype html>
<html lang="${lang}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)} · ${escapeHtml(pick(UI.helpCenter!, lang))}</title>
${head}<style>${STYLE}</style>
</head>
<body>
<header data-pagefind-ignore="all">
<a href="/help/${lang}/"><strong>${escapeHtml(pick(UI.helpCenter!, lang))}</strong></a>
<nav aria-label="Language">${languages}</nav>
<a id="help-return" class="back" hidden href="/app">${escapeHtml(pick(UI.back!, lang))}</a>
</header>
${body}
<script>${SCRIPT}</script>
</body>
</html>
`;
}

export function renderArticle(article: HelpArticle, order: number, lang: HelpLanguage): string {
  const section = pick(SECTIONS[article.section], lang);
  const parts = article.parts
    .map((part) => {
      const sub = part.sub ? `<h3 id="${part.sub.id}">${escapeHtml(pick(part.sub.heading, lang))}</h3>\n<p>${escapeHtml(pick(part.sub.text, lang))}</p>\n` : '';
      return `<h2 id="${part.id}">${escapeHtml(pick(part.heading, lang))}</h2>\n<p>${escapeHtml(pick(part.text, lang))}</p>\n${sub}`;
    })
    .join('');
  const title = pick(article.title, lang);
  return page(
    lang,
    title,
    `<main data-pagefind-body data-pagefind-sort="order:${String(order).padStart(3, '0')}" data-pagefind-filter="section:${escapeHtml(section)}">
<p class="section" data-pagefind-ignore>${escapeHtml(section)}</p>
<h1 data-pagefind-meta="title">${escapeHtml(title)}</h1>
<p>${escapeHtml(pick(article.intro, lang))}</p>
${parts}</main>`,
  );
}

export function renderReleaseHistory(feed: ChangelogLike, order: number, lang: HelpLanguage): string {
  const title = pick(UI.releases!, lang);
  const releases = feed.releases
    .map((release) => {
      const items = release.changes
        .map((change) => `<li><strong>${escapeHtml(pick(UI[change.type]!, lang))}</strong> ${escapeHtml(change.text[lang] ?? change.text.en ?? '')}</li>`)
        .join('\n');
      return `<h2 id="v${release.version.replace(/\./g, '-')}">${escapeHtml(release.version)} (${release.date})</h2>\n<ul>\n${items}\n</ul>\n`;
    })
    .join('');
  return page(
    lang,
    title,
    `<main data-pagefind-body data-pagefind-sort="order:${String(order).padStart(3, '0')}" data-pagefind-filter="section:${escapeHtml(pick(SECTIONS.start, lang))}">
<p class="section" data-pagefind-ignore>${escapeHtml(pick(SECTIONS.start, lang))}</p>
<h1 data-pagefind-meta="title">${escapeHtml(title)}</h1>
<p>${escapeHtml(pick(UI.releasesIntro!, lang))}</p>
${releases}</main>`,
  );
}

export function renderStart(lang: HelpLanguage): string {
  const groups = (Object.keys(SECTIONS) as (keyof typeof SECTIONS)[])
    .map((key) => {
      const items = HELP_ARTICLES.filter((article) => article.section === key)
        .map((article) => `<li><a href="/help/${lang}/${article.slug}/">${escapeHtml(pick(article.title, lang))}</a></li>`)
        .join('\n');
      const extra = key === 'start' ? `\n<li><a href="/help/${lang}/changelog/">${escapeHtml(pick(UI.releases!, lang))}</a></li>` : '';
      return `<h2>${escapeHtml(pick(SECTIONS[key], lang))}</h2>\n<ul>\n${items}${extra}\n</ul>\n`;
    })
    .join('');
  return page(lang, pick(UI.start!, lang), `<main>\n<h1>${escapeHtml(pick(UI.helpCenter!, lang))}</h1>\n${groups}</main>`);
}

export interface HelpSitePage {
  /** Path below "/help/", e.g. "en/accounts/index.html". */
  path: string;
  html: string;
  /** Whether the search index takes the page. */
  indexed: boolean;
}

/** Every page of the help centre. */
export function helpSitePages(changelog: ChangelogLike): HelpSitePage[] {
  const pages: HelpSitePage[] = [];
  for (const lang of HELP_LANGUAGES) {
    pages.push({ path: `${lang}/index.html`, html: renderStart(lang), indexed: false });
    HELP_ARTICLES.forEach((article, order) => pages.push({ path: `${lang}/${article.slug}/index.html`, html: renderArticle(article, order, lang), indexed: true }));
    pages.push({ path: `${lang}/changelog/index.html`, html: renderReleaseHistory(changelog, HELP_ARTICLES.length, lang), indexed: true });
  }
  return pages;
}
