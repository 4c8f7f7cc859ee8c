// The analysis page's toolbar: the account selection (by portfolio or one by
// one), the period, the interval and settings, range buttons, saved views and
// the period comparison.

import type { AnalysisSummary } from '../../history/analysis';
import { RANGE_BUTTONS, rangeButtonFrom, type PortfolioChoice, type SavedView } from '../../history/analysisViews';
import { useI18n } from '../../i18n/I18nProvider';
import { HISTORY_INTERVALS, type HistoryAnalysisSettings, type HistoryInterval } from '../../transfers/historyInputs';
import { Button, Field } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { ComparisonTable } from './AnalysisComparison';

const ROLLING_CHOICES = [30, 90, 180, 365, 1095];
const CONFIDENCE_CHOICES = [0.9, 0.95, 0.99];

export interface AnalysisToolbarProps {
  portfolios: PortfolioChoice[];
  /** The portfolio whose accounts are exactly the selected ones ("" for none). */
  matchingPortfolio: string;
  /** The investment accounts to choose from. */
  accounts: ReadonlyArray<{ id: string; name: string }>;
  selectedIds: string[];
  onAccounts: (ids: string[]) => void;
  from: string | null;
  to: string | null;
  compareFrom: string | null;
  compareTo: string | null;
  /** Changes of the address's query (null lifts a value). */
  onQuery: (changes: Record<string, string | null>) => void;
  settings: HistoryAnalysisSettings;
  onSettings: (changes: Partial<HistoryAnalysisSettings>) => void;
  /** The CSV export is offered (outside a shared view) and ready (once analysed). */
  exportShown: boolean;
  exportReady: boolean;
  onExport: () => void;
  lastDate: string | null;
  onReset: () => void;
  viewName: string;
  onViewName: (name: string) => void;
  savedViews: readonly SavedView[];
  onSaveView: () => void;
  onOpenView: (saved: SavedView) => void;
  comparison: { main: AnalysisSummary; other: AnalysisSummary } | null;
  currency: string;
}

export function AnalysisToolbar({
  portfolios,
  matchingPortfolio,
  accounts,
  selectedIds,
  onAccounts,
  from,
  to,
  compareFrom,
  compareTo,
  onQuery,
  settings,
  onSettings,
  exportShown,
  exportReady,
  onExport,
  lastDate,
  onReset,
  viewName,
  onViewName,
  savedViews,
  onSaveView,
  onOpenView,
  comparison,
  currency,
}: AnalysisToolbarProps) {
  const { t } = useI18n();
  return (
    <div className="history-analysis-toolbar" data-testid="analysis-toolbar">
      <Field label={t('history.portfolio')}>
        <select
          value={matchingPortfolio}
          onChange={(event) => {
            const chosen = portfolios.find((p) => p.id === event.target.value);
            if (chosen) onAccounts(chosen.ids);
          }}
        >
          <option value="">{t('history.customSelection')}</option>
          {portfolios.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      </Field>
      <details className="history-popover">
        <summary>
          {t('history.accountsLabel')} ({selectedIds.length}/{accounts.length})
        </summary>
        <div className="history-popover-body">
          {accounts.map((account) => (
            <label key={account.id} className="history-check">
              <input
                type="checkbox"
                checked={selectedIds.includes(account.id)}
                onChange={(event) => onAccounts(event.target.checked ? [...selectedIds, account.id] : selectedIds.filter((id) => id !== account.id))}
              />
              {account.name}
            </label>
          ))}
        </div>
      </details>
      <Field label={t('history.from')}>
        <DatePicker ariaLabel={t('history.from')} value={from} onChange={(next) => onQuery({ from: next })} />
      </Field>
      <Field label={t('history.to')}>
        <DatePicker ariaLabel={t('history.to')} value={to} onChange={(next) => onQuery({ to: next })} />
      </Field>
      <Field label={t('history.interval')}>
        <select value={settings.interval} onChange={(event) => onSettings({ interval: event.target.value as HistoryInterval })}>
          {HISTORY_INTERVALS.map((interval) => (
            <option key={interval} value={interval}>
              {t(`history.interval.${interval}` as never)}
            </option>
          ))}
        </select>
      </Field>
      <details className="history-popover">
        <summary>{t('history.settings')}</summary>
        <div className="history-popover-body">
          {exportShown ? (
            <Button variant="secondary" disabled={!exportReady} onClick={onExport}>
              {t('history.exportCsv')}
            </Button>
          ) : null}
          <Field label={t('history.rollingWindow')}>
            <select value={settings.rollingDays} onChange={(event) => onSettings({ rollingDays: Number(event.target.value) })}>
              {ROLLING_CHOICES.map((days) => (
                <option key={days} value={days}>
                  {t('history.days', { count: days })}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('history.confidence')}>
            <select value={settings.confidence} onChange={(event) => onSettings({ confidence: Number(event.target.value) })}>
              {CONFIDENCE_CHOICES.map((c) => (
                <option key={c} value={c}>
                  {Math.round(c * 100)}%
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('history.referenceRate')}>
            <input
              type="number"
              step={0.1}
              min={-99}
              max={100}
              value={settings.riskFreeRate ?? ''}
              onChange={(event) => onSettings({ riskFreeRate: event.target.value === '' ? undefined : Number(event.target.value) })}
            />
          </Field>
        </div>
      </details>
      <div className="history-range-buttons" role="group" aria-label={t('history.range')}>
        {RANGE_BUTTONS.map((button) => (
          <Button key={button} variant="ghost" onClick={() => onQuery({ from: rangeButtonFrom(button, lastDate), to: null })}>
            {button === 'All' ? t('history.rangeAll') : button}
          </Button>
        ))}
      </div>
      <Button variant="ghost" onClick={onReset}>
        {t('history.resetFilters')}
      </Button>
      <details className="history-popover">
        <summary>{t('history.savedViews')}</summary>
        <div className="history-popover-body">
          <Field label={t('history.viewName')}>
            <input value={viewName} onChange={(event) => onViewName(event.target.value)} />
          </Field>
          <Button
            variant="secondary"
            disabled={!viewName.trim()}
            onClick={onSaveView}
          >
            {t('history.saveView')}
          </Button>
          <ul className="history-saved-views">
            {savedViews.map((saved: SavedView) => (
              <li key={saved.name}>
                <button
                  type="button"
                  className="ui-button ui-button-link"
                  onClick={() => onOpenView(saved)}
                >
                  {saved.name}
                </button>
              </li>
            ))}
          </ul>
        </div>
      </details>
      <details className="history-popover" open={Boolean(compareFrom || compareTo) || undefined}>
        <summary>{t('history.comparePeriods')}</summary>
        <div className="history-popover-body">
          <Field label={t('history.from')}>
            <DatePicker ariaLabel={t('history.from')} value={compareFrom} onChange={(next) => onQuery({ compareFrom: next })} />
          </Field>
          <Field label={t('history.to')}>
            <DatePicker ariaLabel={t('history.to')} value={compareTo} onChange={(next) => onQuery({ compareTo: next })} />
          </Field>
          {comparison ? <ComparisonTable main={comparison.main} other={comparison.other} currency={currency} /> : null}
        </div>
      </details>
    </div>
  );
}
