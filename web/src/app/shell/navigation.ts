// The sidebar's navigation for the current scope: which items show, where
// they lead and which are disabled. A pure function of the scope, so the
// sidebar, the mobile navigation and the tests read the same model.

import type { TranslationKey } from '../../i18n/dictionary';
import type { WorkspaceRole } from '../../platform/selectedWorkspace';
import type { PublicViewValue } from '../../workspaces/publicView';

export interface NavItem {
  id: string;
  label: TranslationKey;
  href: string;
  /** Active only on the exact path (else also below it). */
  exact?: boolean;
  /** Further paths (and below) on which the item is active. */
  alsoActive?: readonly string[];
  action?: boolean;
  disabled?: boolean;
}

export interface NavGroup {
  id: 'portfolio' | 'wealth' | 'fire' | 'reporting' | 'admin';
  label: TranslationKey;
  href: string;
  activePrefixes: readonly string[];
  items: NavItem[];
}

export interface NavScope {
  workspaceId: string | null;
  role: WorkspaceRole | null;
  fireAccess: boolean;
  ready: boolean;
  storageMode: 'CLOUD' | 'PRIVATE' | null;
  userRole: string | null;
  online: boolean;
  publicView: PublicViewValue | null;
  isEnabled: (feature: string) => boolean;
  /** Whether an in-app address (without a public view's base path) leads to a registered page. */
  isRegistered: (href: string) => boolean;
}

export interface NavigationModel {
  readOnly: boolean;
  configurationDisabled: boolean;
  configure: NavItem | null;
  dashboard: NavItem | null;
  groups: NavGroup[];
  secondary: NavItem[];
  admin: NavItem[];
  fireLabel: TranslationKey;
}

export const PORTFOLIO_PREFIXES = [
  '/accounts',
  '/papers',
  '/benchmarks',
  '/etf-analysis',
  '/allocation-plan',
  '/account-history',
  '/history',
  '/transactions',
  '/corporate-actions',
];
export const WEALTH_PREFIXES = ['/net-worth', '/net-worth/history', '/properties', '/wealth-assets', '/balance-accounts', '/balances'];

/** True when the path is the prefix or lies below it. */
export function isAtOrBelow(path: string, prefix: string): boolean {
  return path === prefix || path.startsWith(prefix.endsWith('/') ? prefix : `${prefix}/`);
}

export function isItemActive(item: NavItem, path: string): boolean {
  if (item.exact) return path === item.href.split('?')[0];
  const own = item.href.split('?')[0];
  return isAtOrBelow(path, own) || (item.alsoActive ?? []).some((prefix) => isAtOrBelow(path, prefix));
}

