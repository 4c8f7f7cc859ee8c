// The private valuation of a user-defined instrument: its age badge and the
// dialog that records a new unit price.

import { useState } from 'react';
import { isUserDefined, parseUnitPrice, valuationAgeBadge, type HoldingRow } from '../../holdings/rows';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../platform/languages';
import { editableDecimal, formatDate } from '../../money/formatters';
import { Badge, Field } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { showToast } from '../../ui/toast';
import { InstrumentPatchDialog } from './InstrumentPatchDialog';

/** Today as the device's local calendar date. */
export function localToday(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function ValuationAgeBadge({ row }: { row: HoldingRow }) {
  const { t, language } = useI18n();
  if (!isUserDefined(row)) return null;
  const date = typeof row.customValuationDate === 'string' ? row.customValuationDate : null;
  const badge = valuationAgeBadge(date, localToday());
  if (!badge || !date) return null;
  const text = t(badge === 60 ? 'papers.older60' : 'papers.older30', { date: formatDate(date, LOCALE_TAGS[language]) });
  return (
    <span title={`${text}. ${t('papers.olderHint')}`} data-valuation-age={badge}>
      <Badge tone={badge === 60 ? 'danger' : 'warning'}>{text}</Badge>
    </span>
  );
}

export function PrivateValuationDialog({ row, workspaceId, token, onClose, onSaved }: {
  row: HoldingRow; workspaceId: string; token: string | null; onClose: () => void; onSaved: () => void;
}) {
  const { t, language } = useI18n();
  const today = localToday();
  const [date, setDate] = useState(today);
  const [price, setPrice] = useState(() => editableDecimal(row.currentPrice, LOCALE_TAGS[language]));
  const value = parseUnitPrice(price);
  const valid = Boolean(date) && date <= today && value !== null;

  return (
    <InstrumentPatchDialog
      row={row}
      workspaceId={workspaceId}
      token={token}
      title={t('papers.updateValuation')}
      subtitle={`${row.ticker ?? ''} · ${row.name ?? ''}`}
      saveLabel={t('papers.saveValuation')}
      valid={valid}
      body={() => ({ name: row.name, assetClass: row.assetClass, customValuationDate: date, customValuationPrice: String(value) })}
      failedText={t('papers.valuationFailed')}
      onPatched={() => {
        showToast(t('papers.valuationSaved'));
        onSaved();
      }}
      onClose={onClose}
    >
      <h3>{t('papers.privateValuation')}</h3>
      <p className="muted">{t('papers.privateValuationText')}</p>
      <Field label={t('papers.effectiveDate')}>
        <DatePicker ariaLabel={t('papers.effectiveDate')} required max={today} value={date || null} onChange={(next) => next && setDate(next)} />
      </Field>
      <Field label={t('papers.unitPrice', { currency: row.currency })}>
        <input type="text" inputMode="decimal" value={price} onChange={(event) => setPrice(event.target.value)} />
      </Field>
    </InstrumentPatchDialog>
  );
}
