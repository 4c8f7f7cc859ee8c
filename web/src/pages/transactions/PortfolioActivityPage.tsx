// "/transactions/:tab?": the transactions of the workspace (activity ledger or
// table, filters kept in the address, totals, edit, delete and export) and the
// yearly tax estimate with the OKI panel.

import { Fragment, useEffect, useMemo, useState } from 'react';
import { Link, Navigate, useLocation, useNavigate, useSearchParams } from 'react-router';
import { downloadApiFile } from '../../api/client';
import { useApiResource } from '../../api/useApiResource';
import { usePageRegistry } from '../../app/pageRegistry';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { usePublicView } from '../../workspaces/publicView';
import { useI18n } from '../../i18n/I18nProvider';
import { pluralKey } from '../../i18n/plural';
import type { TranslationKey } from '../../i18n/dictionary';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, MINUS_SIGN, formatNumber } from '../../money/formatters';
import {
  CASH_FILTER,
  DISPLAY_TYPES,
  counterpartName,
  defaultRange,
  displayType,
  filterRows,
  groupRows,
  instrumentKey,
  landingQuery,
  readFilters,
  rowActions,
  savedLandingOf,
  totals,
  writeFilters,
  type ActivityFilters,
  type ActivityRow,
} from '../../transactions/activity';
import { Button, Callout, Field, SegmentedControl } from '../../ui/basics';
import { ColumnSettingsTable } from '../../ui/ColumnSettingsTable';
import { DatePicker } from '../../ui/DatePicker';
import { useTableFreeze } from '../../ui/useTableFreeze';
import { useWorkspaceAccounts } from '../../workspaces/hooks';
import { saveBlob } from '../../workspaces/setupDefaults';
import { apiMessage, useWorkspaceRecord, utcToday, workspaceCall } from '../accounts/shared';
import { resolveUrlTab, tabPath, type UrlTab } from '../setup/useUrlTab';
import type { ExportedTransaction } from '../../transactions/exportTemplate';
import { TaxesTab } from './TaxesTab';
import './transactions.css';

type Tab = 'transactions' | 'taxes';
const TABS: readonly UrlTab<Tab>[] = [
  { value: 'transactions', urlValue: 'transactions' },
  { value: 'taxes', urlValue: 'taxes' },
];
const ICONS: Record<string, string> = { DEPOSIT: '↓', WITHDRAWAL: '↑', BUY: '+', SELL: '↗', DIVIDEND: 'D', INTEREST: '%', COST: '−', TRANSFER_IN: '↙', TRANSFER_OUT: '↗', __INCOME__: '%' };
const CHIPS: Array<{ value: string; label: TranslationKey }> = [
  { value: '', label: 'activity.groupAll' },
  { value: '__TRADE__', label: 'activity.groupTrade' },
  { value: '__TRANSFER__', label: 'activity.groupTransfer' },
  { value: '__FLOW__', label: 'activity.groupFlow' },
  { value: '__INCOME__', label: 'activity.interest' },
];
const PAGE = 20;

