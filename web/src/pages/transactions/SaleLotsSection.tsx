// The lots a sale by chosen lots takes its units from: each purchase lot with
// what it still holds, the units to sell from it, and whether they add up.

import { useI18n } from '../../i18n/I18nProvider';
import { lotsMatchQuantity, type FormState } from '../../transactions/form';
import { cappedLotQuantity, type SaleLot } from '../../transactions/formState';
import { Callout, Field } from '../../ui/basics';

export function SaleLotsSection({
  form,
  loading,
  failed,
  lotsEnabled,
  lotList,
  lotTotal,
  fmt,
  onAllocation,
}: {
  form: FormState;
  loading: boolean;
  failed: boolean;
  /** The lots are asked for (account, exchange, ticker and date are known). */
  lotsEnabled: boolean;
  lotList: readonly SaleLot[];
  lotTotal: number;
  fmt: (value: number, min?: number, max?: number) => string;
  onAllocation: (purchaseTransactionId: string, quantity: string) => void;
}) {
  const { t } = useI18n();
  return (
    <section className="transaction-lots" aria-label={t('transactions.lotsTitle')}>
      <h3>{t('transactions.lotsTitle')}</h3>
      <p className="muted">{t('transactions.lotsHint')}</p>
      {loading ? <p className="muted">{t('transactions.lotsLoading')}</p> : null}
      {failed ? <Callout tone="danger">{t('transactions.lotsFailed')}</Callout> : null}
      {lotsEnabled && !loading && !failed && lotList.length === 0 ? <p className="muted">{t('transactions.lotsNone')}</p> : null}
      {lotList.map((lot) => (
        <div key={lot.purchaseTransactionId} className="transaction-lot">
          <div>
            <strong>{lot.occurredAt.slice(0, 10)}</strong>
            <span className="muted">
              {' '}
              {t('transactions.lotPurchase')} {lot.unitPrice} {lot.currency} {t('transactions.lotAvailable')} {lot.availableQuantity} / {lot.quantity} {t('transactions.shares')}
            </span>
          </div>
          <Field compact hideLabel label={`${t('transactions.unitsToSell')} ${lot.occurredAt.slice(0, 10)}`}>
            <input
              inputMode="decimal"
              placeholder={t('transactions.unitsToSell')}
              value={form.allocations[lot.purchaseTransactionId] ?? ''}
              onChange={(e) => onAllocation(lot.purchaseTransactionId, cappedLotQuantity(e.target.value, lot.availableQuantity))}
            />
          </Field>
        </div>
      ))}
      <p className={lotsMatchQuantity(form.allocations, form.quantity) ? 'transaction-lots-ready' : 'muted'}>
        {t('transactions.lotsSelected')} {fmt(lotTotal, 0, 8)} / {form.quantity || '0'} {t('transactions.shares')}
      </p>
    </section>
  );
}
