import { useLayoutEffect } from 'react';
import { useLocation } from 'react-router';
import { useI18n } from '../../i18n';
import { applyPublicPageHead } from '../../site/publicPageHead';

/** Rewrites the head for the current page on every change of path, query or language (mounted inside the router). */
export function SeoHeadManager() {
  const { language } = useI18n();
  const { pathname, search } = useLocation();
  useLayoutEffect(() => {
    applyPublicPageHead(document, pathname, language, search);
  }, [pathname, search, language]);
  return null;
}
