// "/balances": the balance of one position entered by hand or many balances
// imported from a CSV file, and the position's history.

import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent, type DragEvent, type FormEvent } from 'react';
import { Link, useSearchParams } from 'react-router';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, MINUS_SIGN, formatNumber } from '../../money/formatters';
import { Button, Callout, Card, Field, PageHeading, SegmentedControl } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { useWorkspaceAccounts } from '../../workspaces/hooks';
import { saveBlob } from '../../workspaces/setupDefaults';
import type { Account } from '../accounts/model';
import { apiMessage, useWorkspaceRecord, utcToday, workspaceCall } from '../accounts/shared';
import { balanceTemplate, parseBalanceCsv, type PreviewRow, type RowError } from './csv';
import { historyRows, type Snapshot } from './overview';
import './balances.css';

type Status = { tone: 'success' | 'danger'; text: string } | null;

export function formatDay(date: string, language: string): string {
  const [y, m, d] = date.slice(0, 10).split('-').map(Number);
  if (!y || !m || !d) return date;
  return new Intl.DateTimeFormat(dateLocale(LOCALE_TAGS[language as keyof typeof LOCALE_TAGS]), {
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    timeZone: 'UTC',
  }).format(new Date(Date.UTC(y, m - 1, d, 12)));
}

export function BalanceEntryPage() {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const hidden = useAmountsHidden();
  const [params, setParams] = useSearchParams();
  const accounts = useWorkspaceAccounts<Account>();
  const { baseCurrency } = useWorkspaceRecord();
  const balanceAccounts = useMemo(() => accounts.list.filter((a) => a.kind === 'BALANCE'), [accounts.list]);
  const accountId = params.get('accountId');
  const positionId = params.get('positionId');
  const account = balanceAccounts.find((a) => a.id === accountId) ?? null;
  const position = account?.balancePositions?.find((p) => p.id === positionId) ?? null;
  const [mode, setMode] = useState<'manual' | 'csv'>('manual');

  const select = useCallback(
    (nextAccount: string | null, nextPosition: string | null) => {
      const next = new URLSearchParams(params);
      if (nextAccount) next.set('accountId', nextAccount);
      else next.delete('accountId');
      if (nextPosition) next.set('positionId', nextPosition);
      else next.delete('positionId');
      if (next.toString() !== params.toString()) setParams(next, { replace: true });
    },
    [params, setParams],
  );

  useEffect(() => {
    if (accounts.loading || balanceAccounts.length === 0) return;
    const chosen = account ?? balanceAccounts[0];
    const chosenPosition = chosen.balancePositions?.find((p) => p.id === positionId) ?? chosen.balancePositions?.[0] ?? null;
    select(chosen.id, chosenPosition?.id ?? null);
  }, [accounts.loading, balanceAccounts, account, positionId, select]);

  const [snapshots, setSnapshots] = useState<Snapshot[]>([]);
  const [historyError, setHistoryError] = useState<string | null>(null);
  const [historyVersion, setHistoryVersion] = useState(0);
  useEffect(() => {
    if (!account || !accounts.workspaceId) return undefined;
    let live = true;
    setHistoryError(null);
    workspaceCall<Snapshot[]>(accounts.workspaceId, 'GET', `/accounts/${encodeURIComponent(account.id)}/balance-snapshots`, undefined, accounts.token).then(
      (list) => live && setSnapshots(Array.isArray(list) ? list : []),
      () => {
        if (!live) return;
        setSnapshots([]);
        setHistoryError(t('balances.historyFailed'));
      },
    );
    return () => {
      live = false;
    };
  }, [account?.id, accounts.workspaceId, accounts.token, historyVersion, t]);

  const refresh = () => {
    setHistoryVersion((v) => v + 1);
    accounts.reload(true);
  };

  const money = (amount: string | number, currency: string, digits = 2) =>
    hidden ? HIDDEN_AMOUNT : `${formatNumber(amount, locale, { minimumFractionDigits: 0, maximumFractionDigits: digits })} ${currency}`;

  if (!accounts.loading && balanceAccounts.length === 0) {
    return (
      <div className="balances-page">
        <PageHeading title={t('balances.title')} />
        <div className="balances-empty">
          <h2>{t('balances.noAccounts')}</h2>
          <p className="muted">{t('balances.noAccountsEntry')}</p>
          <Link className="ui-button ui-button-primary" to="/portfolios-accounts">
            {t('balances.configureAccounts')}
          </Link>
        </div>
      </div>
    );
  }

  const rows = position ? historyRows(snapshots, position.id, position.effect) : [];

  return (
    <div className="balances-page">
      <PageHeading
        title={account?.name ?? t('balances.title')}
        subtitle={account && position ? `${account.portfolio ?? ''} · ${position.name}` : t('balances.subtitle')}
        actions={
          <Link className="ui-button ui-button-secondary" to="/balance-accounts">
            {t('balances.overviewLink')}
          </Link>
        }
      />
      {accounts.loading ? <p className="muted">{t('balances.loading')}</p> : null}
      <div className="balances-selectors">
        <Field label={t('balances.account')}>
          <select
            name="accountId"
            value={account?.id ?? ''}
            onChange={(e) => {
              const next = balanceAccounts.find((a) => a.id === e.target.value);
              select(next?.id ?? null, next?.balancePositions?.[0]?.id ?? null);
            }}
          >
            {balanceAccounts.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name} — {a.portfolio}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('balances.position')}>
          <select name="positionId" value={position?.id ?? ''} onChange={(e) => select(account?.id ?? null, e.target.value || null)}>
            {(account?.balancePositions ?? []).map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </Field>
      </div>
      {position ? (
        <p className="balances-context muted">
          {t('accounts.includedAs')}: {t(position.effect === 'LIABILITY' ? 'accounts.effect.LIABILITY' : 'accounts.effect.ASSET')}
          {position.linkedPosition ? ` · ${t('accounts.linkedPosition')}: ${position.linkedPosition.name}` : ''}
        </p>
      ) : null}
      <SegmentedControl
        ariaLabel={t('balances.modeLabel')}
        value={mode}
        onChange={setMode}
        options={[
          { value: 'manual', label: t('balances.manual') },
          { value: 'csv', label: t('balances.importCsv') },
        ]}
      />
      {mode === 'manual' ? (
        <ManualEntry account={account} positionId={position?.id ?? null} baseCurrency={baseCurrency} workspaceId={accounts.workspaceId} token={accounts.token} onSaved={refresh} />
      ) : (
        <CsvImport accounts={accounts.list} baseCurrency={baseCurrency} workspaceId={accounts.workspaceId} token={accounts.token} onStored={() => accounts.reload(true)} />
      )}
      {position ? (
        <Card title={t('balances.currentBalance')} className="balances-current">
          {position.balances.length === 0 ? <p className="muted">{t('balances.noHistory')}</p> : null}
          <ul className="balances-current-list">
            {position.balances.map((b) => (
              <li key={b.currency}>
                <strong>{money(b.amount, b.currency)}</strong> <span className="muted">{formatDay(b.effectiveDate, language)}</span>
              </li>
            ))}
          </ul>
        </Card>
      ) : null}
      {position ? (
        <HistoryCard
          rows={rows}
          error={historyError}
          baseCurrency={baseCurrency}
          money={money}
          account={account!}
          workspaceId={accounts.workspaceId}
          token={accounts.token}
          onRemoved={refresh}
        />
      ) : null}
    </div>
  );
}

