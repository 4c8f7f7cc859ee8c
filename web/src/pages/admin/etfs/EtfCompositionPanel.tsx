// The ETF panel of the console's ETF compositions section: summary, import
// health, the fetch queue, the snapshot transfer, the funds and the manual
// profile editor. Every change fires the navigation's count event.

import { useState, type FormEvent } from 'react';
import { api, downloadApiFile } from '../../../api/client';
import { ApiError } from '../../../api/apiError';
import { ETF_COUNT_EVENT } from '../../../app/shell/counters';
import { useI18n } from '../../../i18n/I18nProvider';
import type { TranslationKey } from '../../../i18n/dictionary';
import { Badge, Button, Callout, Card, Field } from '../../../ui/basics';
import { DatePicker } from '../../../ui/DatePicker';
import { Modal } from '../../../ui/Modal';
import { showToast } from '../../../ui/toast';
import { saveBlob } from '../../../workspaces/setupDefaults';
import { MetricCard } from '../MetricCard';
import { providerName } from '../external/EodCoverage';
import { codedText, textOr } from '../external/statusText';
import {
  ETF_GROUPS,
  ETF_QUEUE_LIMIT,
  ETF_SNAPSHOT_MAX_BYTES,
  countOlderThan14Days,
  initialProfileForm,
  parseProfileForm,
  selectAllCount,
  selectAllQueue,
  type EtfCandidate,
  type EtfImportRow,
  type EtfProfileForm,
  type ProfileParseError,
} from './etfProfileRules';
import './etfs.css';
import { dateLocale } from '../../../platform/languages';

type Status = 'HEALTHY' | 'STALE' | 'MISSING' | 'INCOMPLETE' | 'FAILED';

export interface EtfImport extends EtfImportRow {
  instrumentId: string;
  ticker: string;
  name: string;
  marketplace: string;
  provider: string;
  identityKey: string;
  customerCount: number;
  workspaceNames: string[];
  /** Read lately by Private Vaults on signed-in devices (nobody named). */
  privateVaultUse?: boolean;
  status: Status;
  refreshAfter: string | null;
  dimensions: { sectors: number; holdings: number; countries: number; regions: number; economicCurrencies: number };
  lastFailure: { occurredAt: string; message: string; code?: string | null } | null;
}

export interface EtfSectionAnswer {
  etfCandidates: EtfCandidate[];
  etfImports: EtfImport[];
  etfImportTotals: { healthy: number; stale: number; missing: number; incomplete: number; failed: number };
}

interface FetchAnswer {
  requested: number;
  succeeded: number;
  cached: number;
  failed: number;
  results: { instrumentId: string; status: string; cached: boolean; message: string | null; code?: string | null }[];
}

interface SnapshotAnswer {
  importable: number;
  total: number;
  skipped: number;
  failed: number;
  invalid: number;
  imported?: number;
  items: {
    identityKey: string;
    ticker: string;
    action: string;
    snapshotDate: string | null;
    holdingCount: number;
    sectorCount: number;
    terPercent: string | null;
    message: string | null;
    code?: string | null;
    performanceYears: number | null;
  }[];
}

const DEMAND_FILE = 'tallowmere-etf-demand.json';
const prepareCommand = (demandFile: string) =>
  `node scripts/etf-snapshot-prepare.mjs --demand ${demandFile} --compositions compositions.json --output tallowmere-etf-snapshots.json`;

const countChanged = () => window.dispatchEvent(new Event(ETF_COUNT_EVENT));
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};
const errorText = (error: unknown, fallback: string) => (error instanceof ApiError && error.message ? error.message : fallback);

const GROUP_LABELS: Record<(typeof ETF_GROUPS)[number], TranslationKey> = {
  countries: 'adminEtfs.countries',
  regions: 'adminEtfs.regions',
  sectors: 'adminEtfs.sectors',
  economicCurrencies: 'adminEtfs.economicCurrencies',
};

