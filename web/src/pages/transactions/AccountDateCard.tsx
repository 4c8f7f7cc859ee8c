// The account and date card: the investment account, the account money a
// trade settles in (with its balance) and the date.

import { useI18n } from '../../i18n/I18nProvider';
import type { FormState } from '../../transactions/form';
import { Callout, Card, Field } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import type { Account } from '../accounts/model';

export function AccountDateCard({
  form,
  investmentAccounts,
  trade,
  bondPurchase,
  accountCurrencies,
  balanceOf,
  shown,
  plnNotice,
  onAccount,
  onAccountMoney,
  onDate,
}: {
  form: FormState;
  investmentAccounts: readonly Account[];
  trade: boolean;
  bondPurchase: boolean;
  accountCurrencies: readonly string[];
  balanceOf: (currency: string) => number;
  /** An amount with its currency as shown (hidden while amounts are hidden). */
  shown: (amount: number, currency: string) => string;
  /** A bond purchase into an account without PLN. */
  plnNotice: boolean;
  onAccount: (accountId: string) => void;
  onAccountMoney: (currency: string) => void;
  onDate: (date: string) => void;
}) {
  const { t } = useI18n();
  return (
    <Card title={t('transactions.accountAndDate')}>
      <div className="transaction-fields">
        <Field label={t('transactions.account')}>
          <select
            name="accountId"
            value={form.accountId}
            onChange={(e) => onAccount(e.target.value)}
          >
            {investmentAccounts.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name}
                {a.portfolio ? ` — ${a.portfolio}` : ''}
              </option>
            ))}
          </select>
        </Field>
        {trade ? (
          <Field label={t('transactions.accountMoney')}>
            {bondPurchase ? (
              <input name="accountMoney" value="PLN" readOnly />
            ) : (
              <select
                name="accountMoney"
                value={form.accountMoney}
                onChange={(e) => onAccountMoney(e.target.value)}
              >
                {accountCurrencies.map((c) => (
                  <option key={c} value={c}>
                    {c} · {t('transactions.balanceOf', { amount: shown(balanceOf(c), c) })}
                  </option>
                ))}
              </select>
            )}
          </Field>
        ) : null}
        <Field label={t('transactions.date')}>
          <DatePicker
            name="date"
            ariaLabel={t('transactions.date')}
            value={form.date}
            required
            onChange={(date) => {
              if (date) onDate(date);
            }}
          />
        </Field>
      </div>
      {plnNotice ? <Callout tone="warning">{t('transactions.plnNotice')}</Callout> : null}
    </Card>
  );
}
