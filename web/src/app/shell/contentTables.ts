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

/** The header labels each table's cells were last labelled from: a header change labels them again. */
const labelledFrom = new WeakMap<HTMLTableElement, string>();

/**
 * Labels the cells of a row that need it: a cell the shell has not labelled yet, or one
 * that now stands in another column. The place a label was given for is kept on the
 * cell, so a cell already labelled is left untouched (no attribute write, no new style).
 */
function labelRow(row: HTMLTableRowElement, labels: readonly string[], again: boolean): void {
  let column = 0;
  for (const cell of Array.from(row.cells)) {
    const span = Math.max(1, cell.colSpan);
    const place = `${column}:${span}`;
    const given = cell.getAttribute(AUTO_LABEL);
    const own = given === null && cell.hasAttribute('data-mobile-label');
    if (!own && (again || given !== place)) {
      const label = span > 1 ? '' : (labels[column] ?? '');
      if (cell.getAttribute('data-mobile-label') !== label) cell.setAttribute('data-mobile-label', label);
      if (given !== place) cell.setAttribute(AUTO_LABEL, place);
      if (span > 1) {
        if (cell.getAttribute('data-responsive-empty') !== 'true') cell.setAttribute('data-responsive-empty', 'true');
      } else if (cell.hasAttribute('data-responsive-empty')) cell.removeAttribute('data-responsive-empty');
    }
    column += span;
  }
}

function addClass(element: Element, name: string): void {
  if (!element.classList.contains(name)) element.classList.add(name);
}

/**
 * Classes and cell labels of one table. `rows` limits the labelling to rows that changed;
 * every row is looked at when it is null or when the header's labels changed.
 */
function labelTable(table: HTMLTableElement, actionsLabel: string, rows: Iterable<HTMLTableRowElement> | null): void {
  if (table.classList.contains('rd-table')) return;
  if (table.closest(COMPARABLE_CONTAINERS)) {
    addClass(table, 'mobile-comparable-table');
    return;
  }
  addClass(table, 'responsive-data-table');
  const labels = columnLabels(table, actionsLabel);
  const signature = labels.join('\u0000');
  const again = labelledFrom.get(table) !== signature;
  labelledFrom.set(table, signature);
  if (rows && !again) {
    for (const row of rows) labelRow(row, labels, false);
    return;
  }
  for (const body of [...Array.from(table.tBodies), ...(table.tFoot ? [table.tFoot] : [])]) {
    for (const row of Array.from(body.rows)) labelRow(row, labels, again);
  }
}

/** Classes and cell labels of every table in the content; labels a page set itself are kept. */
export function labelResponsiveTables(root: ParentNode, actionsLabel: string): void {
  for (const table of Array.from(root.querySelectorAll('table'))) labelTable(table, actionsLabel, null);
}

/**
 * Labels what changed since the last labelling: every table's header is read again (a
 * changed header labels its table again), and otherwise only the rows that were added
 * or whose cells changed are looked at. A long table gaining a few rows costs a few rows.
 */
export function labelChangedTables(root: ParentNode, actionsLabel: string, records: readonly MutationRecord[]): void {
  const whole = new Set<HTMLTableElement>();
  const changed = new Map<HTMLTableElement, Set<HTMLTableRowElement>>();
  const rowChanged = (row: HTMLTableRowElement) => {
    const table = row.closest('table');
    if (!table) return;
    let set = changed.get(table);
    if (!set) changed.set(table, (set = new Set()));
    set.add(row);
  };
  for (const record of records) {
    if (record.type !== 'childList') continue;
    for (const node of Array.from(record.addedNodes)) {
      if (!(node instanceof Element)) continue;
      if (node instanceof HTMLTableRowElement) rowChanged(node);
      else if (node instanceof HTMLTableElement) whole.add(node);
      else if (node instanceof HTMLTableSectionElement) {
        const table = node.closest('table');
        if (table) whole.add(table);
      } else for (const table of Array.from(node.querySelectorAll('table'))) whole.add(table);
    }
    // Cells added to or removed from a row move the cells after them to other columns.
    if (record.target instanceof HTMLTableRowElement) rowChanged(record.target);
  }
  for (const table of Array.from(root.querySelectorAll('table'))) {
    const rows = changed.get(table);
    if (whole.has(table) || !labelledFrom.has(table)) labelTable(table, actionsLabel, null);
    else labelTable(table, actionsLabel, rows ?? []);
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
    let records: MutationRecord[] = [];
    const arrange = () => {
      frame = 0;
      const changes = [...records, ...observer.takeRecords()];
      records = [];
      observer.disconnect();
      labelChangedTables(content, actionsLabel, changes);
      fitPageEndingTable(content);
      revealSelectedTabs(content);
      observer.observe(content, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-selected', 'aria-current'] });
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(arrange);
    };
    const observer = new MutationObserver((changes) => {
      records.push(...changes);
      schedule();
    });
    labelResponsiveTables(content, actionsLabel);
    arrange();
    window.addEventListener('resize', schedule);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', schedule);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [contentRef, actionsLabel, active]);
}
