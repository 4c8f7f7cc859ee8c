// A table whose columns the user can reorder and hide, with the choice kept
// per table on the device.

import {
  Children,
  cloneElement,
  createContext,
  Fragment,
  isValidElement,
  useCallback,
  useContext,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type DragEvent,
  type ReactElement,
  type ReactNode,
  type Ref,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import { useI18n } from '../i18n/I18nProvider';
import { Button, CloseButton, SwitchRow } from './basics';
import {
  moveColumn,
  normalizeColumnSettings,
  readColumnSettings,
  visibleColumnIds,
  writeColumnSettings,
  type ColumnSettings,
  type TableColumn,
} from './columnSettings';
import { joinClasses } from './dom';
import { TableIcon } from './icons';
import { Modal } from './Modal';
import { TickerTooltipsProvider } from './Tooltip';

export interface ColumnLayout {
  columns: readonly TableColumn[];
  visibleIds: readonly string[];
  /** Puts a row's cells (one per defined column, in definition order) into the shown order. */
  arrangeCells: (cells: ReactNode) => ReactNode;
}

const ColumnLayoutContext = createContext<ColumnLayout | null>(null);

/** For row components inside a configurable table that build their own cells. */
export function useColumnLayout(): ColumnLayout | null {
  return useContext(ColumnLayoutContext);
}

type CellElement = ReactElement<{ children?: ReactNode; colSpan?: number }>;

function arrangeRowCells(cells: ReactNode, columns: readonly TableColumn[], visibleIds: readonly string[]): ReactNode {
  const items = Children.toArray(cells).filter(isValidElement) as CellElement[];
  if (items.length === columns.length) {
    const byId = new Map(columns.map((column, index) => [column.id, items[index]]));
    return visibleIds.map((id) => byId.get(id));
  }
  if (items.length === 1 && (items[0].props.colSpan ?? 1) > 1) {
    return cloneElement(items[0], { colSpan: visibleIds.length });
  }
  return cells;
}

const SECTIONS = new Set(['thead', 'tbody', 'tfoot']);

/** Walks the table's sections and rearranges every row written out directly. */
function arrangeTable(children: ReactNode, columns: readonly TableColumn[], visibleIds: readonly string[]): ReactNode {
  return Children.map(children, (child) => {
    if (!isValidElement(child)) return child;
    const element = child as ReactElement<{ children?: ReactNode }>;
    if (element.type === 'tr') {
      return cloneElement(element, {}, arrangeRowCells(element.props.children, columns, visibleIds));
    }
    if (element.type === Fragment || (typeof element.type === 'string' && SECTIONS.has(element.type))) {
      return cloneElement(element, {}, arrangeTable(element.props.children, columns, visibleIds));
    }
    // The shared head is written out here so that its cells follow the columns' order too.
    if (element.type === ColumnHeads) {
      return arrangeTable(ColumnHeads(element.props as ColumnHeadsProps), columns, visibleIds);
    }
    return element;
  });
}

/** Where the manage-columns button goes: the page's freeze controls beside the table's card. */
function findControlsHost(table: HTMLElement | null): HTMLElement | null {
  const card = table?.closest('.table-card');
  if (!card) return null;
  const previous = card.previousElementSibling;
  let controls: Element | null = previous?.classList.contains('table-freeze-controls') ? previous : null;
  if (!controls && card.parentElement) {
    controls = [...card.parentElement.children].find((element) => element.classList.contains('table-freeze-controls')) ?? null;
  }
  if (!(controls instanceof HTMLElement)) return null;
  return controls.querySelector<HTMLElement>(':scope > .table-freeze-column-slot') ?? controls;
}

/** The head of a column settings table: one cell a column, named for the column so its settings find it. */
interface ColumnHeadsProps {
  columns: readonly TableColumn[];
}

export function ColumnHeads({ columns }: ColumnHeadsProps) {
  return (
    <thead>
      <tr>
        {columns.map((column) => (
          <th key={column.id} data-column={column.id}>
            {column.label}
          </th>
        ))}
      </tr>
    </thead>
  );
}

export interface ColumnSettingsTableProps {
  storageKey: string;
  columns: readonly TableColumn[];
  defaultOrder?: readonly string[];
  defaultVisible?: readonly string[];
  className?: string;
  style?: CSSProperties;
  tableRef?: Ref<HTMLTableElement>;
  ariaLabel?: string;
  children?: ReactNode;
}

export function ColumnSettingsTable({
  storageKey,
  columns,
  defaultOrder,
  defaultVisible,
  className,
  style,
  tableRef,
  ariaLabel,
  children,
}: ColumnSettingsTableProps) {
  const { t } = useI18n();
  const ownRef = useRef<HTMLTableElement | null>(null);
  const [settings, setSettings] = useState<ColumnSettings>(() => readColumnSettings(storageKey, columns, defaultOrder, defaultVisible));
  const [host, setHost] = useState<HTMLElement | null>(null);
  const [managing, setManaging] = useState(false);

  // Columns or key may change: fit the settings again.
  const signature = `${storageKey}|${columns.map((column) => `${column.id}:${column.configurable !== false}:${Boolean(column.fixedAtEnd)}`).join(',')}`;
  const lastSignature = useRef(signature);
  if (lastSignature.current !== signature) {
    lastSignature.current = signature;
    const next = readColumnSettings(storageKey, columns, defaultOrder, defaultVisible);
    setSettings(next);
  }

  useLayoutEffect(() => {
    const found = findControlsHost(ownRef.current);
    setHost((current) => (current === found ? current : found));
  });

  const visibleIds = useMemo(() => visibleColumnIds(settings), [settings]);
  const layout = useMemo<ColumnLayout>(
    () => ({ columns, visibleIds, arrangeCells: (cells) => arrangeRowCells(cells, columns, visibleIds) }),
    [columns, visibleIds],
  );

  const setRefs = useCallback(
    (element: HTMLTableElement | null) => {
      ownRef.current = element;
      if (typeof tableRef === 'function') tableRef(element);
      else if (tableRef) (tableRef as RefObject<HTMLTableElement | null>).current = element;
    },
    [tableRef],
  );

  const save = (next: ColumnSettings) => {
    const normalized = normalizeColumnSettings(next, columns, defaultOrder, defaultVisible);
    writeColumnSettings(storageKey, normalized);
    setSettings(normalized);
    setManaging(false);
  };

  const trigger = (
    <button
      type="button"
      className="table-column-manager-trigger"
      onClick={() => setManaging(true)}
      aria-haspopup="dialog"
    >
      <TableIcon />
      <span>
        {t('ui.columns.manage')}: {t('ui.columns.visibleCount', { visible: visibleIds.length, total: columns.length })}
      </span>
    </button>
  );

  return (
    <>
      {host ? createPortal(trigger, host) : <div className="table-column-manager-bar">{trigger}</div>}
      <table ref={setRefs} className={className} style={style} aria-label={ariaLabel}>
        <ColumnLayoutContext.Provider value={layout}>
          <TickerTooltipsProvider enabled={settings.tickerTooltips}>{arrangeTable(children, columns, visibleIds)}</TickerTooltipsProvider>
        </ColumnLayoutContext.Provider>
      </table>
      {managing ? (
        <ColumnManager
          columns={columns}
          settings={settings}
          defaults={normalizeColumnSettings(null, columns, defaultOrder, defaultVisible)}
          onSave={save}
          onClose={() => setManaging(false)}
        />
      ) : null}
    </>
  );
}

interface ColumnManagerProps {
  columns: readonly TableColumn[];
  settings: ColumnSettings;
  defaults: ColumnSettings;
  onSave: (settings: ColumnSettings) => void;
  onClose: () => void;
}

function ColumnManager({ columns, settings, defaults, onSave, onClose }: ColumnManagerProps) {
  const { t } = useI18n();
  const titleId = useId();
  const [copy, setCopy] = useState<ColumnSettings>(settings);
  const [dragged, setDragged] = useState<string | null>(null);
  const [drop, setDrop] = useState<{ id: string; position: 'before' | 'after' } | null>(null);
  const byId = new Map(columns.map((column) => [column.id, column]));
  const hidden = new Set(copy.hidden);
  const visibleConfigurable = copy.order.filter((id) => byId.get(id)?.configurable !== false && !hidden.has(id));
  const hasTickerColumn = columns.some((column) => column.id === 'ticker' || column.id === 'instrument');

  const toggle = (id: string, visible: boolean) =>
    setCopy((current) => ({
      ...current,
      hidden: visible ? current.hidden.filter((item) => item !== id) : [...current.hidden, id],
    }));

  const onDragOver = (event: DragEvent<HTMLLIElement>, id: string) => {
    if (dragged === null) return;
    event.preventDefault();
    const rect = event.currentTarget.getBoundingClientRect();
    const position = event.clientY < rect.top + rect.height / 2 ? 'before' : 'after';
    if (drop?.id !== id || drop.position !== position) setDrop({ id, position });
  };
  const onDrop = (event: DragEvent<HTMLLIElement>) => {
    event.preventDefault();
    if (dragged !== null && drop) setCopy((current) => ({ ...current, order: moveColumn(current.order, dragged, drop.id, drop.position) }));
    setDragged(null);
    setDrop(null);
  };

  return (
    <Modal onClose={onClose} className="table-column-manager" backdropClassName="table-column-manager-backdrop" ariaLabelledBy={titleId}>
      <header className="modal-header">
        <div>
          <h2 id={titleId}>{t('ui.columns.manage')}</h2>
          <p className="muted">{t('ui.columns.description')}</p>
        </div>
        <CloseButton onClick={onClose} />
      </header>
      <div className="modal-body">
        {hasTickerColumn ? (
          <SwitchRow
            title={t('ui.columns.tickerTooltips')}
            description={t('ui.columns.tickerTooltipsHint')}
            stateLabels={{ on: t('ui.columns.on'), off: t('ui.columns.off') }}
            checked={copy.tickerTooltips}
            onChange={(checked) => setCopy((current) => ({ ...current, tickerTooltips: checked }))}
          />
        ) : null}
        <p className="table-column-manager-hint muted">{t('ui.columns.dragHint')}</p>
        <ul className="table-column-manager-list">
          {copy.order.map((id) => {
            const column = byId.get(id);
            if (!column) return null;
            const configurable = column.configurable !== false;
            const visible = !hidden.has(id);
            const lastVisible = configurable && visible && visibleConfigurable.length <= 1;
            return (
              <li
                key={id}
                className={joinClasses(
                  'table-column-manager-row',
                  dragged === id && 'is-dragging',
                  drop?.id === id && (drop.position === 'before' ? 'drop-before' : 'drop-after'),
                )}
                data-column-id={id}
                draggable
                onDragStart={(event) => {
                  event.dataTransfer.effectAllowed = 'move';
                  event.dataTransfer.setData('text/plain', id);
                  setDragged(id);
                }}
                onDragOver={(event) => onDragOver(event, id)}
                onDrop={onDrop}
                onDragEnd={() => {
                  setDragged(null);
                  setDrop(null);
                }}
              >
                <span className="table-column-manager-handle" aria-label={t('ui.columns.dragHandle', { label: column.label })} role="img">
                  ⠿
                </span>
                <span className="table-column-manager-label">{column.label}</span>
                {configurable ? (
                  <label className="table-column-manager-toggle">
                    <input
                      type="checkbox"
                      checked={visible}
                      disabled={lastVisible}
                      onChange={(event) => toggle(id, event.target.checked)}
                    />
                    <span>{visible ? t('ui.columns.visible') : t('ui.columns.hidden')}</span>
                  </label>
                ) : (
                  <span className="table-column-manager-required">{t('ui.columns.required')}</span>
                )}
              </li>
            );
          })}
        </ul>
      </div>
      <footer className="modal-footer">
        <Button variant="ghost" onClick={() => setCopy(defaults)}>
          {t('ui.columns.restoreDefaults')}
        </Button>
        <Button variant="primary" onClick={() => onSave(copy)}>
          {t('common.saveChanges')}
        </Button>
      </footer>
    </Modal>
  );
}
