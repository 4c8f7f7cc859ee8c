// The value and settlement card: a cash transaction's currency, amount and rate
// to base (or base value of a deposit); a trade's quantity, price, accrued
// interest, commission, price currency and the sale lots.

import type { ReactNode } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import type { FormState } from '../../transactions/form';
import { Button, Card, Field, SegmentedControl } from '../../ui/basics';

export function SettlementCard({
  form,
  update,
  editing,
  trade,
  bondPurchase,
  crypto,
  listedBond,
  percentQuoted,
  needsBaseRate,
  needsTradeRate,
  baseCurrency,
  accountCurrencies,
  rateMode,
  baseValue,
  calculatedRate,
  rateInfo,
  downloading,
  priceInAccountMoney,
  saleLots,
  onCashCurrency,
  onRateMode,
  onBaseValue,
  onRateTyped,
  onDownloadCashRate,
  onPriceInAccountMoney,
}: {
  form: FormState;
  update: (patch: Partial<FormState>) => void;
  editing: boolean;
  trade: boolean;
  bondPurchase: boolean;
  crypto: boolean;
  listedBond: boolean;
  percentQuoted: boolean;
  needsBaseRate: boolean;
  needsTradeRate: boolean;
  baseCurrency: string;
  accountCurrencies: readonly string[];
  /** A deposit's rate to base is entered as a rate or as the base value. */
  rateMode: 'rate' | 'base';
  baseValue: string;
  calculatedRate: string | null;
  rateInfo: string | null;
  downloading: boolean;
  priceInAccountMoney: boolean;
  /** The sale lots, shown for a sale by chosen lots. */
  saleLots: ReactNode;
  onCashCurrency: (currency: string) => void;
  onRateMode: (mode: 'rate' | 'base') => void;
  onBaseValue: (value: string) => void;
  onRateTyped: (rate: string) => void;
  onDownloadCashRate: () => void;
  onPriceInAccountMoney: (inAccountMoney: boolean) => void;
}) {
  const { t } = useI18n();
  return (
    <Card title={t('transactions.valueSettlement')}>
      {!trade ? (
        <div className="transaction-fields">
          <Field label={t('transactions.currency')}>
            <select
              name="cashCurrency"
              value={form.cashCurrency}
              onChange={(e) => onCashCurrency(e.target.value)}
            >
              {accountCurrencies.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('transactions.amount')}>
            <input name="amount" inputMode="decimal" value={form.amount} onChange={(e) => update({ amount: e.target.value })} />
          </Field>
          {needsBaseRate ? (
            <div className="transaction-rate-block">
              {form.type === 'DEPOSIT' ? (
                <SegmentedControl
                  ariaLabel={t('transactions.fxRateToBase', { currency: baseCurrency })}
                  value={rateMode}
                  onChange={onRateMode}
                  options={[
                    { value: 'rate', label: t('transactions.enterRate') },
                    { value: 'base', label: t('transactions.enterBaseValue', { currency: baseCurrency }) },
                  ]}
                />
              ) : null}
              {rateMode === 'base' && form.type === 'DEPOSIT' ? (
                <>
                  <Field label={t('transactions.baseValue', { currency: baseCurrency })}>
                    <input name="baseValue" inputMode="decimal" value={baseValue} onChange={(e) => onBaseValue(e.target.value)} />
                  </Field>
                  <p className="muted" data-testid="calculated-rate">
                    {calculatedRate ? t('transactions.calculatedRate', { rate: calculatedRate }) : t('transactions.enterBoth')}
                  </p>
                </>
              ) : (
                <Field label={t('transactions.fxRateToBase', { currency: baseCurrency })} hint={rateInfo ?? undefined}>
                  <div className="transaction-rate">
                    <input
                      name="fxRateToBase"
                      inputMode="decimal"
                      value={form.fxRateToBase}
                      onChange={(e) => onRateTyped(e.target.value)}
                    />
                    <Button variant="secondary" onClick={onDownloadCashRate} disabled={downloading}>
                      {downloading ? t('transactions.downloading') : t('transactions.downloadRate')}
                    </Button>
                  </div>
                </Field>
              )}
            </div>
          ) : null}
        </div>
      ) : (
        <div className="transaction-fields">
          <Field label={t('transactions.quantity')}>
            <input name="quantity" inputMode={bondPurchase ? "numeric" : "decimal"} value={form.quantity} onChange={(e) => update({ quantity: e.target.value })} />
          </Field>
          {!bondPurchase ? (
            <>
              <Field label={percentQuoted ? t('transactions.bondPrice') : `${t('transactions.unitPrice')} (${priceInAccountMoney && crypto ? form.accountMoney : form.paperCurrency})`}>
                <input name="unitPrice" inputMode="decimal" value={form.unitPrice} onChange={(e) => update({ unitPrice: e.target.value })} />
              </Field>
              {listedBond ? (
                <Field label={t('transactions.accruedInterest')} hint={t('transactions.accruedInterestHint')}>
                  <input name="accruedInterest" inputMode="decimal" value={form.accruedInterest} onChange={(e) => update({ accruedInterest: e.target.value })} />
                </Field>
              ) : null}
              {crypto && needsTradeRate && !editing ? (
                <Field label={t('transactions.priceCurrency')} hint={priceInAccountMoney ? t('transactions.cryptoPriceHint', { cash: form.accountMoney, quote: form.paperCurrency }) : undefined}>
                  <select name="priceCurrency" value={priceInAccountMoney ? 'account' : 'paper'} onChange={(e) => onPriceInAccountMoney(e.target.value === 'account')}>
                    <option value="paper">{form.paperCurrency}</option>
                    <option value="account">{form.accountMoney}</option>
                  </select>
                </Field>
              ) : null}
              <Field label={t('transactions.commission')}>
                <input name="commission" inputMode="decimal" value={form.commission} onChange={(e) => update({ commission: e.target.value })} />
              </Field>
            </>
          ) : (
            <label className="transaction-check">
              <input type="checkbox" name="retailBondDiscounted" checked={form.retailBondDiscounted} onChange={(e) => update({ retailBondDiscounted: e.target.checked })} />
              <span>
                <strong>{t('transactions.exchangedBond')}</strong>
                <small className="muted">{t('transactions.exchangedBondHint')}</small>
              </span>
            </label>
          )}
          {form.type === 'SELL' && form.saleLotMethod === 'SPECIFIC_LOTS' ? saleLots : null}
        </div>
      )}
    </Card>
  );
}
