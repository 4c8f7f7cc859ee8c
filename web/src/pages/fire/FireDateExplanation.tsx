// The worked explanation of the FIRE date, shown under the timeline and in the
// overview's account of how the indicators are calculated.

import { useMemo } from 'react';
import type { FireProjectionInput } from '../../fire/engine';
import { explainFireDate, type FireDateCheck } from '../../fire/fireDateExplanation';
import type { FireSnapshot } from '../../fire/session';
import { useI18n } from '../../i18n/I18nProvider';
import { money, monthYear, percent, wholeMoney } from './format';

export function FireDateExplanation({ snapshot, fireIndex, currency }: { snapshot: FireSnapshot; fireIndex: number | null; currency: string }) {
  const { t, language } = useI18n();
  const input = snapshot.input as FireProjectionInput;
  const e = useMemo(() => explainFireDate(input, snapshot.result.rows, fireIndex), [input, snapshot, fireIndex]);
  const amount = (value: number) => money(value, currency, language);

  const checksTable = (checks: FireDateCheck[], testId: string) => (
    <div className="fire-table-scroll">
      <table className="fire-timeline-table" data-testid={testId}>
        <thead>
          <tr>
            <th scope="col">{t('fire.feMonth')}</th>
            <th scope="col">{t('fire.feAvailable')}</th>
            <th scope="col">{t('fire.feExternal')}</th>
            <th scope="col">{t('fire.feSpending')}</th>
            <th scope="col">{t('fire.feTotal')}</th>
            <th scope="col">{t('fire.feBalance')}</th>
          </tr>
        </thead>
        <tbody>
          {checks.map((c) => (
            <tr key={c.date} className={c.passes ? undefined : 'fire-row-failing'}>
              <th scope="row">{monthYear(c.date, language)}</th>
              <td>{amount(c.availableWithdrawal)}</td>
              <td>{amount(c.externalIncome)}</td>
              <td>{amount(c.need)}</td>
              <td>{amount(c.total)}</td>
              <td>{amount(c.balance)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );

  return (
    <section className="fire-explanation fire-date-explanation" data-testid="fire-date-explanation">
      <h3>{t('fire.feTitle')}</h3>
      <h4>{t('fire.feStep1')}</h4>
      <p>{t('fire.feStep1Text', {
        capital: wholeMoney(e.startingCapital, currency, language),
        return: percent(e.annualReturnPercent, language),
        inflation: percent(e.annualInflationPercent, language),
        target: amount(e.monthlyTargetToday),
      })}</p>
      <h4>{t('fire.feStep2')}</h4>
      <p>{t('fire.feStep2Text', { rate: percent(e.withdrawalRatePercent, language, 2) })}</p>
      <h4>{t('fire.feStep3')}</h4>
      <p>{t('fire.feStep3Text')}</p>
      {e.outcome === 'none' ? <p data-testid="fire-date-outcome">{t('fire.feNone')}</p> : (
        <>
          <p data-testid="fire-date-outcome"><strong>{t('fire.feFireMonth', { value1: monthYear(e.fireDate, language) })}</strong></p>
          {e.outcome === 'first' ? <p>{t('fire.feFirstMonth')}</p> : null}
          {e.checks.length > 0 ? checksTable(e.checks, 'fire-date-checks') : null}
          {e.previous?.failing ? (
            <p>{t('fire.fePrevious', { value1: monthYear(e.previous.date, language), value2: monthYear(e.previous.failing.date, language) })}</p>
          ) : null}
          {e.previous?.failing ? checksTable([e.previous.failing], 'fire-date-failing') : null}
        </>
      )}
      {e.bridge ? (
        <>
          <h4>{t('fire.feBridge')}</h4>
          <p>{t('fire.feBridgeText', { value1: monthYear(e.bridge.incomeStartDate, language) })}</p>
          <details className="fire-collapsible">
            <summary>{t('fire.feBridgeCalc')}</summary>
            <p><code>{t('fire.feBridgeFormula')}</code></p>
            <div className="fire-table-scroll">
              <table className="fire-timeline-table" data-testid="fire-bridge-steps">
                <thead>
                  <tr>
                    <th scope="col">{t('fire.feMonth')}</th>
                    <th scope="col">{t('fire.feCapitalBefore')}</th>
                    <th scope="col">{t('fire.feEvent')}</th>
                    <th scope="col">{t('fire.feDrawn')}</th>
                    <th scope="col">{t('fire.feCapitalAfter')}</th>
                  </tr>
                </thead>
                <tbody>
                  {e.bridge.steps.map((s) => (
                    <tr key={s.date}>
                      <th scope="row">{monthYear(s.date, language)}</th>
                      <td>{amount(s.capitalBefore)}</td>
                      <td>{amount(s.capitalEvent)}</td>
                      <td>{amount(s.drawn)}</td>
                      <td>{amount(s.capitalAfter)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          </details>
          {checksTable(e.bridge.checks, 'fire-bridge-checks')}
        </>
      ) : null}
    </section>
  );
}
