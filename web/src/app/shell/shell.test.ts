import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { accountCommands, commandMatches, foldText, instrumentCommands, pageCommands, shortcutsBlocked, type Command } from './commands';
import { LoadingOverlayController, OVERLAY_DELAY_MS, OVERLAY_MIN_VISIBLE_MS } from './contentLoading';
import { buildNavigation, navigationLinks, type NavScope } from './navigation';
import { createPageRegistry } from '../pageRegistry';
import { fullPaths, routePaths } from './prefetch';

const scope = (patch: Partial<NavScope> = {}): NavScope => ({
  workspaceId: 'w1',
  role: 'OWNER',
  fireAccess: true,
  ready: true,
  storageMode: 'CLOUD',
  userRole: 'USER',
  online: true,
  publicView: null,
  isEnabled: () => true,
  isRegistered: () => true,
  ...patch,
});
const hrefs = (model: ReturnType<typeof buildNavigation>) =>
  [model.configure, model.dashboard, ...model.groups.flatMap((g) => g.items), ...model.secondary, ...model.admin].filter(Boolean).map((item) => item!.href);

describe('navigation model', () => {
  it('a VIEWER gets no editing actions or configuration', () => {
    const viewer = hrefs(buildNavigation(scope({ role: 'VIEWER' })));
    for (const href of ['/transactions/new', '/transactions/import', '/balances', '/fire/configuration', '/portfolios-accounts/management']) {
      expect(viewer).not.toContain(href);
    }
    const owner = hrefs(buildNavigation(scope()));
    for (const href of ['/transactions/new', '/transactions/import', '/balances', '/fire/configuration', '/portfolios-accounts/management']) {
      expect(owner).toContain(href);
    }
  });

  it('without a workspace every workspace item is disabled and configuring leads to the workspaces page', () => {
    const model = buildNavigation(scope({ workspaceId: null, ready: false }));
    expect(model.configure?.href).toBe('/workspaces');
    expect(model.dashboard?.disabled).toBe(true);
    expect(model.groups.flatMap((g) => g.items).every((item) => item.disabled)).toBe(true);
    expect(model.secondary.find((item) => item.id === 'workspace-configuration')?.disabled).toBe(true);
  });

  it('a public view without accounts hides the dashboard, assets and accounts and prefixes every link', () => {
    const view = { workspace: { id: 'w9', name: 'Shared' }, accessToken: 't', basePath: '/public/abc', firstPath: '/public/abc/history', permissions: { accounts: false, history: true, transactions: true, fire: true } };
    const model = buildNavigation(scope({ publicView: view }));
    expect(model.dashboard).toBeNull();
    const links = hrefs(model);
    expect(links.some((href) => href.endsWith('/papers') || href.endsWith('/accounts'))).toBe(false);
    expect(links.every((href) => href.startsWith('/public/abc/'))).toBe(true);
    expect(model.secondary).toEqual([]);
    expect(model.fireLabel).toBe('nav.workspaceFire');
  });

  it('shows an entry only while its page is registered; a group label without a page leads to its first item', () => {
    const pages = createPageRegistry([
      { path: '/dashboard' },
      { path: '/settings/:tab?' },
      { path: '/history/:tab?' },
      { path: '/transactions/:tab?' },
      { path: '/currency-rates', redirectTo: '/dashboard' },
      { path: '/net-worth-old', redirectTo: '/net-worth' },
      { path: '*' },
    ]);
    const model = buildNavigation(scope({ isRegistered: pages.has }));
    expect(hrefs(model)).toEqual(['/dashboard', '/history', '/transactions/transactions', '/transactions/new', '/transactions/import', '/settings']);
    expect(model.groups.map((group) => [group.id, group.href])).toEqual([['portfolio', '/history']]);
    expect([pages.has('/currency-rates'), pages.has('/net-worth-old'), pages.has('/nowhere'), pages.has('//dashboard'), pages.has('/settings/security?x=1')]).toEqual([
      true,
      false,
      false,
      false,
      true,
    ]);
    // A public view's links are checked without its base path.
    const view = { workspace: { id: 'w9', name: 'Shared' }, accessToken: 't', basePath: '/public/abc', firstPath: '/public/abc/history', permissions: { accounts: true, history: true, transactions: false, fire: false } };
    expect(hrefs(buildNavigation(scope({ publicView: view, isRegistered: pages.has })))).toEqual(['/public/abc/dashboard', '/public/abc/history']);
  });

  it('the palette pages are the navigation links, once per address, with the item label where a group label leads to the same page', () => {
    const links = navigationLinks(buildNavigation(scope({ isEnabled: () => false })), true);
    const pairs = links.map((link) => `${link.label} ${link.href}`);
    expect(pairs.slice(0, 3)).toEqual(['nav.dashboard /dashboard', 'nav.assets /papers', 'nav.accounts /accounts']);
    expect(pairs).toContain('nav.wealthBalanceSheet /net-worth');
    expect(pairs).toContain('nav.firePlan /fire/plan');
    expect(pairs.some((pair) => pair.startsWith('nav.investmentPortfolio') || pair.startsWith('nav.netWorth ') || pair.startsWith('nav.fire '))).toBe(false);
    expect(new Set(links.map((link) => link.href)).size).toBe(links.length);
    // While the workspace is not ready the groups' items are hidden: their labels stand for them.
    const notReady = navigationLinks(buildNavigation(scope({ ready: false, isEnabled: () => false })), false).map((link) => link.label);
    expect(notReady).toEqual(['nav.configureWorkspace', 'nav.dashboard', 'nav.investmentPortfolio', 'nav.netWorth', 'nav.fire', 'nav.settings', 'nav.issuesAndRoadmap']);
  });

  it('switched-off features take their items away', () => {
    const model = buildNavigation(scope({ isEnabled: () => false }));
    expect(hrefs(model)).not.toContain('/allocation-plan');
    expect(hrefs(model)).not.toContain('/benchmarks');
    expect(hrefs(model)).not.toContain('/fire/scenarios');
  });
});