/** The import-template workbook of one account of a PRIVATE workspace, from its local store. */
async function privateExportFile(workspaceId: string, accountId: string, token: string | null): Promise<Blob> {
  const [transactions, settings, template] = await Promise.all([
    workspaceCall<unknown>(workspaceId, 'GET', '/transactions', undefined, token),
    workspaceCall<{ baseCurrency?: unknown }>(workspaceId, 'GET', '/workspace-settings', undefined, token),
    import('../../transactions/exportTemplate'),
  ]);
  const baseCurrency = typeof settings?.baseCurrency === 'string' && settings.baseCurrency ? settings.baseCurrency : 'PLN';
  const rows = template.exportTemplateRows(Array.isArray(transactions) ? (transactions as ExportedTransaction[]) : [], accountId, baseCurrency);
  return new Blob([template.buildExportWorkbook(rows) as BlobPart], { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' });
}

export function PortfolioActivityPage() {
  const { t } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const view = usePublicView();
  // The tab segment follows the section ("/transactions/:tab"), under the view's base path in a shared view.
  const sectionPath = view && location.pathname.startsWith(view.basePath) ? location.pathname.slice(view.basePath.length) : location.pathname;
  const segment = sectionPath.split('/')[2] || undefined;
  if (segment === 'history' || (view && !view.permissions.transactions)) return <Navigate to={`${view?.basePath ?? ''}/history/table`} replace />;
  const tabs = view ? TABS.filter((tab) => tab.value !== 'taxes') : TABS;
  const { value: tab, canonical } = resolveUrlTab(tabs, 'transactions', location.pathname, location.search, segment);
  if (canonical) return <Navigate to={canonical} replace />;
  return (
    <div className="transactions-page activity-page">
      <header className="transactions-header">
        <div>
          <h1>{tab === 'taxes' ? t('activity.taxesTitle') : t('activity.title')}</h1>
          {tab === 'taxes' ? <p className="muted">{t('activity.taxesSubtitle')}</p> : null}
        </div>
      </header>
      {tabs.length > 1 ? (
        <SegmentedControl
          ariaLabel={t('activity.tabsLabel')}
          value={tab}
          onChange={(next) => navigate(tabPath(location.pathname, '', segment, next))}
          options={[
            { value: 'transactions', label: t('activity.tabTransactions') },
            { value: 'taxes', label: t('activity.tabTaxes') },
          ]}
        />
      ) : null}
      {tab === 'taxes' ? <TaxesTab /> : <TransactionListPage />}
    </div>
  );
}

function TransactionListPage() {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const hidden = useAmountsHidden();
  const view = usePublicView();
  const workspace = useSelectedWorkspace();
  const [params, setParams] = useSearchParams();
  const location = useLocation();
  const accounts = useWorkspaceAccounts<{ id: string; name: string }>();
  const { baseCurrency: ownBase } = useWorkspaceRecord();
  const baseCurrency = view ? ((view.workspace as { baseCurrency?: string }).baseCurrency ?? 'PLN') : ownBase;
  const resource = useApiResource<ActivityRow[]>('/transactions', { headers: accounts.headers, token: accounts.token, enabled: Boolean(accounts.workspaceId && accounts.token), refreshOnWorkspaceWrite: true });
  const rows = useMemo(() => (Array.isArray(resource.data) ? resource.data : []), [resource.data]);
  // Right after a save the range opens to the saved dates (and the address says so).
  const landing = landingQuery(params, savedLandingOf(location.state));
  const filters = readFilters(landing ?? params);
  const landingText = landing?.toString() ?? null;
  useEffect(() => {
    if (landingText !== null) setParams(new URLSearchParams(landingText), { replace: true });
  }, [landingText, setParams]);
  const filtered = useMemo(() => filterRows(rows, filters), [rows, filters.account, filters.type, filters.instrument, filters.assetClass, filters.from, filters.to]); // eslint-disable-line react-hooks/exhaustive-deps
  const sums = useMemo(() => totals(filtered), [filtered]);
  const [mode, setMode] = useState<'activity' | 'table'>('activity');
  const [grouped, setGrouped] = useState(true);
  const [shownGroups, setShownGroups] = useState(PAGE);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const canEdit = !view && workspace?.role !== 'VIEWER';
  const pages = usePageRegistry();
  const names = useMemo(() => new Map(accounts.list.map((a) => [a.id, a.name])), [accounts.list]);

  const setFilters = (patch: Partial<ActivityFilters>) => {
    const next = writeFilters({ ...filters, ...patch });
    setParams(next, { replace: true });
    setShownGroups(PAGE);
  };

  const accountOptions = useMemo(() => {
    const seen = new Map<string, string>();
    for (const row of rows) if (row.account) seen.set(row.account.id, row.account.name);
    return [...seen].sort((a, b) => a[1].localeCompare(b[1]));
  }, [rows]);
  const instrumentOptions = useMemo(() => {
    const seen = new Map<string, { ticker: string; label: string }>();
    for (const row of rows) {
      const key = instrumentKey(row);
      if (key && row.instrument) seen.set(key, { ticker: row.instrument.ticker ?? '', label: `${key} — ${row.instrument.name ?? ''}` });
    }
    return [...seen].sort((a, b) => a[1].ticker.localeCompare(b[1].ticker));
  }, [rows]);
  const assetClasses = useMemo(() => [...new Set(rows.map((r) => r.instrument?.assetClass).filter((c): c is string => Boolean(c)))].sort(), [rows]);
  const range = defaultRange();
  const filtersChanged = Boolean(filters.account || filters.type || filters.instrument || filters.assetClass || filters.from !== range.from || filters.to !== range.to);

  const num = (value: number, min = 2, max = 2) => formatNumber(value, locale, { minimumFractionDigits: min, maximumFractionDigits: max });
  const signed = (value: number | null, currency: string) => {
    if (value === null || !Number.isFinite(value)) return '—';
    if (hidden) return HIDDEN_AMOUNT;
    return `${value > 0 ? '+' : value < 0 ? MINUS_SIGN : ''}${num(Math.abs(value))} ${currency}`;
  };
  const typeLabel = (type: string) => {
    if (type === '__INCOME__') return t('activity.interest');
    if (type.startsWith('TRANSFER_')) return t(`activity.type${type}` as TranslationKey);
    if ((DISPLAY_TYPES as readonly string[]).includes(type)) return t(`transactions.type${type}` as TranslationKey);
    return type;
  };
  const dateLabel = (date: string) => {
    const [y, m, d] = date.split('-').map(Number);
    if (!y) return '—';
    return new Intl.DateTimeFormat(dateLocale(locale), { day: '2-digit', month: 'short', year: 'numeric', timeZone: 'UTC' }).format(Date.UTC(y, m - 1, d, 12));
  };
  const dayHeading = (date: string) => {
    const [y, m, d] = date.split('-').map(Number);
    return new Intl.DateTimeFormat(dateLocale(locale), { day: 'numeric', month: 'long', year: 'numeric', weekday: 'long', timeZone: 'UTC' }).format(Date.UTC(y, m - 1, d, 12));
  };

  const remove = async (row: ActivityRow) => {
    if (!accounts.workspaceId) return;
    setStatus(null);
    try {
      await workspaceCall(accounts.workspaceId, 'DELETE', `/transactions/${encodeURIComponent(row.id)}`, undefined, accounts.token);
      resource.setData((list) => (list ?? []).filter((r) => r.id !== row.id));
    } catch (error) {
      setStatus(apiMessage(error, t('activity.deleteFailed')));
      throw error;
    }
  };

  const exportRows = async () => {
    if (!accounts.workspaceId || !filters.account) return;
    setExporting(true);
    setStatus(null);
    try {
      if (workspace?.storageMode === 'PRIVATE') {
        // A Private Vault's data never leaves the device: the file is written here, as the server writes it.
        saveBlob(await privateExportFile(accounts.workspaceId, filters.account, accounts.token), `tallowmere-import-transactions-${utcToday()}.xlsx`);
        return;
      }
      const file = await downloadApiFile(`/transactions/export?format=import-template&accountId=${encodeURIComponent(filters.account)}`, { headers: accounts.headers }, accounts.token);
      saveBlob(file.blob, file.filename ?? 'tallowmere-import-transactions.xlsx');
    } catch (error) {
      setStatus(apiMessage(error, t('activity.exportFailed')));
    } finally {
      setExporting(false);
    }
  };

  const listAddress = `${location.pathname}${location.search}`;
  const actionsOf = (row: ActivityRow) => {
    const kind = rowActions(row, { canEdit, publicView: Boolean(view) });
    if (kind === 'transfer-history') {
      if (!pages.has('/history/transfers')) return null;
      return (
        <Link className="activity-action" to="/history/transfers">
          {t('activity.transferHistory')}
        </Link>
      );
    }
    if (kind !== 'edit') return null;
    return <RowActions row={row} editHref={`/transactions/${encodeURIComponent(row.id)}/edit?returnTo=${encodeURIComponent(listAddress)}`} onDelete={remove} />;
  };

  const exportDisabled = Boolean(view) || !filters.account;
  const exportTitle = view ? t('activity.exportPublic') : filters.account ? t('activity.exportReady') : t('activity.exportNeedsAccount');

  const filterControls = (
    <div className="activity-filters-grid">
      <Field label={t('activity.account')}>
        <select name="account" value={filters.account} onChange={(e) => setFilters({ account: e.target.value })}>
          <option value="">{t('activity.allAccounts')}</option>
          {accountOptions.map(([id, name]) => (
            <option key={id} value={id}>
              {name}
            </option>
          ))}
        </select>
      </Field>
      <Field label={t('activity.type')}>
        <select name="type" value={filters.type} onChange={(e) => setFilters({ type: e.target.value })}>
          <option value="">{t('activity.allTypes')}</option>
          {DISPLAY_TYPES.map((type) => (
            <option key={type} value={type}>
              {typeLabel(type)}
            </option>
          ))}
        </select>
      </Field>
      <Field label={t('activity.instrument')}>
        <select name="instrument" value={filters.instrument} onChange={(e) => setFilters({ instrument: e.target.value })}>
          <option value="">{t('activity.allInstruments')}</option>
          <option value={CASH_FILTER}>{t('activity.cash')}</option>
          {instrumentOptions.map(([key, option]) => (
            <option key={key} value={key}>
              {option.label}
            </option>
          ))}
        </select>
      </Field>
      <Field label={t('activity.assetClass')}>
        <select name="assetClass" value={filters.assetClass} onChange={(e) => setFilters({ assetClass: e.target.value })}>
          <option value="">{t('activity.allAssetClasses')}</option>
          {assetClasses.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
      </Field>
      <Field label={t('activity.from')}>
        <DatePicker name="from" ariaLabel={t('activity.from')} value={filters.from} onChange={(from) => from && setFilters({ from })} />
      </Field>
      <Field label={t('activity.to')}>
        <DatePicker name="to" ariaLabel={t('activity.to')} value={filters.to} onChange={(to) => to && setFilters({ to })} />
      </Field>
      <div className="activity-export" role="group" aria-label={t('activity.exportCsv')}>
        <span className="activity-export-label">{t('activity.exportCsv')}</span>
        <Button variant="secondary" disabled={exportDisabled || exporting} title={exportTitle} onClick={exportRows}>
          {t('activity.exportForImport')}
        </Button>
        {exportDisabled && !view ? <small className="muted">{t('activity.exportHint')}</small> : null}
      </div>
      <div className="activity-filter-actions">
        <Button variant="ghost" disabled={!filtersChanged} onClick={() => setParams(new URLSearchParams(), { replace: true })}>
          {t('activity.resetFilters')}
        </Button>
        <SegmentedControl
          ariaLabel={t('activity.view')}
          value={mode}
          onChange={setMode}
          options={[
            { value: 'table', label: t('activity.viewTable') },
            { value: 'activity', label: t('activity.viewActivity') },
          ]}
        />
      </div>
    </div>
  );

  const groups = useMemo(() => groupRows(filtered, grouped), [filtered, grouped]);
  const visibleGroups = groups.slice(0, shownGroups);
  const count = filtered.length;

  return (
    <>
      <p className="muted activity-subtitle">
        {t('activity.count', { count })} · {filters.from ? dateLabel(filters.from) : '—'} — {filters.to ? dateLabel(filters.to) : '—'}
      </p>
      <div className="activity-chips" role="group" aria-label={t('activity.type')}>
        {CHIPS.map((chip) => (
          <button key={chip.value} type="button" className="activity-chip" aria-pressed={filters.type === chip.value} onClick={() => setFilters({ type: chip.value })}>
            {t(chip.label)}
          </button>
        ))}
      </div>
      <button type="button" className="activity-filters-toggle" aria-expanded={sheetOpen} onClick={() => setSheetOpen((open) => !open)}>
        {t('activity.filters')}
      </button>
      {sheetOpen ? (
        <div className="activity-filters">
          {filterControls}
          <Button className="activity-sheet-close" onClick={() => setSheetOpen(false)}>
            {t('activity.showResults')} ({count})
          </Button>
        </div>
      ) : null}
      {status ? <Callout tone="danger">{status}</Callout> : null}
      {resource.error && !resource.data ? <Callout tone="danger">{apiMessage(resource.error, t('activity.loadFailed'))}</Callout> : null}
      {resource.loading && !resource.data ? <p className="muted">{t('activity.loading')}</p> : null}
      {mode === 'activity' ? (
        <section className="activity-ledger" aria-label={t('activity.viewActivity')}>
          <label className="activity-group-switch">
            <input type="checkbox" checked={grouped} onChange={(e) => setGrouped(e.target.checked)} /> {t('activity.group')}
          </label>
          {groups.length === 0 && resource.data ? <p className="muted">{t('activity.noMatch')}</p> : null}
          {visibleGroups.map((group, index) => {
            const first = group.rows[0];
            const newDay = index === 0 || visibleGroups[index - 1].day !== group.day;
            const other = counterpartName(first, names);
            const instrument = first.instrument;
            const transferOfInstrument = Boolean(first.positionTransfer && instrument && displayType(first) !== first.type);
            const currency = first.currency ?? '';
            return (
              <Fragment key={group.key}>
                {newDay ? <h3 className="activity-day">{dayHeading(group.day)}</h3> : null}
                <details className="activity-group" data-testid="activity-group">
                  <summary>
                    <span className="activity-type">
                      <span className="transaction-type-icon" aria-hidden="true">
                        {ICONS[group.type] ?? '•'}
                      </span>
                      {typeLabel(group.type)}
                    </span>
                    <span className="activity-account">
                      {first.account?.name ?? ''}
                      {other ? ` ${displayType(first) === 'TRANSFER_IN' ? '← ' : '→ '}${other}` : ''}
                    </span>
                    <span className="activity-instrument">
                      {instrument ? (
                        <>
                          {group.rows.length > 1 ? `${t(pluralKey('activity.ordersShort', language, group.rows.length), { count: group.rows.length })} · ` : ''}
                          <strong>{instrument.ticker}</strong> <span className="muted">{instrument.assetClass ?? instrument.name}</span>
                        </>
                      ) : group.rows.length > 1 ? (
                        t(pluralKey('activity.ordersShort', language, group.rows.length), { count: group.rows.length })
                      ) : null}
                    </span>
                    <span className="activity-quantity">
                      {group.quantity !== null && (first.type === 'BUY' || first.type === 'SELL') && !transferOfInstrument
                        ? `${num(group.quantity, 0, 8)} × ${group.weightedPrice !== null ? `${hidden ? HIDDEN_AMOUNT : num(group.weightedPrice, 2, 4)} ${instrument?.currency ?? ''}` : '—'}`
                        : transferOfInstrument && group.quantity !== null
                          ? num(group.quantity, 0, 8)
                          : ''}
                    </span>
                    <span className="activity-amount">{transferOfInstrument ? '—' : signed(group.amount, currency)}</span>
                    <span className="activity-base">{transferOfInstrument ? '' : signed(group.base, baseCurrency)}</span>
                    <span className="activity-actions">{group.rows.length === 1 ? actionsOf(first) : null}</span>
                  </summary>
                  {group.rows.length > 1 ? (
                    <ul className="activity-rows">
                      {group.rows.map((row) => (
                        <li key={row.id}>
                          <span>{row.quantity !== null && row.quantity !== undefined ? `${num(Number(row.quantity), 0, 8)} × ${hidden ? HIDDEN_AMOUNT : num(Number(row.quotedUnitPrice ?? row.unitPrice), 2, 4)}` : typeLabel(displayType(row))}</span>
                          <span>{signed(Number(row.cashAmount), row.currency ?? '')}</span>
                          <span>{signed(row.cashAmountBase === null || row.cashAmountBase === undefined ? null : Number(row.cashAmountBase), baseCurrency)}</span>
                          <span className="activity-actions">{actionsOf(row)}</span>
                        </li>
                      ))}
                    </ul>
                  ) : null}
                </details>
              </Fragment>
            );
          })}
          {groups.length > shownGroups ? (
            <Button variant="secondary" onClick={() => setShownGroups((n) => n + PAGE)}>
              {t('activity.showMore')}
            </Button>
          ) : null}
          <p className="muted activity-footer">
            {t('activity.footerRates', { currency: baseCurrency })} · {visibleGroups.reduce((n, g) => n + g.rows.length, 0)} / {count} {t('activity.orders')}
          </p>
        </section>
      ) : (
        <TransactionTable rows={filtered} anyRows={rows.length > 0} sums={sums} baseCurrency={baseCurrency} typeLabel={typeLabel} dateLabel={dateLabel} signed={signed} names={names} actionsOf={actionsOf} />
      )}
      {mode === 'activity' ? (
        <p className="activity-totals" data-testid="activity-totals">
          <strong>{t('activity.filteredTotal')}:</strong> {sums.byCurrency.map((s) => signed(s.amount, s.currency)).join(' · ') || '—'} · {signed(sums.base, baseCurrency)}
        </p>
      ) : null}
    </>
  );
}

function RowActions({ row, editHref, onDelete }: { row: ActivityRow; editHref: string; onDelete: (row: ActivityRow) => Promise<void> }) {
  const { t } = useI18n();
  const [armed, setArmed] = useState(false);
  const [deleting, setDeleting] = useState(false);
  return (
    <span className="activity-row-actions">
      <Link className="activity-action" to={editHref}>
        {t('activity.edit')}
      </Link>
      {armed ? (
        <Button
          variant="danger"
          disabled={deleting}
          onClick={async () => {
            setDeleting(true);
            try {
              await onDelete(row);
            } catch {
              setDeleting(false);
              setArmed(false);
            }
          }}
        >
          {deleting ? t('activity.deleting') : t('activity.delete')}
        </Button>
      ) : (
        <Button variant="ghost" aria-label={t('activity.deleteTransaction')} title={t('activity.deleteTransaction')} onClick={() => setArmed(true)}>
          🗑
        </Button>
      )}
    </span>
  );
}

function TransactionTable({
  rows,
  anyRows,
  sums,
  baseCurrency,
  typeLabel,
  dateLabel,
  signed,
  names,
  actionsOf,
}: {
  rows: ActivityRow[];
  anyRows: boolean;
  sums: ReturnType<typeof totals>;
  baseCurrency: string;
  typeLabel: (type: string) => string;
  dateLabel: (date: string) => string;
  signed: (value: number | null, currency: string) => string;
  names: ReadonlyMap<string, string>;
  actionsOf: (row: ActivityRow) => React.ReactNode;
}) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const hidden = useAmountsHidden();
  const freeze = useTableFreeze('all-transactions');
  const columns = [
    { id: 'date', label: t('activity.colDate') },
    { id: 'account', label: t('activity.colAccount') },
    { id: 'type', label: t('activity.colType') },
    { id: 'instrument', label: t('activity.colInstrument') },
    { id: 'assetClass', label: t('activity.colAssetClass') },
    { id: 'quantity', label: t('activity.colQuantity') },
    { id: 'unitPrice', label: t('activity.colUnitPrice') },
    { id: 'cash', label: t('activity.colCash') },
    { id: 'cashBase', label: t('activity.colCashBase') },
    { id: 'actions', label: t('activity.colActions'), configurable: false, fixedAtEnd: true },
  ];
  const num = (value: unknown, max: number) => (value === null || value === undefined || value === '' ? '—' : formatNumber(Number(value), locale, { minimumFractionDigits: 0, maximumFractionDigits: max }));
  return (
    <div className="activity-table" data-testid="transactions-table">
      {freeze.controls}
      <div className="table-card">
        <ColumnSettingsTable storageKey="transactions" columns={columns} tableRef={freeze.tableRef} className={freeze.className} style={freeze.style}>
          <thead>
            <tr>
              {columns.map((c) => (
                <th key={c.id} data-column={c.id}>
                  {c.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 ? (
              <tr>
                <td colSpan={columns.length}>{anyRows ? t('activity.noMatch') : t('activity.noTransactions')}</td>
              </tr>
            ) : (
              rows.map((row) => {
                const shown = displayType(row);
                const instrumentLeg = Boolean(row.positionTransfer) && shown !== row.type;
                const other = counterpartName(row, names);
                const price = row.quotedUnitPrice ?? row.unitPrice;
                return (
                  <tr key={row.id}>
                    <td>{dateLabel(row.occurredAt.slice(0, 10))}</td>
                    <td>
                      {row.account?.name ?? ''}
                      {other ? ` ${shown === 'TRANSFER_IN' ? '←' : '→'} ${other}` : ''}
                    </td>
                    <td>{typeLabel(shown)}</td>
                    <td title={row.instrument?.name}>{row.instrument && price !== null && price !== undefined ? row.instrument.ticker : row.instrument?.ticker ?? t('activity.cash')}</td>
                    <td>{row.instrument?.assetClass ?? row.assetClass ?? ''}</td>
                    <td>{num(row.quantity, 8)}</td>
                    <td>{instrumentLeg || price === null || price === undefined ? '—' : hidden ? HIDDEN_AMOUNT : `${num(price, 4)} ${row.instrument?.currency ?? ''}`}</td>
                    <td>{instrumentLeg ? '—' : signed(row.cashAmount === null || row.cashAmount === undefined ? null : Number(row.cashAmount), row.currency ?? '')}</td>
                    <td>{instrumentLeg ? '—' : signed(row.cashAmountBase === null || row.cashAmountBase === undefined ? null : Number(row.cashAmountBase), baseCurrency)}</td>
                    <td>{actionsOf(row)}</td>
                  </tr>
                );
              })
            )}
          </tbody>
          <tfoot>
            <tr>
              <td colSpan={7}>{t('activity.filteredTotal')}</td>
              <td>{sums.byCurrency.map((s) => signed(s.amount, s.currency)).join(' · ') || '—'}</td>
              <td data-testid="base-total">{signed(sums.base, baseCurrency)}</td>
              <td />
            </tr>
          </tfoot>
        </ColumnSettingsTable>
      </div>
    </div>
  );
}

export default PortfolioActivityPage;
