// Deep links of the desktop program that lead to a page: help returns and the
// widgets' links. Each listener subscribes to links opened while the program
// runs, then reads the links it was launched with. Launch links are handled
// once per page life, so remounting the layout does not navigate again.

import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router';
import { helpReturnTarget, widgetLinkRoute } from './helpReturns';
import { isDesktopApp } from './native';

type Resolve = (link: string) => string | null;

function useDeepLinks(resolve: Resolve, handled: Set<string>): void {
  const navigate = useNavigate();
  // The router gives a new navigate function on each move; the subscription stays.
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  useEffect(() => {
    if (!isDesktopApp()) return;
    let live = true;
    let unlisten: (() => void) | null = null;
    const handle = (link: string) => {
      const target = resolve(link);
      if (target === null || !live) return;
      handled.add(link);
      void navigateRef.current(target);
    };
    void (async () => {
      try {
        const deepLink = await import('./deepLink');
        if (!live) return;
        const stop = await deepLink.onOpenUrl((links) => {
          for (const link of links) {
            handled.delete(link);
            handle(link);
          }
        });
        if (!live) {
          stop();
          return;
        }
        unlisten = stop;
        const launched = (await deepLink.getCurrent()) ?? [];
        for (const link of launched) if (!handled.has(link)) handle(link);
      } catch (error) {
        console.warn('Brannoway could not read the program links.', error);
      }
    })();
    return () => {
      live = false;
      unlisten?.();
    };
  }, [resolve, handled]);
}

const widgetLinksHandled = new Set<string>();
const helpReturnsHandled = new Set<string>();

export function WidgetLinkListener() {
  useDeepLinks(widgetLinkRoute, widgetLinksHandled);
  return null;
}

function resolveHelpReturn(link: string): string | null {
  try {
    return helpReturnTarget(link, window.localStorage);
  } catch {
    return null;
  }
}

export function HelpReturnLinkListener() {
  useDeepLinks(resolveHelpReturn, helpReturnsHandled);
  return null;
}
