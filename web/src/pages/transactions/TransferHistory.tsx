// The transfer history: every transfer between two of the workspace's accounts,
// filtered by account, dates and kind, newest first, each reversible as a whole.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { Link, Navigate } from 'react-router';
import { api } from '../../api/client';
import { useAuth } from '../../auth/AuthProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { usePublicView } from '../../workspaces/publicView';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, formatNumber } from '../../money/formatters';
import { filterTransferHistory, transferErrorText, type TransferHistoryEntry, type TransferHistoryFilters } from '../../transactions/transfers';
import { Button, Callout, Field } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { HelpLink } from '../help/HelpLink';
import { workspaceCall } from '../accounts/shared';
import './transactions.css';

const NEW_TRANSFER = '/transactions/new?type=POSITION_TRANSFER';

interface HistoryAccount {
  id: string;
  name: string;
  kind?: string | null;
}

interface Loaded {
  entries: TransferHistoryEntry[];
  accounts: HistoryAccount[];
  baseCurrency: string;
}

/** The transfer history, rebuilt from scratch for each user, workspace and role. */
export function TransferHistory() {
  const view = usePublicView();
  const { session } = useAuth();
  const workspace = useSelectedWorkspace();
  if (view) return <Navigate to={`${view.basePath}/history/table`} replace />;
  const scope = `${session?.user.id ?? ''}:${workspace?.id ?? ''}:${workspace?.role ?? ''}`;
  return <TransferHistoryList key={scope} workspaceId={workspace?.id ?? null} token={session?.accessToken ?? null} canEdit={workspace?.role !== 'VIEWER'} />;
}

