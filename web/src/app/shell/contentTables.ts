// What the shell does to the page's tables and tab strips while a page is
// shown: every table becomes readable on narrow screens (cells labelled by
// their column), the last table of the page fills the window's remaining
// height, and the selected tab of every tab strip stays in view.

import { useEffect, type RefObject } from 'react';

/** Cards whose tables keep their own layout on narrow screens. */
const COMPARABLE_CONTAINERS = [
  '.account-history-card',
  '.history-analysis-card',
  '.transaction-table-card',
  '.fire-retirement-card',
  '.historical-fire-card',
].join(', ');
const AUTO_LABEL = 'data-mobile-label-auto';
const WIDE_SCREEN = 761;
const MIN_TABLE_HEIGHT = 240;
const TAB_MARGIN = 12;

const collapse = (text: string | null) => (text ?? '').replace(/\s+/g, ' ').trim();

/** A header's words; a second line set in its own element (a unit, a sub-heading) stays a separate word. */
const headerText = (cell: Element): string => collapse(Array.from(cell.childNodes, (node) => node.textContent ?? '').join(' '));

/** The label of each column from the last header row (a header spanning columns labels each of them). */
function columnLabels(table: HTMLTableElement, actions: string): string[] {
  const rows = table.tHead?.rows;
  const header = rows && rows.length > 0 ? rows[rows.length - 1] : null;
  const labels: string[] = [];
  if (!header) return labels;
  for (const cell of Array.from(header.cells)) {
    const text = headerText(cell) || actions;
    for (let i = 0; i < Math.max(1, cell.colSpan); i += 1) labels.push(text);
  }
  return labels;
}

/** Classes and cell labels of every table in the content; labels a page set itself are kept. */
export function labelResponsiveTables(root: ParentNode, actionsLabel: string): void {
  for (const table of Array.from(root.querySelectorAll('table'))) {
    if (table.classList.contains('rd-table')) continue;
    if (table.closest(COMPARABLE_CONTAINERS)) {
      table.classList.add('mobile-comparable-table');
      continue;
    }
    table.classList.add('responsive-data-table');
    const labels = columnLabels(table, actionsLabel);
    for (const body of [...Array.from(table.tBodies), ...(table.tFoot ? [table.tFoot] : [])]) {
      for (const row of Array.from(body.rows)) {
        let column = 0;
        for (const cell of Array.from(row.cells)) {
          const span = Math.max(1, cell.colSpan);
          const own = cell.hasAttribute('data-mobile-label') && !cell.hasAttribute(AUTO_LABEL);
          if (!own) {
            const label = span > 1 ? '' : (labels[column] ?? '');
            if (cell.getAttribute('data-mobile-label') !== label) cell.setAttribute('data-mobile-label', label);
            cell.setAttribute(AUTO_LABEL, '');
            if (span > 1) cell.setAttribute('data-responsive-empty', 'true');
            else cell.removeAttribute('data-responsive-empty');
          }
          column += span;
        }
      }
    }
  }
}

function isVisible(element: HTMLElement): boolean {
  return element.getClientRects().length > 0;
}

function scrollsVertically(element: HTMLElement): boolean {
  const style = getComputedStyle(element);
  return (style.overflowY === 'auto' || style.overflowY === 'scroll') && style.maxHeight !== 'none' && style.maxHeight !== '';
}

/** Only paragraphs, small print and pagination may follow the table's container. */
function onlyTrailingNotes(container: HTMLElement, content: HTMLElement): HTMLElement[] | null {
  const trailing: HTMLElement[] = [];
  for (let node: HTMLElement | null = container; node && node !== content; node = node.parentElement) {
    for (let next = node.nextElementSibling as HTMLElement | null; next; next = next.nextElementSibling as HTMLElement | null) {
      if (!isVisible(next)) continue;
      const tag = next.tagName;
      if (tag === 'P' || tag === 'SMALL' || next.matches('.pagination, [data-pagination], nav[aria-label*="agination"]')) trailing.push(next);
      else return null;
    }
  }
  return trailing;
}

/** Lets the page's last visible table fill the height left in the window (wide screens only). */
export function fitPageEndingTable(content: HTMLElement): void {
  const previous = Array.from(content.querySelectorAll<HTMLElement>('.page-ending-table-scroll'));
  let fitted: HTMLElement | null = null;
  if (window.innerWidth >= WIDE_SCREEN) {
    const tables = Array.from(content.querySelectorAll<HTMLTableElement>('table')).filter(isVisible);
    const last = tables[tables.length - 1];
    let container: HTMLElement | null = last?.parentElement ?? null;
    while (container && container !== content && !scrollsVertically(container)) container = container.parentElement;
    const section = container?.closest('section, .ui-card, .card');
    if (last && container && container !== content && !section?.querySelector('.chart-expand-button')) {
      const trailing = onlyTrailingNotes(container, content);
      if (trailing) {
        const padding = parseFloat(getComputedStyle(content).paddingBottom) || 0;
        const below = trailing.reduce((sum, element) => sum + element.getBoundingClientRect().height, 0);
        const available = Math.max(MIN_TABLE_HEIGHT, Math.floor(window.innerHeight - container.getBoundingClientRect().top - padding - below));
        container.classList.add('page-ending-table-scroll');
        container.style.setProperty('--page-table-available-height', `${available}px`);
        fitted = container;
      }
    }
  }
  for (const element of previous) {
    if (element === fitted) continue;
    element.classList.remove('page-ending-table-scroll');
    element.style.removeProperty('--page-table-available-height');
  }
}

/** Scrolls each tab strip so that its selected tab is in view, with a small margin. */
export function revealSelectedTabs(root: ParentNode): void {
  for (const strip of Array.from(root.querySelectorAll<HTMLElement>('.view-tabs'))) {
    const selected = strip.querySelector<HTMLElement>('[aria-selected="true"], [aria-current="page"], .is-active');
    if (!selected || strip.scrollWidth <= strip.clientWidth) continue;
    const stripBox = strip.getBoundingClientRect();
    const tabBox = selected.getBoundingClientRect();
    if (tabBox.left < stripBox.left + TAB_MARGIN) strip.scrollLeft -= stripBox.left + TAB_MARGIN - tabBox.left;
    else if (tabBox.right > stripBox.right - TAB_MARGIN) strip.scrollLeft += tabBox.right - (stripBox.right - TAB_MARGIN);
  }
}

/** Keeps the content's tables and tab strips arranged while the page changes. */
export function useContentTables(contentRef: RefObject<HTMLElement | null>, actionsLabel: string, active: boolean): void {
  useEffect(() => {
    const content = contentRef.current;
    if (!content || !active) return;
    let frame = 0;
    const arrange = () => {
      frame = 0;
      observer.disconnect();
      labelResponsiveTables(content, actionsLabel);
      fitPageEndingTable(content);
      revealSelectedTabs(content);
      observer.observe(content, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-selected', 'aria-current'] });
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(arrange);
    };
    const observer = new MutationObserver(schedule);
    arrange();
    window.addEventListener('resize', schedule);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', schedule);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [contentRef, actionsLabel, active]);
}
