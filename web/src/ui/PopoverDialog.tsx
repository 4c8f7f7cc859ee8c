// A popover in a layer over the page that acts as a small dialog: Escape
// closes it, and popovers opened inside it render into it.

import { useCallback, useState, type MutableRefObject, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { PopoverLayerContext } from './popover';

export interface PopoverDialogProps {
  popoverRef: MutableRefObject<HTMLDivElement | null>;
  container: HTMLElement;
  className: string;
  zIndex?: number;
  /** Level of popovers opened inside this one. */
  nestedZIndex: number;
  ariaLabel?: string;
  ariaLabelledBy?: string;
  onEscape: () => void;
  children: ReactNode;
}

export function PopoverDialog({
  popoverRef,
  container,
  className,
  zIndex,
  nestedZIndex,
  ariaLabel,
  ariaLabelledBy,
  onEscape,
  children,
}: PopoverDialogProps) {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  const attach = useCallback(
    (node: HTMLDivElement | null) => {
      popoverRef.current = node;
      setElement(node);
    },
    [popoverRef],
  );
  return createPortal(
    <div
      ref={attach}
      className={className}
      role="dialog"
      aria-label={ariaLabel}
      aria-labelledby={ariaLabelledBy}
      style={zIndex === undefined ? undefined : { zIndex }}
      onKeyDown={(event) => {
        if (event.key === 'Escape' && !event.defaultPrevented) {
          event.preventDefault();
          event.stopPropagation();
          onEscape();
        }
      }}
    >
      <PopoverLayerContext.Provider value={{ zIndex: nestedZIndex, container: element }}>{children}</PopoverLayerContext.Provider>
    </div>,
    container,
  );
}
