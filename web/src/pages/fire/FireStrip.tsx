// The compact strip shown above the analysis views: date, coverage and capital.

import { Link } from 'react-router';
import { fireFundingSummary } from '../../fire/engine';
import { targetCapitalAtFire } from '../../fire/planView';
import type { FireSnapshot } from '../../fire/session';
import { useI18n } from '../../i18n/I18nProvider';
import { money, monthYear, wholeMoney } from './format';

export function FireStrip({ snapshot, fireIndex }: { snapshot: FireSnapshot; fireIndex: number | null }) {
  const { t, language } = useI18n();
  const rows = snapshot.result.rows;
  if (rows.length === 0) return null;
  const currency = snapshot.input.baseCurrency ?? 'PLN';
  const funding = fireFundingSummary(snapshot);
  const target = targetCapitalAtFire(snapshot, fireIndex);
  const fireRow = fireIndex !== null ? rows[fireIndex] : null;
  const capital = snapshot.input.currentValue ?? 0;
  return (
    <section className="fire-strip" data-testid="fire-strip">
      <div>
        <strong>{fireRow ? monthYear(fireRow.date, language) : t('fire.beyondHorizon')}</strong>
        <Link to="/fire/plan">{t('fire.stripPlanLink')}</Link>
      </div>
      <div>
        {money(funding.spendableIncome, currency, language)}{t('fire.stripOf')}{money(funding.spendingNeed, currency, language)}{t('fire.stripPerMonth')}
      </div>
      <div>
        {wholeMoney(capital, currency, language)}{t('fire.stripOf')}{wholeMoney(funding.simpleCapitalTarget, currency, language)}
      </div>
      <div>
        <span>{t('fire.stripCapitalToday')}</span> {wholeMoney(capital, currency, language)}
        <span className="fire-progress-meta"> · {t('fire.stripTargetAtFire')}{wholeMoney(target.nominal, currency, language)}</span>
      </div>
    </section>
  );
}