export function buildNavigation(scope: NavScope): NavigationModel {
  const view = scope.publicView;
  const own = view === null;
  const role = view ? 'VIEWER' : scope.role;
  const readOnly = !own || role === 'VIEWER';
  const fireAccess = view ? view.permissions.fire : scope.fireAccess;
  const noWorkspace = !view && !scope.workspaceId;
  const configurationDisabled = noWorkspace || !scope.ready;
  const prefix = view ? view.basePath : '';
  const at = (href: string) => `${prefix}${href}`;
  const disabled = noWorkspace;
  const perm = view?.permissions ?? { accounts: true, history: true, transactions: true, fire: fireAccess };

  const configure: NavItem | null =
    own && !readOnly && (noWorkspace || !scope.ready)
      ? { id: 'configure', label: 'nav.configureWorkspace', href: scope.workspaceId ? '/portfolios-accounts/management' : '/workspaces' }
      : null;
  const dashboard: NavItem | null = view && !view.permissions.accounts ? null : { id: 'dashboard', label: 'nav.dashboard', href: at('/dashboard'), disabled };

  const groups: NavGroup[] = [];
  if (own || perm.accounts || perm.history || perm.transactions) {
    const items: NavItem[] = [];
    if (perm.accounts) {
      items.push({ id: 'assets', label: 'nav.assets', href: at('/papers'), disabled });
      items.push({ id: 'accounts', label: 'nav.accounts', href: at('/accounts'), disabled });
    }
    if (own && scope.isEnabled('ALLOCATION_PLAN')) items.push({ id: 'allocation', label: 'nav.allocationPlan', href: '/allocation-plan', disabled });
    if (perm.accounts && scope.isEnabled('BENCHMARKS')) items.push({ id: 'benchmarks', label: 'nav.portfolioAnalysis', href: at('/benchmarks'), disabled });
    if (own && scope.isEnabled('BENCHMARKS')) items.push({ id: 'etf', label: 'nav.etfAnalysis', href: '/etf-analysis', disabled });
    if (view && !perm.accounts && perm.history && scope.isEnabled('BENCHMARKS')) {
      items.push({ id: 'benchmarks', label: 'nav.portfolioAnalysis', href: at('/benchmarks/analysis') });
    }
    if (perm.history) items.push({ id: 'history', label: 'nav.history', href: at('/history'), disabled });
    if (perm.transactions) {
      items.push({
        id: 'transactions',
        label: 'nav.transactionsAndTaxes',
        href: at('/transactions/transactions'),
        alsoActive: [at('/transactions/history'), at('/transactions/taxes')],
        disabled,
      });
    }
    if (own && !readOnly) {
      items.push({ id: 'add-transaction', label: 'nav.addTransaction', href: '/transactions/new', action: true, exact: true, disabled });
      items.push({ id: 'import', label: 'nav.importTransactions', href: '/transactions/import', action: true, exact: true, disabled });
    }
    if (own) items.push({ id: 'corporate-actions', label: 'nav.corporateActions', href: '/corporate-actions', disabled });
    const label = perm.accounts ? '/papers' : perm.history ? '/history' : '/transactions/transactions';
    groups.push({ id: 'portfolio', label: 'nav.investmentPortfolio', href: at(label), activePrefixes: PORTFOLIO_PREFIXES.map(at), items });
  }
  if (own) {
    const items: NavItem[] = [
      { id: 'net-worth', label: 'nav.wealthBalanceSheet', href: '/net-worth', exact: true, disabled },
      { id: 'properties', label: 'nav.properties', href: '/properties', disabled },
      { id: 'wealth-assets', label: 'nav.otherAssets', href: '/wealth-assets', disabled },
      { id: 'balance-accounts', label: 'nav.balanceAccounts', href: '/balance-accounts', disabled },
      { id: 'net-worth-history', label: 'nav.wealthHistory', href: '/net-worth/history', exact: true, disabled },
    ];
    if (!readOnly) items.push({ id: 'balances', label: 'nav.enterBalance', href: '/balances', action: true, exact: true, disabled });
    groups.push({ id: 'wealth', label: 'nav.netWorth', href: '/net-worth', activePrefixes: WEALTH_PREFIXES, items });
  }
  const fireLabel: TranslationKey = own && role === 'OWNER' ? 'nav.fire' : 'nav.workspaceFire';
  if (fireAccess) {
    const items: NavItem[] = [{ id: 'fire-plan', label: 'nav.firePlan', href: at('/fire/plan'), disabled }];
    if (scope.isEnabled('FIRE_SCENARIOS')) items.push({ id: 'fire-scenarios', label: 'nav.fireScenarios', href: at('/fire/scenarios'), disabled });
    if (scope.isEnabled('FIRE_TIMELINE')) {
      items.push({ id: 'fire-timeline', label: 'nav.fireTimeline', href: at('/fire/timeline'), disabled });
      items.push({ id: 'fire-date-history', label: 'nav.fireDateHistory', href: at('/fire/fire-history'), disabled });
    }
    if (!readOnly) items.push({ id: 'fire-configuration', label: 'nav.planConfiguration', href: '/fire/configuration', disabled });
    groups.push({ id: 'fire', label: fireLabel, href: at('/fire/plan'), activePrefixes: [at('/fire')], items });
  }

  const secondary: NavItem[] = [];
  const admin: NavItem[] = [];
  if (own) {
    if (scope.online && scope.userRole === 'ADMIN' && scope.ready && scope.workspaceId) {
      groups.push({
        id: 'reporting',
        label: 'nav.reporting',
        href: '/reports',
        activePrefixes: ['/reports'],
        items: [
          { id: 'reports', label: 'nav.reports', href: '/reports', exact: true },
          { id: 'report-configuration', label: 'nav.reportConfiguration', href: '/reports/configuration' },
        ],
      });
    }
    if (!readOnly) {
      secondary.push({
        id: 'workspace-configuration',
        label: 'nav.workspaceConfiguration',
        href: '/portfolios-accounts/management',
        alsoActive: ['/portfolios-accounts'],
        disabled: configurationDisabled,
      });
    }
    secondary.push({ id: 'settings', label: 'nav.settings', href: '/settings' });
    if (scope.storageMode === 'PRIVATE' && scope.workspaceId) {
      secondary.push({ id: 'vault-log', label: 'nav.privateVaultLog', href: '/private-vault-log' });
      secondary.push({ id: 'vault-workers', label: 'nav.privateVaultWorkers', href: '/private-vault-workers' });
    }
    secondary.push({ id: 'support', label: 'nav.issuesAndRoadmap', href: '/support' });
    if (scope.userRole === 'ADMIN') {
      admin.push({ id: 'market-quotes', label: 'nav.marketQuotes', href: '/market-quotes' });
      admin.push({ id: 'worker-log', label: 'nav.workerLog', href: '/worker-log' });
      admin.push({ id: 'support-queue', label: 'nav.supportTickets', href: '/support/queue' });
      admin.push({ id: 'environment-features', label: 'nav.environmentFeatures', href: '/environment-features' });
      admin.push({ id: 'admin', label: 'nav.adminControl', href: '/admin' });
    }
  }
  return onlyRegistered({ readOnly, configurationDisabled, configure, dashboard, groups, secondary, admin, fireLabel }, scope);
}

