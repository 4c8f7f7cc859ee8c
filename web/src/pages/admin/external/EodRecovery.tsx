// The historical EOD recovery card: download the demand file of shared gaps,
// prepare it locally, upload the prepared file for a preview and import it
// once nothing conflicts.

import { useRef, useState, type ChangeEvent } from 'react';
import { api, downloadApiFile } from '../../../api/client';
import { ApiError } from '../../../api/apiError';
import { useI18n } from '../../../i18n/I18nProvider';
import type { TranslationKey } from '../../../i18n/dictionary';
import { Button, Callout, Card } from '../../../ui/basics';
import { showToast } from '../../../ui/toast';
import { saveBlob } from '../../../workspaces/setupDefaults';
import { canImportObservations, recoveryFileFits } from './externalDataRules';
import type { RecoveryPreviewAnswer } from './externalDataTypes';
import { codedText, textOr } from './statusText';

const DEMAND_FILE = 'tallowmere-eod-history-demand.json';
const PREVIEW_ROWS = 40;
const PREPARE_COMMAND = `node scripts/eod-history-prepare.mjs --demand ${DEMAND_FILE} --manual observations.csv --output tallowmere-eod-history-observations.json`;
const ACTIONS = ['IMPORT', 'SKIP_EQUAL', 'CONFLICT', 'INVALID'];

/** Conflicting and invalid rows first, then the others in file order. */
function previewOrder(rows: RecoveryPreviewAnswer['rows']) {
  const weight = (action: string) => (action === 'CONFLICT' || action === 'INVALID' ? 0 : 1);
  return rows.map((row, index) => ({ row, index })).sort((a, b) => weight(a.row.action) - weight(b.row.action) || a.index - b.index).map((x) => x.row);
}

