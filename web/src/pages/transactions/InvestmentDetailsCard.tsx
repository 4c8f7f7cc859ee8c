// The investment details of a trade: a retail bond's type and asset class, or
// the exchange, ticker (held, typed or searched), paper currency, trade rate,
// sale method and the instrument's name and class.

import type { TranslationKey } from '../../i18n/dictionary';
import { useI18n } from '../../i18n/I18nProvider';
import { SUPPORTED_EXCHANGES } from '../../imports/template';
import { RETAIL_BOND_TYPES, instrumentDisplayName, type FormState, type RetailBondType, type SaleLotMethod } from '../../transactions/form';
import type { HeldInstrument } from '../../transactions/formState';
import { Button, Callout, Card, Field } from '../../ui/basics';
import { supportedCurrencies } from '../../workspaces/setupDefaults';

export function InvestmentDetailsCard<T extends HeldInstrument>({
  form,
  update,
  editing,
  bondPurchase,
  crypto,
  ownInstrument,
  listedBond,
  needsTradeRate,
  heldOptions,
  tickerHint,
  downloading,
  onBondAssetClass,
  onExchange,
  onChooseInstrument,
  onTickerBlur,
  onSearch,
  onDownloadTradeRate,
  onSaleLotMethod,
}: {
  form: FormState;
  update: (patch: Partial<FormState>) => void;
  editing: boolean;
  bondPurchase: boolean;
  crypto: boolean;
  ownInstrument: boolean;
  listedBond: boolean;
  needsTradeRate: boolean;
  heldOptions: readonly T[];
  /** The typed ticker no listing matched, while it is still the one typed. */
  tickerHint: { ticker: string; exchange: string } | null;
  downloading: boolean;
  onBondAssetClass: (assetClass: string) => void;
  onExchange: (exchange: string) => void;
  onChooseInstrument: (instrument: T) => void;
  onTickerBlur: () => void;
  onSearch: () => void;
  onDownloadTradeRate: () => void;
  onSaleLotMethod: (method: SaleLotMethod) => void;
}) {
  const { t } = useI18n();
  return (
    <Card title={t('transactions.investmentDetails')}>
      {bondPurchase ? (
        <div className="transaction-fields">
          <Field label={t('transactions.bondType')}>
            <select name="retailBondType" value={form.retailBondType} onChange={(e) => update({ retailBondType: e.target.value as RetailBondType })}>
              {RETAIL_BOND_TYPES.map((b) => (
                <option key={b} value={b}>
                  {t(`transactions.retailBondType${b}` as TranslationKey)}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('transactions.assetClass')}>
            <input
              name="assetClass"
              value={form.assetClass}
              onChange={(e) => onBondAssetClass(e.target.value)}
            />
          </Field>
          <Callout tone="info" title={t('transactions.seriesTitle')}>
            {t('transactions.seriesText')}
          </Callout>
        </div>
      ) : (
        <div className="transaction-fields">
          {!crypto && !ownInstrument ? (
            <Field label={t('transactions.exchange')}>
              <select
                name="exchange"
                value={form.exchange}
                onChange={(e) => onExchange(e.target.value)}
              >
                <option value="">—</option>
                {form.type === 'SELL' ? <option value="CUSTOM">{t('transactions.kindCUSTOM')}</option> : null}
                {SUPPORTED_EXCHANGES.map((x) => (
                  <option key={x.code} value={x.code}>
                    {x.code} — {x.name}
                  </option>
                ))}
              </select>
            </Field>
          ) : null}
          <Field
            label={t('transactions.ticker')}
            hint={ownInstrument ? t('transactions.customTickerHint') : tickerHint ? t('transactions.tickerNotListed', { ticker: tickerHint.ticker, exchange: tickerHint.exchange }) : undefined}
          >
            <div className="transaction-ticker">
              {heldOptions.length > 0 && !ownInstrument ? (
                <select
                  name="heldInstrument"
                  aria-label={t('transactions.chooseTicker')}
                  value={heldOptions.findIndex((i) => i.ticker === form.ticker && i.exchangeCode === form.exchange && i.currency === form.paperCurrency)}
                  onChange={(e) => {
                    const chosen = heldOptions[Number(e.target.value)];
                    if (chosen) onChooseInstrument(chosen);
                  }}
                >
                  <option value={-1}>{t('transactions.chooseTicker')}</option>
                  {heldOptions.map((i, index) => (
                    <option key={`${i.exchangeCode}:${i.ticker}:${i.currency}`} value={index}>
                      {[i.ticker, i.currency, instrumentDisplayName(i.name ?? '', i.ticker, i.category)].filter(Boolean).join(' · ')}
                    </option>
                  ))}
                </select>
              ) : null}
              <input
                name="ticker"
                value={form.ticker}
                maxLength={ownInstrument ? 80 : undefined}
                onChange={(e) => update({ ticker: ownInstrument ? e.target.value.toUpperCase() : e.target.value, allocations: {} })}
                onBlur={onTickerBlur}
              />
              {form.type === 'BUY' && !ownInstrument ? (
                <Button variant="secondary" onClick={onSearch} aria-label={t('transactions.searchButton')} title={t('transactions.searchButton')}>
                  ⌕
                </Button>
              ) : null}
            </div>
          </Field>
          <Field label={t('transactions.paperCurrency')}>
            <select name="paperCurrency" value={form.paperCurrency} onChange={(e) => update({ paperCurrency: e.target.value })}>
              {supportedCurrencies().map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          </Field>
          {needsTradeRate ? (
            <Field label={t('transactions.tradeRate')}>
              <div className="transaction-rate">
                <input name="tradeFxRate" inputMode="decimal" value={form.tradeFxRate} onChange={(e) => update({ tradeFxRate: e.target.value })} />
                <Button variant="secondary" onClick={onDownloadTradeRate} disabled={downloading} title={t('transactions.downloadYesterday')} aria-label={t('transactions.downloadYesterday')}>
                  {downloading ? '…' : '↓'}
                </Button>
              </div>
            </Field>
          ) : null}
          {form.type === 'SELL' ? (
            <Field label={t('transactions.saleMethod')}>
              <select
                name="saleLotMethod"
                value={form.saleLotMethod}
                onChange={(e) => onSaleLotMethod(e.target.value as SaleLotMethod)}
              >
                <option value="FIFO">{t('transactions.fifo')}</option>
                <option value="SPECIFIC_LOTS">{editing ? t('transactions.specificLotsEdit') : t('transactions.specificLots')}</option>
              </select>
            </Field>
          ) : null}
          {listedBond ? (
            <Callout tone="info" title={t('transactions.listedBond')}>
              {t('transactions.listedBondNote', { nominal: form.instrument?.nominalValue ?? '—', maturity: form.instrument?.maturityDate ?? '—' })}
            </Callout>
          ) : null}
          {form.type === 'BUY' ? (
            <>
              <Field label={t('transactions.instrumentName')}>
                <input name="instrumentName" value={form.instrumentName} placeholder={t('transactions.namePlaceholder')} onChange={(e) => update({ instrumentName: e.target.value })} />
              </Field>
              <Field label={t('transactions.assetClass')}>
                <input name="assetClass" value={form.assetClass} onChange={(e) => update({ assetClass: e.target.value })} />
              </Field>
            </>
          ) : null}
        </div>
      )}
    </Card>
  );
}