describe('command palette', () => {
  const rows = { papers: [{ kind: 'PAPER', instrumentId: 'i1', name: 'Złoty Bond Fund', ticker: 'ZBF', exchangeCode: 'GPW' }, { kind: 'PAPER', instrumentId: 'i1', name: 'Złoty Bond Fund' }, { kind: 'CASH', instrumentId: 'c' }] };
  const instruments = instrumentCommands(rows, '', '/dashboard?x=1');

  it('folds accents and ł, and needs every word of the query', () => {
    expect(foldText('Złoty ŁÓDŹ')).toBe('zloty lodz');
    expect(instruments).toHaveLength(1);
    expect(instruments[0]!.href).toBe('/papers/instrument/i1?returnTo=%2Fdashboard%3Fx%3D1');
    expect(commandMatches(instruments[0]!, 'zloty gpw')).toBe(true);
    expect(commandMatches(instruments[0]!, 'zlot')).toBe(true);
    expect(commandMatches(instruments[0]!, 'zloty nyse')).toBe(false);
  });

  it('orders the privacy action, then action pages, then pages, once per address, and adds account limits', () => {
    const commands = pageCommands(
      [
        { href: '/dashboard', label: 'Dashboard' },
        { href: '/transactions/new', label: 'Add transaction' },
        { href: '/dashboard', label: 'Again' },
        { href: '//evil.example', label: 'Away' },
        { href: '/accounts', label: ' ' },
        { href: '/accounts', label: 'Accounts' },
      ],
      { privacy: 'Show / hide amounts', accountLimits: 'Account limits' },
      false,
    );
    expect(commands.map((c: Command) => `${c.group}:${c.id}`)).toEqual([
      'actions:privacy',
      'actions:page:/transactions/new',
      'pages:page:/dashboard',
      'pages:page:/accounts',
      'pages:page:/accounts/limits',
    ]);
    expect(commands[1]!.shortcut).toBe('N');
  });

  it('lists investment accounts only', () => {
    const commands = accountCommands([{ id: 'a 1', name: 'Broker', kind: 'INVESTMENT', portfolio: 'Main' }, { id: 'b', name: 'Bank', kind: 'BALANCE' }], '/public/x');
    expect(commands).toEqual([{ id: 'account:a 1', label: 'Broker', detail: 'Main', group: 'accounts', href: '/public/x/papers/by-account?accountId=a%201' }]);
  });

  it('shortcuts stay out of text fields and open dialogs', () => {
    const input = document.createElement('input');
    document.body.appendChild(input);
    expect(shortcutsBlocked(new KeyboardEvent('keydown', { key: '/' }) as KeyboardEvent, document) && true).toBe(false);
    const typed = new KeyboardEvent('keydown', { key: '/' });
    Object.defineProperty(typed, 'target', { value: input });
    expect(shortcutsBlocked(typed)).toBe(true);
    input.remove();
    const dialog = document.createElement('div');
    dialog.setAttribute('aria-modal', 'true');
    document.body.appendChild(dialog);
    expect(shortcutsBlocked(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true }))).toBe(true);
    dialog.remove();
    expect(shortcutsBlocked(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, altKey: true }))).toBe(true);
  });
});