export function EodRecovery({ crypto, onImported }: { crypto: boolean; onImported: () => void }) {
  const { t, language } = useI18n();
  const [demand, setDemand] = useState<{ instruments: number; sessions: number } | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [body, setBody] = useState<string | null>(null);
  const [preview, setPreview] = useState<RecoveryPreviewAnswer | null>(null);
  const [busy, setBusy] = useState<'preview' | 'import' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<string | null>(null);
  const [fileName, setFileName] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const failureText = (failure: unknown, fallback: TranslationKey) => {
    if (failure instanceof ApiError) {
      if (failure.code?.startsWith('EOD_HISTORY_')) return `${failure.code}: ${codedText(language, failure.code, failure.serverMessage)}`;
      if (failure.message) return failure.message;
    }
    return t(fallback);
  };

  const download = async () => {
    setDownloading(true);
    setError(null);
    try {
      const file = await downloadApiFile('/admin/quotes/eod/history-transfer/demand', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ crypto }),
      });
      const parsed = JSON.parse(await file.blob.text()) as { items?: Array<{ missingDates?: unknown[] }> };
      const items = parsed.items ?? [];
      setDemand({ instruments: items.length, sessions: items.reduce((n, i) => n + (i.missingDates?.length ?? 0), 0) });
      saveBlob(file.blob, file.filename ?? DEMAND_FILE);
    } catch (failure) {
      setError(failureText(failure, 'adminExternal.demandFailed'));
    } finally {
      setDownloading(false);
    }
  };

  const choose = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    setPreview(null);
    setBody(null);
    setResult(null);
    setError(null);
    if (!file) return;
    // Too large a file is refused before anything is sent.
    if (!recoveryFileFits(file.size)) {
      setError(t('adminExternal.fileTooLarge'));
      return;
    }
    const text = await file.text();
    try {
      JSON.parse(text);
    } catch {
      setError(t('adminExternal.fileUnreadable'));
      return;
    }
    setBusy('preview');
    try {
      const answer = await api<RecoveryPreviewAnswer>('/admin/quotes/eod/history-transfer/preview', { method: 'POST', body: text });
      setBody(text);
      setPreview(answer);
    } catch (failure) {
      setError(failureText(failure, 'admin.loadFailed'));
    } finally {
      setBusy(null);
    }
  };

  const importRows = async () => {
    if (!body || !canImportObservations(preview)) return;
    setBusy('import');
    setError(null);
    try {
      const answer = await api<{ imported: number }>('/admin/quotes/eod/history-transfer/import', { method: 'POST', body });
      const message = t('adminExternal.imported', { count: answer.imported.toLocaleString(language) });
      setResult(message);
      showToast(message);
      setBody(null);
      setPreview(null);
      if (fileInput.current) fileInput.current.value = '';
      setFileName(null);
      onImported();
    } catch (failure) {
      setError(failureText(failure, 'adminExternal.importFailed'));
    } finally {
      setBusy(null);
    }
  };

  const rows = preview ? previewOrder(preview.rows) : [];
  const number = (n: number) => n.toLocaleString(language);
  return (
    <Card className="ext-recovery" title={t('adminExternal.recoveryTitle')} subtitle={t('adminExternal.recoveryText')}>
      <ol className="ext-recovery-steps">
        <li>
          <strong>{t('adminExternal.step1')}</strong>
          <div className="ext-recovery-row">
            <Button variant="secondary" disabled={downloading} onClick={() => void download()}>
              {downloading ? t('adminExternal.downloading') : t('adminExternal.downloadDemand')}
            </Button>
            {demand ? (
              <span className="muted" data-testid="eod-demand-summary">
                {t('adminExternal.demandSummary', { instruments: number(demand.instruments), sessions: number(demand.sessions) })}
              </span>
            ) : null}
          </div>
        </li>
        <li>
          <strong>{t('adminExternal.step2')}</strong>
          <p className="muted">{t('adminExternal.prepareText')}</p>
          <pre className="ext-command">
            <code>{PREPARE_COMMAND}</code>
          </pre>
          <p className="muted">{t('adminExternal.prepareHint')}</p>
        </li>
        <li>
          <strong>{t('adminExternal.step3')}</strong>
          <label className="ext-file">
            <span className="ui-field-label">{t('adminExternal.chooseFile')}</span>
            <span className="ext-file-row">
              <input
                ref={fileInput}
                className="ext-file-input"
                type="file"
                accept="application/json,.json"
                aria-label={t('adminExternal.chooseFile')}
                disabled={busy !== null}
                onChange={(e) => {
                  setFileName(e.target.files?.[0]?.name ?? null);
                  void choose(e);
                }}
              />
              <span className="ui-button ui-button-secondary" aria-hidden="true">
                {t('adminExternal.pickFile')}
              </span>
              <span className="muted ext-file-name">{fileName ?? t('adminExternal.noFile')}</span>
            </span>
          </label>
          {busy === 'preview' ? <p className="muted">{t('adminExternal.previewing')}</p> : null}
          {preview ? (
            <div className="ext-preview" data-testid="eod-preview">
              <p>
                <strong>{t('adminExternal.readyToImport', { count: number(preview.importable) })}</strong>
                <span className="muted">
                  {' '}
                  {t('adminExternal.previewCounts', {
                    total: number(preview.total),
                    skipped: number(preview.skipped),
                    conflicts: number(preview.conflicts),
                    invalid: number(preview.invalid),
                  })}
                </span>
              </p>
              {preview.conflicts > 0 || preview.invalid > 0 ? <Callout tone="warning">{t('adminExternal.resolveFirst')}</Callout> : null}
              <ul className="ext-preview-rows">
                {rows.slice(0, PREVIEW_ROWS).map((row, index) => (
                  <li key={`${row.identityKey}-${row.date}-${index}`} data-action={row.action}>
                    <span className="ext-mono">
                      {row.identityKey} · {row.date}
                    </span>{' '}
                    <span className={`ext-action ext-action-${row.action.toLowerCase()}`}>
                      {ACTIONS.includes(row.action) ? t(`adminExternal.action.${row.action}` as TranslationKey) : row.action.toLowerCase().replaceAll('_', ' ')}
                    </span>{' '}
                    <span className="muted">{[row.price, row.source, row.quality ? textOr(t, `adminExternal.quality.${row.quality}`, row.quality) : null, row.message ? codedText(language, row.code, row.message, { storedPrice: row.storedPrice ?? '' }) : null].filter(Boolean).join(' · ')}</span>
                  </li>
                ))}
              </ul>
              {rows.length > PREVIEW_ROWS ? <p className="muted">{t('adminExternal.firstRows')}</p> : null}
            </div>
          ) : null}
          <div className="ext-recovery-row">
            <Button disabled={!canImportObservations(preview) || busy !== null} onClick={() => void importRows()}>
              {busy === 'import' ? t('adminExternal.importing') : t('adminExternal.importObservations')}
            </Button>
            {result ? (
              <span className="ext-result" role="status">
                {result}
              </span>
            ) : null}
          </div>
          {error ? <Callout tone="danger">{error}</Callout> : null}
        </li>
      </ol>
    </Card>
  );
}