function ManualEntry({
  account,
  positionId,
  baseCurrency,
  workspaceId,
  token,
  onSaved,
}: {
  account: Account | null;
  positionId: string | null;
  baseCurrency: string;
  workspaceId: string | null;
  token: string | null;
  onSaved: () => void;
}) {
  const { t } = useI18n();
  const today = utcToday();
  const [date, setDate] = useState<string | null>(today);
  const [currency, setCurrency] = useState(baseCurrency);
  const [amount, setAmount] = useState('');
  const [rate, setRate] = useState('');
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState<Status>(null);
  const supported = account?.supportedCurrencies ?? [];
  useEffect(() => {
    if (!account) return;
    if (!supported.includes(currency)) setCurrency(supported[0] ?? baseCurrency);
  }, [account?.id, supported.join(), baseCurrency]); // eslint-disable-line react-hooks/exhaustive-deps

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving || !account || !positionId || amount === '' || !date || !workspaceId) return;
    setSaving(true);
    setStatus(null);
    try {
      const body: Record<string, unknown> = { positionId, effectiveDate: date, currency, amount };
      if (rate.trim() !== '') body.fxRateToBase = rate.trim();
      await workspaceCall(workspaceId, 'POST', `/accounts/${encodeURIComponent(account.id)}/balance-snapshots`, body, token);
      setAmount('');
      setRate('');
      setStatus({ tone: 'success', text: t('balances.saved') });
      onSaved();
    } catch (failure) {
      setStatus({ tone: 'danger', text: apiMessage(failure, t('balances.saveFailed')) });
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card title={t('balances.manual')} className="balances-manual">
      <form onSubmit={save} className="balances-form">
        <Field label={t('balances.date')}>
          <DatePicker value={date} onChange={setDate} max={today} required name="effectiveDate" ariaLabel={t('balances.date')} />
        </Field>
        <Field label={t('balances.currency')}>
          <select name="currency" value={currency} onChange={(e) => setCurrency(e.target.value)}>
            {supported.map((code) => (
              <option key={code} value={code}>
                {code}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('balances.amount')}>
          <input name="amount" type="number" min={0} step="any" required placeholder="0.00" value={amount} onChange={(e) => setAmount(e.target.value)} />
        </Field>
        <Field label={t('balances.fxRate')}>
          <input name="fxRateToBase" type="number" min={0} step="any" placeholder={currency === baseCurrency ? '1' : undefined} value={rate} onChange={(e) => setRate(e.target.value)} />
        </Field>
        <Button type="submit" disabled={saving || !account || !positionId || amount === ''}>
          {saving ? t('accounts.saving') : t('balances.save')}
        </Button>
      </form>
      {status ? <Callout tone={status.tone}>{status.text}</Callout> : null}
    </Card>
  );
}

function HistoryCard({
  rows,
  error,
  baseCurrency,
  money,
  account,
  workspaceId,
  token,
  onRemoved,
}: {
  rows: ReturnType<typeof historyRows>;
  error: string | null;
  baseCurrency: string;
  money: (amount: string | number, currency: string, digits?: number) => string;
  account: Account;
  workspaceId: string | null;
  token: string | null;
  onRemoved: () => void;
}) {
  const { t, language } = useI18n();
  const hidden = useAmountsHidden();
  const [removing, setRemoving] = useState<string | null>(null);
  const [status, setStatus] = useState<Status>(null);
  const remove = async (id: string) => {
    if (!workspaceId) return;
    setRemoving(id);
    setStatus(null);
    try {
      await workspaceCall(workspaceId, 'DELETE', `/accounts/${encodeURIComponent(account.id)}/balance-snapshots/${encodeURIComponent(id)}`, undefined, token);
      setStatus({ tone: 'success', text: t('balances.removed') });
      onRemoved();
    } catch (failure) {
      setStatus({ tone: 'danger', text: apiMessage(failure, t('balances.removeFailed')) });
    } finally {
      setRemoving(null);
    }
  };
  return (
    <Card title={t('balances.history')} className="balances-history">
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {status ? <Callout tone={status.tone}>{status.text}</Callout> : null}
      {!error && rows.length === 0 ? <p className="muted">{t('balances.noSnapshots')}</p> : null}
      {rows.length > 0 ? (
        <div className="table-card balances-table">
          <table>
            <thead>
              <tr>
                <th>{t('balances.date')}</th>
                <th>{t('balances.amount')}</th>
                <th>{t('balances.change')}</th>
                <th aria-label={t('balances.actions')} />
              </tr>
            </thead>
            <tbody>
              {rows.map(({ snapshot, change, direction, favourable }) => (
                <tr key={snapshot.id}>
                  <td>{formatDay(snapshot.effectiveDate, language)}</td>
                  <td>
                    {money(snapshot.amount, snapshot.currency)}
                    {snapshot.currency !== baseCurrency ? <span className="muted"> ≈ {money(snapshot.amountBase, baseCurrency)}</span> : null}
                  </td>
                  <td className={change === null ? undefined : `balances-change is-${favourable ? 'positive' : direction === 'same' ? 'neutral' : 'negative'}`}>
                    {change === null
                      ? '—'
                      : `${change > 0 ? '+' : change < 0 ? MINUS_SIGN : ''}${hidden ? HIDDEN_AMOUNT : `${formatNumber(Math.abs(change), LOCALE_TAGS[language], { minimumFractionDigits: 0, maximumFractionDigits: 2 })} ${baseCurrency}`} ${t(`balances.direction.${direction}` as TranslationKey)}`}
                  </td>
                  <td>
                    <Button variant="ghost" disabled={removing !== null} onClick={() => remove(snapshot.id)}>
                      {removing === snapshot.id ? t('accounts.deleting') : t('setup.remove')}
                    </Button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
    </Card>
  );
}

function CsvImport({
  accounts,
  baseCurrency,
  workspaceId,
  token,
  onStored,
}: {
  accounts: readonly Account[];
  baseCurrency: string;
  workspaceId: string | null;
  token: string | null;
  onStored: () => void;
}) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const [rows, setRows] = useState<PreviewRow[]>([]);
  const [saved, setSaved] = useState<number>(0);
  const [done, setDone] = useState(false);
  const [importing, setImporting] = useState(false);
  const [status, setStatus] = useState<Status>(null);
  const input = useRef<HTMLInputElement>(null);
  const message = (error: RowError) => t(error.key, error.variables);
  const invalid = rows.some((row) => row.errors.length > 0);

  const read = async (file: File | undefined) => {
    if (!file) return;
    setDone(false);
    setSaved(0);
    try {
      const parsed = parseBalanceCsv(await file.text(), accounts, utcToday());
      if (!parsed.ok) {
        setRows([]);
        setStatus({ tone: 'danger', text: message(parsed.error) });
        return;
      }
      setRows(parsed.rows);
      const bad = parsed.rows.some((row) => row.errors.length > 0);
      setStatus(bad ? { tone: 'danger', text: t('balances.csvFix') } : { tone: 'success', text: t('balances.csvReady', { count: parsed.rows.length }) });
    } catch (failure) {
      setRows([]);
      setStatus({ tone: 'danger', text: failure instanceof Error && failure.message ? failure.message : t('balances.csvUnreadable') });
    }
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    void read(event.dataTransfer.files?.[0]);
  };

  const runImport = async () => {
    if (!workspaceId || importing || invalid || rows.length === 0 || done) return;
    setImporting(true);
    setStatus(null);
    let stored = 0;
    try {
      for (const row of rows) {
        const body: Record<string, unknown> = { positionId: row.positionId, effectiveDate: row.effectiveDate, currency: row.currency, amount: row.amount };
        if (row.fxRateToBase !== '') body.fxRateToBase = row.fxRateToBase;
        await workspaceCall(workspaceId, 'POST', `/accounts/${encodeURIComponent(row.accountId!)}/balance-snapshots`, body, token);
        stored += 1;
        setSaved(stored);
      }
      setDone(true);
      setStatus({ tone: 'success', text: t('balances.imported', { count: stored }) });
    } catch (failure) {
      setStatus({
        tone: 'danger',
        text: t('balances.importStopped', { count: stored, total: rows.length, error: apiMessage(failure, t('balances.importFailed')) }),
      });
    } finally {
      setImporting(false);
      if (stored > 0) onStored();
    }
  };

  const template = () =>
    saveBlob(new Blob([balanceTemplate(accounts, baseCurrency, utcToday())], { type: 'text/csv;charset=utf-8' }), 'tallowmere-balance-import.csv');

  const figure = (value: string, min: number, max: number) => (value === '' ? '' : formatNumber(value, locale, { minimumFractionDigits: min, maximumFractionDigits: max }));

  return (
    <Card title={t('balances.importTitle')} subtitle={t('balances.importCopy')} className="balances-import">
      <div className="balances-drop" onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
        <input ref={input} type="file" accept=".csv,text/csv" name="balanceFile" aria-label={t('balances.chooseFile')} onChange={(e: ChangeEvent<HTMLInputElement>) => void read(e.target.files?.[0])} />
        <Button variant="secondary" onClick={template}>
          {t('balances.downloadTemplate')}
        </Button>
      </div>
      <p className="field-help">
        <code>account, position, date, currency, amount, fxRateToBase</code> — {t('balances.instructions')}
      </p>
      {status ? <Callout tone={status.tone}>{status.text}</Callout> : null}
      {rows.length > 0 ? (
        <div className="table-card balances-table">
          <table>
            <thead>
              <tr>
                <th>{t('balances.line')}</th>
                <th>{t('balances.account')}</th>
                <th>{t('balances.position')}</th>
                <th>{t('balances.date')}</th>
                <th>{t('balances.currency')}</th>
                <th>{t('balances.amount')}</th>
                <th>{t('balances.fxRateShort')}</th>
                <th>{t('balances.status')}</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row, index) => (
                <tr key={row.line} className={row.errors.length > 0 ? 'has-error' : undefined}>
                  <td>{row.line}</td>
                  <td>{row.accountLabel}</td>
                  <td>{row.positionLabel}</td>
                  <td>{row.effectiveDate}</td>
                  <td>{row.currency}</td>
                  <td>{row.errors.length > 0 ? row.amount : figure(row.amount, 2, 8)}</td>
                  <td>{row.errors.length > 0 ? row.fxRateToBase : figure(row.fxRateToBase, 0, 8)}</td>
                  <td>{row.errors.length > 0 ? row.errors.map(message).join(' ') : index < saved ? t('balances.rowSaved') : t('balances.rowReady')}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
      <div className="editor-page-actions">
        <Button onClick={runImport} disabled={importing || rows.length === 0 || invalid || done}>
          {t('balances.importButton', { count: rows.length })}
        </Button>
      </div>
    </Card>
  );
}
