// The help search dialog: the command palette's commands first, then the
// help centre's articles from its search index. With fewer than two
// characters it offers the current page's articles, recent searches and the
// sections to browse; a chosen section lists its articles in order.

import { Fragment, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import type { TranslationKey } from '../../i18n/dictionary';
import type { Language } from '../../platform/languages';
import { pluralCategory } from '../../i18n/plural';
import type { TranslationVariables } from '../../i18n/placeholders';
import { CloseButton } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import {
  addRecent,
  clearRecent,
  defaultIndexLoader,
  excerptParts,
  hasMarks,
  highlightTitle,
  isHelpResultUrl,
  MAX_QUERY,
  normalizeQuery,
  readRecent,
  removeRecent,
  RESULT_LIMIT,
  searchMode,
  slugOfUrl,
  decodeEntities,
  type PagefindModule,
  type PagefindResultData,
  type TextPart,
} from './helpSearch';
import './helpSearch.css';

export interface PaletteCommand {
  id: string;
  label: string;
  detail?: string;
  shortcut?: string;
  /** The label of the palette's group the command belongs to. */
  groupLabel?: string;
}

/** The palette's commands: those matching a query, in the palette's order. */
export interface CommandsProvider {
  items(query: string): PaletteCommand[];
  loading: boolean;
  loadingLabel: string;
  placeholder?: string;
  run(command: PaletteCommand): void;
}

/** Commands shown before "Show more" in the start view, and in a search. */
const START_COMMANDS = 4;
const SEARCH_COMMANDS = 5;

export interface HelpSearchDialogProps {
  commands?: CommandsProvider;
  language: Language;
  t: (key: TranslationKey, variables?: TranslationVariables) => string;
  helpOrigin: string;
  contextArticles: readonly string[];
  onClose(): void;
  /** Opens a help address (already checked) in this page or a new tab. */
  onOpenResult(url: string, newTab: boolean): void;
  helpCenterUrl: string;
  onOpenHelpCenter?(event: MouseEvent<HTMLAnchorElement>): void;
  onAskSupport(query: string): void;
  loadIndex?: (origin: string, language: string) => Promise<PagefindModule>;
  forgetIndex?: () => void;
}

interface Article {
  url: string;
  title: string;
  section: string;
  intro: string | null;
  sections: { title: string; url: string; excerpt: string }[];
}

function articleOf(data: PagefindResultData): Article {
  const subs = data.sub_results ?? [];
  const plain = subs.find((sub) => !sub.anchor);
  const introSource = subs.length === 0 ? data.excerpt : plain?.excerpt;
  return {
    url: data.url,
    title: data.meta.title ? decodeEntities(data.meta.title) : data.url,
    section: data.filters.section?.[0] ?? '',
    intro: introSource && hasMarks(introSource) ? introSource : null,
    sections: subs
      .filter((sub) => sub.anchor && /^h[23]$/i.test(sub.anchor.element) && sub.title)
      .map((sub) => ({ title: sub.title, url: sub.url, excerpt: sub.excerpt })),
  };
}

function Marked({ parts }: { parts: TextPart[] }) {
  return (
    <>
      {parts.map((part, index) => (part.mark ? <mark key={index}>{part.text}</mark> : <Fragment key={index}>{part.text}</Fragment>))}
    </>
  );
}

const PHONE = '(max-width: 639px)';
const isPhone = () => typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(PHONE).matches;
const isApple = () => typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
const safeStorage = () => {
  try {
    return window.localStorage;
  } catch {
    return { getItem: () => null, setItem: () => undefined };
  }
};

interface Item {
  key: string;
  activate(newTab: boolean): void;
}

export function HelpSearchDialog({
  commands,
  language,
  t,
  helpOrigin,
  contextArticles,
  onClose,
  onOpenResult,
  helpCenterUrl,
  onOpenHelpCenter,
  onAskSupport,
  loadIndex = defaultIndexLoader.load,
  forgetIndex = defaultIndexLoader.forget,
}: HelpSearchDialogProps) {
  const [query, setQuery] = useState('');
  const [section, setSection] = useState<string | null>(null);
  const [recent, setRecent] = useState<string[]>(() => readRecent(safeStorage()));
  const [index, setIndex] = useState<PagefindModule | null>(null);
  const [failed, setFailed] = useState(false);
  const [retry, setRetry] = useState(0);
  const [sectionCounts, setSectionCounts] = useState<Record<string, number>>({});
  const [pageArticles, setPageArticles] = useState<Article[]>([]);
  const [results, setResults] = useState<{ key: string; articles: Article[]; all: number; counts: Record<string, number> } | null>(null);
  const [loading, setLoading] = useState(false);
  const [skeleton, setSkeleton] = useState(false);
  const [active, setActive] = useState(-1);
  const [expandedArticles, setExpandedArticles] = useState<Set<string>>(new Set());
  const [phone] = useState(isPhone);
  const inputRef = useRef<HTMLInputElement>(null);
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );

  const normalized = normalizeQuery(query);
  const mode = searchMode(query, section);
  const requestKey = `${mode}|${normalized}|${section ?? ''}|${retry}`;

  // The index of this origin and language, once.
  useEffect(() => {
    let live = true;
    setFailed(false);
    loadIndex(helpOrigin, language)
      .then(async (module) => {
        if (!live) return;
        setIndex(module);
        const filters = await module.filters();
        if (live && open.current) setSectionCounts(filters.section ?? {});
      })
      .catch(() => {
        if (live) setFailed(true);
      });
    return () => {
      live = false;
    };
  }, [helpOrigin, language, loadIndex, retry]);

  // The current page's articles, in their order.
  useEffect(() => {
    if (!index || contextArticles.length === 0) return;
    let live = true;
    index
      .search(null, { sort: { order: 'asc' } })
      .then(async (found) => {
        const data = await Promise.all(found.results.map((result) => result.data()));
        const bySlug = new Map<string, Article>();
        for (const item of data.slice(0, 100)) bySlug.set(slugOfUrl(item.url), articleOf(item));
        const list = contextArticles.map((slug) => bySlug.get(slug)).filter((item): item is Article => Boolean(item)).slice(0, RESULT_LIMIT);
        if (live && open.current) setPageArticles(list);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [index, contextArticles]);

  // Search or section listing; an answer counts only for the request it was started for.
  const latest = useRef(requestKey);
  latest.current = requestKey;
  useEffect(() => {
    if (!index || mode === 'start') {
      setLoading(false);
      return;
    }
    setLoading(true);
    const key = requestKey;
    const filters = section ? { section } : {};
    const run =
      mode === 'search' ? index.debouncedSearch(normalized, { filters }, 120) : index.search(null, { filters, sort: { order: 'asc' } });
    run
      .then(async (found) => {
        if (!found || latest.current !== key) return;
        const data = await Promise.all(found.results.slice(0, RESULT_LIMIT).map((result) => result.data()));
        if (latest.current !== key) return;
        setResults({ key, articles: data.map(articleOf), all: found.unfilteredResultCount, counts: found.totalFilters?.section ?? {} });
        setLoading(false);
      })
      .catch(() => {
        if (latest.current === key) {
          setFailed(true);
          setLoading(false);
        }
      });
  }, [index, mode, normalized, section, requestKey]);

  // The skeleton replaces old results only after 150 ms of loading.
  useEffect(() => {
    if (!loading) {
      setSkeleton(false);
      return;
    }
    const timer = setTimeout(() => setSkeleton(true), 150);
    return () => clearTimeout(timer);
  }, [loading]);

  useEffect(() => setActive(-1), [query, section]);

  const [commandsExpanded, setCommandsExpanded] = useState(false);
  const matchingCommands = useMemo(() => commands?.items(mode === 'search' ? normalized : '') ?? [], [commands, mode, normalized]);
  const commandLimit = mode === 'search' ? SEARCH_COMMANDS : commandsExpanded ? Infinity : START_COMMANDS;
  const shownCommands = matchingCommands.slice(0, commandLimit);
  const hiddenCommands = mode === 'search' ? 0 : matchingCommands.length - shownCommands.length;
  const shownArticles = mode !== 'start' && results?.key === requestKey ? results.articles : mode !== 'start' && !skeleton && results ? results.articles : [];

  const openUrl = (url: string, newTab: boolean) => {
    const absolute = new URL(url, helpOrigin).toString();
    if (!isHelpResultUrl(absolute, helpOrigin)) return;
    if (mode === 'search') setRecent(addRecent(safeStorage(), normalized));
    onOpenResult(absolute, newTab);
  };

  const collator = new Intl.Collator(language);
  const sortedSections = Object.entries(sectionCounts)
    .filter(([, count]) => count > 0)
    .sort(([a], [b]) => collator.compare(a, b));

  // Every item the keyboard moves through, in screen order.
  const items: Item[] = [];
  const itemIndex = (key: string) => items.findIndex((item) => item.key === key);
  for (const command of shownCommands) items.push({ key: `c:${command.id}`, activate: () => commands?.run(command) });
  if (mode === 'start') {
    for (const article of pageArticles) items.push({ key: `p:${article.url}`, activate: (tab) => openUrl(article.url, tab) });
    for (const text of recent) items.push({ key: `r:${text}`, activate: () => setQuery(text) });
    for (const [name] of sortedSections) items.push({ key: `s:${name}`, activate: () => setSection(name) });
  } else {
    for (const article of shownArticles) {
      items.push({ key: `a:${article.url}`, activate: (tab) => openUrl(article.url, tab) });
      const visible = expandedArticles.has(article.url) ? article.sections : article.sections.slice(0, 3);
      for (const part of visible) items.push({ key: `h:${part.url}`, activate: (tab) => openUrl(part.url, tab) });
    }
  }

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (query !== '') setQuery('');
      else if (section) setSection(null);
      else onClose();
      return;
    }
    if (phone || items.length === 0) return;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setActive((current) => (current + 1) % items.length);
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setActive((current) => (current <= 0 ? items.length - 1 : current - 1));
    } else if (event.key === 'Enter' && event.target === inputRef.current) {
      event.preventDefault();
      items[active >= 0 ? active : 0]?.activate(event.metaKey || event.ctrlKey);
    }
  };

  const itemProps = (key: string, activate: (tab: boolean) => void) => {
    const position = itemIndex(key);
    return {
      role: 'option' as const,
      'aria-selected': position === active,
      className: position === active && !phone ? 'help-search-item is-active' : 'help-search-item',
      onMouseEnter: () => !phone && setActive(position),
      onClick: (event: MouseEvent) => activate(event.metaKey || event.ctrlKey),
      onAuxClick: (event: MouseEvent) => {
        if (event.button === 1) activate(true);
      },
    };
  };

  const plural = (base: 'count.commands' | 'count.articles' | 'count.sections' | 'moreSections', count: number) =>
    t(`helpSearch.${base}.${pluralCategory(language, count)}` as TranslationKey, { count });

  const chips = Object.entries(results?.counts ?? {}).filter(([name, count]) => count > 0 || name === section);
  if (section && !chips.some(([name]) => name === section)) chips.push([section, 0]);
  chips.sort(([a, x], [b, y]) => y - x || collator.compare(a, b));
  const commandCount = matchingCommands.length;
  const sectionTotal = shownArticles.reduce((sum, article) => sum + article.sections.length, 0);
  const suggestions = t('helpSearch.empty.suggestions').split('|');
  const offline = typeof navigator !== 'undefined' && navigator.onLine === false;

  let body: ReactNode;
  if (failed) {
    body = (
      <div className="help-search-state" role="alert">
        <strong>{t('helpSearch.loadFailed')}</strong>
        <p>{offline ? t('helpSearch.offline') : t('helpSearch.tryLater')}</p>
        <div className="help-search-actions">
          <button
            type="button"
            className="ui-button ui-button-secondary"
            onClick={() => {
              forgetIndex();
              setIndex(null);
              setRetry((n) => n + 1);
            }}
          >
            {t('helpSearch.retry')}
          </button>
          <a className="ui-button ui-button-link" href={helpCenterUrl} target="_blank" rel="noopener noreferrer" onClick={onOpenHelpCenter}>
            {t('helpSearch.openFull')}
          </a>
        </div>
      </div>
    );
  } else if (mode === 'start') {
    body = (
      <>
        {pageArticles.length > 0 ? (
          <section className="help-search-group" aria-label={t('helpSearch.forThisPage')}>
            <h3>{t('helpSearch.forThisPage')}</h3>
            {pageArticles.map((article) => (
              <button key={article.url} type="button" {...itemProps(`p:${article.url}`, (tab) => openUrl(article.url, tab))}>
                <span className="help-search-title">{article.title}</span>
                <span className="help-search-meta">{article.section}</span>
              </button>
            ))}
          </section>
        ) : null}
        {recent.length > 0 ? (
          <section className="help-search-group help-search-recent" aria-label={t('helpSearch.recent')}>
            <h3>
              {t('helpSearch.recent')}
              <button type="button" className="help-search-link" onClick={() => setRecent(clearRecent(safeStorage()))}>
                {t('helpSearch.clear')}
              </button>
            </h3>
            {recent.map((text) => (
              <div key={text} className="help-search-recent-row">
                <button type="button" {...itemProps(`r:${text}`, () => setQuery(text))}>
                  <span className="help-search-title">{text}</span>
                </button>
                <button
                  type="button"
                  className="help-search-remove"
                  aria-label={t('helpSearch.removeRecent', { query: text })}
                  onClick={() => setRecent(removeRecent(safeStorage(), text))}
                >
                  ×
                </button>
              </div>
            ))}
          </section>
        ) : null}
        {sortedSections.length > 0 ? (
          <section className="help-search-group" aria-label={t('helpSearch.browse')}>
            <h3>{t('helpSearch.browse')}</h3>
            {sortedSections.map(([name, count]) => (
              <button key={name} type="button" {...itemProps(`s:${name}`, () => setSection(name))}>
                <span className="help-search-title">{name}</span>
                <span className="help-search-meta">{plural('count.articles', count)}</span>
              </button>
            ))}
          </section>
        ) : null}
      </>
    );
  } else if (skeleton) {
    body = (
      <div className="help-search-skeleton" aria-busy="true">
        <span />
        <span />
        <span />
      </div>
    );
  } else if (shownArticles.length === 0 && results?.key === requestKey) {
    body = (
      <div className="help-search-state">
        <strong>{t('helpSearch.noResults', { query: normalized })}</strong>
        <p>{t('helpSearch.noResultsHint')}</p>
        <div className="help-search-actions">
          {section ? (
            <button type="button" className="ui-button ui-button-secondary" onClick={() => setSection(null)}>
              {t('helpSearch.searchAll')}
            </button>
          ) : null}
          <button type="button" className="ui-button ui-button-secondary" onClick={() => onAskSupport(normalized)}>
            {t('helpSearch.askUs')}
          </button>
        </div>
        <p className="help-search-suggestions">
          {t('helpSearch.try')}{' '}
          {suggestions.map((text) => (
            <button key={text} type="button" className="help-search-chip" onClick={() => setQuery(text)}>
              {text}
            </button>
          ))}
        </p>
      </div>
    );
  } else {
    body = (
      <section className="help-search-group" aria-label={t('help.helpCenter')}>
        {shownArticles.map((article) => {
          const hidden = expandedArticles.has(article.url) ? 0 : Math.max(0, article.sections.length - 3);
          const visible = hidden > 0 ? article.sections.slice(0, 3) : article.sections;
          return (
            <article key={article.url} className="help-search-article">
              <button type="button" {...itemProps(`a:${article.url}`, (tab) => openUrl(article.url, tab))}>
                <span className="help-search-title">
                  <Marked parts={highlightTitle(article.title, normalized)} />
                </span>
                <span className="help-search-meta">{article.section}</span>
                {article.intro ? (
                  <span className="help-search-excerpt">
                    <Marked parts={excerptParts(article.intro)} />
                  </span>
                ) : null}
              </button>
              {visible.map((part) => (
                <button key={part.url} type="button" {...itemProps(`h:${part.url}`, (tab) => openUrl(part.url, tab))}>
                  <span className="help-search-subtitle">{part.title}</span>
                  <span className="help-search-excerpt">
                    <Marked parts={excerptParts(part.excerpt)} />
                  </span>
                </button>
              ))}
              {hidden > 0 ? (
                <button type="button" className="help-search-link" onClick={() => setExpandedArticles((set) => new Set(set).add(article.url))}>
                  {plural('moreSections', hidden)}
                </button>
              ) : null}
            </article>
          );
        })}
      </section>
    );
  }

  const summary =
    mode === 'start' || failed
      ? null
      : [
          ...(commands ? [plural('count.commands', commandCount)] : []),
          plural('count.articles', shownArticles.length),
          plural('count.sections', sectionTotal),
        ].join(' · ') + ` — ${mode === 'search' ? t('helpSearch.relevant') : t('helpSearch.sectionOrder')}`;

  return (
    <Modal onClose={onClose} closeOnEscape={false} className="command-palette help-search-dialog" ariaLabel={t('helpSearch.label')}>
      <div className="help-search-shell" onKeyDown={onKeyDown}>
        <div className="command-palette-head">
          <input
            ref={inputRef}
            data-autofocus
            className="command-palette-search"
            type="search"
            role="combobox"
            aria-expanded="true"
            aria-controls="help-search-results"
            aria-label={t('helpSearch.label')}
            maxLength={MAX_QUERY}
            placeholder={commands?.placeholder ?? t('helpSearch.placeholder')}
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
          {phone ? (
            <button type="button" className="ui-button ui-button-ghost" onClick={onClose}>
              {t('common.cancel')}
            </button>
          ) : null}
          <CloseButton onClick={onClose} />
        </div>
        {mode !== 'start' && chips.length > 0 ? (
          <div className="help-search-chips" role="group">
            <button type="button" className={section ? 'help-search-chip' : 'help-search-chip is-active'} aria-pressed={!section} onClick={() => setSection(null)}>
              {t('helpSearch.all')} <span>{results?.all ?? 0}</span>
            </button>
            {chips.map(([name, count]) => (
              <button key={name} type="button" className={section === name ? 'help-search-chip is-active' : 'help-search-chip'} aria-pressed={section === name} onClick={() => setSection(name)}>
                {name} <span>{count}</span>
              </button>
            ))}
          </div>
        ) : null}
        {summary ? <p className="help-search-summary">{summary}</p> : null}
        <div id="help-search-results" className="command-palette-results" role="listbox" aria-label={t('helpSearch.label')}>
          {commands && (matchingCommands.length > 0 || commands.loading) ? (
            <section className="command-palette-group help-search-commands" aria-label={t('helpSearch.commands')}>
              <h3>{t('helpSearch.commands')}</h3>
              {commands.loading ? <p className="command-palette-loading">{commands.loadingLabel}</p> : null}
              {shownCommands.map((command) => {
                const position = itemIndex(`c:${command.id}`);
                return (
                  <button
                    key={command.id}
                    type="button"
                    role="option"
                    aria-selected={position === active}
                    className={position === active && !phone ? 'command-palette-item is-active' : 'command-palette-item'}
                    data-command-id={command.id}
                    onMouseEnter={() => !phone && setActive(position)}
                    onClick={() => commands.run(command)}
                  >
                    <span className="command-palette-label">{command.label}</span>
                    {command.detail ? <span className="command-palette-detail">{command.detail}</span> : null}
                    {command.groupLabel ? <span className="command-palette-detail help-search-command-group">{command.groupLabel}</span> : null}
                    {command.shortcut ? <kbd>{command.shortcut}</kbd> : null}
                  </button>
                );
              })}
              {hiddenCommands > 0 ? (
                <button type="button" className="command-palette-more" onClick={() => setCommandsExpanded(true)}>
                  {t('commands.showMore', { count: hiddenCommands })}
                </button>
              ) : null}
            </section>
          ) : null}
          {body}
        </div>
        {phone ? (
          <a className="help-search-full" href={helpCenterUrl} target="_blank" rel="noopener noreferrer" onClick={onOpenHelpCenter}>
            {t('helpSearch.openFull')}
          </a>
        ) : (
          <footer className="help-search-footer">
            <span>
              <kbd>↑</kbd>
              <kbd>↓</kbd> {t('helpSearch.select')}
            </span>
            <span>
              <kbd>↵</kbd> {t('helpSearch.open')}
            </span>
            <span>
              <kbd>{isApple() ? '⌘' : 'Ctrl'}</kbd>
              <kbd>↵</kbd> {t('helpSearch.newTab')}
            </span>
            <span>
              <kbd>Esc</kbd> {t('helpSearch.close')}
            </span>
            <a href={helpCenterUrl} target="_blank" rel="noopener noreferrer" onClick={onOpenHelpCenter}>
              {t('help.helpCenter')} ↗
            </a>
          </footer>
        )}
      </div>
    </Modal>
  );
}
