// Notifications: any code announces one through the window event
// "tallowmere:toast"; the layout's host shows one at a time.

import { useCallback, useEffect, useState } from 'react';
import { useI18n } from '../i18n/I18nProvider';

export const TOAST_EVENT = 'tallowmere:toast';
export const TOAST_DURATION_MS = 3500;

export type ToastVariant = 'success' | 'error';

export interface ToastDetail {
  message: string;
  variant: ToastVariant;
}

export function showToast(message: string, variant: ToastVariant = 'success'): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent<ToastDetail>(TOAST_EVENT, { detail: { message, variant } }));
}

function readDetail(event: Event): ToastDetail | null {
  const detail = (event as CustomEvent<unknown>).detail as Partial<ToastDetail> | null;
  if (!detail || typeof detail.message !== 'string' || detail.message === '') return null;
  return { message: detail.message, variant: detail.variant === 'error' ? 'error' : 'success' };
}

/** Shows the latest toast; it closes itself after 3.5 s, counted again for each new message. */
export function ToastHost() {
  const { t } = useI18n();
  const [toast, setToast] = useState<(ToastDetail & { id: number }) | null>(null);

  useEffect(() => {
    let counter = 0;
    const onToast = (event: Event) => {
      const detail = readDetail(event);
      if (!detail) return;
      counter += 1;
      setToast({ ...detail, id: counter });
    };
    window.addEventListener(TOAST_EVENT, onToast);
    return () => window.removeEventListener(TOAST_EVENT, onToast);
  }, []);

  useEffect(() => {
    if (!toast) return undefined;
    const timer = window.setTimeout(() => setToast(null), TOAST_DURATION_MS);
    return () => window.clearTimeout(timer);
  }, [toast]);

  const close = useCallback(() => setToast(null), []);
  if (!toast) return null;
  const error = toast.variant === 'error';
  return (
    <div
      className={`app-toast app-toast-${toast.variant}`}
      role="alert"
      aria-live={error ? 'assertive' : 'polite'}
    >
      <span className="app-toast-icon" aria-hidden="true">
        {error ? '!' : '✓'}
      </span>
      <span className="app-toast-message">{toast.message}</span>
      <button type="button" className="app-toast-close" aria-label={t('common.close')} onClick={close}>
        ×
      </button>
    </div>
  );
}
