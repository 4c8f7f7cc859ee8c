// "Correct settlement currency": previews which settlements of one instrument
// would be relabelled to the currency the price sources report, and applies
// exactly the previewed state in one request. No amount is converted.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { BLOCKED_REASONS, canApplyCorrection, correctionRows, type CorrectionPreview } from '../../holdings/currencyCorrection';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../platform/languages';
import { Badge, Button, Callout } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import { workspaceCall } from '../accounts/shared';

export interface CurrencyCorrectionDialogProps {
  instrumentId: string;
  workspaceId: string;
  token: string | null;
  onClose: () => void;
  /** Called with the number of corrected settlements after a successful apply. */
  onCorrected: (count: number) => void;
}

export function CurrencyCorrectionDialog({ instrumentId, workspaceId, token, onClose, onCorrected }: CurrencyCorrectionDialogProps) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const navigate = useNavigate();
  const [preview, setPreview] = useState<CorrectionPreview | null>(null);
  const [failed, setFailed] = useState(false);
  const [applying, setApplying] = useState(false);
  const [confirmed, setConfirmed] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const request = useRef(0);
  const base = `/instruments/${encodeURIComponent(instrumentId)}/currency-correction`;

  const load = useCallback(() => {
    const id = ++request.current;
    setPreview(null);
    setFailed(false);
    setConfirmed(false);
    workspaceCall<CorrectionPreview>(workspaceId, 'POST', `${base}/preview`, undefined, token).then(
      (answer) => id === request.current && setPreview(answer),
      () => id === request.current && setFailed(true),
    );
  }, [base, workspaceId, token]);
  useEffect(() => {
    load();
    return () => {
      request.current += 1;
    };
  }, [load]);

  const apply = async () => {
    if (!canApplyCorrection(preview, applying, confirmed)) return;
    setApplying(true);
    try {
      const answer = await workspaceCall<{ corrected?: number }>(workspaceId, 'POST', `${base}/apply`, { fingerprint: preview!.fingerprint, settlementConfirmed: confirmed }, token);
      onCorrected(Number(answer?.corrected ?? 0));
    } catch {
      setPreview(null);
      setFailed(true);
    } finally {
      setApplying(false);
    }
  };

  const money = (value: number | null) => (value === null ? '—' : value.toLocaleString(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 }));
  const price = (value: number | null) => (value === null ? '—' : value.toLocaleString(locale, { maximumFractionDigits: 6 }));
  const reviewQuery = preview ? new URLSearchParams({ instrument: `${preview.exchangeCode ?? ''}:${preview.ticker ?? ''}`, from: '1900-01-01', to: '' }) : null;
  const rows = preview ? correctionRows(preview, showAll) : [];
  const blocked = preview?.blockedReason ?? null;
  const affected = preview?.transactions?.length ?? 0;

  let body;
  if (failed) {
    body = (
      <Callout tone="danger">
        <p>{t('papers.correctionFailed')}</p>
        <Button variant="secondary" onClick={load}>{t('papers.tryAgain')}</Button>
      </Callout>
    );
  } else if (!preview) {
    body = <p className="muted" role="status">{t('common.loading')}</p>;
  } else {
    body = (
      <>
        <p className="correction-summary">
          <strong>{preview.name ?? preview.ticker}</strong> · {preview.exchangeCode}:{preview.ticker}
          {preview.isin ? <> · {preview.isin}</> : null}
        </p>
        <p>{t('papers.currencyMismatch', { requested: preview.previousCurrency, observed: (preview.observedCurrencies ?? []).join(', ') })}</p>
        <p className="muted">{preview.sourceOnly ? t('papers.correctionSourceOnly') : t('papers.correctionVerified', { date: preview.catalogueDate ?? '' })}</p>
        {blocked ? (
          <Callout tone="warning">
            <p>{(BLOCKED_REASONS as readonly string[]).includes(blocked) ? t(`papers.correctionBlocked.${blocked as (typeof BLOCKED_REASONS)[number]}`) : t('papers.correctionBlockedOther')}</p>
            <span className="position-actions">
              <Button variant="secondary" onClick={load}>{t('papers.tryAgain')}</Button>
              <Button variant="secondary" onClick={() => { onClose(); navigate(`/transactions/transactions?${reviewQuery}`); }}>{t('papers.reviewTransactions')}</Button>
            </span>
          </Callout>
        ) : (
          <Callout tone="warning">
            <p>{t('papers.correctionChange', { from: preview.previousCurrency, to: preview.targetCurrency ?? '—', count: affected })}</p>
            <p className="muted">{t('papers.correctionLabelOnly')}</p>
            {preview.sourceOnly ? (
              <label className="correction-confirm">
                <input type="checkbox" required checked={confirmed} onChange={(event) => setConfirmed(event.target.checked)} />{' '}
                {t('papers.correctionConfirm', { currency: preview.targetCurrency ?? '' })}
              </label>
            ) : null}
          </Callout>
        )}
        {rows.length > 0 ? (
          <>
            <p>
              {t('papers.correctionAccounts')}{' '}
              {(preview.accounts ?? []).map((name) => <Badge key={name}>{name}</Badge>)}
            </p>
            {!blocked && (preview.unchangedTransactions?.length ?? 0) > 0 ? (
              <Button variant="secondary" onClick={() => setShowAll((value) => !value)}>
                {showAll ? t('papers.correctionAffectedOnly') : t('papers.correctionShowAll')}
              </Button>
            ) : null}
            <div className="table-scroll">
              <table className="correction-table">
                <thead>
                  <tr>
                    <th>{t('papers.correctionDate')}</th>
                    <th>{t('papers.account')}</th>
                    <th>{t('papers.correctionBefore')}</th>
                    <th>{t('papers.correctionAfter')}</th>
                    <th>{t('papers.correctionUnitPrice')}</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row) => (
                    <tr key={row.id} className={row.unchanged ? 'is-unchanged' : undefined} data-transaction={row.id}>
                      <td>{row.date} · {row.type}</td>
                      <td>{row.account}</td>
                      <td title={row.amountText}>{money(row.amount)} {row.before}</td>
                      <td title={row.amountText}>{row.after ? `${money(row.amount)} ${row.after}` : '—'}</td>
                      <td>{price(row.unitPrice)} {row.unitPriceCurrency}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          </>
        ) : null}
      </>
    );
  }

  return (
    <Modal
      onClose={onClose}
      canClose={!applying}
      title={t('papers.correctionTitle')}
      className="correction-dialog"
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={applying}>{t('papers.cancel')}</Button>
          {preview && !blocked ? (
            <Button onClick={apply} disabled={!canApplyCorrection(preview, applying, confirmed)}>
              {applying ? t('common.loading') : t('papers.correctionApply')}
            </Button>
          ) : null}
        </>
      }
    >
      {body}
    </Modal>
  );
}
