// Small browser helpers shared by the kit: focusable elements, reduced motion,
// media queries and the interface locale of the date components.

import { useEffect, useState } from 'react';
import { dateLocale, LOCALE_TAGS, type Language } from '../platform/languages';

/** Elements the keyboard can reach inside a dialog or popover. */
export const FOCUSABLE_SELECTOR = [
  '[autofocus]',
  'button:not([disabled])',
  'a[href]',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

export function focusableElements(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)].filter(
    (element) => element.getAttribute('tabindex') !== '-1' && !element.closest('[hidden],[inert]'),
  );
}

export function matchesMedia(query: string): boolean {
  try {
    return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(query).matches;
  } catch {
    return false;
  }
}

export const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

export function prefersReducedMotion(): boolean {
  return matchesMedia(REDUCED_MOTION_QUERY);
}

/** Follows a media query. */
export function useMediaQuery(query: string): boolean {
  const [matches, setMatches] = useState(() => matchesMedia(query));
  useEffect(() => {
    if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return undefined;
    const list = window.matchMedia(query);
    const update = () => setMatches(list.matches);
    update();
    list.addEventListener?.('change', update);
    return () => list.removeEventListener?.('change', update);
  }, [query]);
  return matches;
}

/** Calls `listener` on window resizing and on scrolling anywhere in the page while `active`. */
export function useViewportChanges(active: boolean, listener: () => void): void {
  useEffect(() => {
    if (!active) return undefined;
    window.addEventListener('resize', listener);
    window.addEventListener('scroll', listener, true);
    return () => {
      window.removeEventListener('resize', listener);
      window.removeEventListener('scroll', listener, true);
    };
  }, [active, listener]);
}

/** Locales of the date components for the interface languages: dates read as everywhere else in the interface. */
export const DATE_LOCALES: Readonly<Record<Language, string>> = {
  en: dateLocale(LOCALE_TAGS.en),
  pl: dateLocale(LOCALE_TAGS.pl),
  de: dateLocale(LOCALE_TAGS.de),
  fr: dateLocale(LOCALE_TAGS.fr),
};

export function joinClasses(...names: (string | false | null | undefined)[]): string {
  return names.filter(Boolean).join(' ');
}
