// The holdings table: securities and cash with value, result, today's change,
// prices and shares, grouped per account or split into securities and cash.

import { Fragment, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import type { HoldingRow } from '../../holdings/rows';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../platform/languages';
import { exactlyOneKey, pluralKey } from '../../i18n/plural';
import { Kpi } from '../../ui/basics';
import { useViewportChanges } from '../../ui/dom';
import { placePopover, viewportSize, type Rect, type Viewport } from '../../ui/placement';
import { useTableFreeze } from '../../ui/useTableFreeze';
import { DASH, makeFormat, tone } from './format';
import { finite } from './overview';

export interface HoldingsTotals {
  total: number;
  securities: number;
  securitiesCount: number;
  result: number;
  resultPercent: number | null;
  today: number;
  todayPercent: number | null;
  cash: number;
}

/** Totals of the holdings: values over all rows, result and today over the securities. */
export function holdingsTotals(rows: readonly HoldingRow[]): HoldingsTotals {
  let total = 0;
  let securities = 0;
  let result = 0;
  let resultCost = 0;
  let hasResult = false;
  let today = 0;
  let securitiesCount = 0;
  for (const row of rows) {
    const value = finite(row.currentValueBase) ?? 0;
    total += value;
    if (row.kind !== 'PAPER') continue;
    securitiesCount += row.instrumentCount ?? 1;
    securities += value;
    today += finite(row.dailyChangeBase) ?? 0;
    const profit = finite(row.profitLossBase);
    if (profit !== null) {
      hasResult = true;
      result += profit;
      resultCost += finite(row.costBase) ?? 0;
    }
  }
  const todayBase = total - today;
  return {
    total,
    securities,
    securitiesCount,
    result,
    resultPercent: hasResult && resultCost !== 0 ? (result / resultCost) * 100 : null,
    today,
    todayPercent: todayBase > 0 ? (today / todayBase) * 100 : null,
    cash: total - securities,
  };
}

export interface HoldingsTableProps {
  rows: readonly HoldingRow[];
  currency: string;
  grouped?: boolean;
  detailsPath?: (row: HoldingRow) => string | null;
  tradePath?: (row: HoldingRow, side: 'BUY' | 'SELL') => string | null;
  canEdit?: boolean;
  rowNote?: (row: HoldingRow) => ReactNode;
  showSummary?: boolean;
  /** The private valuation action of a row (user-defined instruments), with its label and the heading of its group. */
  valuation?: { label: string; group?: string; applies: (row: HoldingRow) => boolean; onSelect: (row: HoldingRow) => void };
  /** The instrument edit action of a position with an instrument id, with its label. */
  edit?: { label: string; onSelect: (row: HoldingRow) => void };
  /** With usage data the table becomes the matrix of which account holds what. */
  usage?: { accounts: ReadonlyArray<{ id: string; name: string }>; isUsed: (row: HoldingRow, accountId: string) => boolean; emptyText: string; note: string; heldLabel: string; notHeldLabel: string };
  /** The table key under which the frozen first columns are remembered; without it the table offers no freezing. */
  freezeKey?: string;
}

interface Group {
  key: string;
  label: ReactNode;
  rows: HoldingRow[];
  value: number;
}

const valueOf = (row: HoldingRow) => finite(row.currentValueBase) ?? 0;

export function HoldingsTable({ rows, currency, grouped = false, detailsPath, tradePath, canEdit = false, rowNote, showSummary = true, usage, valuation, edit, freezeKey }: HoldingsTableProps) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const f = makeFormat(locale, currency);
  const totals = useMemo(() => holdingsTotals(rows), [rows]);
  const [menu, setMenu] = useState<string | null>(null);
  const freeze = useTableFreeze(freezeKey ?? 'holdings', [rows]);

  const groups = useMemo<Group[]>(() => {
    const sortRows = (list: HoldingRow[]) => [...list].sort((a, b) => valueOf(b) - valueOf(a));
    if (grouped) {
      const byAccount = new Map<string, HoldingRow[]>();
      for (const row of rows) byAccount.set(row.accountId, [...(byAccount.get(row.accountId) ?? []), row]);
      return [...byAccount.entries()]
        .map(([key, list]) => ({ key, label: list[0].account, rows: sortRows(list), value: list.reduce((s, r) => s + valueOf(r), 0) }))
        .sort((a, b) => b.value - a.value);
    }
    const papers = rows.filter((r) => r.kind === 'PAPER');
    const cash = rows.filter((r) => r.kind !== 'PAPER');
    const currencies = new Set(cash.map((r) => r.currency)).size;
    const list: Group[] = [];
    if (papers.length > 0) list.push({ key: 'PAPER', label: <>{t('accountsOverview.securities')} <span className="muted">{papers.length}</span></>, rows: sortRows(papers), value: papers.reduce((s, r) => s + valueOf(r), 0) });
    if (cash.length > 0)
      list.push({
        key: 'CASH',
        label: <>{t('accountsOverview.cash')} <span className="muted">{t(exactlyOneKey('accountsOverview.currency', currencies), { count: currencies })}</span></>,
        rows: sortRows(cash),
        value: cash.reduce((s, r) => s + valueOf(r), 0),
      });
    return list;
  }, [rows, grouped, t]);

  const shareOf = (row: HoldingRow, group: Group) => {
    const base = grouped ? group.value : totals.total;
    return base !== 0 ? (valueOf(row) / base) * 100 : null;
  };

  // The actions of a position: details, trades and edits as allowed.
  const actionsOf = (row: HoldingRow): Array<MenuItem | null> => {
    const details = detailsPath?.(row) ?? null;
    const buy = canEdit ? (tradePath?.(row, 'BUY') ?? null) : null;
    const sell = canEdit ? (tradePath?.(row, 'SELL') ?? null) : null;
    return [
      details ? { label: t('accountsOverview.menuDetails'), to: details } : null,
      buy ? { label: t('accountsOverview.buy'), to: buy } : null,
      sell ? { label: t('accountsOverview.sell'), to: sell } : null,
      canEdit && edit && row.instrumentId ? { label: edit.label, onSelect: () => edit.onSelect(row) } : null,
      canEdit && valuation?.applies(row) ? { label: valuation.label, group: valuation.group, onSelect: () => valuation.onSelect(row) } : null,
    ];
  };

  if (usage)
    return (
      <UsageMatrix
        rows={rows}
        currency={currency}
        usage={usage}
        detailsPath={detailsPath}
        menu={(row, key) => (row.kind === 'PAPER' ? <RowMenu id={key} open={menu === key} onToggle={(next) => setMenu(next ? key : null)} label={t('accountsOverview.actions')} items={actionsOf(row)} /> : null)}
      />
    );

  return (
    <div className="holdings">
      {showSummary ? (
        <div className="accounts-kpis">
          <Kpi hero label={t('accountsOverview.totalValue')} value={f.money(totals.total)} meta={t(pluralKey('accountsOverview.instruments', language, totals.securitiesCount), { count: totals.securitiesCount })} />
          <Kpi label={t('accountsOverview.securities')} value={f.money(totals.securities)} meta={`${f.share(totals.total ? (totals.securities / totals.total) * 100 : null)} ${t('accountsOverview.ofTotalValue')}`} />
          <Kpi
            label={t('accountsOverview.securitiesResult')}
            value={<span className={tone(totals.result)}>{f.signed(totals.result)}</span>}
            meta={`${f.percent(totals.resultPercent)} ${t('accountsOverview.ofPurchaseCost')}`}
          />
          <Kpi label={t('accountsOverview.cashInAccounts')} value={f.money(totals.cash)} meta={`${f.share(totals.total ? (totals.cash / totals.total) * 100 : null)} ${t('accountsOverview.ofValue')}`} />
        </div>
      ) : null}
      {freezeKey ? freeze.controls : null}
      <div className="table-card accounts-table holdings-table">
        <table ref={freezeKey ? freeze.tableRef : undefined} className={freezeKey ? freeze.className || undefined : undefined} style={freezeKey ? freeze.style : undefined}>
          <thead>
            <tr>
              <th scope="col">{t('accountsOverview.colInstrument')}</th>
              <th scope="col" className="num">{t('accountsOverview.colValue')}</th>
              <th scope="col" className="num">{t('accountsOverview.colResult')}</th>
              <th scope="col" className="num">{t('accountsOverview.colToday')}</th>
              <th scope="col" className="num">
                {t('accountsOverview.colPrices')}
                <small className="accounts-sub">{t('accountsOverview.colCurrentPrice')}</small>
              </th>
              <th scope="col" className="num">{t(grouped ? 'accountsOverview.colAccountShare' : 'accountsOverview.colTotalShare')}</th>
              <th scope="col"><span className="visually-hidden">{t('accountsOverview.actions')}</span></th>
            </tr>
          </thead>
          <tbody>
            {groups.map((group) => {
              const papers = group.rows.filter((r) => r.kind === 'PAPER');
              const gResult = papers.reduce((s, r) => s + (finite(r.profitLossBase) ?? 0), 0);
              const gCost = papers.reduce((s, r) => s + (finite(r.costBase) ?? 0), 0);
              const gToday = papers.reduce((s, r) => s + (finite(r.dailyChangeBase) ?? 0), 0);
              return (
                <Fragment key={group.key}>
                  <tr className="accounts-group-row">
                    <th scope="rowgroup">{group.label}</th>
                    <td className="num">{f.money(group.value)}</td>
                    <td className="num">{papers.length ? <><span className={tone(gResult)}>{f.signed(gResult)}</span> <small>{f.percent(gCost ? (gResult / gCost) * 100 : null)}</small></> : DASH}</td>
                    <td className="num">{papers.length ? <><span className={tone(gToday)}>{f.signed(gToday)}</span> <small>{f.percent(group.value - gToday > 0 ? (gToday / (group.value - gToday)) * 100 : null)}</small></> : DASH}</td>
                    <td className="num" data-mobile-label={t('accountsOverview.colPricesBoth')}>{DASH}</td>
                    <td className="num">{f.share(totals.total ? (group.value / totals.total) * 100 : null)}</td>
                    <td />
                  </tr>
                  {group.rows.map((row, index) => {
                    const key = `${group.key}:${row.kind}:${row.instrumentId ?? row.currency}:${index}`;
                    const details = detailsPath?.(row) ?? null;
                    const paper = row.kind === 'PAPER';
                    const share = shareOf(row, group);
                    const title = paper ? (row.ticker ?? row.name ?? '') : row.currency;
                    const exchange = paper && row.exchangeCode && row.exchangeCode !== 'CUSTOM' ? row.exchangeCode : null;
                    return (
                      <tr key={key} data-holding={paper ? row.ticker ?? row.instrumentId : `CASH:${row.currency}`}>
                        <th scope="row" className="holdings-name">
                          {details ? <Link to={details}>{title}</Link> : <strong>{title}</strong>}
                          {exchange ? <span className="accounts-chip">{exchange}</span> : null}
                          {rowNote?.(row)}
                          <small className="muted accounts-sub">{paper ? row.name : row.account}</small>
                        </th>
                        <td className="num">{f.money(row.currentValueBase)}</td>
                        <td className="num">{paper ? <><span className={tone(finite(row.profitLossBase))}>{f.signed(row.profitLossBase)}</span> <small>{f.percent(row.profitLossBasePercent)}</small></> : DASH}</td>
                        <td className="num">{paper ? <><span className={tone(finite(row.dailyChangeBase))}>{f.signed(row.dailyChangeBase)}</span> <small>{f.percent(row.dailyChangePercent)}</small></> : DASH}</td>
                        <td className="num" data-mobile-label={t('accountsOverview.colPricesBoth')}>
                          <span className="accounts-stack">
                            {paper ? f.price(row.averagePurchasePrice, row.currency) : DASH}
                            {paper ? <small className="accounts-sub">{f.price(row.currentPrice, row.currency)}</small> : null}
                          </span>
                        </td>
                        <td className="num">
                          {f.share(share)}
                          <span className="holdings-bar" aria-hidden="true"><span style={{ width: `${Math.max(0, Math.min(100, share ?? 0))}%` }} /></span>
                        </td>
                        <td>
                          {paper ? (
                            <RowMenu
                              id={key}
                              open={menu === key}
                              onToggle={(next) => setMenu(next ? key : null)}
                              label={t('accountsOverview.actions')}
                              items={actionsOf(row)}
                            />
                          ) : null}
                        </td>
                      </tr>
                    );
                  })}
                </Fragment>
              );
            })}
          </tbody>
          <tfoot>
            <tr>
              <th scope="row">{t('accountsOverview.total')}</th>
              <td className="num">{f.money(totals.total)}</td>
              <td className="num"><span className={tone(totals.result)}>{f.signed(totals.result)}</span> <small>{f.percent(totals.resultPercent)}</small></td>
              <td className="num"><span className={tone(totals.today)}>{f.signed(totals.today)}</span> <small>{f.percent(totals.todayPercent)}</small></td>
              <td className="num" data-mobile-label={t('accountsOverview.colPricesBoth')}>{DASH}</td>
              <td className="num">100%</td>
              <td />
            </tr>
          </tfoot>
        </table>
      </div>
      <p className="muted accounts-note">{t('accountsOverview.holdingsNote', { currency })}</p>
    </div>
  );
}

