// The window of a long preview: every row is evaluated, but only the rows in and
// near the visible part of the table's scroll box are in the page; spacers of the
// same height stand for the others, so the scroll bar covers the whole list.

import { useCallback, useLayoutEffect, useRef, useState, type DependencyList, type RefObject } from 'react';

/** Rows kept in the page above and below the visible ones. */
export const WINDOW_OVERSCAN = 8;
/** The height assumed for a row until rows have been measured. */
export const ESTIMATED_ROW_HEIGHT = 48;
/** The visible height assumed before the scroll box has been measured. */
const ESTIMATED_VIEWPORT = 800;

export interface WindowRange {
  /** Rows [first, last) are in the page; `first` is even, so that striped rows keep their colours while scrolling. */
  first: number;
  last: number;
  /** Heights standing for the rows above and below. */
  above: number;
  below: number;
}

/** The rows to put in the page for a scroll position. */
export function windowRange(count: number, scrollTop: number, viewport: number, rowHeight: number, overscan = WINDOW_OVERSCAN): WindowRange {
  const height = rowHeight > 0 ? rowHeight : ESTIMATED_ROW_HEIGHT;
  const top = Math.max(0, scrollTop);
  let first = Math.max(0, Math.floor(top / height) - overscan);
  first -= first % 2;
  const last = Math.min(count, Math.ceil((top + Math.max(0, viewport)) / height) + overscan);
  first = Math.min(first, Math.max(0, last - 1 - ((last - 1) % 2)));
  return { first, last, above: first * height, below: Math.max(0, count - last) * height };
}

export interface RowWindow extends WindowRange {
  /** The scroll box of the table. */
  scrollRef: RefObject<HTMLDivElement | null>;
  /** The table body whose rows are measured. */
  bodyRef: RefObject<HTMLTableSectionElement | null>;
  onScroll: () => void;
  /**
   * Brings row `index` into the page and then hands `find` the scroll box: it returns
   * the element to scroll smoothly into the centre and focus.
   */
  reveal: (index: number, find: (box: HTMLElement) => HTMLElement | null) => void;
}

/**
 * The window of `count` rows in a scroll box. The rows in the page are measured when
 * the table is shown, when one of `layout` changes (other columns) and when the box
 * changes width; never while scrolling or editing, so that the rows do not move under
 * the reader when one row grows (an error text, a decision's buttons).
 */
export function useRowWindow(count: number, layout: DependencyList): RowWindow {
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const bodyRef = useRef<HTMLTableSectionElement | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(ESTIMATED_VIEWPORT);
  const [rowHeight, setRowHeight] = useState(ESTIMATED_ROW_HEIGHT);
  const [width, setWidth] = useState(0);
  const [pending, setPending] = useState<{ find: (box: HTMLElement) => HTMLElement | null } | null>(null);
  const range = windowRange(count, scrollTop, viewport, rowHeight);

  const onScroll = useCallback(() => {
    const box = scrollRef.current;
    if (!box) return;
    setScrollTop(box.scrollTop);
    if (box.clientHeight > 0) setViewport(box.clientHeight);
  }, []);

  // The box's size follows the window's.
  useLayoutEffect(() => {
    const box = scrollRef.current;
    if (!box) return undefined;
    if (box.clientHeight > 0) setViewport(box.clientHeight);
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => {
      if (box.clientHeight > 0) setViewport(box.clientHeight);
      setWidth(box.clientWidth);
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  // The average height of the rows in the page stands for every row.
  useLayoutEffect(() => {
    const rows = bodyRef.current ? [...bodyRef.current.rows].filter((row) => row.hasAttribute('data-line')) : [];
    const measured = rows.reduce((sum, row) => sum + row.getBoundingClientRect().height, 0);
    if (rows.length === 0 || measured <= 0) return;
    const average = measured / rows.length;
    setRowHeight((current) => (Math.abs(current - average) > 1 ? average : current));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [width, ...layout]);

  const reveal = useCallback(
    (index: number, find: (box: HTMLElement) => HTMLElement | null) => {
      const box = scrollRef.current;
      const target = Math.max(0, index * rowHeight - (box?.clientHeight || viewport) / 2);
      if (box) box.scrollTop = target;
      setScrollTop(box ? box.scrollTop || target : target);
      setPending({ find });
    },
    [rowHeight, viewport],
  );

  // Once the row is in the page: its element into the centre, smoothly, and focused.
  useLayoutEffect(() => {
    const box = scrollRef.current;
    if (!pending || !box) return;
    setPending(null);
    const element = pending.find(box);
    if (!element) return;
    element.scrollIntoView({ behavior: 'smooth', block: 'center' });
    element.focus({ preventScroll: true });
  }, [pending]);

  return { ...range, scrollRef, bodyRef, onScroll, reveal };
}
