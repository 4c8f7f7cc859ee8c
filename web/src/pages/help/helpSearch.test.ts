import { describe, expect, it, vi } from 'vitest';
import { addRecent, createIndexLoader, excerptParts, highlightTitle, isHelpResultUrl, readRecent, RECENT_SEARCHES_KEY, searchMode, slugOfUrl } from './helpSearch';

const marked = (parts: { text: string; mark: boolean }[]) => parts.filter((p) => p.mark).map((p) => p.text);

describe('help search rules', () => {
  it.each([
    ['', null, 'start'],
    ['i', null, 'start'],
    ['   ', 'FIRE', 'section'],
    [' i ', 'FIRE', 'section'],
    ['ik', null, 'search'],
  ] as const)('query %j with section %j is in %s mode', (query, section, mode) => expect(searchMode(query, section)).toBe(mode));

  it('highlights title words starting with a query word, not letters inside other words', () => {
    expect(marked(highlightTitle('Tax wrappers like IKE and IKZE', 'IKE'))).toEqual(['IKE']);
    expect(marked(highlightTitle('Contribution limits of IKEs and IKZE', 'ike'))).toEqual(['IKEs']);
    expect(marked(highlightTitle('Złoty bonds', 'zł b'))).toEqual(['Złoty']);
    expect(highlightTitle('Anything', 'a')).toEqual([{ text: 'Anything', mark: false }]);
  });

  it('keeps only the index marks of an excerpt and decodes entities', () => {
    expect(excerptParts('<b>Bold</b> <mark>IKE</mark> &amp; &#x4B;&#75; &lt;script&gt;')).toEqual([
      { text: 'Bold', mark: false },
      { text: ' ', mark: false },
      { text: 'IKE', mark: true },
      { text: ' & KK <script>', mark: false },
    ]);
  });

  it('keeps 5 normalised recent searches, newest first, without case-insensitive repeats', () => {
    const map = new Map<string, string>();
    const storage = { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) };
    for (const query of ['IKE  limit', 'backup', 'x', 'XTB import', 'fire', 'bonds', 'ike limit', 'y'.repeat(81)]) addRecent(storage, query);
    expect(readRecent(storage)).toEqual(['ike limit', 'bonds', 'fire', 'XTB import', 'backup']);
    map.set(RECENT_SEARCHES_KEY, '{broken');
    expect(readRecent(storage)).toEqual([]);
  });

  it.each([
    ['https://site.test/help/en/', true],
    ['https://site.test/help/pl/imports/universal/', true],
    ['/help/de/accounts/#ike', true],
    ['https://other.test/help/en/accounts/', false],
    ['https://site.test/help/es/accounts/', false],
    ['https://site.test/help/en/accounts', false],
    ['https://site.test/help/en/../admin/', false],
    ['javascript:alert(1)', false],
  ])('%s opens: %s', (url, allowed) => expect(isHelpResultUrl(url, 'https://site.test')).toBe(allowed));

  it('reads the slug of a result', () => {
    expect(slugOfUrl('/help/en/imports/universal/')).toBe('imports/universal');
    expect(slugOfUrl('https://site.test/help/pl/accounts/#x')).toBe('accounts');
  });
});

describe('index loader', () => {
  const module = () => ({ options: vi.fn(async () => {}), search: vi.fn(), debouncedSearch: vi.fn(), filters: vi.fn(), destroy: vi.fn(async () => {}) });

  it('loads once per origin and language, disposes of the previous one and forgets a failure', async () => {
    const loaded = [module(), module()];
    const load = vi.fn(async () => loaded.shift());
    const loader = createIndexLoader(load);
    const [a, b] = await Promise.all([loader.load('https://x', 'en'), loader.load('https://x', 'en')]);
    expect(a).toBe(b);
    expect(load).toHaveBeenCalledTimes(1);
    expect(a.options).toHaveBeenCalledWith({ baseUrl: '/help/' });
    await loader.load('https://x', 'pl');
    await Promise.resolve();
    expect(a.destroy).toHaveBeenCalled();

    const broken = createIndexLoader(async () => ({ search: () => null }));
    await expect(broken.load('https://x', 'en')).rejects.toThrow('Pagefind is unavailable');
    const failing = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValueOnce(module());
    const retrying = createIndexLoader(failing);
    await expect(retrying.load('https://x', 'en')).rejects.toThrow('offline');
    await expect(retrying.load('https://x', 'en')).resolves.toBeTruthy();
    expect(failing).toHaveBeenCalledTimes(2);
  });
});
