// Commands of the palette: the sidebar's pages and actions, the privacy
// action, accounts and held instruments; and the accent-folding filter.

export type CommandGroup = 'actions' | 'pages' | 'accounts' | 'instruments';

export interface Command {
  id: string;
  label: string;
  detail?: string;
  group: CommandGroup;
  href?: string;
  action?: 'privacy';
  shortcut?: string;
}

export interface SidebarLink {
  href: string;
  label: string;
}

const ACTION_PAGES = ['/transactions/new', '/transactions/import', '/balances'];

/** Compatibility decomposition without combining marks, "ł" as "l", lower case. */
export function foldText(text: string): string {
  return text
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/ł/g, 'l')
    .replace(/Ł/g, 'L')
    .toLowerCase();
}

/** Every part of the query occurs in the folded label, a blank and the detail. */
export function commandMatches(command: Command, query: string): boolean {
  const parts = foldText(query).split(/\s+/).filter(Boolean);
  if (parts.length === 0) return true;
  const haystack = foldText(`${command.label} ${command.detail ?? ''}`);
  return parts.every((part) => haystack.includes(part));
}

/**
 * The page commands from the sidebar's links (in-app addresses with a label,
 * first occurrence per address), after the privacy action; the action pages
 * come before the other pages.
 */
export function pageCommands(
  links: readonly SidebarLink[],
  texts: { privacy: string; accountLimits: string },
  /** True in a public view, or while the account limits page is not registered. */
  withoutAccountLimits: boolean,
): Command[] {
  const seen = new Set<string>();
  const actions: Command[] = [];
  const pages: Command[] = [];
  for (const link of links) {
    const label = link.label.trim();
    if (!link.href.startsWith('/') || link.href.startsWith('//') || label === '' || seen.has(link.href)) continue;
    seen.add(link.href);
    const path = link.href.split('?')[0];
    if (ACTION_PAGES.includes(path)) {
      actions.push({ id: `page:${link.href}`, label, group: 'actions', href: link.href, shortcut: path === '/transactions/new' ? 'N' : undefined });
    } else {
      pages.push({ id: `page:${link.href}`, label, group: 'pages', href: link.href });
    }
  }
  if (!withoutAccountLimits && seen.has('/accounts') && !seen.has('/accounts/limits')) {
    pages.push({ id: 'page:/accounts/limits', label: texts.accountLimits, group: 'pages', href: '/accounts/limits' });
  }
  const privacy: Command = { id: 'privacy', label: texts.privacy, group: 'actions', action: 'privacy', shortcut: 'Ctrl/⌘ Shift H' };
  return [privacy, ...actions, ...pages];
}

interface AccountRow {
  id?: unknown;
  name?: unknown;
  kind?: unknown;
  /** The portfolio's name, as the accounts answer gives it. */
  portfolio?: unknown;
}

interface PaperRow {
  kind?: unknown;
  instrumentId?: unknown;
  name?: unknown;
  ticker?: unknown;
  exchangeCode?: unknown;
  instrument?: { id?: unknown; name?: unknown; ticker?: unknown; exchangeCode?: unknown } | null;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

function rowsOf(answer: unknown): unknown[] {
  if (Array.isArray(answer)) return answer;
  if (answer && typeof answer === 'object') {
    for (const field of ['rows', 'items', 'papers', 'accounts']) {
      const value = (answer as Record<string, unknown>)[field];
      if (Array.isArray(value)) return value;
    }
  }
  return [];
}

/** One command per INVESTMENT account. */
export function accountCommands(answer: unknown, basePath: string): Command[] {
  const commands: Command[] = [];
  for (const raw of rowsOf(answer) as AccountRow[]) {
    const id = text(raw?.id);
    if (!id || raw.kind !== 'INVESTMENT') continue;
    const portfolio = raw.portfolio;
    const detail = typeof portfolio === 'object' && portfolio !== null ? text((portfolio as { name?: unknown }).name) : text(portfolio);
    commands.push({
      id: `account:${id}`,
      label: text(raw.name) || id,
      detail: detail || undefined,
      group: 'accounts',
      href: `${basePath}/papers/by-account?accountId=${encodeURIComponent(id)}`,
    });
  }
  return commands;
}

/** One command per distinct held instrument of the PAPER rows. */
export function instrumentCommands(answer: unknown, basePath: string, returnTo: string): Command[] {
  const seen = new Set<string>();
  const commands: Command[] = [];
  for (const raw of rowsOf(answer) as PaperRow[]) {
    if (!raw || raw.kind !== 'PAPER') continue;
    const id = text(raw.instrumentId) || text(raw.instrument?.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    const ticker = text(raw.ticker) || text(raw.instrument?.ticker);
    const exchange = text(raw.exchangeCode) || text(raw.instrument?.exchangeCode);
    const detail = [ticker, exchange].filter(Boolean).join(' · ');
    commands.push({
      id: `instrument:${id}`,
      label: text(raw.name) || text(raw.instrument?.name) || ticker || id,
      detail: detail || undefined,
      group: 'instruments',
      href: `${basePath}/papers/instrument/${encodeURIComponent(id)}?returnTo=${encodeURIComponent(returnTo)}`,
    });
  }
  return commands;
}

/** True when keys typed now belong to a field or an open overlay, not to the shortcuts. */
export function shortcutsBlocked(event: KeyboardEvent, doc: Document = document): boolean {
  if (event.repeat || event.isComposing || event.defaultPrevented || event.altKey) return true;
  const target = (event.target instanceof Element ? event.target : doc.activeElement) as HTMLElement | null;
  if (target) {
    const tag = target.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable) return true;
    const role = target.getAttribute('role');
    if (role === 'textbox' || role === 'combobox') return true;
  }
  return Boolean(doc.querySelector('[aria-modal="true"], [role="listbox"]:not([hidden]), .chart-fullscreen, [data-fullscreen-chart]'));
}
