// The modal dialog: page scrolling locked while open, focus moved in and kept
// inside (Tab and Shift+Tab cycle), Escape and backdrop presses close when
// allowed, and focus returned to where it was on close.

import { useLayoutEffect, useRef, type CSSProperties, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { focusableElements, joinClasses } from './dom';

export interface ModalProps {
  onClose: () => void;
  canClose?: boolean;
  closeOnBackdrop?: boolean;
  closeOnEscape?: boolean;
  className?: string;
  backdropClassName?: string;
  ariaLabel?: string;
  ariaLabelledBy?: string;
  ariaDescribedBy?: string;
  style?: CSSProperties;
  children?: ReactNode;
}

// Open dialogs, innermost last: only the innermost reacts to keys.
const openDialogs: HTMLElement[] = [];

let scrollLocks = 0;
let savedOverflow = '';

function lockScroll(): void {
  if (scrollLocks === 0) {
    savedOverflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
  }
  scrollLocks += 1;
}

function unlockScroll(): void {
  scrollLocks = Math.max(0, scrollLocks - 1);
  if (scrollLocks === 0) document.body.style.overflow = savedOverflow;
}

/** The element to focus first: one marked autofocus, else the first focusable one, else the dialog. */
export function initialFocusTarget(dialog: HTMLElement): HTMLElement {
  const marked = dialog.querySelector<HTMLElement>('[autofocus],[data-autofocus]');
  return marked ?? focusableElements(dialog)[0] ?? dialog;
}

export function Modal({
  onClose,
  canClose = true,
  closeOnBackdrop = false,
  closeOnEscape = true,
  className,
  backdropClassName,
  ariaLabel,
  ariaLabelledBy,
  ariaDescribedBy,
  style,
  children,
}: ModalProps) {
  const dialogRef = useRef<HTMLElement>(null);
  const settings = useRef({ onClose, canClose, closeOnBackdrop, closeOnEscape });
  settings.current = { onClose, canClose, closeOnBackdrop, closeOnEscape };

  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return undefined;
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openDialogs.push(dialog);
    lockScroll();
    const frame = requestAnimationFrame(() => {
      if (!dialog.contains(document.activeElement)) initialFocusTarget(dialog).focus({ preventScroll: true });
    });

    const onKeyDown = (event: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== dialog || event.defaultPrevented) return;
      if (event.key === 'Escape') {
        const { closeOnEscape: escape, canClose: allowed } = settings.current;
        if (escape && allowed) {
          event.preventDefault();
          settings.current.onClose();
        }
        return;
      }
      if (event.key !== 'Tab') return;
      const items = focusableElements(dialog);
      event.preventDefault();
      if (items.length === 0) {
        dialog.focus({ preventScroll: true });
        return;
      }
      const current = items.indexOf(document.activeElement as HTMLElement);
      let next: number;
      if (current < 0) next = event.shiftKey ? items.length - 1 : 0;
      else next = (current + (event.shiftKey ? -1 : 1) + items.length) % items.length;
      items[next].focus();
    };
    document.addEventListener('keydown', onKeyDown);

    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('keydown', onKeyDown);
      const at = openDialogs.lastIndexOf(dialog);
      if (at >= 0) openDialogs.splice(at, 1);
      unlockScroll();
      if (returnTo && returnTo.isConnected) returnTo.focus({ preventScroll: true });
    };
  }, []);

  // A press that starts on the backdrop itself (not inside the dialog) may close it.
  const onBackdropMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    const { closeOnBackdrop: backdrop, canClose: allowed } = settings.current;
    if (backdrop && allowed) settings.current.onClose();
  };

  return createPortal(
    <div className={joinClasses('modal-backdrop ui-modal-backdrop', backdropClassName)} role="presentation" onMouseDown={onBackdropMouseDown}>
      <section
        ref={dialogRef}
        className={joinClasses('modal modal-shell ui-modal', className)}
        role="dialog"
        aria-modal="true"
        aria-label={ariaLabel}
        aria-labelledby={ariaLabelledBy}
        aria-describedby={ariaDescribedBy}
        tabIndex={-1}
        style={style}
      >
        {children}
      </section>
    </div>,
    document.body,
  );
}
