// The editable preview of an import: one row per transaction to be saved, with its checks.
// A long preview keeps only a window of its rows in the page (see previewWindow).

import { useImperativeHandle, useState, type Ref } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import type { EditableField } from '../../imports/pipeline';
import { IMPORT_TYPES, type DuplicateResolution, type ImportPreviewRow } from '../../imports/types';
import { Field } from '../../ui/basics';
import { ColumnHeads, ColumnSettingsTable } from '../../ui/ColumnSettingsTable';
import { DatePicker } from '../../ui/DatePicker';
import { useTableFreeze } from '../../ui/useTableFreeze';
import { isCashTicker } from '../../imports/retailBond';
import { useRowWindow } from './previewWindow';

/** What the page asks of the preview table. */
export interface PreviewTableHandle {
  /** Scrolls the row of the line into the centre smoothly and focuses its first duplicate decision. */
  revealDecision: (line: number) => void;
}

export interface PreviewTableProps {
  rows: readonly ImportPreviewRow[];
  accountNames: readonly string[];
  columns: { instrumentName: boolean; assetClass: boolean };
  bossa: boolean;
  fxLine: number | null;
  onEdit: (line: number, field: EditableField, value: string) => void;
  onRemove: (line: number) => void;
  onApprove: (line: number) => void;
  onResolve: (line: number, resolution: DuplicateResolution | null) => void;
  onFetchFx: (line: number) => void;
  ref?: Ref<PreviewTableHandle>;
}

/** The types a row may be given, each shown by its name. */
const PREVIEW_TYPES = ['DEPOSIT', 'WITHDRAWAL', 'BUY', 'SELL', 'DIVIDEND', 'INTEREST', 'COST'] as const;

/** At most `digits` decimals, without trailing zeros. */
function trimmed(value: string, digits: number): string {
  const n = Number(value);
  if (value.trim() === '' || !Number.isFinite(n)) return value;
  return String(Number(n.toFixed(digits)));
}

