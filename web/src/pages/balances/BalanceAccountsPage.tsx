// "/balance-accounts": every balance position with its latest base-currency
// value, freshness, share and expandable history.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link } from 'react-router';
import { apiCached } from '../../api/readCache';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../platform/languages';
import { pluralKey } from '../../i18n/plural';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, MINUS_SIGN, formatNumber } from '../../money/formatters';
import { Button, Callout, Field, Kpi, PageHeading, SegmentedControl } from '../../ui/basics';
import { useAuth } from '../../auth/AuthProvider';
import { positionTypeLabel } from '../accounts/AccountDialog';
import type { Account } from '../accounts/model';
import { workspaceHeaders } from '../accounts/shared';
import { formatDay } from './BalanceEntryPage';
import { ageInDays, groupRows, overviewRows, overviewTotals, shareOf, type NetWorthItem, type OverviewRow, type Snapshot } from './overview';
import './balances.css';

interface Loaded {
  accounts: Account[];
  items: NetWorthItem[];
  baseCurrency: string;
}

export function BalanceAccountsPage() {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const hidden = useAmountsHidden();
  const { session } = useAuth();
  const selected = useSelectedWorkspace();
  const editor = selected?.role !== 'VIEWER';
  const token = session?.accessToken ?? null;
  const workspaceId = selected?.id ?? null;
  const [data, setData] = useState<Loaded | null>(null);
  const [failed, setFailed] = useState(false);
  const [search, setSearch] = useState('');
  const [grouping, setGrouping] = useState<'side' | 'owner'>('side');
  const [expanded, setExpanded] = useState<string | null>(null);
  const sequence = useRef(0);

  const load = useCallback(
    (force: boolean) => {
      if (!workspaceId || !token) return;
      sequence.current += 1;
      const mine = sequence.current;
      const options = { headers: workspaceHeaders(workspaceId) };
      setFailed(false);
      Promise.all([
        apiCached<Account[]>('/accounts', options, token, { force }),
        apiCached<{ baseCurrency?: string; items?: NetWorthItem[] }>('/net-worth', options, token, { force, maxAgeMs: 30_000 }),
      ]).then(
        ([accounts, netWorth]) => {
          if (mine !== sequence.current) return;
          setData({ accounts: Array.isArray(accounts) ? accounts : [], items: netWorth?.items ?? [], baseCurrency: netWorth?.baseCurrency || 'PLN' });
        },
        () => mine === sequence.current && setFailed(true),
      );
    },
    [workspaceId, token],
  );
  useEffect(() => {
    load(false);
    return () => {
      sequence.current += 1;
    };
  }, [load]);

  const rows = useMemo(() => (data ? overviewRows(data.accounts, data.items, data.baseCurrency) : []), [data]);
  const totals = useMemo(() => overviewTotals(rows), [rows]);
  const filtered = useMemo(() => {
    const needle = search.trim().toLocaleLowerCase(locale);
    if (!needle) return rows;
    return rows.filter((r) => [r.account.name, r.account.portfolio ?? '', r.position.name, r.owner].join(' ').toLocaleLowerCase(locale).includes(needle));
  }, [rows, search, locale]);
  const groups = useMemo(() => groupRows(filtered, grouping, locale), [filtered, grouping, locale]);
  const base = data?.baseCurrency ?? 'PLN';
  const amount = (value: number | null, currency = base) => {
    if (value === null || Math.abs(value) < 0.005) return '—';
    if (hidden) return HIDDEN_AMOUNT;
    return `${formatNumber(value, locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} ${currency}`;
  };
  const count = (n: number, base: 'balances.positionCount' | 'balances.accountCount') => t(pluralKey(base, language, n), { count: n });

  const header = (
    <PageHeading
      title={t('balances.overviewTitle')}
      subtitle={t('balances.overviewSubtitle')}
      actions={
        editor ? (
          <>
            <Link className="ui-button ui-button-secondary" to="/portfolios-accounts">
              {t('balances.manageAccounts')}
            </Link>
            <Link className="ui-button ui-button-primary" to="/balances">
              {t('balances.updateBalances')}
            </Link>
          </>
        ) : null
      }
    />
  );

  if (failed && !data) {
    return (
      <div className="balances-page">
        {header}
        <Callout tone="danger">
          {t('balances.overviewFailed')}{' '}
          <Button variant="secondary" onClick={() => load(true)}>
            {t('limits.tryAgain')}
          </Button>
        </Callout>
      </div>
    );
  }
  if (!data) {
    return (
      <div className="balances-page">
        {header}
        <p className="muted">{t('balances.loading')}</p>
      </div>
    );
  }
  const balanceAccountCount = data.accounts.filter((a) => a.kind === 'BALANCE').length;
  if (balanceAccountCount === 0) {
    return (
      <div className="balances-page">
        {header}
        <div className="balances-empty">
          <h2>{t('balances.noAccounts')}</h2>
          <p className="muted">{t('balances.noAccountsOverview')}</p>
          {editor ? (
            <Link className="ui-button ui-button-primary" to="/portfolios-accounts">
              {t('balances.addAccount')}
            </Link>
          ) : null}
        </div>
      </div>
    );
  }

  return (
    <div className="balances-page">
      {header}
      <div className="balances-kpis">
        <Kpi
          label={t('balances.netBalance')}
          value={amount(totals.net)}
          meta={[t('balances.netMeta'), totals.missing > 0 ? `${t('balances.valuationUnavailable')}: ${totals.missing}` : null].filter(Boolean).join(' · ')}
        />
        <Kpi label={t('balances.assets')} value={amount(totals.assets)} meta={`${count(totals.assetPositions, 'balances.positionCount')} · ${count(balanceAccountCount, 'balances.accountCount')}`} />
        <Kpi label={t('balances.liabilities')} value={amount(totals.liabilities)} meta={count(totals.liabilityPositions, 'balances.positionCount')} />
        <Kpi
          label={t('balances.freshness')}
          value={totals.oldestDate ? formatDay(totals.oldestDate, language) : '—'}
          meta={
            totals.stale > 0 || totals.toComplete > 0
              ? [totals.stale > 0 ? `${totals.stale} ${t('balances.staleSuffix')}` : null, totals.toComplete > 0 ? `${t('balances.toComplete')}: ${totals.toComplete}` : null]
                  .filter(Boolean)
                  .join(' · ')
              : t('balances.allCurrent')
          }
        />
      </div>
      <div className="balances-toolbar">
        <Field compact hideLabel className="balances-search" label={t('balances.search')}>
          <input type="search" placeholder={t('balances.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        </Field>
        <SegmentedControl
          ariaLabel={t('balances.groupBy')}
          value={grouping}
          onChange={setGrouping}
          options={[
            { value: 'side', label: t('balances.bySide') },
            { value: 'owner', label: t('balances.byOwner') },
          ]}
        />
      </div>
      <div className="balances-groups">
        {groups.map((group) => (
          <section key={group.key} className="balances-group rd-card">
            <header className="balances-group-head">
              <strong>
                {group.key === 'ASSET' ? t('balances.assets') : group.key === 'LIABILITY' ? t('balances.liabilities') : group.label || t('balances.noOwner')}
              </strong>
              <span className="muted">{count(group.rows.length, 'balances.positionCount')}</span>
              <span className="balances-group-sum">{amount(group.sum)}</span>
              <span className="muted">{group.rows.some((r) => Math.abs(r.value ?? 0) > 0) ? '100%' : '—'}</span>
            </header>
            <ul className="balances-rows">
              {group.rows.map((row) => (
                <PositionRow
                  key={row.position.id}
                  row={row}
                  share={shareOf(row, group)}
                  amount={amount}
                  expanded={expanded === row.position.id}
                  onToggle={() => setExpanded((current) => (current === row.position.id ? null : row.position.id))}
                  editor={editor}
                  workspaceId={workspaceId!}
                  token={token}
                />
              ))}
            </ul>
          </section>
        ))}
      </div>
      <p className="muted balances-footer">
        {t('balances.footer')}{' '}
        {editor ? <Link to="/balances">{t('balances.updateAll')} →</Link> : null}
      </p>
    </div>
  );
}

function PositionRow({
  row,
  share,
  amount,
  expanded,
  onToggle,
  editor,
  workspaceId,
  token,
}: {
  row: OverviewRow;
  share: number | null;
  amount: (value: number | null, currency?: string) => string;
  expanded: boolean;
  onToggle: () => void;
  editor: boolean;
  workspaceId: string;
  token: string | null;
}) {
  const { t, language } = useI18n();
  const age = row.date ? ageInDays(row.date) : 0;
  const entry = `/balances?accountId=${encodeURIComponent(row.account.id)}&positionId=${encodeURIComponent(row.position.id)}`;
  return (
    <li className={`balances-row${expanded ? ' is-expanded' : ''}`}>
      <div className="balances-row-main">
        <div className="balances-row-name">
          <button type="button" className="balances-row-toggle" aria-expanded={expanded} onClick={onToggle}>
            {row.position.name}
          </button>
          <span className="muted">
            {row.account.name} · {row.account.portfolio}
          </span>
        </div>
        <span className="muted">{positionTypeLabel(t, row.position.type)}</span>
        <span className="muted">{row.owner}</span>
        <span className="balances-row-value">
          {row.value === null ? <span className="balances-missing">{t('balances.missing')}</span> : amount(row.value)}
          {row.estimated ? <span className="muted balances-estimated">{t('balances.estimated')}</span> : null}
        </span>
        <span className="balances-share" aria-hidden={share === null}>
          <span className="balances-share-bar">
            <span style={{ width: `${share ?? 0}%` }} />
          </span>
          <span className="muted">{share === null ? '—' : `${share.toFixed(1)}%`}</span>
        </span>
        <span className="muted balances-row-date">
          {t('balances.asOf')} {row.date ? formatDay(row.date, language) : '—'}
          {row.date && age > 30 ? ` · ${age} ${t('balances.days')}` : ''}
        </span>
      </div>
      {expanded ? <RowHistory row={row} workspaceId={workspaceId} token={token} editor={editor} entry={entry} amount={amount} /> : null}
    </li>
  );
}

function RowHistory({
  row,
  workspaceId,
  token,
  editor,
  entry,
  amount,
}: {
  row: OverviewRow;
  workspaceId: string;
  token: string | null;
  editor: boolean;
  entry: string;
  amount: (value: number | null, currency?: string) => string;
}) {
  const { t, language } = useI18n();
  const [entries, setEntries] = useState<Snapshot[] | null>(null);
  const [failed, setFailed] = useState(false);
  const load = useCallback(
    (force: boolean) => {
      let live = true;
      setFailed(false);
      apiCached<Snapshot[]>(`/accounts/${encodeURIComponent(row.account.id)}/balance-snapshots`, { headers: workspaceHeaders(workspaceId) }, token, { force }).then(
        (list) => {
          if (!live) return;
          const own = (Array.isArray(list) ? list : []).filter((s) => s.positionId === row.position.id);
          own.sort((a, b) => (a.effectiveDate < b.effectiveDate ? 1 : a.effectiveDate > b.effectiveDate ? -1 : 0));
          setEntries(own);
        },
        () => live && setFailed(true),
      );
      return () => {
        live = false;
      };
    },
    [row.account.id, row.position.id, workspaceId, token],
  );
  useEffect(() => load(false), [load]);
  const sign = row.position.effect === 'LIABILITY' ? -1 : 1;
  return (
    <div className="balances-row-history">
      {failed ? (
        <Callout tone="danger">
          {t('balances.historyFailed')}{' '}
          <Button variant="secondary" onClick={() => load(true)}>
            {t('limits.tryAgain')}
          </Button>
        </Callout>
      ) : null}
      {entries && entries.length === 0 ? <p className="muted">{t('balances.noHistoryYet')}</p> : null}
      {entries && entries.length > 0 ? (
        <ul>
          {entries.slice(0, 6).map((s) => (
            <li key={s.id}>
              <span>{formatDay(s.effectiveDate, language)}</span> <strong>{amount(sign * Number(s.amount), s.currency).replace(/^-/, MINUS_SIGN)}</strong>
            </li>
          ))}
        </ul>
      ) : null}
      {entries && entries.length > 6 ? (
        <Link to={entry}>
          {t('balances.historyLink')} ({entries.length}) →
        </Link>
      ) : null}
      {editor ? (
        <div className="balances-row-actions">
          <Link className="ui-button ui-button-secondary" to={`/accounts/${encodeURIComponent(row.account.id)}/edit`}>
            {t('accounts.editTitle')}
          </Link>
          <Link className="ui-button ui-button-primary" to={entry}>
            {t('balances.updateBalance')}
          </Link>
        </div>
      ) : null}
    </div>
  );
}
