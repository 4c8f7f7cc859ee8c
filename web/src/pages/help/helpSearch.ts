// Rules of the help search: query modes, highlighting of titles and
// excerpts, recent searches, result addresses and the index module loader.

export const RECENT_SEARCHES_KEY = 'tallowmere:help-search-recent';
export const MAX_RECENT = 5;
export const MAX_QUERY = 120;
export const RESULT_LIMIT = 12;

export type SearchMode = 'search' | 'section' | 'start';

/** Runs of white space become one blank; trimmed. */
export const normalizeQuery = (text: string) => text.replace(/\s+/g, ' ').trim();

export function searchMode(query: string, section: string | null): SearchMode {
  if (normalizeQuery(query).length >= 2) return 'search';
  return section ? 'section' : 'start';
}

export interface TextPart {
  text: string;
  mark: boolean;
}

const WORD_CHAR = /[\p{L}\p{N}]/u;

/** Marks, in a title, every word that starts with a query word of at least 2 characters, up to that word's end. */
export function highlightTitle(title: string, query: string): TextPart[] {
  const words = normalizeQuery(query)
    .toLocaleLowerCase()
    .split(' ')
    .filter((word) => word.length >= 2);
  if (words.length === 0) return [{ text: title, mark: false }];
  const lower = title.toLocaleLowerCase();
  const marked = new Array<boolean>(title.length).fill(false);
  for (let start = 0; start < title.length; start += 1) {
    if (!WORD_CHAR.test(title[start]!) || (start > 0 && WORD_CHAR.test(title[start - 1]!))) continue;
    if (!words.some((word) => lower.startsWith(word, start))) continue;
    let end = start;
    while (end < title.length && WORD_CHAR.test(title[end]!)) end += 1;
    for (let i = start; i < end; i += 1) marked[i] = true;
  }
  const parts: TextPart[] = [];
  for (let i = 0; i < title.length; i += 1) {
    const last = parts[parts.length - 1];
    if (last && last.mark === marked[i]) last.text += title[i];
    else parts.push({ text: title[i]!, mark: marked[i]! });
  }
  return parts;
}

const NAMED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

/** Decodes the named entities amp, lt, gt, quot, apos, nbsp and numeric code points. */
export function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, body: string) => {
    if (body[0] === '#') {
      const code = body[1] === 'x' || body[1] === 'X' ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
      return Number.isFinite(code) && code >= 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return NAMED[body.toLowerCase()] ?? whole;
  });
}

/** An excerpt as text parts: the index's <mark> highlights kept, every other tag removed, entities decoded. */
export function excerptParts(html: string): TextPart[] {
  const parts: TextPart[] = [];
  let mark = false;
  for (const piece of html.split(/(<[^>]*>)/)) {
    if (piece.startsWith('<')) {
      if (/^<mark\b/i.test(piece)) mark = true;
      else if (/^<\/mark\s*>/i.test(piece)) mark = false;
      continue;
    }
    const text = decodeEntities(piece);
    if (text) parts.push({ text, mark });
  }
  return parts;
}

export const hasMarks = (html: string) => /<mark\b/i.test(html);

interface Storage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

const validRecent = (text: unknown): text is string => typeof text === 'string' && text.length >= 2 && text.length <= 80;

export function readRecent(storage: Storage): string[] {
  try {
    const parsed = JSON.parse(storage.getItem(RECENT_SEARCHES_KEY) ?? '[]') as unknown;
    if (!Array.isArray(parsed)) return [];
    return parsed.map((item) => (typeof item === 'string' ? normalizeQuery(item) : null)).filter(validRecent).slice(0, MAX_RECENT);
  } catch {
    return [];
  }
}

function writeRecent(storage: Storage, list: string[]): string[] {
  try {
    storage.setItem(RECENT_SEARCHES_KEY, JSON.stringify(list));
  } catch {
    // storage unavailable: no recent list
  }
  return list;
}

