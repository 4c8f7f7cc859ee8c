// The landing and download pages belong to the static web site, not to this
// application: on the web the application hands their addresses back to the
// web server (which answers with the static page); in the desktop program they
// lead into the application.

import { useLayoutEffect } from 'react';
import { Navigate, useLocation } from 'react-router';
import { isDesktopApp } from '../../desktop/native';
import { useI18n } from '../../i18n/I18nProvider';

/** The same address, with the interface language added when the query names none and it is not English. */
export function staticHandOffTarget(pathname: string, search: string, hash: string, language: string): string {
  const query = new URLSearchParams(search);
  if (!query.has('lang') && language !== 'en') query.set('lang', language);
  const text = query.toString();
  return `${pathname}${text ? `?${text}` : ''}${hash}`;
}

export function StaticPageHandOff() {
  const { pathname, search, hash } = useLocation();
  const { language } = useI18n();
  const desktop = isDesktopApp();
  useLayoutEffect(() => {
    if (!desktop) window.location.replace(staticHandOffTarget(pathname, search, hash, language));
  }, [desktop, pathname, search, hash, language]);
  return desktop ? <Navigate to="/app" replace /> : null;
}
