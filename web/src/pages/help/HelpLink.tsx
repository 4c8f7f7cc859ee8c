// Links to the help centre: the help link of a page and the "/help/*" route.
// In a browser help opens in a new tab of the same origin; in the desktop
// program it opens in the system browser on the product web site, with the
// current theme.

import { useEffect, useRef, type AnchorHTMLAttributes, type MouseEvent, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { LOCAL_DEVELOPMENT_ORIGIN } from '../../api/config';
import { decorateHelpUrl, rememberHelpReturn } from '../../desktop/helpReturns';
import { desktopServerOrigin, isDesktopApp } from '../../desktop/native';
import { THEME_ATTRIBUTE } from '../../platform/theme/theme';
import { useI18n } from '../../i18n/I18nProvider';
import { PRODUCT_SITE_ORIGIN } from '../../imports/format';
import { showToast } from '../../ui/toast';
import { helpContextOf, helpUrl } from './helpUrl';

/**
 * The origin the help pages are on: the product web site in the desktop
 * program (the local development server when the build names no site, as for
 * the API), the page's own origin in a browser.
 */
export function helpOrigin(): string {
  if (!isDesktopApp()) return window.location.origin;
  return PRODUCT_SITE_ORIGIN || desktopServerOrigin() || LOCAL_DEVELOPMENT_ORIGIN;
}

/** The theme the page shows ("light" or "dark"), as the theme provider wrote it on the document. */
export function currentTheme(): 'light' | 'dark' {
  return document.documentElement.getAttribute(THEME_ATTRIBUTE) === 'dark' ? 'dark' : 'light';
}

/** A help URL absolute on the help origin in the desktop program, as given in a browser. */
export function placeHelpUrl(url: string): string {
  return isDesktopApp() ? new URL(url, helpOrigin()).toString() : url;
}

/** Opens a help URL in the system browser (desktop program); false when that failed. */
export async function openHelpInSystemBrowser(url: string, failure: string): Promise<boolean> {
  try {
    const opener = await import('../../desktop/opener');
    await opener.openUrl(url);
    return true;
  } catch {
    showToast(failure, 'error');
    return false;
  }
}

/** The help URL carrying a return token for the current page and, in the desktop program, native=1. */
export function withHelpReturn(url: string, from: { pathname: string; search: string; hash: string } = window.location): string {
  let token: string | null = null;
  try {
    token = rememberHelpReturn(window.localStorage, `${from.pathname}${from.search}${from.hash}`);
  } catch {
    token = null;
  }
  return decorateHelpUrl(url, token, isDesktopApp());
}

/** Opens a help result: in the desktop program in the system browser with the current theme added, else in this page or a new tab. */
export function openHelpResult(url: string, newTab: boolean, failure: string, beforeSystemBrowser?: () => void): void {
  url = withHelpReturn(url);
  if (isDesktopApp()) {
    const themed = new URL(url, helpOrigin());
    themed.searchParams.set('theme', currentTheme());
    beforeSystemBrowser?.();
    void openHelpInSystemBrowser(themed.toString(), failure);
  } else if (newTab) window.open(url, '_blank', 'noopener,noreferrer');
  else window.location.assign(url);
}

/** A fragment as the anchor it names; a malformed escape is kept as written. */
function anchorOf(hash: string): string {
  const raw = hash.replace(/^#/, '');
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

export interface HelpLinkProps extends Omit<AnchorHTMLAttributes<HTMLAnchorElement>, 'href' | 'target' | 'rel'> {
  article?: string;
  anchor?: string;
  context?: string;
  children?: ReactNode;
}

export function HelpLink({ article, anchor, context, children, onClick, ...rest }: HelpLinkProps) {
  const { t, language } = useI18n();
  const location = useLocation();
  const desktop = isDesktopApp();
  const url = placeHelpUrl(
    helpUrl({ language, article, anchor, context: context ?? helpContextOf(location.pathname), theme: desktop ? currentTheme() : undefined }),
  );
  const click = (event: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(event);
    if (event.defaultPrevented) return;
    const target = withHelpReturn(url, location);
    if (!desktop) {
      event.currentTarget.href = target;
      return;
    }
    event.preventDefault();
    void openHelpInSystemBrowser(target, t('help.openFailed'));
  };
  return (
    <a {...rest} href={url} target="_blank" rel="noopener noreferrer" onClick={click}>
      {children ?? t('help.helpCenter')}
    </a>
  );
}

/** "/help/*": sends the browser to the help centre's start page (the system browser in the desktop program). */
export function HelpCenterRedirect() {
  const { t, language } = useI18n();
  const location = useLocation();
  const desktop = isDesktopApp();
  const anchor = anchorOf(location.hash);
  let url = placeHelpUrl(helpUrl({ language, anchor: anchor || undefined, theme: desktop ? currentTheme() : undefined }));
  if (desktop) {
    const absolute = new URL(url);
    absolute.searchParams.set('native', '1');
    url = absolute.toString();
  }
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (desktop) void openHelpInSystemBrowser(url, t('help.openFailed'));
    else window.location.replace(url);
  }, [desktop, url, t]);
  return (
    <div className="help-center-redirect">
      <h1>{t('help.helpCenter')}</h1>
      <a href={url} target="_blank" rel="noopener noreferrer">
        {t('help.openHelp')}
      </a>
    </div>
  );
}