/**
 * Leaves out every entry whose page is not registered. A group whose label
 * leads to a missing page links to its first remaining item instead; a group
 * with nothing left is left out.
 */
function onlyRegistered(model: NavigationModel, scope: NavScope): NavigationModel {
  const prefix = scope.publicView?.basePath ?? '';
  const registered = (href: string) => scope.isRegistered(prefix && href.startsWith(prefix) ? href.slice(prefix.length) || '/' : href);
  const keep = (item: NavItem | null) => (item && registered(item.href) ? item : null);
  const items = (list: NavItem[]) => list.filter((item) => registered(item.href));
  const groups: NavGroup[] = [];
  for (const group of model.groups) {
    const kept = items(group.items);
    const href = registered(group.href) ? group.href : kept[0]?.href;
    if (href) groups.push({ ...group, href, items: kept });
  }
  return {
    ...model,
    configure: keep(model.configure),
    dashboard: keep(model.dashboard),
    groups,
    secondary: items(model.secondary),
    admin: items(model.admin),
  };
}

/**
 * The navigation's links in sidebar order, each address once (its first
 * entry): the commands of the palette's pages. A group label that leads where
 * one of its items leads is that item (with the item's label); the items of a
 * group count only while they are shown; disabled entries are not links.
 */
export function navigationLinks(model: NavigationModel, showGroupItems: boolean): NavItem[] {
  const links: NavItem[] = [];
  const seen = new Set<string>();
  const add = (item: NavItem | null) => {
    if (!item || item.disabled || seen.has(item.href)) return;
    seen.add(item.href);
    links.push(item);
  };
  add(model.configure);
  add(model.dashboard);
  for (const group of model.groups) {
    const visible = showGroupItems ? group.items : [];
    const same = visible.find((item) => item.href === group.href && !item.disabled);
    if (!same) add({ id: `group-${group.id}`, label: group.label, href: group.href });
    visible.forEach(add);
  }
  model.secondary.forEach(add);
  model.admin.forEach(add);
  return links;
}
