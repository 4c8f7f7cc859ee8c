// The modal dialog: page scrolling locked while open, focus moved in and kept
// inside (Tab and Shift+Tab cycle), Escape and backdrop presses close when
// allowed, and focus returned to where it was on close. Given a title, it
// lays itself out: a header with the title and the close button, the padded
// body, and a footer for the actions.

import { useId, useLayoutEffect, useRef, type CSSProperties, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { CloseButton } from './basics';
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
  /** The heading of a laid-out dialog (header with a close button, padded body). */
  title?: ReactNode;
  /** A line under the title. */
  subtitle?: ReactNode;
  /** The actions row at the bottom of a laid-out dialog. */
  footer?: ReactNode;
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

/**
 * The element to focus first: one marked autofocus, else the first focusable
 * one (in a laid-out dialog the body's first, before the header's close
 * button), else the dialog.
 */
export function initialFocusTarget(dialog: HTMLElement): HTMLElement {
  const marked = dialog.querySelector<HTMLElement>('[autofocus],[data-autofocus]');
  if (marked) return marked;
  const body = dialog.querySelector<HTMLElement>(':scope > .modal-body');
  return (body ? focusableElements(body)[0] : undefined) ?? focusableElements(dialog)[0] ?? dialog;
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
  title,
  subtitle,
  footer,
  children,
}: ModalProps) {
  const dialogRef = useRef<HTMLElement>(null);
  const ownTitleId = useId();
  const laidOut = title !== undefined && title !== null;
  const titleId = ariaLabelledBy ?? (laidOut ? ownTitleId : undefined);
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
        aria-labelledby={titleId}
        aria-describedby={ariaDescribedBy}
        tabIndex={-1}
        style={style}
      >
        {laidOut ? (
          <>
            <header className="modal-header">
              <div className="modal-title">
                <h2 id={titleId}>{title}</h2>
                {subtitle ? <p className="modal-subtitle">{subtitle}</p> : null}
              </div>
              <CloseButton onClick={() => canClose && onClose()} disabled={!canClose} />
            </header>
            <div className="modal-body">{children}</div>
            {footer ? <footer className="modal-footer">{footer}</footer> : null}
          </>
        ) : (
          children
        )}
      </section>
    </div>,
    document.body,
  );
}