describe('loading overlay', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a loader that ends within 300 ms never shows it; a shown overlay stays at least 500 ms', () => {
    const controller = new LoadingOverlayController();
    controller.register('a', { heading: 'A', caption: null, immediate: false });
    vi.advanceTimersByTime(OVERLAY_DELAY_MS - 1);
    controller.unregister('a');
    vi.advanceTimersByTime(1_000);
    expect(controller.isVisible()).toBe(false);

    controller.register('b', { heading: 'B', caption: null, immediate: false });
    vi.advanceTimersByTime(OVERLAY_DELAY_MS);
    expect(controller.isVisible()).toBe(true);
    vi.advanceTimersByTime(100);
    controller.unregister('b');
    expect(controller.isVisible()).toBe(true);
    vi.advanceTimersByTime(OVERLAY_MIN_VISIBLE_MS - 101);
    expect(controller.isVisible()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(controller.isVisible()).toBe(false);
  });

  it('an immediate registration shows at once, and its texts win', () => {
    const controller = new LoadingOverlayController();
    controller.register('a', { heading: 'Later', caption: null, immediate: false });
    controller.register('b', { heading: 'Now', caption: 'x', immediate: true });
    expect(controller.isVisible()).toBe(true);
    expect(controller.current()?.heading).toBe('Now');
  });
});

describe('prefetch lists', () => {
  const features = { allocationPlan: false, benchmarks: true, fireAccess: true, privateMode: true, firePage: true };
  it('chooses the first batch by the page and the full list by features and storage', () => {
    expect(routePaths('/benchmarks/analysis', features)).toEqual(['/account-history', '/benchmarks', '/benchmarks/performance']);
    expect(routePaths('/allocation-plan', features)).toEqual([]);
    expect(routePaths('/settings', features)).toEqual(['/dashboard/summary']);
    expect(fullPaths(features)).not.toContain('/fire-plan/projection?detail=compact');
    expect(fullPaths({ ...features, privateMode: false })).toContain('/fire-plan/projection?detail=compact');
    expect(fullPaths({ ...features, privateMode: false, firePage: false })).not.toContain('/fire-plan/projection?detail=compact');
    expect(fullPaths({ ...features, fireAccess: false })).not.toContain('/fire-plan?eod=true');
  });
});