function TransferHistoryList({ workspaceId, token, canEdit }: { workspaceId: string | null; token: string | null; canEdit: boolean }) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const hidden = useAmountsHidden();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [filters, setFilters] = useState<TransferHistoryFilters>({ account: '', from: '', to: '', kind: '' });
  const [confirming, setConfirming] = useState<string | null>(null);
  const [reversing, setReversing] = useState(false);
  const [reverseError, setReverseError] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (!workspaceId) return;
    setLoading(true);
    setLoadError(null);
    const headers = { 'X-Workspace-Id': workspaceId };
    try {
      const [entries, accounts, papers] = await Promise.all([
        api<TransferHistoryEntry[]>('/position-transfers', { headers }, token),
        api<HistoryAccount[]>('/accounts', { headers }, token),
        api<{ baseCurrency?: string | null }>('/papers', { headers }, token).catch(() => null),
      ]);
      setLoaded({ entries: Array.isArray(entries) ? entries : [], accounts: Array.isArray(accounts) ? accounts : [], baseCurrency: papers?.baseCurrency || 'PLN' });
    } catch (error) {
      setLoadError(transferErrorText(error, t('activity.transfersLoadFailed')));
    } finally {
      setLoading(false);
    }
  }, [workspaceId, token, t]);

  useEffect(() => {
    void load();
  }, [load]);

  const entries = loaded?.entries;
  const shown = useMemo(() => filterTransferHistory(entries ?? [], filters), [entries, filters]);
  const names = useMemo(() => new Map((loaded?.accounts ?? []).map((account) => [account.id, account.name])), [loaded]);
  const investmentAccounts = (loaded?.accounts ?? []).filter((account) => account.kind === 'INVESTMENT');

  const number = (text: string | null, maxDigits = 2, minDigits = Math.min(2, maxDigits)) => {
    const value = Number(text ?? '');
    if (text === null || !Number.isFinite(value)) return '—';
    return formatNumber(value, locale, { minimumFractionDigits: minDigits, maximumFractionDigits: maxDigits });
  };
  const money = (text: string | null, currency?: string | null) => (hidden ? HIDDEN_AMOUNT : `${number(text)}${currency ? ` ${currency}` : ''}`);
  const dateLabel = (instant: string) => {
    const [y, m, d] = instant.slice(0, 10).split('-').map(Number);
    if (!y) return '—';
    return new Intl.DateTimeFormat(dateLocale(locale), { day: '2-digit', month: 'short', year: 'numeric', timeZone: 'UTC' }).format(Date.UTC(y, m - 1, d, 12));
  };

  const reverse = async (id: string) => {
    if (!workspaceId || reversing) return;
    setReversing(true);
    setReverseError(null);
    try {
      await workspaceCall(workspaceId, 'DELETE', `/position-transfers/${encodeURIComponent(id)}`, undefined, token);
      setConfirming(null);
      await load();
    } catch (error) {
      setReverseError(transferErrorText(error, t('activity.transfersReverseFailed')));
    } finally {
      setReversing(false);
    }
  };

  if (loading && !loaded) return <p className="muted">{t('activity.transfersLoading')}</p>;
  if (loadError && !loaded) {
    return (
      <Callout tone="danger">
        <p>{loadError}</p>
        <Button variant="secondary" onClick={() => void load()}>
          {t('activity.transfersRetry')}
        </Button>
      </Callout>
    );
  }
  if (!loaded) return null;

  if (loaded.entries.length === 0) {
    return (
      <div className="transactions-empty" data-testid="transfers-empty">
        <h2>{t('activity.transfersEmptyTitle')}</h2>
        <p className="muted">{t('activity.transfersEmptyText')}</p>
        {canEdit ? (
          <Link className="ui-button ui-button-primary" to={NEW_TRANSFER}>
            {t('activity.transfersNew')}
          </Link>
        ) : null}
        <HelpLink article="position-transfers">{t('activity.transfersHelp')}</HelpLink>
      </div>
    );
  }

  const base = loaded.baseCurrency;
  return (
    <section className="transfer-history">
      <div className="activity-filters transfer-history-filters">
        <Field label={t('activity.account')}>
          <select name="account" value={filters.account} onChange={(event) => setFilters({ ...filters, account: event.target.value })}>
            <option value="">{t('activity.allAccounts')}</option>
            {investmentAccounts.map((account) => (
              <option key={account.id} value={account.id}>
                {account.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('activity.from')}>
          <DatePicker name="from" ariaLabel={t('activity.from')} value={filters.from} onChange={(from) => setFilters({ ...filters, from: from ?? '' })} />
        </Field>
        <Field label={t('activity.to')}>
          <DatePicker name="to" ariaLabel={t('activity.to')} value={filters.to} onChange={(to) => setFilters({ ...filters, to: to ?? '' })} />
        </Field>
        <Field label={t('activity.transfersKind')}>
          <select name="kind" value={filters.kind} onChange={(event) => setFilters({ ...filters, kind: event.target.value as TransferHistoryFilters['kind'] })}>
            <option value="">{t('activity.transfersKindAll')}</option>
            <option value="SECURITIES">{t('activity.transfersKindSecurities')}</option>
            <option value="CASH">{t('activity.transfersKindCash')}</option>
          </select>
        </Field>
        <p className="muted" data-testid="transfers-count">
          {t('activity.transfersCount', { count: shown.length })}
        </p>
      </div>
      {loadError ? <Callout tone="danger">{loadError}</Callout> : null}
      {reverseError ? (
        <Callout tone="danger">
          <span data-testid="transfers-reverse-error">{reverseError}</span>
        </Callout>
      ) : null}
      {shown.length === 0 ? (
        <p className="muted">{t('activity.transfersNoMatch')}</p>
      ) : (
        <div className="table-scroll">
          <table className="data-table transfer-history-table">
            <thead>
              <tr>
                <th>{t('activity.transfersDate')}</th>
                <th>{t('activity.transfersWhat')}</th>
                <th>{t('activity.transfersRoute')}</th>
                <th className="numeric">{t('activity.transfersUnitsAmount')}</th>
                <th className="numeric">{t('activity.transfersValue', { currency: base })}</th>
                {canEdit ? <th aria-label={t('activity.rowActions')} /> : null}
              </tr>
            </thead>
            <tbody>
              {shown.map((entry) => {
                const cash = entry.assetKind === 'CASH';
                const fee = entry.feeAmount && Number(entry.feeAmount) !== 0 ? money(entry.feeAmount, entry.feeCurrency) : null;
                return (
                  <tr key={entry.id} data-transfer-id={entry.id}>
                    <td>{dateLabel(entry.occurredAt)}</td>
                    <td>
                      {cash ? (
                        <>
                          {t('activity.transfersKindCash')} {entry.cashCurrency ?? ''}
                        </>
                      ) : (
                        <>
                          {t('activity.transfersSecurity')} {entry.ticker || entry.instrument}
                          {entry.instrument ? <div className="muted">{entry.instrument}</div> : null}
                        </>
                      )}
                    </td>
                    <td>
                      {names.get(entry.sourceAccountId) ?? '—'} → {names.get(entry.targetAccountId) ?? '—'}
                      {fee ? <div className="muted">{t('activity.transfersFee', { fee })}</div> : null}
                    </td>
                    <td className="numeric">{cash ? money(entry.cashAmount, entry.cashCurrency) : t('activity.transfersUnits', { quantity: number(entry.quantity, 10, 0) })}</td>
                    <td className="numeric">
                      {money(entry.valueBase)}
                      {!cash && Number(entry.costBase) !== 0 ? <div className="muted">{t('activity.transfersCostBasis', { cost: money(entry.costBase) })}</div> : null}
                    </td>
                    {canEdit ? (
                      <td>
                        {confirming === entry.id ? (
                          <div className="transfer-reverse-confirm" role="group">
                            <p>{t('activity.transfersReverseQuestion')}</p>
                            <Button variant="secondary" disabled={reversing} onClick={() => setConfirming(null)}>
                              {t('activity.transfersCancel')}
                            </Button>
                            <Button variant="danger" disabled={reversing} onClick={() => void reverse(entry.id)}>
                              {t('activity.transfersReverseConfirm')}
                            </Button>
                          </div>
                        ) : (
                          <Button
                            variant="link"
                            disabled={reversing}
                            onClick={() => {
                              setReverseError(null);
                              setConfirming(entry.id);
                            }}
                          >
                            {t('activity.transfersReverse')}
                          </Button>
                        )}
                      </td>
                    ) : null}
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

/** "/history/transfers" on its own, until the history pages mount it as their tab. */
export function TransferHistoryPage() {
  const { t } = useI18n();
  const workspace = useSelectedWorkspace();
  return (
    <div className="transactions-page">
      <header className="transactions-header">
        <h1>{t('activity.transferHistory')}</h1>
        {workspace?.role !== 'VIEWER' ? (
          <Link className="ui-button ui-button-secondary" to={NEW_TRANSFER}>
            {t('activity.transfersNew')}
          </Link>
        ) : null}
      </header>
      <TransferHistory />
    </div>
  );
}
