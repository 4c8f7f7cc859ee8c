// The dashboard card "Allocation vs target": the whole-portfolio plan's groups
// with their current share, target and deviation.

import { Link } from 'react-router';
import { useApiResource } from '../../api/useApiResource';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout } from '../../ui/basics';
import { apiMessage } from '../accounts/shared';
import { useHistoryFormat } from '../history/format';
import { cardScope, cardState, scopeAnalysisOf, type AllocationPlan } from './model';
import { shownAmount } from '../../allocation/editor';
import './allocation.css';

const STATE_KEYS = {
  outside: 'allocationPlan.outsidePlan',
  under: 'allocationPlan.cardUnderweight',
  over: 'allocationPlan.overweight',
  onTarget: 'allocationPlan.onTarget',
} as const;

export function AllocationCard({ workspaceId, token }: { workspaceId: string; token: string | null }) {
  const { t } = useI18n();
  const f = useHistoryFormat();
  const resource = useApiResource<AllocationPlan>('/allocation-plan', {
    headers: { 'X-Workspace-Id': workspaceId },
    token,
    refreshOnWorkspaceWrite: true,
  });
  const plan = resource.data;
  const scopeId = plan ? cardScope(plan.structure) : null;
  const analysis = plan && scopeId ? scopeAnalysisOf(plan.structure, plan.holdings, scopeId) : null;
  const currency = plan?.baseCurrency ?? '';
  const rows = (analysis?.groups ?? []).filter((group) => group.currentValueBase !== 0 || group.targetPercent !== 0);
  const clamp = (n: number) => Math.min(100, Math.max(0, n));

  let body;
  if (!plan && resource.error) {
    body = (
      <Callout tone="danger">
        <p>{apiMessage(resource.error, t('allocationPlan.cardLoadFailed'))}</p>
        <Button variant="secondary" onClick={() => resource.reload(true)}>{t('allocationPlan.tryAgain')}</Button>
      </Callout>
    );
  } else if (!plan) {
    body = <p className="muted">{t('allocationPlan.loading')}</p>;
  } else if (!analysis || plan.structure.groups.length === 0) {
    body = <p className="muted">{t('allocationPlan.cardEmpty')}</p>;
  } else {
    body = (
      <>
        <ul className="alloc-card-rows">
          {rows.map((row) => (
            <li key={row.groupId} data-group={row.name}>
              <span className="alloc-card-name">{row.name}</span>
              <span className="alloc-bar" aria-hidden="true">
                <span className="alloc-bar-fill" style={{ width: `${clamp(row.currentPercent)}%` }} />
                <i className="alloc-bar-marker" style={{ left: `${clamp(row.targetPercent)}%` }} />
              </span>
              <span>{f.percent(row.currentPercent)}</span>
              <span>{f.money(shownAmount(row.deviationValueBase), currency, true)}</span>
              <span className="muted alloc-card-state">
                {t(STATE_KEYS[cardState(row.currentPercent, row.targetPercent)])} · {t('allocationPlan.cardTarget')} {f.percent(row.targetPercent)}
              </span>
            </li>
          ))}
        </ul>
        <p className="muted alloc-card-footer">
          {t('allocationPlan.cardFooter', { value: f.money(shownAmount(analysis.totalValueBase), currency) })}
          {shownAmount(analysis.excludedValueBase) !== 0 ? <> {t('allocationPlan.cardOutside', { value: f.money(shownAmount(analysis.excludedValueBase), currency) })}</> : null}
        </p>
      </>
    );
  }

  return (
    <section className="dash-tile alloc-card" aria-label={t('allocationPlan.cardTitle')}>
      <header className="dash-tile-head">
        <div>
          <h3>{t('allocationPlan.cardTitle')}</h3>
          <p className="muted">{t('allocationPlan.cardLegend')}</p>
        </div>
        <Link to="/allocation-plan/groups">{t('allocationPlan.cardLink')}</Link>
      </header>
      {body}
    </section>
  );
}
