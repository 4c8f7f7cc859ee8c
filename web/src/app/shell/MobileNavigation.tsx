// The mobile navigation: app bar, the active section's tabs, the bottom tab
// bar and the "More" sheet.

import { useEffect, useRef, useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { AmountPrivacyToggle } from './AmountPrivacyToggle';
import { BrandLogo } from '../../ui/Brand';
import { isAtOrBelow, isItemActive, PORTFOLIO_PREFIXES, WEALTH_PREFIXES, type NavigationModel, type NavItem } from './navigation';

export type MobileSection = 'dashboard' | 'portfolio' | 'wealth' | 'fire' | 'more';

const FORM_PAGES = ['/transactions/new', '/transactions/import', '/balances'];

export function mobileSection(path: string): MobileSection {
  if (isAtOrBelow(path, '/dashboard')) return 'dashboard';
  if (WEALTH_PREFIXES.some((prefix) => isAtOrBelow(path, prefix))) return 'wealth';
  if (PORTFOLIO_PREFIXES.some((prefix) => isAtOrBelow(path, prefix))) return 'portfolio';
  if (isAtOrBelow(path, '/fire')) return 'fire';
  return 'more';
}

export function mobileNavigationTitle(
  nav: NavigationModel,
  path: string,
  workspaceName: string | null,
  t: (key: TranslationKey) => string,
): string {
  if (isAtOrBelow(path, '/dashboard')) return t('nav.dashboard');
  const items = [...nav.groups.flatMap((group) => group.items), ...nav.secondary, ...nav.admin];
  const form = items.find((item) => FORM_PAGES.includes(item.href) && path === item.href);
  if (form) return t(form.label);
  const active = items.find((item) => isItemActive(item, path));
  return active ? t(active.label) : (workspaceName ?? '');
}

export interface MobileNavigationProps {
  path: string;
  nav: NavigationModel;
  title: string;
  workspaceName: string | null;
  onOpenPalette: () => void;
  onSignOut: () => void;
}

export function MobileNavigation({ path, nav, title, workspaceName, onOpenPalette, onSignOut }: MobileNavigationProps) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [sheetOpen, setSheetOpen] = useState(false);
  const section = mobileSection(path);
  const formPage = FORM_PAGES.includes(path);

  useEffect(() => {
    document.body.classList.add('mobile-app-navigation');
    document.body.classList.toggle('mobile-app-form', formPage);
    return () => {
      document.body.classList.remove('mobile-app-navigation');
      document.body.classList.remove('mobile-app-form');
    };
  }, [formPage]);
  useEffect(() => setSheetOpen(false), [path]);
  // Sticky action bars stand on the tab bar, whatever height its labels give it.
  const tabBar = useRef<HTMLElement>(null);
  useEffect(() => {
    const bar = tabBar.current;
    if (!bar) return undefined;
    const root = document.documentElement;
    const measure = () => root.style.setProperty('--mobile-tab-bar-height', `${Math.ceil(bar.getBoundingClientRect().height)}px`);
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(bar);
    return () => {
      observer?.disconnect();
      root.style.removeProperty('--mobile-tab-bar-height');
    };
  }, []);
  useEffect(() => {
    if (!sheetOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setSheetOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [sheetOpen]);

  const group = nav.groups.find((entry) => entry.id === section);
  // The FIRE page carries its own tab row with every FIRE view: the section adds no second one above it.
  const sectionItems: NavItem[] = group && section !== 'fire' ? group.items.filter((item) => !item.action) : [];
  // The tab bar leads where the sidebar's groups lead; a section without a registered page has no tab.
  const portfolio = nav.groups.find((entry) => entry.id === 'portfolio');
  const wealth = nav.groups.find((entry) => entry.id === 'wealth');
  const fire = nav.groups.find((entry) => entry.id === 'fire');
  const support = nav.secondary.find((item) => item.id === 'support');
  const moreItems: NavItem[] = [
    ...nav.secondary.filter((item) => item.id !== 'support'),
    ...nav.groups.filter((entry) => entry.id === 'reporting').flatMap((entry) => entry.items),
    ...nav.groups.flatMap((entry) => entry.items.filter((item) => item.id === 'corporate-actions' || item.action)),
  ];

  return (
    <>
      <div className="mobile-app-bar">
        {formPage ? (
          <button type="button" className="mobile-back" onClick={() => navigate(-1)} aria-label={t('layout.mobileBack')}>
            ‹
          </button>
        ) : (
          <BrandLogo to="/dashboard" className="mobile-app-logo" />
        )}
        <strong className="mobile-app-title">{title}</strong>
        <Link to="/workspaces" className="mobile-workspace-card">
          {workspaceName ?? ''}
        </Link>
        <AmountPrivacyToggle />
      </div>
      {sectionItems.length > 0 ? (
        <nav className="mobile-section-tabs" aria-label={t('layout.mobileSections')}>
          {sectionItems.map((item) => (
            <Link key={item.id} to={item.href} className={isItemActive(item, path) ? 'active' : undefined}>
              {t(item.label)}
            </Link>
          ))}
        </nav>
      ) : null}
      <nav ref={tabBar} className="mobile-tab-bar" aria-label={t('layout.mobilePages')}>
        {nav.dashboard ? (
          <Link to={nav.dashboard.href} className={section === 'dashboard' ? 'active' : undefined}>
            {t('nav.dashboard')}
          </Link>
        ) : null}
        {portfolio ? (
          <Link to={portfolio.href} className={section === 'portfolio' ? 'active' : undefined}>
            {t('layout.mobilePortfolio')}
          </Link>
        ) : null}
        {wealth ? (
          <Link to={wealth.href} className={section === 'wealth' ? 'active' : undefined}>
            {t('layout.mobileWealth')}
          </Link>
        ) : null}
        {fire ? (
          <Link to={fire.href} className={section === 'fire' ? 'active' : undefined}>
            {t(nav.fireLabel)}
          </Link>
        ) : null}
        <button type="button" className={section === 'more' ? 'active' : undefined} onClick={() => setSheetOpen(true)}>
          {t('layout.mobileMore')}
        </button>
      </nav>
      {sheetOpen ? (
        <button type="button" className="mobile-more-backdrop" aria-label={t('layout.mobileClose')} onClick={() => setSheetOpen(false)} />
      ) : null}
      {sheetOpen ? (
        <div className="mobile-more-sheet" role="dialog" aria-label={t('layout.mobileMore')}>
          <div className="mobile-more-workspace">
            <span>{t('layout.mobileWorkspace')}</span>
            <strong>{workspaceName ?? ''}</strong>
            <Link to="/workspaces">{t('layout.mobileChange')}</Link>
          </div>
          <ul>
            {moreItems.map((item) => (
              <li key={item.id}>
                <Link to={item.href} aria-disabled={item.disabled || undefined}>
                  {t(item.label)}
                </Link>
              </li>
            ))}
            <li>
              <button
                type="button"
                onClick={() => {
                  setSheetOpen(false);
                  onOpenPalette();
                }}
              >
                {t('layout.help')}
              </button>
            </li>
            {support ? (
              <li>
                <Link to={support.href}>{t(support.label)}</Link>
              </li>
            ) : null}
          </ul>
          {nav.admin.length > 0 ? (
            <>
              <h3>{t('nav.administration')}</h3>
              <ul>
                {nav.admin.map((item) => (
                  <li key={item.id}>
                    <Link to={item.href}>{t(item.label)}</Link>
                  </li>
                ))}
              </ul>
            </>
          ) : null}
          <div className="mobile-more-actions">
            <button type="button" className="ui-button ui-button-secondary" onClick={onSignOut}>
              {t('auth.signOut')}
            </button>
            <button type="button" className="ui-button ui-button-ghost" onClick={() => setSheetOpen(false)}>
              {t('layout.mobileClose')}
            </button>
          </div>
        </div>
      ) : null}
    </>
  );
}
