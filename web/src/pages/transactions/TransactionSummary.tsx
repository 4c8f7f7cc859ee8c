// The summary beside the form: what a trade pays or receives (and in the
// account money), a cash amount and its base value, and the cash before and
// after.

import { useI18n } from '../../i18n/I18nProvider';
import type { FormState } from '../../transactions/form';
import type { TransactionSums } from '../../transactions/formState';
import { Card } from '../../ui/basics';

export function TransactionSummary({
  form,
  subtitle,
  trade,
  bondPurchase,
  needsTradeRate,
  needsBaseRate,
  baseCurrency,
  bondPrice,
  sums,
  money,
  before,
  effectiveRate,
  fmt,
  shown,
}: {
  form: FormState;
  subtitle: string;
  trade: boolean;
  bondPurchase: boolean;
  needsTradeRate: boolean;
  needsBaseRate: boolean;
  baseCurrency: string;
  bondPrice: number | null;
  sums: TransactionSums;
  /** The money the transaction moves ("" while unknown). */
  money: string;
  before: number;
  effectiveRate: string;
  fmt: (value: number, min?: number, max?: number) => string;
  shown: (amount: number, currency: string) => string;
}) {
  const { t } = useI18n();
  const { quantity, price, commission, amount: amountValue, value, tradeTotal, movement, sign, after } = sums;
  return (
    <aside className="transaction-summary" aria-label={t('transactions.summary')}>
      <Card title={t('transactions.summary')} subtitle={subtitle}>
        <dl>
          {trade ? (
            <>
              <dt>{quantity > 0 && (bondPurchase ? bondPrice !== null : price > 0) ? `${fmt(quantity, 0, 8)} × ${fmt(bondPurchase ? (bondPrice ?? 0) : price, 2, 4)}` : t('transactions.quantityTimesPrice')}</dt>
              <dd>{Number.isFinite(value) ? shown(value, form.paperCurrency) : '—'}</dd>
              {!bondPurchase ? (
                <>
                  <dt>{t('transactions.commission')}</dt>
                  <dd>{shown(Number.isFinite(commission) ? commission : 0, form.paperCurrency)}</dd>
                </>
              ) : null}
              <dt>{form.type === 'BUY' ? t('transactions.toPay') : t('transactions.toReceive')}</dt>
              <dd>{Number.isFinite(tradeTotal) ? shown(tradeTotal, form.paperCurrency) : '—'}</dd>
              {needsTradeRate ? (
                <>
                  <dt>{t('transactions.inCurrencyAt', { currency: form.accountMoney, rate: form.tradeFxRate })}</dt>
                  <dd>{Number.isFinite(movement) ? shown(movement, form.accountMoney) : '—'}</dd>
                </>
              ) : null}
            </>
          ) : (
            <>
              <dt>{t('transactions.amount')}</dt>
              <dd>{Number.isFinite(amountValue) ? `${sign > 0 ? '+' : '−'}${shown(amountValue, form.cashCurrency)}` : '—'}</dd>
              {needsBaseRate && Number(effectiveRate) > 0 && Number.isFinite(amountValue) ? (
                <>
                  <dt>{baseCurrency}</dt>
                  <dd>{shown(amountValue * Number(effectiveRate), baseCurrency)}</dd>
                </>
              ) : null}
            </>
          )}
          {money ? (
            <>
              <dt>{t('transactions.cashBefore', { currency: money })}</dt>
              <dd>{shown(before, money)}</dd>
              <dt>{t('transactions.cashAfter', { currency: money })}</dt>
              <dd className={after < 0 ? 'transaction-negative' : undefined}>{shown(after, money)}</dd>
            </>
          ) : null}
        </dl>
        {after < 0 ? <p className="transaction-negative">{t('transactions.negativeCash')}</p> : null}
      </Card>
    </aside>
  );
}