/** A row action: a link or a command; items of one `group` are listed together under its heading. */
export type MenuItem = ({ label: string; to: string } | { label: string; onSelect: () => void }) & { group?: string };

const MENU_MARGIN = 8;

/**
 * Where an open row menu goes (fixed position): its right edge at the
 * trigger's, at least 8 px from the window's edges, 6 px below the trigger
 * when it fits above the bottom margin, else above it, never higher than 8 px
 * from the top; at most the window's height less 16 px tall.
 */
export function placeRowMenu(anchor: Rect, viewport: Viewport, size: { width: number; height: number }): { left: number; top: number; maxHeight: number } {
  const maxHeight = Math.max(0, viewport.height - 2 * MENU_MARGIN);
  const height = Math.min(size.height, maxHeight);
  const placed = placePopover(anchor, viewport, { minWidth: size.width, maxWidth: size.width, flipBelow: 'fit', height, gap: 6, margin: MENU_MARGIN, alignRight: true });
  const top = Math.max(MENU_MARGIN, Math.min(placed.top, viewport.height - MENU_MARGIN - height));
  return { left: placed.left, top, maxHeight };
}

export function RowMenu({ id, open, onToggle, label, items }: { id: string; open: boolean; onToggle: (open: boolean) => void; label: string; items: Array<MenuItem | null> }) {
  const button = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const shown = items.filter((item): item is MenuItem => item !== null);
  const place = useCallback(() => {
    const trigger = button.current;
    const list = panel.current;
    if (!trigger || !list) return;
    list.style.maxHeight = '';
    const spot = placeRowMenu(trigger.getBoundingClientRect(), viewportSize(), { width: list.offsetWidth, height: list.scrollHeight });
    list.style.left = `${spot.left}px`;
    list.style.top = `${spot.top}px`;
    list.style.maxHeight = `${spot.maxHeight}px`;
  }, []);
  useLayoutEffect(() => {
    if (open) place();
  }, [open, place]);
  useViewportChanges(open, place);
  useEffect(() => {
    if (!open) return undefined;
    const outside = (event: Event) => {
      if (box.current && !box.current.contains(event.target as Node)) onToggle(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      onToggle(false);
      button.current?.focus();
    };
    document.addEventListener('pointerdown', outside);
    document.addEventListener('click', outside);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', outside);
      document.removeEventListener('click', outside);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, onToggle]);
  if (shown.length === 0) return null;
  const entry = (item: MenuItem) =>
    'to' in item ? (
      <Link key={item.label} role="menuitem" to={item.to} onClick={() => onToggle(false)}>
        {item.label}
      </Link>
    ) : (
      <button
        key={item.label}
        type="button"
        role="menuitem"
        onClick={() => {
          onToggle(false);
          item.onSelect();
        }}
      >
        {item.label}
      </button>
    );
  const plain = shown.filter((item) => !item.group);
  const groups = [...new Set(shown.map((item) => item.group).filter((group): group is string => Boolean(group)))];
  return (
    <div className="holdings-menu" ref={box}>
      <button ref={button} type="button" className="ui-button ui-button-ghost" aria-haspopup="menu" aria-expanded={open} aria-controls={`${id}-menu`} aria-label={label} onClick={() => onToggle(!open)}>
        ⋯
      </button>
      {open ? (
        <div role="menu" id={`${id}-menu`} className="holdings-menu-list" ref={panel} aria-label={label}>
          {plain.map(entry)}
          {groups.map((group) => (
            <div key={group} role="group" aria-label={group} className="holdings-menu-group">
              <span className="holdings-menu-heading" aria-hidden="true">{group}</span>
              {shown.filter((item) => item.group === group).map(entry)}
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function UsageMatrix({ rows, currency, usage, detailsPath, menu }: { rows: readonly HoldingRow[]; currency: string; usage: NonNullable<HoldingsTableProps['usage']>; detailsPath?: (row: HoldingRow) => string | null; menu: (row: HoldingRow, key: string) => ReactNode }) {
  const { t, language } = useI18n();
  const f = makeFormat(LOCALE_TAGS[language], currency);
  const sorted = [...rows].sort((a, b) => valueOf(b) - valueOf(a));
  if (sorted.length === 0) return <p className="muted">{usage.emptyText}</p>;
  return (
    <div className="holdings">
      <div className="table-card accounts-table holdings-usage">
        <table>
          <thead>
            <tr>
              <th scope="col">{t('accountsOverview.colInstrument')}</th>
              <th scope="col" className="num">{t('accountsOverview.colValue')}</th>
              {usage.accounts.map((account) => <th key={account.id} scope="col" className="holdings-usage-cell">{account.name}</th>)}
              <th scope="col"><span className="visually-hidden">{t('accountsOverview.actions')}</span></th>
            </tr>
          </thead>
          <tbody>
            {sorted.map((row, index) => {
              const details = detailsPath?.(row) ?? null;
              const title = row.kind === 'PAPER' ? (row.ticker ?? row.name ?? '') : row.currency;
              const key = `${row.kind}:${row.instrumentId ?? row.currency}:${index}`;
              return (
                <tr key={key} data-holding={row.kind === 'PAPER' ? row.ticker ?? row.instrumentId : `CASH:${row.currency}`}>
                  <th scope="row" className="holdings-name">
                    {details ? <Link to={details}>{title}</Link> : <strong>{title}</strong>}
                    <small className="muted accounts-sub">{row.name}</small>
                  </th>
                  <td className="num">{f.money(row.currentValueBase)}</td>
                  {usage.accounts.map((account) => {
                    const used = usage.isUsed(row, account.id);
                    return (
                      <td key={account.id} className="holdings-usage-cell" data-used={used ? 'yes' : 'no'}>
                        <span aria-label={used ? usage.heldLabel : usage.notHeldLabel} title={used ? usage.heldLabel : usage.notHeldLabel}>{used ? '✓' : DASH}</span>
                      </td>
                    );
                  })}
                  <td>{menu(row, `usage:${key}`)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <p className="muted accounts-note">{usage.note}</p>
    </div>
  );
}
