import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { translate } from '../../i18n/translate';
import type { TranslationKey } from '../../i18n/dictionary';
import { HelpSearchDialog, type CommandsProvider } from './HelpSearchDialog';
import type { PagefindModule, PagefindResultData } from './helpSearch';

afterEach(cleanup);
beforeEach(() => localStorage.clear());

const ORIGIN = 'https://site.test';

function page(url: string, title: string, sections: number): PagefindResultData {
  return {
    url,
    excerpt: `<mark>${title}</mark>`,
    meta: { title },
    filters: { section: ['Accounts and assets'] },
    sub_results: [
      { title, url, excerpt: `About <mark>${title}</mark> &amp; more` },
      ...Array.from({ length: sections }, (_, i) => ({ title: `Topic ${i + 1}`, url: `${url}#p${i + 1}`, excerpt: `part <b>${i + 1}</b>`, anchor: { element: 'h2', id: `p${i + 1}` } })),
    ],
  };
}

function fakeIndex(pages: PagefindResultData[], sections: Record<string, number> = { 'Accounts and assets': pages.length }): PagefindModule {
  const answer = (list: PagefindResultData[]) => ({
    results: list.map((data, i) => ({ id: String(i), data: async () => data })),
    unfilteredResultCount: list.length,
    filters: {},
    totalFilters: { section: { 'Accounts and assets': list.length } },
  });
  return {
    options: async () => {},
    filters: async () => ({ section: sections }),
    search: async () => answer(pages),
    debouncedSearch: async (query) => answer(pages.filter((p) => p.meta.title!.toLowerCase().includes(String(query).toLowerCase()))),
  };
}

function open(pages: PagefindResultData[], commands?: CommandsProvider, sections?: Record<string, number>) {
  const handlers = { close: vi.fn(), openResult: vi.fn(), ask: vi.fn() };
  render(
    <I18nProvider initialLanguage="en">
    <HelpSearchDialog
      commands={commands}
      language="en"
      t={(key: TranslationKey, vars) => translate('en', key, vars)}
      helpOrigin={ORIGIN}
      contextArticles={['accounts']}
      onClose={handlers.close}
      onOpenResult={handlers.openResult}
      helpCenterUrl="/help/en/"
      onAskSupport={handlers.ask}
      loadIndex={async () => fakeIndex(pages, sections)}
      forgetIndex={() => {}}
    />
    </I18nProvider>,
  );
  return handlers;
}

const type = (text: string) => fireEvent.change(screen.getByRole('combobox'), { target: { value: text } });

describe('HelpSearchDialog', () => {
  it('moves through the sections to browse in the order shown, without the empty ones', async () => {
    open([], undefined, { Zeta: 2, Empty: 0, alpha: 1 });
    await screen.findByRole('option', { name: /^Zeta/ });
    const shown = screen.getAllByRole('option').map((option) => option.textContent);
    expect(shown).toEqual(['alpha1 article', 'Zeta2 articles']);
    const input = screen.getByRole('combobox');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(screen.getByRole('option', { selected: true }).textContent).toBe('alpha1 article');
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(await screen.findByText(/in section order/)).toBeTruthy();
    expect(screen.getByRole('button', { name: /^Zeta/, pressed: true })).toBeTruthy();
  });

  it('shows three sections of an article and reveals the rest; opens only help addresses', async () => {
    const handlers = open([page('/help/en/accounts/', 'Accounts', 5), page('https://elsewhere.test/help/en/x/', 'Accounts elsewhere', 0)]);
    type('accounts');
    await screen.findByText('Topic 3');
    expect(screen.queryByText('Topic 4')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show 2 more sections from this page' }));
    expect(screen.getByText('Topic 5')).toBeTruthy();
    // Excerpts keep the index marks and drop other markup.
    expect(document.querySelector('.help-search-excerpt b')).toBeNull();

    fireEvent.click(screen.getByText('Accounts elsewhere'));
    expect(handlers.openResult).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Topic 2'));
    expect(handlers.openResult).toHaveBeenCalledWith(`${ORIGIN}/help/en/accounts/#p2`, false);
    expect(JSON.parse(localStorage.getItem('tallowmere:help-search-recent')!)).toEqual(['accounts']);
  });

  it('without results offers suggestions and asks support with the query', async () => {
    const handlers = open([page('/help/en/accounts/', 'Accounts', 1)]);
    type('  crypto   tax ');
    await screen.findByText('No results for “crypto tax”');
    fireEvent.click(screen.getByRole('button', { name: 'Ask us' }));
    expect(handlers.ask).toHaveBeenCalledWith('crypto tax');
    fireEvent.click(screen.getByRole('button', { name: 'XTB import' }));
    expect((screen.getByRole('combobox') as HTMLInputElement).value).toBe('XTB import');
  });

  it('arrows wrap; Enter opens the selected result, Ctrl+Enter in a new tab', async () => {
    const handlers = open([page('/help/en/assets/', 'Assets', 0), page('/help/en/allocation/', 'Asset classes', 0)]);
    type('as');
    await screen.findByRole('option', { name: /^Asset classes/ });
    const input = screen.getByRole('combobox');
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    fireEvent.keyDown(input, { key: 'Enter', ctrlKey: true });
    expect(handlers.openResult).toHaveBeenLastCalledWith(`${ORIGIN}/help/en/allocation/`, true);
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(handlers.openResult).toHaveBeenLastCalledWith(`${ORIGIN}/help/en/assets/`, false);
  });

  it('shows the first 4 commands at the start with "Show more", the first 5 in a search, before the articles', async () => {
    const all = Array.from({ length: 7 }, (_, i) => ({ id: `c${i}`, label: `Accounts page ${i}` }));
    const run = vi.fn();
    open([page('/help/en/accounts/', 'Accounts', 0)], {
      items: (query) => all.filter((command) => command.label.toLowerCase().includes(query.toLowerCase())),
      loading: false,
      loadingLabel: 'Loading…',
      run,
    });
    const ids = () => [...document.querySelectorAll('[data-command-id]')].map((item) => item.getAttribute('data-command-id'));
    expect(ids()).toEqual(['c0', 'c1', 'c2', 'c3']);
    fireEvent.click(screen.getByRole('button', { name: 'Show 3 more' }));
    expect(ids()).toHaveLength(7);
    type('accounts');
    await screen.findByText('7 commands · 1 article · 0 sections — most relevant first');
    expect(ids()).toEqual(['c0', 'c1', 'c2', 'c3', 'c4']);
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
    expect(run).toHaveBeenCalledWith(all[0]);
  });
});
