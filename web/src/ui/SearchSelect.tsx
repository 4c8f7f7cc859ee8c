// A select with a search field, keyboard control, an optional custom value
// and a multiple-choice mode.

import { useCallback, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { useI18n } from '../i18n/I18nProvider';
import { joinClasses } from './dom';
import { ChevronDownIcon } from './icons';
import { useDismiss, usePopoverLayer, usePopoverPosition } from './popover';

export interface SearchSelectOption {
  value: string;
  label: string;
  title?: string;
}

export interface SearchSelectProps {
  label: string;
  options: readonly SearchSelectOption[];
  /** Single mode. */
  value?: string | null;
  onChange?: (value: string) => void;
  /** Multiple mode (used when `values` is given). */
  values?: readonly string[];
  onValuesChange?: (values: string[]) => void;
  minSelectedCount?: number;
  selectionLabel?: string;
  allowCustomValue?: boolean;
  customValueMaxLength?: number;
  displayValueOnly?: boolean;
  hideLabel?: boolean;
  disabled?: boolean;
  name?: string;
  placeholder?: string;
  className?: string;
  id?: string;
}

interface Entry {
  value: string;
  label: string;
  title?: string;
  custom: boolean;
}

/** Options whose label or value contains the trimmed query (locale lower case), plus the custom entry when allowed. */
export function filterSearchOptions(
  options: readonly SearchSelectOption[],
  query: string,
  allowCustomValue: boolean,
): { matches: SearchSelectOption[]; custom: string | null } {
  const needle = query.trim().toLocaleLowerCase();
  const matches = needle
    ? options.filter(
        (option) => option.label.toLocaleLowerCase().includes(needle) || option.value.toLocaleLowerCase().includes(needle),
      )
    : [...options];
  let custom: string | null = null;
  if (allowCustomValue && needle) {
    const exists = options.some(
      (option) => option.value.toLocaleLowerCase() === needle || option.label.toLocaleLowerCase() === needle,
    );
    if (!exists) custom = query.trim();
  }
  return { matches, custom };
}

export function SearchSelect({
  label,
  options,
  value = null,
  onChange,
  values,
  onValuesChange,
  minSelectedCount = 0,
  selectionLabel,
  allowCustomValue = false,
  customValueMaxLength,
  displayValueOnly = false,
  hideLabel = false,
  disabled = false,
  name,
  placeholder,
  className,
  id,
}: SearchSelectProps) {
  const { t } = useI18n();
  const autoId = useId();
  const baseId = id ?? `search-select-${autoId.replace(/:/g, '')}`;
  const multiple = values !== undefined;
  const selected = useMemo(() => new Set(multiple ? values : value !== null && value !== undefined ? [value] : []), [multiple, values, value]);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const popoverRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const layer = usePopoverLayer(1100);

  const { matches, custom } = filterSearchOptions(options, query, allowCustomValue);
  const entries: Entry[] = matches.map((option) => ({ ...option, custom: false }));
  if (custom !== null) entries.push({ value: custom, label: t('ui.select.useCustom', { value: custom }), custom: true });

  const openPopover = useCallback(() => {
    if (disabled) return;
    setQuery('');
    const start = options.findIndex((option) => selected.has(option.value));
    setActive(Math.max(0, start));
    setOpen(true);
  }, [disabled, options, selected]);

  const close = useCallback((refocus: boolean) => {
    setOpen(false);
    if (refocus) triggerRef.current?.focus();
  }, []);
  const dismiss = useCallback(() => setOpen(false), []);
  useDismiss(open, [triggerRef, popoverRef], dismiss);
  usePopoverPosition(open, triggerRef, popoverRef, { minWidth: 220, flipBelow: 300 });

  useEffect(() => {
    if (open) searchRef.current?.focus({ preventScroll: true });
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const item = listRef.current?.querySelector<HTMLElement>(`[data-index="${active}"]`);
    item?.scrollIntoView?.({ block: 'nearest' });
  }, [open, active]);

  const wouldDropBelowMinimum = (entryValue: string) =>
    multiple && selected.has(entryValue) && selected.size - 1 < minSelectedCount;

  const choose = (entry: Entry) => {
    if (!multiple) {
      onChange?.(entry.value);
      close(true);
      return;
    }
    if (wouldDropBelowMinimum(entry.value)) return;
    const next = selected.has(entry.value)
      ? [...selected].filter((item) => item !== entry.value)
      : [...selected, entry.value];
    onValuesChange?.(next);
  };

  const onSearchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setActive((current) => Math.min(entries.length - 1, current + 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setActive((current) => Math.max(0, current - 1));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const entry = entries[active];
      if (entry) choose(entry);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close(true);
    }
  };

  const onTriggerKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && !open) {
      event.preventDefault();
      openPopover();
    }
  };

  const labelOf = (item: string) => {
    const option = options.find((candidate) => candidate.value === item);
    return displayValueOnly || !option ? item : option.label;
  };
  let triggerText: string;
  if (multiple) triggerText = selected.size === 0 ? '' : selectionLabel ?? [...selected].map(labelOf).join(', ');
  else triggerText = value !== null && value !== undefined && value !== '' ? labelOf(value) : '';
  const shownText = triggerText || placeholder || t('ui.select.placeholder');

  const labelId = `${baseId}-label`;
  const listId = `${baseId}-list`;
  const safeActive = Math.min(active, Math.max(0, entries.length - 1));

  return (
    <div className={joinClasses('search-select', disabled && 'is-disabled', open && 'is-open', className)}>
      <span id={labelId} className={joinClasses('search-select-label', hideLabel && 'visually-hidden')}>
        {label}
      </span>
      <button
        ref={triggerRef}
        type="button"
        id={baseId}
        className={joinClasses('search-select-trigger', !triggerText && 'is-placeholder')}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-labelledby={`${labelId} ${baseId}`}
        disabled={disabled}
        onClick={() => (open ? close(false) : openPopover())}
        onKeyDown={onTriggerKeyDown}
      >
        <span className="search-select-value">{shownText}</span>
        <ChevronDownIcon />
      </button>
      {name
        ? [...selected].map((item) => <input key={item} type="hidden" name={name} value={item} />)
        : null}
      {open && layer.container
        ? createPortal(
            <div ref={popoverRef} className="search-select-popover" style={{ zIndex: layer.zIndex }}>
              <input
                ref={searchRef}
                type="search"
                className="search-select-search"
                role="combobox"
                aria-label={t('ui.select.searchLabel', { label })}
                aria-controls={listId}
                aria-expanded="true"
                aria-activedescendant={entries.length > 0 ? `${listId}-${safeActive}` : undefined}
                autoComplete="off"
                value={query}
                maxLength={allowCustomValue ? customValueMaxLength : undefined}
                onChange={(event) => {
                  setQuery(event.target.value);
                  setActive(0);
                }}
                onKeyDown={onSearchKeyDown}
              />
              <ul ref={listRef} id={listId} className="search-select-list" role="listbox" aria-multiselectable={multiple || undefined}>
                {entries.length === 0 ? <li className="search-select-empty">{t('ui.select.noMatches')}</li> : null}
                {entries.map((entry, index) => {
                  const isSelected = selected.has(entry.value) && !entry.custom;
                  const isDisabled = wouldDropBelowMinimum(entry.value);
                  return (
                    <li
                      key={`${entry.custom ? 'custom' : 'option'}-${entry.value}`}
                      id={`${listId}-${index}`}
                      data-index={index}
                      role="option"
                      aria-selected={isSelected}
                      aria-disabled={isDisabled || undefined}
                      title={entry.title}
                      className={joinClasses(
                        'search-select-option',
                        index === safeActive && 'is-active',
                        isSelected && 'is-selected',
                        entry.custom && 'is-custom',
                      )}
                      onPointerEnter={() => setActive(index)}
                      onMouseDown={(event) => event.preventDefault()}
                      onClick={() => choose(entry)}
                    >
                      {multiple ? (
                        <span className="search-select-check" aria-hidden="true">
                          {isSelected ? '✓' : ''}
                        </span>
                      ) : null}
                      <span className="search-select-option-label">{entry.label}</span>
                    </li>
                  );
                })}
              </ul>
              {multiple ? (
                <div className="search-select-footer">
                  <button
                    type="button"
                    className="ui-button ui-button-link"
                    onClick={() => onValuesChange?.(options.map((option) => option.value))}
                  >
                    {t('ui.select.selectAll')}
                  </button>
                  <span className="search-select-count">
                    {t('ui.select.selectedCount', { count: selected.size, total: options.length })}
                  </span>
                </div>
              ) : null}
            </div>,
            layer.container,
          )
        : null}
    </div>
  );
}
