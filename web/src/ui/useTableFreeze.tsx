// Frozen first columns of wide tables: the first N columns stay in place while
// the table scrolls sideways; off on phone-sized screens.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type DependencyList, type ReactNode, type RefObject } from 'react';
import { readPreference, writePreference } from '../platform/storage/consent';
import { PREFERENCE_PREFIXES } from '../platform/storage/storageKeys';
import { useI18n } from '../i18n/I18nProvider';
import { SwitchRow } from './basics';
import { useMediaQuery } from './dom';

export const FREEZE_UNAVAILABLE_QUERY = '(max-width: 760px)';
export const MIN_FROZEN_COLUMNS = 1;
export const MAX_FROZEN_COLUMNS = 5;

export interface FreezeSettings {
  enabled: boolean;
  columns: number;
}

export function freezeSettingsKey(key: string): string {
  return `${PREFERENCE_PREFIXES.tableFreeze}${key}`;
}

/** Stored freeze settings; anything unreadable gives the defaults (off, three columns). */
export function parseFreezeSettings(text: string | null): FreezeSettings {
  const settings: FreezeSettings = { enabled: false, columns: 3 };
  if (text === null) return settings;
  try {
    const value = JSON.parse(text) as Record<string, unknown> | null;
    if (typeof value !== 'object' || value === null) return settings;
    if (typeof value.enabled === 'boolean') settings.enabled = value.enabled;
    if (typeof value.columns === 'number' && Number.isInteger(value.columns)) {
      settings.columns = Math.max(MIN_FROZEN_COLUMNS, Math.min(MAX_FROZEN_COLUMNS, value.columns));
    }
  } catch {
    // unreadable: defaults
  }
  return settings;
}

function store(key: string, settings: FreezeSettings): void {
  writePreference(freezeSettingsKey(key), JSON.stringify(settings));
}

function headerCells(table: HTMLTableElement): HTMLElement[] {
  const row = table.tHead?.rows[0] ?? table.rows[0];
  return row ? ([...row.cells] as HTMLElement[]) : [];
}

export interface TableFreeze {
  tableRef: RefObject<HTMLTableElement | null>;
  controls: ReactNode;
  className: string;
  style: CSSProperties;
  enabled: boolean;
  columns: number;
}

export function useTableFreeze(key: string, dependencies: DependencyList = []): TableFreeze {
  const tableRef = useRef<HTMLTableElement | null>(null);
  const unavailable = useMediaQuery(FREEZE_UNAVAILABLE_QUERY);
  const [settings, setSettings] = useState<FreezeSettings>(() => parseFreezeSettings(readPreference(freezeSettingsKey(key))));
  const [widths, setWidths] = useState<number[]>([]);

  useEffect(() => {
    setSettings(parseFreezeSettings(readPreference(freezeSettingsKey(key))));
  }, [key]);

  // Freezing does not exist on phone-sized screens; a stored "on" is turned off.
  useEffect(() => {
    if (!unavailable || !settings.enabled) return;
    const next = { ...settings, enabled: false };
    store(key, next);
    setSettings(next);
  }, [unavailable, settings, key]);

  const active = settings.enabled && !unavailable;
  const count = settings.columns;

  const measure = useCallback(() => {
    const table = tableRef.current;
    if (!table) return;
    const next = headerCells(table)
      .slice(0, count)
      .map((cell) => Math.round(cell.getBoundingClientRect().width * 100) / 100);
    setWidths((current) => (current.length === next.length && current.every((w, i) => w === next[i]) ? current : next));
  }, [count]);

  useLayoutEffect(() => {
    if (!active) return undefined;
    const frame = requestAnimationFrame(measure);
    const table = tableRef.current;
    let observer: ResizeObserver | null = null;
    if (table && typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(() => measure());
      observer.observe(table);
    }
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, measure, ...dependencies]);

  const update = useCallback(
    (next: FreezeSettings) => {
      store(key, next);
      setSettings(next);
    },
    [key],
  );

  const style = useMemo<CSSProperties>(() => {
    if (!active) return {};
    const variables: Record<string, string> = {};
    widths.forEach((width, index) => {
      variables[`--freeze-column-${index + 1}-width`] = `${width}px`;
    });
    return variables as CSSProperties;
  }, [active, widths]);

  return {
    tableRef,
    controls: unavailable ? null : <FreezeControls settings={settings} onChange={update} />,
    className: active ? `freeze-columns-${count}` : '',
    style,
    enabled: active,
    columns: count,
  };
}

function FreezeControls({ settings, onChange }: { settings: FreezeSettings; onChange: (settings: FreezeSettings) => void }) {
  const { t } = useI18n();
  return (
    <div className="table-freeze-controls" role="toolbar" aria-label={t('ui.freeze.toolbar')}>
      <SwitchRow
        className="table-freeze-switch"
        title={t('ui.freeze.title')}
        description={t('ui.freeze.description')}
        checked={settings.enabled}
        onChange={(enabled) => onChange({ ...settings, enabled })}
      />
      {settings.enabled ? (
        <div className="table-freeze-counter" role="group" aria-label={t('ui.freeze.columns')}>
          <span className="table-freeze-counter-label">{t('ui.freeze.columns')}</span>
          <button
            type="button"
            aria-label={t('ui.freeze.fewer')}
            title={t('ui.freeze.fewer')}
            disabled={settings.columns <= MIN_FROZEN_COLUMNS}
            onClick={() => onChange({ ...settings, columns: Math.max(MIN_FROZEN_COLUMNS, settings.columns - 1) })}
          >
            −
          </button>
          <output className="table-freeze-counter-value">{settings.columns}</output>
          <button
            type="button"
            aria-label={t('ui.freeze.more')}
            title={t('ui.freeze.more')}
            disabled={settings.columns >= MAX_FROZEN_COLUMNS}
            onClick={() => onChange({ ...settings, columns: Math.min(MAX_FROZEN_COLUMNS, settings.columns + 1) })}
          >
            +
          </button>
        </div>
      ) : null}
      <span className="table-freeze-column-slot" />
    </div>
  );
}
