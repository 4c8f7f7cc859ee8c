// The application shell: sidebar with the workspace and the navigation,
// mobile header and navigation, the content area with its guards, the
// loading overlay, the command palette and its shortcuts, counters and toasts.

import { createContext, lazy, Suspense, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Link, Navigate, useLocation, useNavigate } from 'react-router';
import { useApiResource } from '../../api/useApiResource';
import { useAuth } from '../../auth/AuthProvider';
import { SessionSplash } from '../../auth/SessionSplash';
import { useI18n } from '../../i18n/I18nProvider';
import { AmountPrivacyToggle } from './AmountPrivacyToggle';
import { AmountPrivacyWatcher } from '../../money/amountPrivacyWatcher';
import { resetValueFormat, setValueFormat } from '../../money/valueFormat';
import { DataEmptyState, EmptyStateAction } from '../../ui/EmptyState';
import { ToastHost } from '../../ui/toast';
import { BrandLogo } from '../../ui/Brand';
import { useEnvironmentFeatures } from '../EnvironmentFeaturesProvider';
import { usePageRegistry } from '../pageRegistry';
import { startPerfNavigation } from '../../platform/perf';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { CommandPalette } from './CommandPalette';
import { shortcutsBlocked } from './commands';
import { ContentLoadingHost, ContentLoadingProvider, ContentLoadingSplash, LoadingOverlayController } from './contentLoading';
import { MobileNavigation, mobileNavigationTitle } from './MobileNavigation';
import { buildNavigation, isAtOrBelow, isItemActive, navigationLinks, type NavGroup, type NavItem } from './navigation';
import { usePublicView } from '../../workspaces/publicView';
import { useWorkspaceAccessToken } from '../../workspaces/accessToken';
import { needsReadyWorkspace, useWorkspaceReadiness } from './readiness';
import { RoutePrefetcher } from './RoutePrefetcher';
import { useShellCounters } from './counters';
import { useContentTables } from './contentTables';
import { EmailVerificationBanner } from './EmailVerificationBanner';
import { WhatsNewDialog } from '../../pages/help/WhatsNewDialog';
import { IcloudSyncLoop } from '../../vault/sync/IcloudSyncLoop';
import { HelpReturnLinkListener, WidgetLinkListener } from '../../desktop/DeepLinkListeners';
import { WidgetScopeGuard, widgetScope } from '../../desktop/WidgetScopeGuard';

const AiDock = lazy(() => import('../../pages/aiChat/AiDock'));

const ShellPresent = createContext(false);