/** Puts a query first (case-insensitive duplicates removed), keeping at most 5. */
export function addRecent(storage: Storage, query: string): string[] {
  const text = normalizeQuery(query);
  const current = readRecent(storage);
  if (!validRecent(text)) return current;
  const folded = text.toLocaleLowerCase();
  return writeRecent(storage, [text, ...current.filter((item) => item.toLocaleLowerCase() !== folded)].slice(0, MAX_RECENT));
}

export function removeRecent(storage: Storage, query: string): string[] {
  return writeRecent(
    storage,
    readRecent(storage).filter((item) => item !== query),
  );
}

export const clearRecent = (storage: Storage) => writeRecent(storage, []);

/** True for an address on the help origin whose path is /help/<language>/ and slug segments each ending in "/". */
export function isHelpResultUrl(url: string, origin: string): boolean {
  try {
    const parsed = new URL(url, origin);
    return parsed.origin === origin && /^\/help\/(en|pl|de|fr)\/(?:[a-z0-9-]+\/)*$/.test(parsed.pathname);
  } catch {
    return false;
  }
}

/** The article slug of a result address: the path after /help/<language>/ without its trailing "/". */
export function slugOfUrl(url: string): string {
  const path = url.split(/[?#]/)[0] ?? '';
  const match = /^(?:https?:\/\/[^/]+)?\/help\/[a-z]{2}\/(.*?)\/?$/.exec(path);
  return match ? match[1]! : '';
}

// ---------------------------------------------------------------- the index module

export interface PagefindResultData {
  url: string;
  excerpt: string;
  meta: Record<string, string | undefined>;
  filters: Record<string, string[] | undefined>;
  sub_results?: { title: string; url: string; excerpt: string; anchor?: { element: string; id: string; text?: string } }[];
}

export interface PagefindResult {
  id: string;
  data(): Promise<PagefindResultData>;
}

export interface PagefindSearch {
  results: PagefindResult[];
  unfilteredResultCount: number;
  filters: Record<string, Record<string, number>>;
  totalFilters: Record<string, Record<string, number>>;
}

export interface PagefindModule {
  options(options: Record<string, unknown>): Promise<void>;
  init?(): Promise<void>;
  search(query: string | null, options?: Record<string, unknown>): Promise<PagefindSearch>;
  debouncedSearch(query: string | null, options?: Record<string, unknown>, timeout?: number): Promise<PagefindSearch | null>;
  filters(): Promise<Record<string, Record<string, number>>>;
  destroy?(): Promise<void>;
}

export type ModuleImport = (url: string) => Promise<unknown>;

/**
 * Loads the index module once per origin and language (a second request
 * waits for the same load); another origin or language disposes of the
 * previous one; a failed load is forgotten so the next request loads again.
 */
export function createIndexLoader(importModule: ModuleImport) {
  let current: { key: string; promise: Promise<PagefindModule> } | null = null;
  const load = (origin: string, language: string): Promise<PagefindModule> => {
    const key = `${origin}|${language}`;
    if (current?.key === key) return current.promise;
    const previous = current;
    if (previous) void previous.promise.then((module) => module.destroy?.()).catch(() => undefined);
    const promise = (async () => {
      const module = (await importModule(`${origin}/help/pagefind/pagefind.js`)) as Partial<PagefindModule>;
      if (!module || typeof module.debouncedSearch !== 'function' || typeof module.search !== 'function' || typeof module.options !== 'function') {
        throw new Error('Pagefind is unavailable');
      }
      await module.options({ baseUrl: '/help/' });
      return module as PagefindModule;
    })();
    const entry = { key, promise };
    current = entry;
    promise.catch(() => {
      if (current === entry) current = null;
    });
    return promise;
  };
  const forget = () => {
    const previous = current;
    current = null;
    if (previous) void previous.promise.then((module) => module.destroy?.()).catch(() => undefined);
  };
  return { load, forget };
}

export const defaultIndexLoader = createIndexLoader((url) => import(/* @vite-ignore */ url));
