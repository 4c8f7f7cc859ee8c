// Legend of chart event kinds with their counts; each entry shows or hides its kind.

import { useI18n } from '../../i18n/I18nProvider';
import { joinClasses } from '../dom';
import { CHART_EVENT_KINDS, type ChartEventKind } from './events';
import { EventMarker } from './EventMarker';

export interface EventLegendItem {
  kind: ChartEventKind;
  count: number;
}

export interface ChartEventLegendProps {
  items: readonly EventLegendItem[];
  hiddenKinds: ReadonlySet<string>;
  onToggle: (kind: ChartEventKind) => void;
  className?: string;
}

/** Counts of merged events per kind, in kind order. */
export function eventLegendItems(counts: ReadonlyMap<ChartEventKind, number>): EventLegendItem[] {
  return CHART_EVENT_KINDS.filter((kind) => (counts.get(kind) ?? 0) > 0).map((kind) => ({ kind, count: counts.get(kind) ?? 0 }));
}

export function ChartEventLegend({ items, hiddenKinds, onToggle, className }: ChartEventLegendProps) {
  const { t } = useI18n();
  if (items.length === 0) return null;
  return (
    <div className={joinClasses('chart-event-legend', className)} role="group" aria-label={t('charts.eventLegend')}>
      {items.map((item) => {
        const hidden = hiddenKinds.has(item.kind);
        return (
          <button
            key={item.kind}
            type="button"
            className={joinClasses('chart-event-legend-item', `is-${item.kind}`, hidden && 'is-hidden')}
            aria-pressed={!hidden}
            onClick={() => onToggle(item.kind)}
          >
            <svg width="14" height="14" viewBox="-7 -7 14 14" aria-hidden="true" focusable="false">
              <EventMarker kind={item.kind} x={0} y={0} size={5} />
            </svg>
            <span>{t(`charts.event.${item.kind}`)}</span>
            <span className="chart-event-legend-count">{item.count}</span>
          </button>
        );
      })}
    </div>
  );
}
