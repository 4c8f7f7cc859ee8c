// The form's first card: the kind of transaction, grouped as cash, income and
// costs, orders and transfers, and for a new purchase what is being bought.

import type { TranslationKey } from '../../i18n/dictionary';
import { useI18n } from '../../i18n/I18nProvider';
import type { FormState, PurchaseKind, TransactionType } from '../../transactions/form';
import { PURCHASE_KINDS } from '../../transactions/formState';
import { Card } from '../../ui/basics';

const TYPE_GROUPS: Array<{ label: TranslationKey; types: TransactionType[] }> = [
  { label: 'transactions.cashGroup', types: ['DEPOSIT', 'WITHDRAWAL'] },
  { label: 'transactions.incomeGroup', types: ['DIVIDEND', 'INTEREST', 'COST'] },
  { label: 'transactions.orderGroup', types: ['BUY', 'SELL'] },
  { label: 'transactions.transferGroup', types: ['POSITION_TRANSFER'] },
];
const TYPE_ICONS: Record<string, string> = { DEPOSIT: '↓', WITHDRAWAL: '↑', DIVIDEND: 'D', INTEREST: '%', COST: '−', BUY: '+', SELL: '↗', POSITION_TRANSFER: '⇄' };

export function TransactionTypeCard({
  form,
  editing,
  onType,
  onPurchaseKind,
}: {
  form: FormState;
  /** A saved transaction keeps its type and what it bought. */
  editing: boolean;
  onType: (type: TransactionType) => void;
  onPurchaseKind: (kind: PurchaseKind) => void;
}) {
  const { t } = useI18n();
  const typeLabel = (type: string) => t(`transactions.type${type}` as TranslationKey);
  return (
    <Card title={t('transactions.kind')}>
      <div className="transaction-type-groups">
        {TYPE_GROUPS.map((group) => (
          <fieldset key={group.label} className="transaction-type-group">
            <legend>{t(group.label)}</legend>
            {group.types.map((type) => (
              <button
                key={type}
                type="button"
                className="transaction-type"
                aria-pressed={form.type === type}
                disabled={editing}
                onClick={() => onType(type)}
              >
                <span className="transaction-type-icon" aria-hidden="true">
                  {TYPE_ICONS[type]}
                </span>
                <span>
                  <strong>{typeLabel(type)}</strong>
                  <small>{t(`transactions.typeHint${type}` as TranslationKey)}</small>
                </span>
              </button>
            ))}
          </fieldset>
        ))}
      </div>
      {form.type === 'BUY' && !editing ? (
        <fieldset className="transaction-kind">
          <legend>{t('transactions.whatBuying')}</legend>
          {PURCHASE_KINDS.map((kind) => (
            <label key={kind} className="transaction-kind-option">
              <input
                type="radio"
                name="purchaseKind"
                checked={form.purchaseKind === kind}
                onChange={() => onPurchaseKind(kind)}
              />
              <span>
                <strong>{t(`transactions.kind${kind}` as TranslationKey)}</strong>
                <small>{t(`transactions.kindHint${kind}` as TranslationKey)}</small>
              </span>
            </label>
          ))}
        </fieldset>
      ) : null}
    </Card>
  );
}