export function PreviewTable({ rows, accountNames, columns, bossa, fxLine, onEdit, onRemove, onApprove, onResolve, onFetchFx, ref }: PreviewTableProps) {
  const { t } = useI18n();
  const freeze = useTableFreeze('import-preview', [rows.length, columns.instrumentName, columns.assetClass]);
  const [focused, setFocused] = useState<string | null>(null);
  const view = useRowWindow(rows.length, [columns.instrumentName, columns.assetClass, bossa]);
  useImperativeHandle(ref, () => ({
    revealDecision: (line) => view.reveal(rows.findIndex((row) => row.line === line),
      (box) => box.querySelector<HTMLElement>(`tr[data-line="${line}"] button[data-decision="SKIP"]`)),
  }), [view, rows]);
  const definitions = [
    { id: 'order', label: t('imports.colOrder') },
    { id: 'remove', label: t('imports.colRemove') },
    { id: 'account', label: t('imports.colAccount') },
    { id: 'date', label: t('imports.colDate') },
    { id: 'type', label: t('imports.colType') },
    { id: 'exchange', label: t('imports.colExchange') },
    { id: 'ticker', label: t('imports.colTicker') },
    { id: 'currency', label: t('imports.colCurrency') },
    ...(columns.instrumentName ? [{ id: 'name', label: t('imports.colName') }] : []),
    ...(columns.assetClass ? [{ id: 'assetClass', label: t('imports.colAssetClass') }] : []),
    { id: 'amount', label: t('imports.colAmount') },
    { id: 'quantity', label: t('imports.colQuantity') },
    { id: 'unitPrice', label: t('imports.colUnitPrice') },
    { id: 'commission', label: t('imports.colCommission') },
    { id: 'fx', label: t('imports.colFx') },
    { id: 'nominal', label: t('imports.colNominal') },
    { id: 'sheetTotal', label: t('imports.colSheetTotal') },
    { id: 'calculated', label: t('imports.colCalculated') },
    { id: 'difference', label: t('imports.colDifference') },
    { id: 'comment', label: t('imports.colComment') },
    { id: 'approval', label: t('imports.colApproval') },
    { id: 'status', label: t('imports.colStatus'), configurable: false, fixedAtEnd: true },
  ];

  const input = (row: ImportPreviewRow, field: EditableField, label: string, shown?: (value: string) => string, extra: { title?: string } = {}) => {
    const key = `${row.line}:${field}`;
    // A cash row without an amount of its own takes it from the source total.
    const value = String((field === 'cashAmount' ? (row.cashAmount ?? row.sheetTotal) : row[field]) ?? '');
    return (
      <Field compact hideLabel label={`${label} ${row.line}`}>
        <input
          className="import-cell-input"
          name={field}
          value={shown && focused !== key ? shown(value) : value}
          title={extra.title}
          onFocus={() => setFocused(key)}
          onBlur={() => setFocused((current) => (current === key ? null : current))}
          onChange={(event) => onEdit(row.line, field, event.target.value)}
        />
      </Field>
    );
  };

  return (
    <div className="import-preview-table">
      {freeze.controls}
      <div className="table-card import-preview-scroll" ref={view.scrollRef} onScroll={view.onScroll}>
        <ColumnSettingsTable storageKey="import-preview" columns={definitions} tableRef={freeze.tableRef} className={freeze.className} style={freeze.style}>
          <ColumnHeads columns={definitions} />
          <tbody ref={view.bodyRef}>
            <tr className="import-window-spacer" aria-hidden="true" style={{ height: view.above }}>
              <td colSpan={definitions.length} />
            </tr>
            {rows.slice(view.first, view.last).map((row, offset) => {
              const index = view.first + offset;
              const cash = !row.bossaSource && isCashTicker(row.ticker);
              const open = Boolean(row.duplicate && !row.duplicateResolution);
              const foreignCash = cash && row.currency.toUpperCase() !== 'PLN';
              const fxField: EditableField = bossa && row.bossaSource ? 'tradeFxRate' : 'fxRate';
              const others = accountNames.filter((name) => name.trim().toLowerCase() !== row.account.trim().toLowerCase());
              return (
                <tr
                  key={row.line}
                  data-line={row.line}
                  data-testid="import-row"
                  className={[row.errors.length > 0 ? 'has-error' : '', open ? 'duplicate-open' : row.duplicate ? 'duplicate-resolved' : ''].join(' ').trim() || undefined}
                >
                  <td>{index + 1}</td>
                  <td>
                    <button type="button" className="import-remove" aria-label={t('imports.removeRow', { value1: row.line })} onClick={() => onRemove(row.line)}>
                      ×
                    </button>
                  </td>
                  <td>
                    <Field compact hideLabel label={`${t('imports.colAccount')} ${row.line}`}>
                      <select name="account" value={row.account} onChange={(event) => onEdit(row.line, 'account', event.target.value)}>
                        <option value={row.account}>{row.account}</option>
                        {others.map((name) => (
                          <option key={name} value={name}>
                            {name}
                          </option>
                        ))}
                      </select>
                    </Field>
                  </td>
                  <td>
                    <Field compact hideLabel label={`${t('imports.colDate')} ${row.line}`}>
                      <DatePicker name="date" ariaLabel={`${t('imports.colDate')} ${row.line}`} value={row.date} onChange={(date) => onEdit(row.line, 'date', date ?? '')} />
                    </Field>
                  </td>
                  <td>
                    <Field compact hideLabel label={`${t('imports.colType')} ${row.line}`}>
                      <select name="type" value={row.type} onChange={(event) => onEdit(row.line, 'type', event.target.value)}>
                        {(IMPORT_TYPES as readonly string[]).includes(row.type) ? null : <option value={row.type}>{row.type}</option>}
                        {PREVIEW_TYPES.map((type) => (
                          <option key={type} value={type}>
                            {t(`transactions.type${type}`)}
                          </option>
                        ))}
                      </select>
                    </Field>
                  </td>
                  <td>{input(row, 'exchangeCode', t('imports.colExchange'))}</td>
                  <td>{input(row, 'ticker', t('imports.colTicker'), undefined, { title: row.name || undefined })}</td>
                  <td>{input(row, 'currency', t('imports.colCurrency'))}</td>
                  {columns.instrumentName ? <td>{input(row, 'name', t('imports.colName'))}</td> : null}
                  {columns.assetClass ? <td>{input(row, 'assetClass', t('imports.colAssetClass'))}</td> : null}
                  <td>
                    {cash ? (
                      <span className="import-amount">
                        {input(row, 'cashAmount', t('imports.colAmount'))} {row.currency}
                      </span>
                    ) : (
                      '—'
                    )}
                  </td>
                  <td>{input(row, 'quantity', t('imports.colQuantity'))}</td>
                  <td>{input(row, 'unitPrice', t('imports.colUnitPrice'), bossa ? (value) => trimmed(value, 6) : undefined)}</td>
                  <td>{cash ? '—' : input(row, 'commission', t('imports.colCommission'), bossa ? (value) => trimmed(value, 2) : undefined)}</td>
                  <td>
                    <span className="import-fx">
                      {input(row, fxField, t('imports.colFx'))}
                      <button
                        type="button"
                        className="import-fx-download"
                        aria-label={t('imports.fxDownloadTitle')}
                        title={t('imports.fxDownloadTitle')}
                        disabled={fxLine === row.line}
                        onClick={() => onFetchFx(row.line)}
                      >
                        ↓
                      </button>
                    </span>
                  </td>
                  <td>{row.nominalPrice}</td>
                  <td>{input(row, 'sheetTotal', t('imports.colSheetTotal'), undefined, { title: foreignCash ? t('imports.cashTotalTip') : undefined })}</td>
                  <td data-testid="calculated-total">{row.calculatedTotal}</td>
                  {row.totalDifference !== '' && Number(row.totalDifference) !== 0 ? (
                    <td className="negative-value" data-testid="total-difference">
                      {row.totalDifference}
                    </td>
                  ) : (
                    <td data-testid="total-difference" />
                  )}
                  <td>{input(row, 'comment', t('imports.colComment'))}</td>
                  <td>
                    {row.requiresApproval ? (
                      row.approved ? (
                        t('imports.approved')
                      ) : (
                        <button type="button" className="ui-button ui-button-secondary" onClick={() => onApprove(row.line)}>
                          {t('imports.acceptTotal')}
                        </button>
                      )
                    ) : (
                      '—'
                    )}
                  </td>
                  <td data-testid="row-status" data-duplicate={row.duplicate ?? ''}>
                    <RowStatus row={row} onResolve={onResolve} />
                  </td>
                </tr>
              );
            })}
            <tr className="import-window-spacer" aria-hidden="true" style={{ height: view.below }}>
              <td colSpan={definitions.length} />
            </tr>
          </tbody>
        </ColumnSettingsTable>
      </div>
    </div>
  );
}

