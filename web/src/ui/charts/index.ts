export { LineChart, type ChartViewport, type LineChartAnnotation, type LineChartBand, type LineChartProps, type LineChartSeries, type PlotGeometry } from './LineChart';
export { ChartNavigator, type ChartNavigatorProps } from './ChartNavigator';
export { ChartCard, rangeOptionDisabled, shownRangeValue, type ChartCardProps, type ChartRangeOption } from './ChartCard';
export { ChartEventLegend, eventLegendItems, type EventLegendItem } from './EventLegend';
export { DateRangeFilter, dateRangePreset, formatDateRange, type DateRange, type DateRangePreset } from './DateRangeFilter';
export { ReturnPresentationControl, SeriesLegend, type ReturnPresentation, type SeriesLegendItem } from './SeriesLegend';
export {
  bindChartRange,
  useChartRange,
  useCustomChartWindow,
  type ChartRange,
  type ChartRangeBinding,
  type ChartRangeOptions,
  type ChartWindowState,
} from './useChartRange';
export { RANGE_PRESETS, extentDays, presetWindow, toRangePreset, type RangePreset, type RangeSource, type RangeWindow } from './range';
export { formatAxisValue, finiteValues, niceScale, type NiceScale } from './scale';
export {
  CHART_EVENT_KINDS,
  depositDifferencePercent,
  isInternalRoute,
  mergeChartEvents,
  netDepositEvents,
  type ChartEvent,
  type ChartEventKind,
  type NetDepositChange,
} from './events';
