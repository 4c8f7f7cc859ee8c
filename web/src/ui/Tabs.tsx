// Tabs with arrow-key movement, and their panels.

import { type KeyboardEvent, type ReactNode } from 'react';
import { Link } from 'react-router';
import { joinClasses } from './dom';

export interface TabItem<T extends string> {
  value: T;
  label: ReactNode;
  disabled?: boolean;
  /** Address of the tab in the link variant. */
  to?: string;
}

function idPart(value: string): string {
  return value.replace(/[^\p{L}\p{N}_-]+/gu, '-');
}

export function tabId(prefix: string, value: string): string {
  return `${prefix}-${idPart(value)}-tab`;
}

export function tabPanelId(prefix: string, value: string): string {
  return `${prefix}-${idPart(value)}-panel`;
}

export interface TabsProps<T extends string> {
  items: readonly TabItem<T>[];
  value: T;
  onChange?: (value: T) => void;
  idPrefix: string;
  variant?: string;
  ariaLabel?: string;
  /** Render the tabs as links (navigation between pages). */
  links?: boolean;
  className?: string;
}

export function Tabs<T extends string>({
  items,
  value,
  onChange,
  idPrefix,
  variant = 'bar',
  ariaLabel,
  links = false,
  className,
}: TabsProps<T>) {
  const classes = joinClasses('view-tabs ui-tabs', `ui-tabs-${variant}`, className);

  if (links) {
    return (
      <nav className={classes} aria-label={ariaLabel}>
        {items.map((item) => (
          <Link
            key={item.value}
            to={item.to ?? '#'}
            className={joinClasses('ui-tab', item.value === value && 'is-active')}
            aria-current={item.value === value ? 'page' : undefined}
          >
            {item.label}
          </Link>
        ))}
      </nav>
    );
  }

  const enabled = items.filter((item) => !item.disabled);
  const select = (next: TabItem<T>) => {
    onChange?.(next.value);
    requestAnimationFrame(() => document.getElementById(tabId(idPrefix, next.value))?.focus());
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (enabled.length === 0) return;
    const current = enabled.findIndex((item) => item.value === value);
    let next: number | null = null;
    if (event.key === 'ArrowRight') next = (current + 1) % enabled.length;
    else if (event.key === 'ArrowLeft') next = current < 0 ? enabled.length - 1 : (current - 1 + enabled.length) % enabled.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = enabled.length - 1;
    if (next === null) return;
    event.preventDefault();
    select(enabled[next]);
  };

  return (
    <div className={classes} role="tablist" aria-label={ariaLabel} onKeyDown={onKeyDown}>
      {items.map((item) => {
        const selected = item.value === value;
        return (
          <button
            key={item.value}
            type="button"
            role="tab"
            id={tabId(idPrefix, item.value)}
            aria-controls={tabPanelId(idPrefix, item.value)}
            aria-selected={selected}
            className={joinClasses('ui-tab', selected && 'is-active')}
            disabled={item.disabled}
            tabIndex={selected && !item.disabled ? 0 : -1}
            onClick={() => onChange?.(item.value)}
          >
            {item.label}
          </button>
        );
      })}
    </div>
  );
}

export interface TabPanelProps {
  idPrefix: string;
  value: string;
  selected: boolean;
  className?: string;
  children?: ReactNode;
}

export function TabPanel({ idPrefix, value, selected, className, children }: TabPanelProps) {
  return (
    <div
      className={joinClasses('ui-tab-panel', className)}
      role="tabpanel"
      id={tabPanelId(idPrefix, value)}
      aria-labelledby={tabId(idPrefix, value)}
      hidden={!selected}
      tabIndex={selected ? 0 : undefined}
    >
      {children}
    </div>
  );
}