function RowStatus({ row, onResolve }: { row: ImportPreviewRow; onResolve: PreviewTableProps['onResolve'] }) {
  const { t } = useI18n();
  if (row.errors.length > 0) return <span className="import-status-error">{row.errors.join(' ')}</span>;
  if (row.duplicate && !row.duplicateResolution) {
    return (
      <span className="import-duplicate">
        {t(row.duplicate === 'SAVED' ? 'imports.duplicateSaved' : 'imports.duplicateFile')}
        <span className="import-duplicate-actions">
          <button type="button" className="ui-button ui-button-secondary" data-decision="SKIP" onClick={() => onResolve(row.line, 'SKIP')}>
            {t('imports.skipDuplicate')}
          </button>
          <button type="button" className="ui-button ui-button-secondary" onClick={() => onResolve(row.line, 'KEEP')}>
            {t('imports.importSeparately')}
          </button>
        </span>
      </span>
    );
  }
  if (row.duplicate && row.duplicateResolution) {
    return (
      <span className="import-duplicate">
        {t(row.duplicateResolution === 'SKIP' ? 'imports.confirmedDuplicate' : 'imports.intentionalRepeat')}
        <button type="button" className="ui-button ui-button-ghost" onClick={() => onResolve(row.line, null)}>
          {t('imports.changeDecision')}
        </button>
      </span>
    );
  }
  if (row.warnings.length > 0) return <span className="import-status-warning">{row.warnings.join(' ')}</span>;
  return <span className="import-status-ready">{t('imports.ready')}</span>;
}