function ProfileEditor({ row, onSaved, onClose }: { row: EtfImport; onSaved: () => void; onClose: () => void }) {
  const { t } = useI18n();
  const [form, setForm] = useState<EtfProfileForm>(() => initialProfileForm(row, today()));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const set = (patch: Partial<EtfProfileForm>) => setForm((f) => ({ ...f, ...patch }));
  const noTer = form.terPercent.trim() === '';

  const parseError = (e: ProfileParseError) => {
    switch (e.kind) {
      case 'group': return t('adminEtfs.groupLineError', { field: t(GROUP_LABELS[e.field]), line: e.line });
      case 'holding': return t('adminEtfs.holdingLineError', { line: e.line });
      case 'weight': return t('adminEtfs.weightError', { field: e.field === 'holdings' ? t('adminEtfs.holdings') : t(GROUP_LABELS[e.field]), line: e.line });
      case 'ter': return t('adminEtfs.terError');
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const parsed = parseProfileForm(form);
    if (!parsed.ok) {
      setError(parseError(parsed.error));
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await api(`/admin/etfs/${encodeURIComponent(row.instrumentId)}`, { method: 'PATCH', body: JSON.stringify(parsed.body) });
      showToast(t('adminEtfs.profileSaved', { value1: row.ticker }));
      // Saving closes the editor: its saving state is left as it is.
      onSaved();
    } catch (failure) {
      setError(errorText(failure, t('admin.loadFailed')));
      setSaving(false);
    }
  };

  const group = (field: (typeof ETF_GROUPS)[number]) => (
    <Field key={field} label={t(GROUP_LABELS[field])}>
      <textarea rows={6} value={form[field]} placeholder="Poland | 35.5" onChange={(e) => set({ [field]: e.target.value })} />
    </Field>
  );

  return (
    <Modal
      title={`${t('adminEtfs.edit')} ${row.ticker}`}
      subtitle={t('adminEtfs.editorIntro')}
      onClose={onClose}
      canClose={!saving}
      closeOnBackdrop
      className="etf-editor"
    >
      <form className="etf-editor-form" onSubmit={submit}>
        <fieldset>
          <legend>{t('adminEtfs.profileMetadata')}</legend>
          <p className="muted">{t('adminEtfs.metadataHint')}</p>
          <div className="etf-editor-grid">
            <Field label={t('adminEtfs.terPercent')}>
              <input inputMode="decimal" value={form.terPercent} placeholder="0.20" onChange={(e) => set({ terPercent: e.target.value })} />
            </Field>
            <Field label={t('adminEtfs.terDate')}>
              <DatePicker ariaLabel={t('adminEtfs.terDate')} value={form.terAsOfDate || null} disabled={noTer} onChange={(date) => set({ terAsOfDate: date ?? '' })} />
            </Field>
            <Field label={t('adminEtfs.terSource')}>
              <input value={form.terSource} disabled={noTer} placeholder={t('adminEtfs.terSourcePlaceholder')} onChange={(e) => set({ terSource: e.target.value })} />
            </Field>
            <Field label={t('adminEtfs.compositionDate')}>
              <DatePicker ariaLabel={t('adminEtfs.compositionDate')} required value={form.snapshotDate || null} onChange={(date) => date && set({ snapshotDate: date })} />
            </Field>
            <Field label={t('adminEtfs.compositionSource')}>
              <input value={form.source} maxLength={240} placeholder={t('adminEtfs.compositionSourcePlaceholder')} onChange={(e) => set({ source: e.target.value })} />
            </Field>
          </div>
        </fieldset>
        <fieldset>
          <legend>{t('adminEtfs.composition')}</legend>
          <p className="muted">
            {t('adminEtfs.use')} <code>{t('adminEtfs.groupFormat')}</code>
            {t('adminEtfs.emptyGroupsAllowed')}
          </p>
          <div className="etf-editor-grid">{ETF_GROUPS.map(group)}</div>
          <Field label={t('adminEtfs.holdings')}>
            <textarea rows={8} value={form.holdings} placeholder="AAPL | Apple Inc. | 6.2" onChange={(e) => set({ holdings: e.target.value })} />
          </Field>
          <p className="muted">
            {t('adminEtfs.use')} <code>{t('adminEtfs.holdingFormat')}</code>
            {t('adminEtfs.tickerMayBeEmpty')}
          </p>
        </fieldset>
        {error ? <Callout tone="danger">{error}</Callout> : null}
        <div className="etf-editor-actions">
          <Button variant="secondary" onClick={onClose} disabled={saving}>
            {t('adminEtfs.cancel')}
          </Button>
          <Button type="submit" disabled={saving}>
            {saving ? t('adminEtfs.saving') : t('adminEtfs.saveProfile')}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

const STATUS_CLASS: Record<Status, string> = {
  HEALTHY: 'etf-status-completed',
  FAILED: 'etf-status-failed',
  MISSING: 'etf-status-not-tracked',
  STALE: 'etf-status-running',
  INCOMPLETE: 'etf-status-running',
};

const STATUS_TEXT: Record<Status, TranslationKey> = {
  HEALTHY: 'adminEtfs.healthy',
  STALE: 'adminEtfs.stale',
  MISSING: 'adminEtfs.missingData',
  INCOMPLETE: 'adminEtfs.incomplete',
  FAILED: 'adminEtfs.failed',
};

function actionClass(action: string) {
  if (action === 'CREATE' || action === 'UPDATE') return 'etf-status-completed';
  if (action === 'FAILED' || action === 'INVALID') return 'etf-status-failed';
  return 'etf-status-running';
}

export function EtfCompositionPanel({ answer, reload }: { answer: EtfSectionAnswer; reload: () => void }) {
  const { t, language } = useI18n();
  const number = (value: number) => value.toLocaleString(language);
  const dateTime = (value: string) => new Date(value).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'short' });
  const candidates = answer.etfCandidates;
  const [queue, setQueue] = useState<string[]>([]);
  const [choice, setChoice] = useState('');
  const [fetching, setFetching] = useState<string | 'queue' | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<EtfImport | null>(null);
  const [snapshot, setSnapshot] = useState<{ body: unknown; preview: SnapshotAnswer } | null>(null);
  const [importing, setImporting] = useState(false);
  // The demand file as last saved, so the preparation command names it.
  const [demandFile, setDemandFile] = useState(DEMAND_FILE);
  const [fileKey, setFileKey] = useState(0);

  const withProfile = candidates.filter((c) => c.hasSharedProfile).length;
  const older = countOlderThan14Days(candidates, new Date());
  const totals = answer.etfImportTotals;
  const tickerOf = (id: string) => candidates.find((c) => c.instrumentId === id)?.ticker ?? answer.etfImports.find((r) => r.instrumentId === id)?.ticker ?? id;
  const notQueued = candidates.filter((c) => !queue.includes(c.instrumentId));

  const fetchQueue = async () => {
    if (queue.length === 0 || fetching) return;
    setFetching('queue');
    setError(null);
    setNotice(null);
    try {
      const result = await api<FetchAnswer>('/admin/etfs/fetch', { method: 'POST', body: JSON.stringify({ instrumentIds: queue }) });
      const failed = result.results.filter((r) => r.status === 'FAILED');
      setQueue(failed.map((r) => r.instrumentId));
      setNotice(
        t('adminEtfs.batchDone', {
          value1: number(result.succeeded),
          value2: number(result.requested),
          value3: result.cached > 0 ? ` ${t('adminEtfs.fromCache', { value1: number(result.cached) })}` : '',
          value4: result.failed > 0 ? ` ${t('adminEtfs.failedCount', { value1: number(result.failed) })}` : '',
        }),
      );
      if (failed.length > 0) setError(failed.map((r) => (r.message ? codedText(language, r.code, r.message) : `${r.instrumentId}: ${t('adminEtfs.importFailed')}`)).join(' · '));
    } catch (failure) {
      setError(errorText(failure, t('admin.loadFailed')));
    } finally {
      setFetching(null);
      reload();
      countChanged();
    }
  };

  const fetchOne = async (row: EtfImport) => {
    if (fetching) return;
    setFetching(row.instrumentId);
    setError(null);
    setNotice(null);
    try {
      const result = await api<FetchAnswer>('/admin/etfs/fetch', { method: 'POST', body: JSON.stringify({ instrumentIds: [row.instrumentId] }) });
      const one = result.results[0];
      if (!one || one.status === 'FAILED') {
        setError(`${one?.message ? codedText(language, one.code, one.message) : `${row.ticker}: ${t('adminEtfs.importFailed')}`} ${t('adminEtfs.singleFailed', { value1: row.ticker })}`);
      } else {
        setNotice(t('adminEtfs.singleDone', { value1: row.ticker, value2: one.cached ? t('adminEtfs.alreadyCurrent') : t('adminEtfs.wasFetched') }));
      }
    } catch (failure) {
      setError(errorText(failure, t('admin.loadFailed')));
    } finally {
      setFetching(null);
      reload();
      countChanged();
    }
  };

  const exportQueue = async () => {
    setError(null);
    try {
      const file = await downloadApiFile('/admin/etfs/transfer/demand', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ instrumentIds: queue }),
      });
      const name = file.filename ?? DEMAND_FILE;
      saveBlob(file.blob, name);
      setDemandFile(name);
      showToast(t('adminEtfs.demandExported'));
    } catch (failure) {
      setError(errorText(failure, t('admin.loadFailed')));
    }
  };

  const chooseSnapshot = async (file: File | undefined) => {
    setSnapshot(null);
    setError(null);
    if (!file) return;
    if (file.size > ETF_SNAPSHOT_MAX_BYTES) {
      setError(t('adminEtfs.snapshotTooLarge'));
      return;
    }
    try {
      const body: unknown = JSON.parse(await file.text());
      const preview = await api<SnapshotAnswer>('/admin/etfs/transfer/preview', { method: 'POST', body: JSON.stringify(body) });
      setSnapshot({ body, preview });
    } catch (failure) {
      setError(failure instanceof SyntaxError ? t('adminEtfs.snapshotNotJson') : errorText(failure, t('admin.loadFailed')));
    }
  };

  const importSnapshot = async () => {
    if (!snapshot || importing) return;
    setImporting(true);
    setError(null);
    try {
      const result = await api<SnapshotAnswer>('/admin/etfs/transfer/import', { method: 'POST', body: JSON.stringify(snapshot.body) });
      setSnapshot(null);
      setFileKey((k) => k + 1);
      setNotice(t('adminEtfs.snapshotsImported', { value1: number(result.imported ?? 0) }));
      reload();
      countChanged();
    } catch (failure) {
      setError(errorText(failure, t('admin.loadFailed')));
    } finally {
      setImporting(false);
    }
  };

  const statusText = (status: Status) => t(STATUS_TEXT[status]);

  return (
    <>
      <section className="admin-metrics" aria-label={t('adminEtfs.summary')}>
        <MetricCard label={t('adminEtfs.etfsUsed')} value={number(candidates.length)} detail={t('adminEtfs.etfsUsedDetail')} tone="accent" />
        <MetricCard
          label={t('adminEtfs.compositionAvailable')}
          value={number(withProfile)}
          detail={`${number(candidates.length - withProfile)}${t('adminEtfs.withoutData')}`}
        />
        <MetricCard label={t('adminEtfs.olderThan14')} value={number(older)} detail={t('adminEtfs.olderThan14Detail')} tone={older > 0 ? 'negative' : undefined} />
      </section>

      <Card className="etf-card" title={t('adminEtfs.correctness')} subtitle={t('adminEtfs.correctnessIntro')}>
        <div className="etf-totals" aria-label={t('adminEtfs.correctness')}>
          <span data-total="healthy">
            <strong>{number(totals.healthy)}</strong> {t('adminEtfs.healthy')}
          </span>
          <span data-total="stale">
            <strong>{number(totals.stale)}</strong> {t('adminEtfs.stale')}
          </span>
          <span data-total="missing">
            <strong>{number(totals.missing)}</strong> {t('adminEtfs.missingData')}
          </span>
          <span data-total="other">
            <strong>{number(totals.incomplete + totals.failed)}</strong> {t('adminEtfs.otherIssues')}
          </span>
        </div>
      </Card>

      {notice ? <Callout tone="success">{notice}</Callout> : null}
      {error ? <Callout tone="danger">{error}</Callout> : null}

      <Card className="etf-card" title={t('adminEtfs.fetchTitle')} subtitle={t('adminEtfs.fetchIntro')}>
        <div className="etf-queue-controls">
          <Field label={t('adminEtfs.etfToAdd')}>
            <select value={choice} onChange={(e) => setChoice(e.target.value)}>
              <option value="">—</option>
              {notQueued.map((c) => (
                <option key={c.instrumentId} value={c.instrumentId}>
                  {[c.ticker, c.name, c.marketplace].join(' · ')}
                </option>
              ))}
            </select>
          </Field>
          <Button
            variant="secondary"
            disabled={!choice || queue.length >= ETF_QUEUE_LIMIT || fetching !== null}
            onClick={() => {
              setQueue((q) => [...q, choice]);
              setChoice('');
            }}
          >
            {t('adminEtfs.addToQueue')}
          </Button>
          <Button variant="secondary" disabled={candidates.length === 0 || fetching !== null} onClick={() => setQueue(selectAllQueue(candidates))}>
            {t('adminEtfs.selectAll', { value1: number(selectAllCount(candidates)) })}
          </Button>
          <Button variant="ghost" disabled={queue.length === 0 || fetching !== null} onClick={() => setQueue([])}>
            {t('adminEtfs.clearQueue')}
          </Button>
        </div>
        <div className="etf-queue" aria-label={t('adminEtfs.queue')}>
          {queue.length === 0 ? (
            <span className="muted">{t('adminEtfs.noneSelected')}</span>
          ) : (
            queue.map((id) => (
              <span key={id} className="etf-chip" data-id={id}>
                {tickerOf(id)}
                <button type="button" aria-label={t('adminEtfs.removeFromQueue', { value1: tickerOf(id) })} onClick={() => setQueue((q) => q.filter((x) => x !== id))}>
                  ×
                </button>
              </span>
            ))
          )}
        </div>
        <div className="etf-queue-controls">
          <span className="muted" data-testid="etf-queue-count">
            {number(queue.length)} {t('adminEtfs.selectedSuffix')}
          </span>
          <Button disabled={queue.length === 0 || fetching !== null} onClick={() => void fetchQueue()}>
            {fetching === 'queue' ? t('adminEtfs.fetchingMany', { value1: number(queue.length) }) : t('adminEtfs.fetchSelected', { value1: number(queue.length) })}
          </Button>
        </div>
      </Card>

      <Card className="etf-card" title={t('adminEtfs.transferTitle')} subtitle={t('adminEtfs.transferIntro')}>
        <ol className="etf-steps">
          <li>
            <span className="admin-eyebrow">{t('adminEtfs.stepProduction', { step: 1 })}</span>
            <strong>{t('adminEtfs.exportStep')}</strong>
            <Button variant="secondary" disabled={queue.length === 0} onClick={() => void exportQueue()}>
              {t('adminEtfs.exportSelected', { value1: number(queue.length) })}
            </Button>
          </li>
          <li>
            <span className="admin-eyebrow">{t('adminEtfs.stepLocal')}</span>
            <strong>{t('adminEtfs.prepareStep')}</strong>
            <pre className="etf-command" data-testid="etf-prepare-command">
              <code>{prepareCommand(demandFile)}</code>
            </pre>
            <span className="muted">{t('adminEtfs.prepareHint')}</span>
          </li>
          <li>
            <span className="admin-eyebrow">{t('adminEtfs.stepProduction', { step: 3 })}</span>
            <label className="ui-button ui-button-secondary etf-file-button">
              {t('adminEtfs.chooseSnapshot')}
              <input
                key={fileKey}
                className="visually-hidden"
                type="file"
                accept="application/json,.json"
                onChange={(e) => void chooseSnapshot(e.target.files?.[0])}
              />
            </label>
          </li>
        </ol>
        {snapshot ? (
          <div className="etf-preview" data-testid="etf-snapshot-preview">
            <p>
              <strong>{number(snapshot.preview.importable)}</strong> {t('adminEtfs.readyToImport')}
            </p>
            <p className="muted">
              {number(snapshot.preview.total)} {t('adminEtfs.totalDot')} {number(snapshot.preview.skipped)} {t('adminEtfs.olderDot')} {number(snapshot.preview.failed)}{' '}
              {t('adminEtfs.fetchFailuresDot')} {number(snapshot.preview.invalid)} {t('adminEtfs.invalid')}
            </p>
            <ul className="etf-preview-items">
              {snapshot.preview.items.map((item, index) => (
                <li key={`${item.identityKey}-${index}`} data-action={item.action}>
                  <strong>{item.ticker || item.identityKey}</strong> <span className={actionClass(item.action)}>{textOr(t, `adminEtfs.action.${item.action}`, item.action)}</span>{' '}
                  <span className="muted">
                    {item.snapshotDate
                      ? t('adminEtfs.itemLine', {
                          value1: item.snapshotDate,
                          value2: number(item.holdingCount),
                          value3: number(item.sectorCount),
                          value4: item.terPercent !== null ? t('adminEtfs.terValue', { value1: item.terPercent }) : t('adminEtfs.terMissing'),
                        }) + (item.performanceYears ? ` · ${number(item.performanceYears)}` : '')
                      : (item.message ? codedText(language, item.code, item.message) : t('adminEtfs.noSnapshot'))}
                  </span>
                  {item.snapshotDate && item.message ? <span className="admin-cell-sub">{codedText(language, item.code, item.message)}</span> : null}
                </li>
              ))}
            </ul>
            <Button disabled={snapshot.preview.importable === 0 || importing} onClick={() => void importSnapshot()}>
              {importing ? t('adminEtfs.importing') : t('adminEtfs.importSnapshots', { value1: number(snapshot.preview.importable) })}
            </Button>
          </div>
        ) : null}
      </Card>

      <Card className="etf-card" title={t('adminEtfs.fundsTitle')}>
        {answer.etfImports.length === 0 ? (
          <p className="muted">{t('adminEtfs.noFunds')}</p>
        ) : (
          <div className="admin-table-wrap">
            <table className="admin-table etf-table" aria-label={t('adminEtfs.fundsTitle')}>
              <thead>
                <tr>
                  <th>ETF</th>
                  <th>{t('adminEtfs.sharedUsage')}</th>
                  <th>{t('adminEtfs.status')}</th>
                  <th>{t('adminEtfs.snapshot')}</th>
                  <th>TER</th>
                  <th>{t('adminEtfs.providerFields')}</th>
                  <th>{t('adminEtfs.additionalCoverage')}</th>
                  <th>{t('adminEtfs.lastFailure')}</th>
                  <th>{t('adminEtfs.actions')}</th>
                </tr>
              </thead>
              <tbody>
                {answer.etfImports.map((row) => {
                  const missing = row.status === 'MISSING';
                  return (
                    <tr key={row.instrumentId} data-ticker={row.ticker} data-status={row.status}>
                      <td>
                        <div className="etf-cell">
                          <strong>{row.ticker}</strong>
                          <span className="admin-cell-sub">{[row.marketplace, row.name, providerName(t, row.provider, row.provider)].join(' · ')}</span>
                          <span className="admin-cell-sub">{row.identityKey}</span>
                        </div>
                      </td>
                      <td>
                        <div className="etf-cell">
                          {t('adminEtfs.customers', { count: number(row.customerCount) })}
                          <span className="admin-cell-sub">{row.workspaceNames.join(', ')}</span>
                          {row.privateVaultUse ? <span className="admin-cell-sub">{t('adminEtfs.privateVaultUse')}</span> : null}
                        </div>
                      </td>
                      <td>
                        <Badge className={STATUS_CLASS[row.status]}>{statusText(row.status)}</Badge>
                      </td>
                      <td>
                        {row.snapshotDate ?? t('adminEtfs.notFetched')}
                        <span className="admin-cell-sub">
                          {row.refreshAfter ? t('adminEtfs.refreshAfter', { value1: dateTime(row.refreshAfter) }) : row.snapshotDate ? '' : t('adminEtfs.noSnapshotYet')}
                        </span>
                      </td>
                      <td>
                        {row.terPercent !== null ? `${row.terPercent}%` : missing ? t('adminEtfs.notFetched') : t('adminEtfs.notSupplied')}
                        {row.terPercent !== null ? <span className="admin-cell-sub">{[row.terSource, row.terAsOfDate].filter(Boolean).join(' · ')}</span> : null}
                      </td>
                      <td>{t('adminEtfs.providerFieldsValue', { value1: number(row.dimensions.sectors), value2: number(row.dimensions.holdings) })}</td>
                      <td>
                        {missing
                          ? t('adminEtfs.notFetched')
                          : t('adminEtfs.coverageValue', {
                              value1: number(row.dimensions.countries),
                              value2: number(row.dimensions.regions),
                              value3: number(row.dimensions.economicCurrencies),
                            })}
                      </td>
                      <td>
                        {row.lastFailure ? (
                          <>
                            {dateTime(row.lastFailure.occurredAt)}
                            <span className="admin-cell-sub">{codedText(language, row.lastFailure.code, row.lastFailure.message)}</span>
                          </>
                        ) : (
                          '—'
                        )}
                      </td>
                      <td>
                        <div className="etf-row-actions">
                          <Button variant="secondary" disabled={fetching !== null} onClick={() => void fetchOne(row)}>
                            {fetching === row.instrumentId ? t('adminEtfs.fetching') : missing ? t('adminEtfs.fetch') : t('adminEtfs.fetchAgain')}
                          </Button>
                          <Button variant="ghost" onClick={() => setEditing(row)}>
                            {t('adminEtfs.edit')}
                          </Button>
                        </div>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        )}
        <p className="muted">{t('adminEtfs.footer')}</p>
      </Card>

      {editing ? (
        <ProfileEditor
          row={editing}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            reload();
            countChanged();
          }}
        />
      ) : null}
    </>
  );
}
