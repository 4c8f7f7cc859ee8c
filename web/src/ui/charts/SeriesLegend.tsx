// Legends and small controls that sit next to charts.

import { useI18n } from '../../i18n/I18nProvider';
import { SegmentedControl } from '../basics';
import { joinClasses } from '../dom';

export interface SeriesLegendItem {
  id: string;
  label: string;
  className?: string;
}

export interface SeriesLegendProps {
  items: readonly SeriesLegendItem[];
  ariaLabel?: string;
  hiddenIds?: readonly string[];
  onToggle?: (id: string) => void;
  className?: string;
}

/** Names the series of a chart; with `onToggle` each entry shows or hides its series. Nothing for a single series. */
export function SeriesLegend({ items, ariaLabel, hiddenIds = [], onToggle, className }: SeriesLegendProps) {
  const { t } = useI18n();
  if (items.length < 2) return null;
  return (
    <div className={joinClasses('chart-series-legend', className)} role="group" aria-label={ariaLabel ?? t('charts.seriesLegend')}>
      {items.map((item) => {
        const hidden = hiddenIds.includes(item.id);
        const content = (
          <>
            <span className={joinClasses('chart-series-legend-swatch', item.className)} aria-hidden="true" />
            <span>{item.label}</span>
          </>
        );
        return onToggle ? (
          <button
            key={item.id}
            type="button"
            className={joinClasses('chart-series-legend-item', hidden && 'is-hidden')}
            aria-pressed={!hidden}
            onClick={() => onToggle(item.id)}
          >
            {content}
          </button>
        ) : (
          <span key={item.id} className={joinClasses('chart-series-legend-item', hidden && 'is-hidden')}>
            {content}
          </span>
        );
      })}
    </div>
  );
}

export type ReturnPresentation = 'cumulative' | 'annualized';

export function ReturnPresentationControl({
  value,
  onChange,
  className,
}: {
  value: ReturnPresentation;
  onChange: (value: ReturnPresentation) => void;
  className?: string;
}) {
  const { t } = useI18n();
  return (
    <SegmentedControl
      className={joinClasses('return-presentation-control', className)}
      ariaLabel={t('charts.returns.label')}
      value={value}
      onChange={onChange}
      options={[
        { value: 'cumulative', label: t('charts.returns.cumulative') },
        { value: 'annualized', label: t('charts.returns.annualized') },
      ]}
    />
  );
}
