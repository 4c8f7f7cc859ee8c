// The loading overlay over the content area: pages register loaders; the
// overlay appears 300 ms after the first registration (at once for an
// immediate one) and, once shown, stays at least 500 ms.

import { createContext, useContext, useEffect, useId, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useI18n } from '../../i18n/I18nProvider';

export const OVERLAY_DELAY_MS = 300;
export const OVERLAY_MIN_VISIBLE_MS = 500;

export interface LoaderRegistration {
  heading: string;
  caption: string | null;
  immediate: boolean;
}

export class LoadingOverlayController {
  private readonly registrations = new Map<string, LoaderRegistration>();
  private readonly listeners = new Set<() => void>();
  private visible = false;
  private shownAt = 0;
  private showTimer: ReturnType<typeof setTimeout> | null = null;
  private hideTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly now: () => number = () => Date.now()) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  isVisible = (): boolean => this.visible;

  /** The registration whose texts show: the first immediate one, else the first. */
  current(): LoaderRegistration | null {
    const all = [...this.registrations.values()];
    return all.find((entry) => entry.immediate) ?? all[0] ?? null;
  }

  register(id: string, registration: LoaderRegistration): void {
    this.registrations.set(id, registration);
    if (this.hideTimer) {
      clearTimeout(this.hideTimer);
      this.hideTimer = null;
    }
    if (this.visible) return this.emit();
    if (registration.immediate) return this.show();
    this.showTimer ??= setTimeout(() => {
      this.showTimer = null;
      if (this.registrations.size > 0) this.show();
    }, OVERLAY_DELAY_MS);
  }

  unregister(id: string): void {
    if (!this.registrations.delete(id)) return;
    if (this.registrations.size > 0) return this.emit();
    if (this.showTimer) {
      clearTimeout(this.showTimer);
      this.showTimer = null;
    }
    if (!this.visible) return;
    const left = OVERLAY_MIN_VISIBLE_MS - (this.now() - this.shownAt);
    if (left <= 0) return this.hide();
    this.hideTimer ??= setTimeout(() => {
      this.hideTimer = null;
      if (this.registrations.size === 0) this.hide();
    }, left);
  }

  private show(): void {
    this.visible = true;
    this.shownAt = this.now();
    this.emit();
  }

  private hide(): void {
    this.visible = false;
    this.emit();
  }

  private emit(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

const OverlayContext = createContext<LoadingOverlayController | null>(null);

export function ContentLoadingProvider({ controller, children }: { controller: LoadingOverlayController; children?: ReactNode }) {
  return <OverlayContext.Provider value={controller}>{children}</OverlayContext.Provider>;
}

export function useLoadingOverlay(): LoadingOverlayController | null {
  return useContext(OverlayContext);
}

function LoadingVisual() {
  return <span className="vault-worker-loading" aria-hidden="true" />;
}

export interface ContentLoadingSplashProps {
  title?: string;
  description?: string | null;
  inline?: boolean;
  immediate?: boolean;
}

/** Inside the shell it registers with the overlay; outside it (or inline) it draws itself. */
export function ContentLoadingSplash({ title, description, inline = false, immediate = false }: ContentLoadingSplashProps) {
  const { t } = useI18n();
  const controller = useLoadingOverlay();
  const id = useId();
  const heading = title ?? t('layout.loadingTitle');
  const caption = description === undefined ? t('layout.loadingDescription') : description;
  const registered = controller !== null && !inline;
  useEffect(() => {
    if (!registered) return;
    controller!.register(id, { heading, caption, immediate });
    return () => controller!.unregister(id);
  }, [registered, controller, id, heading, caption, immediate]);
  if (registered) return null;
  return (
    <div className="content-loading-splash" role="status" aria-busy="true">
      <LoadingVisual />
      <strong>{heading}</strong>
      {caption ? <p>{caption}</p> : null}
    </div>
  );
}

/** The overlay itself; while visible the content is inert and marked busy. */
export function ContentLoadingHost({ controller, contentRef }: { controller: LoadingOverlayController; contentRef: React.RefObject<HTMLElement | null> }) {
  const visible = useSyncExternalStore(controller.subscribe, controller.isVisible, () => false);
  const overlayRef = useRef<HTMLDivElement>(null);
  const [, force] = useState(0);
  useEffect(() => controller.subscribe(() => force((n) => n + 1)), [controller]);
  useEffect(() => {
    const content = contentRef.current;
    if (!content) return;
    if (!visible) {
      content.removeAttribute('inert');
      content.removeAttribute('aria-busy');
      return;
    }
    const hadFocus = content.contains(document.activeElement) ? (document.activeElement as HTMLElement) : null;
    content.setAttribute('inert', '');
    content.setAttribute('aria-busy', 'true');
    if (hadFocus) overlayRef.current?.focus();
    return () => {
      content.removeAttribute('inert');
      content.removeAttribute('aria-busy');
      if (hadFocus && document.contains(hadFocus)) hadFocus.focus();
    };
  }, [visible, contentRef]);
  if (!visible) return null;
  const current = controller.current();
  return (
    <div ref={overlayRef} className="content-loading-overlay" role="status" aria-live="polite" tabIndex={-1}>
      <LoadingVisual />
      {current ? <strong>{current.heading}</strong> : null}
      {current?.caption ? <p>{current.caption}</p> : null}
    </div>
  );
}