describe('content tables', () => {
  it('labels cells by their column, leaves kit tables and comparable cards alone, and keeps labels a page set', async () => {
    const { labelResponsiveTables } = await import('./contentTables');
    document.body.innerHTML = `
      <main>
        <table id="plain"><thead><tr><th colspan="2">Group</th></tr><tr><th>Name</th><th> Value
          (PLN) </th><th>Price<small>Current</small></th><th></th></tr></thead>
          <tbody><tr><td>A</td><td data-mobile-label="Own">1</td><td>2</td><td>x</td></tr><tr><td colspan="4">Total</td></tr></tbody>
          <tfoot><tr><th>Sum</th><td>1</td><td>2</td><td></td></tr></tfoot></table>
        <table id="kit" class="rd-table"><thead><tr><th>N</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>
        <div class="account-history-card"><table id="history"><thead><tr><th>N</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table></div>
      </main>`;
    labelResponsiveTables(document.body, 'Actions');
    labelResponsiveTables(document.body, 'Actions');
    const plain = document.getElementById('plain') as HTMLTableElement;
    expect(plain.classList.contains('responsive-data-table')).toBe(true);
    const [first, total] = Array.from(plain.tBodies[0]!.rows);
    expect(Array.from(first!.cells).map((cell) => cell.getAttribute('data-mobile-label'))).toEqual(['Name', 'Own', 'Price Current', 'Actions']);
    expect(Array.from(plain.tFoot!.rows[0]!.cells).map((cell) => cell.getAttribute('data-mobile-label'))).toEqual(['Name', 'Value (PLN)', 'Price Current', 'Actions']);
    expect([total!.cells[0]!.getAttribute('data-mobile-label'), total!.cells[0]!.getAttribute('data-responsive-empty')]).toEqual(['', 'true']);
    expect(document.getElementById('kit')!.className).toBe('rd-table');
    expect(document.querySelector('#kit td')!.hasAttribute('data-mobile-label')).toBe(false);
    expect(document.getElementById('history')!.classList.contains('mobile-comparable-table')).toBe(true);
    expect(document.querySelector('#history td')!.hasAttribute('data-mobile-label')).toBe(false);
    // A later header change relabels the cells the shell labelled.
    plain.tHead!.rows[1]!.cells[0]!.textContent = 'Account';
    labelResponsiveTables(document.body, 'Actions');
    expect(first!.cells[0]!.getAttribute('data-mobile-label')).toBe('Account');
    document.body.innerHTML = '';
  });
});

describe('content tables while the page changes', () => {
  it('labels the rows added since, leaves labelled cells untouched, and labels a row again when its cells move', async () => {
    const { labelChangedTables, labelResponsiveTables } = await import('./contentTables');
    document.body.innerHTML = `<main><table><thead><tr><th>Name</th><th>Value</th><th>Status</th></tr></thead>
      <tbody>${Array.from({ length: 50 }, (_, i) => `<tr><td>${i}</td><td>1</td><td>ok</td></tr>`).join('')}</tbody></table></main>`;
    const main = document.querySelector('main')!;
    const body = document.querySelector('tbody')!;
    labelResponsiveTables(main, 'Actions');
    const changes: MutationRecord[] = [];
    const watch = new MutationObserver((records) => changes.push(...records));
    watch.observe(main, { childList: true, subtree: true });
    const added = document.createElement('tr');
    added.innerHTML = '<td>new</td><td>2</td><td>ok</td>';
    body.append(added);
    body.rows[3]!.cells[0]!.remove();
    await Promise.resolve();
    const written: Element[] = [];
    const writes = new MutationObserver((records) => written.push(...records.map((r) => r.target as Element)));
    writes.observe(main, { attributes: true, subtree: true });
    labelChangedTables(main, 'Actions', changes);
    await Promise.resolve();
    // Only the new row and the row whose cells moved were written to.
    expect(new Set(written.map((cell) => cell.closest('tr')))).toEqual(new Set([added, body.rows[3]]));
    expect(Array.from(added.cells).map((cell) => cell.getAttribute('data-mobile-label'))).toEqual(['Name', 'Value', 'Status']);
    expect(Array.from(body.rows[3]!.cells).map((cell) => cell.getAttribute('data-mobile-label'))).toEqual(['Name', 'Value']);
    // Nothing changed: nothing is written.
    written.length = 0;
    labelChangedTables(main, 'Actions', []);
    labelResponsiveTables(main, 'Actions');
    await Promise.resolve();
    expect(written).toEqual([]);
    watch.disconnect();
    writes.disconnect();
    document.body.innerHTML = '';
  });
});

describe('e-mail verification banner', () => {
  it.each([
    [true, '2026-12-08T10:00:00.000Z', '2026-12-08T10:00:00.000Z'],
    [false, '2026-12-08T10:00:00.000Z', null],
    [true, null, null],
    [true, 'not a date', null],
  ])('required %s, deadline %s', async (required, expiresAt, expected) => {
    const { verificationDeadline } = await import('./EmailVerificationBanner');
    expect(verificationDeadline({ emailVerificationRequired: required, emailVerificationExpiresAt: expiresAt })?.toISOString() ?? null).toBe(expected);
  });
});