// The set-up empty state's picture: a ledger card with a plus, in the light and dark palettes.
const setupPicture = (paper: string, ink: string) =>
  `data:image/svg+xml,${encodeURIComponent(
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 120"><rect x="20" y="16" width="120" height="88" rx="10" fill="${paper}" stroke="${ink}" stroke-width="3"/><path d="M38 40h60M38 56h84M38 72h48" stroke="${ink}" stroke-width="3" stroke-linecap="round"/><circle cx="120" cy="84" r="16" fill="${ink}"/><path d="M120 76v16M112 84h16" stroke="${paper}" stroke-width="3" stroke-linecap="round"/></svg>`,
  )}`;
const SETUP_LIGHT = setupPicture('#ffffff', '#3a5f9e');
const SETUP_DARK = setupPicture('#1b2230', '#8fb0e8');

/** True inside the shell; pages that may also render outside it wrap themselves only when false. */
export function useInsideShell(): boolean {
  return useContext(ShellPresent);
}

/** Initials of the display name's words (at most two), else the e-mail's first letter, else "?". */
export function userInitials(displayName: string | null | undefined, email: string | null | undefined): string {
  const words = (displayName ?? '').trim().split(/\s+/).filter(Boolean);
  if (words.length > 0) return words.slice(0, 2).map((word) => word[0]!.toUpperCase()).join('');
  const first = (email ?? '').trim()[0];
  return first ? first.toUpperCase() : '?';
}

function NavLinkItem({ item, path, badge }: { item: NavItem; path: string; badge?: ReactNode }) {
  const { t } = useI18n();
  const label = t(item.label);
  const active = isItemActive(item, path);
  const className = ['nav-item', item.action ? 'nav-action' : null, active ? 'active' : null, item.disabled ? 'nav-disabled' : null]
    .filter(Boolean)
    .join(' ');
  if (item.disabled) {
    return (
      <li>
        <a className={className} aria-disabled="true" data-label={label} data-nav-id={item.id}>
          {label}
        </a>
      </li>
    );
  }
  return (
    <li>
      <Link to={item.href} className={className} data-label={label} data-nav-id={item.id} aria-current={active ? 'page' : undefined}>
        <span>{label}</span>
        {badge}
      </Link>
    </li>
  );
}

function NavGroupBlock({ group, path, showItems }: { group: NavGroup; path: string; showItems: boolean }) {
  const { t } = useI18n();
  const active = group.activePrefixes.some((prefix) => isAtOrBelow(path, prefix));
  return (
    <li className={active ? 'nav-group active' : 'nav-group'} data-group={group.id}>
      <Link to={group.href} className="nav-group-label" data-label={t(group.label)}>
        {t(group.label)}
      </Link>
      {showItems ? (
        <ul>
          {group.items.map((item) => (
            <NavLinkItem key={item.id} item={item} path={path} />
          ))}
        </ul>
      ) : null}
    </li>
  );
}

function CountBadge({ count, label }: { count: number | null; label: string }) {
  if (!count || count <= 0) return null;
  return (
    <span className="nav-badge" aria-label={`${count} ${label}`}>
      {count}
    </span>
  );
}

export function AppShell({ children }: { children?: ReactNode }) {
  const { t, language } = useI18n();
  const { session, loading, logout } = useAuth();
  const features = useEnvironmentFeatures();
  const pages = usePageRegistry();
  const view = usePublicView();
  const selected = useSelectedWorkspace();
  const location = useLocation();
  const navigate = useNavigate();
  const path = location.pathname;
  const [menuOpen, setMenuOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [controller] = useState(() => new LoadingOverlayController());
  const contentRef = useRef<HTMLElement>(null);
  const locationKey = useRef(location.key);

  // Each change of the router's location starts a new performance navigation.
  useEffect(() => {
    if (locationKey.current === location.key) return;
    locationKey.current = location.key;
    startPerfNavigation(location.pathname);
  }, [location.key, location.pathname]);

  const token = useWorkspaceAccessToken();
  const workspaceId = view ? view.workspace.id : (selected?.id ?? null);
  const workspaceName = view ? view.workspace.name : (selected?.name ?? null);
  const readiness = useWorkspaceReadiness(view ? null : workspaceId, view ? null : token, path);
  const ready = view ? true : readiness !== false && workspaceId !== null;
  const counters = useShellCounters(!view && session ? session.accessToken : null, session?.user.role === 'ADMIN', path, pages);

  // The workspace's value format (the public view brings its own).
  const valueFormat = useApiResource<unknown>(workspaceId ? `/workspaces/${encodeURIComponent(workspaceId)}/value-format` : '/', {
    token,
    headers: workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined,
    enabled: Boolean(!view && workspaceId && token),
  });
  useEffect(() => {
    try {
      if (view) setValueFormat(view.workspace.id, view.workspace.valueFormatSettings ?? null);
      else if (workspaceId && valueFormat.data) setValueFormat(workspaceId, valueFormat.data);
    } catch {
      // an invalid format keeps the previous one
    }
  }, [view, workspaceId, valueFormat.data]);
  useEffect(() => () => resetValueFormat(), []);

  const nav = useMemo(
    () =>
      buildNavigation({
        workspaceId,
        role: selected?.role ?? null,
        fireAccess: selected?.fireAccess ?? false,
        ready,
        storageMode: selected?.storageMode ?? null,
        userRole: session?.user.role ?? null,
        online: session?.mode === 'ONLINE',
        publicView: view,
        isEnabled: features.isEnabled,
        isRegistered: pages.has,
      }),
    [workspaceId, selected, ready, session, view, features.isEnabled, pages],
  );
  const paletteLinks = useMemo(
    () => (paletteOpen ? navigationLinks(nav, ready).map((item) => ({ href: item.href, label: t(item.label) })) : []),
    // Rebuilt each time the palette opens and whenever the scope changes.
    [paletteOpen, nav, ready, t],
  );

  const signedIn = Boolean(session);
  const title = signedIn && workspaceName ? `Brannoway | ${workspaceName}` : 'Brannoway';
  useEffect(() => {
    document.title = title;
  }, [title]);

  useEffect(() => setMenuOpen(false), [workspaceId, location.key]);
  useEffect(() => {
    if (!menuOpen) return;
    document.body.classList.add('mobile-navigation-open');
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setMenuOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      document.body.classList.remove('mobile-navigation-open');
      window.removeEventListener('keydown', onKey);
    };
  }, [menuOpen]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (shortcutsBlocked(event)) return;
      const mod = event.ctrlKey || event.metaKey;
      if ((mod && !event.shiftKey && event.key.toLowerCase() === 'k') || (!mod && event.key === '/')) {
        event.preventDefault();
        setPaletteOpen(true);
      } else if (!mod && !event.shiftKey && event.key === 'n') {
        const offered = document.querySelector('#application-sidebar a[href="/transactions/new"]');
        if (offered) {
          event.preventDefault();
          navigate('/transactions/new');
        }
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate]);

  // While a page (not a splash or the set-up state) fills the content area.
  const showsPage = Boolean(view || session) && !(!view && needsReadyWorkspace(path) && workspaceId !== null && readiness !== true);
  useContentTables(contentRef, t('layout.tableActions'), showsPage);

  if (!view && loading) return <SessionSplash />;
  if (!view && !session) return <Navigate to="/login" replace />;

  const own = !view;
  const mobileActive = own && Boolean(workspaceId) && ready;
  const basePath = view ? view.basePath : '';
  const guarded = own && needsReadyWorkspace(path);
  let content: ReactNode = children;
  if (guarded && workspaceId && readiness === null) {
    content =
      selected?.storageMode === 'PRIVATE' ? <ContentLoadingSplash immediate /> : <ContentLoadingSplash title={t('common.loading')} description={null} immediate />;
  } else if (guarded && workspaceId && readiness === false) {
    content = (
      <DataEmptyState
        title={t('layout.setupTitle')}
        description={t('layout.setupDescription')}
        lightImage={SETUP_LIGHT}
        darkImage={SETUP_DARK}
        actions={<EmptyStateAction to="/portfolios-accounts" icon="manage">{t('layout.setupAction')}</EmptyStateAction>}
      />
    );
  }

  const layoutClasses = [
    'application-layout',
    view ? 'public-readonly-layout' : null,
    nav.readOnly ? 'workspace-readonly-layout' : null,
    mobileActive ? 'has-mobile-navigation' : null,
  ]
    .filter(Boolean)
    .join(' ');
  const logoTarget = view ? view.firstPath : workspaceId ? '/dashboard' : '/workspaces';
  const user = session?.user;

  return (
    <ShellPresent.Provider value>
      <ContentLoadingProvider controller={controller}>
        <div className={layoutClasses}>
          <header className="mobile-header">
            <BrandLogo to={logoTarget} className="mobile-header-logo" />
            <span className="mobile-header-workspace">{workspaceName ?? ''}</span>
            <AmountPrivacyToggle />
            <button
              type="button"
              className="mobile-menu-button"
              aria-controls="application-sidebar"
              aria-expanded={menuOpen}
              aria-label={t('layout.openMenu')}
              onClick={() => setMenuOpen((open) => !open)}
            >
              <span aria-hidden="true">☰</span>
            </button>
          </header>
          {menuOpen ? (
            <button type="button" className="mobile-navigation-backdrop" aria-label={t('layout.closeMenu')} onClick={() => setMenuOpen(false)} />
          ) : null}
          <aside id="application-sidebar" className={menuOpen ? 'application-sidebar open' : 'application-sidebar'}>
            <div className="sidebar-identity">
              <BrandLogo to={logoTarget} className="sidebar-logo" />
              <span className="sidebar-badge">{t('layout.earlyAccess')}</span>
              <div className="workspace-card">
                <span className="workspace-avatar" aria-hidden="true">
                  {(workspaceName ?? '').trim().charAt(0).toUpperCase()}
                </span>
                <span className="workspace-card-copy">
                  <span className="workspace-card-caption">{t('layout.yourWorkspace')}</span>
                  <span className="workspace-card-name">{workspaceName ?? '—'}</span>
                </span>
                {own ? (
                  <Link to="/workspaces" className="workspace-card-change" title={t('layout.changeWorkspace')} aria-label={t('layout.changeWorkspace')}>
                    ⇄
                  </Link>
                ) : null}
              </div>
            </div>
            <nav className="sidebar-navigation" aria-label={t('layout.primaryNavigation')}>
              <ul>
                {nav.configure ? <NavLinkItem item={nav.configure} path={path} /> : null}
                {nav.dashboard ? <NavLinkItem item={nav.dashboard} path={path} /> : null}
                {nav.groups.map((group) => (
                  <NavGroupBlock key={group.id} group={group} path={path} showItems={ready} />
                ))}
              </ul>
            </nav>
            {nav.secondary.length > 0 ? (
              <nav className="sidebar-secondary" aria-label={t('layout.secondaryNavigation')}>
                <ul>
                  {nav.secondary.map((item) =>
                    item.id === 'support' ? (
                      <li key={item.id}>
                        <Link to="/support" state={{ from: `${path}${location.search}` }} className={isItemActive(item, path) ? 'nav-item active' : 'nav-item'} data-label={t(item.label)}>
                          <span>{t(item.label)}</span>
                          <CountBadge count={counters.supportUnread} label={t('layout.awaitingYourReply')} />
                        </Link>
                      </li>
                    ) : (
                      <NavLinkItem key={item.id} item={item} path={path} />
                    ),
                  )}
                </ul>
              </nav>
            ) : null}
            {nav.admin.length > 0 ? (
              <nav className="sidebar-admin" aria-label={t('nav.administration')}>
                <ul>
                  {nav.admin.map((item) => (
                    <NavLinkItem
                      key={item.id}
                      item={item}
                      path={path}
                      badge={
                        item.id === 'support-queue' ? (
                          <CountBadge count={counters.adminSupportUnread} label={t('layout.awaitingSupport')} />
                        ) : item.id === 'admin' ? (
                          <>
                            {counters.users !== null ? (
                              <span className="nav-meta">{t('layout.numberOfUsers', { count: new Intl.NumberFormat(language).format(counters.users) })}</span>
                            ) : null}
                            {counters.pendingEtf ? (
                              <span className="nav-badge" title={t('layout.etfPending')}>
                                {counters.pendingEtf}
                              </span>
                            ) : null}
                          </>
                        ) : undefined
                      }
                    />
                  ))}
                </ul>
              </nav>
            ) : null}
            <div className="sidebar-footer">
              <div className="sidebar-privacy">
                <AmountPrivacyToggle />
              </div>
              <button
                type="button"
                className="command-trigger"
                aria-keyshortcuts="Control+k Meta+k /"
                onClick={() => setPaletteOpen(true)}
              >
                <span>{t('layout.help')}</span>
                <kbd>Ctrl/⌘ K</kbd>
              </button>
              {view ? (
                <div className="public-view-note">
                  <span>{t('layout.publicReadOnly')}</span>
                  <Link to="/register">{t('layout.buildYourOwn')}</Link>
                </div>
              ) : user ? (
                <div className="user-card">
                  <span className="user-avatar" aria-hidden="true">
                    {userInitials(user.displayName, user.email)}
                  </span>
                  <span className="user-card-copy">
                    <span className="user-card-name">{user.displayName || user.email}</span>
                    <span className="user-card-email">{user.email}</span>
                    <span className="visually-hidden" data-testid="signed-in-as">
                      {t('auth.signedInAs', { email: user.email })}
                    </span>
                  </span>
                  <button
                    type="button"
                    className="ui-button ui-button-ghost sign-out-button"
                    onClick={() => {
                      void logout()
                        .catch(() => {})
                        .finally(() => navigate('/login'));
                    }}
                  >
                    {t('auth.signOut')}
                  </button>
                </div>
              ) : null}
            </div>
          </aside>
          {mobileActive ? (
            <MobileNavigation
              path={path}
              nav={nav}
              title={mobileNavigationTitle(nav, path, workspaceName, t)}
              workspaceName={workspaceName}
              onOpenPalette={() => setPaletteOpen(true)}
              onSignOut={() => {
                void logout()
                  .catch(() => {})
                  .finally(() => navigate('/login'));
              }}
            />
          ) : null}
          {/* The address the content shows: the router keeps the page before on screen until the next one is ready. */}
          <main id="application-content" className="application-content" ref={contentRef} data-location={`${path}${location.search}`}>
            {own && session ? (
              <RoutePrefetcher
                workspaceId={workspaceId}
                token={token}
                userId={session.user.id}
                privateMode={selected?.storageMode === 'PRIVATE'}
                enabled={ready && features.ready && readiness === true}
                allocationPlan={features.isEnabled('ALLOCATION_PLAN')}
                benchmarks={features.isEnabled('BENCHMARKS')}
                fireAccess={selected?.fireAccess ?? false}
                firePage={pages.has('/fire/plan')}
                pathname={path}
              />
            ) : null}
            {own && session ? <EmailVerificationBanner user={session.user} accessToken={session.accessToken} /> : null}
            {content}
          </main>
          <ContentLoadingHost controller={controller} contentRef={contentRef} />
          <AmountPrivacyWatcher />
          <HelpReturnLinkListener />
          <WidgetLinkListener />
          {own && session ? (
            <WidgetScopeGuard scope={widgetScope(session.user.id, workspaceId, selected?.storageMode ?? null, selected?.fireAccess ?? false)} />
          ) : null}
          {own && session ? (
            <IcloudSyncLoop userId={session.user.id} workspaceId={workspaceId} enabled={selected?.storageMode === 'PRIVATE'} />
          ) : null}
          {paletteOpen ? (
            <CommandPalette
              onClose={() => setPaletteOpen(false)}
              workspaceId={workspaceId}
              token={token}
              basePath={basePath}
              publicView={Boolean(view)}
              links={paletteLinks}
              isRegistered={pages.has}
            />
          ) : null}
          {own && session ? <WhatsNewDialog key={session.user.id} /> : null}
          {own && session && workspaceId && ready && readiness === true && selected?.storageMode === 'CLOUD' && features.isEnabled('AI_ACCOUNT_CHAT') ? (
            <Suspense fallback={null}>
              <AiDock workspaceId={workspaceId} privateVault={false} accessToken={session.accessToken} role={selected.role} />
            </Suspense>
          ) : null}
          <ToastHost />
        </div>
      </ContentLoadingProvider>
    </ShellPresent.Provider>
  );
}

