// The line chart: series, area, bands, grid, axis labels, events, annotations,
// tooltips with pinning and comparison, brushing, and wheel, pinch and
// keyboard control of a zoomed window. Drawn as plain SVG.

import {
  useCallback,
  useContext,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { UNSAFE_NavigationContext } from 'react-router';
import { useI18n } from '../../i18n/I18nProvider';
import { joinClasses } from '../dom';
import { measureText, useChartPlotHost } from './chartContext';
import { ChartEventLegend, eventLegendItems } from './EventLegend';
import { EventMarker } from './EventMarker';
import { ChartTooltipLayer } from './ChartTooltipLayer';
import { isInternalRoute, mergeChartEvents, type ChartEvent, type ChartEventKind } from './events';
import {
  annotationWidth,
  clusterEvents,
  clusterLabel,
  downsampleIndexes,
  EVENT_LABEL_ROW_HEIGHT,
  eventLabelRowCount,
  isFiniteNumber,
  linePath,
  packEventLabels,
  panWindow,
  placeAnnotations,
  placeEvents,
  seriesSegments,
  wheelPixels,
  wheelZoomFactor,
  xTickPositions,
  zoomWindow,
  type EventCluster,
  type Point,
} from './geometry';
import { formatAxisValue, niceScale } from './scale';

export interface LineChartSeries {
  id: string;
  values: readonly (number | null | undefined)[];
  className?: string;
  pointClassName?: string;
}

export interface LineChartBand {
  id: string;
  upper: readonly (number | null | undefined)[];
  lower: readonly (number | null | undefined)[];
  className?: string;
  color?: string;
}

export interface LineChartAnnotation {
  index: number;
  value: number;
  label: string;
  detailLabel?: string;
  description?: string;
}

export interface ChartViewport {
  start: number;
  end: number;
  total: number;
}

export interface ChartMargins {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface PlotGeometry {
  width: number;
  height: number;
  margins: ChartMargins;
  plotWidth: number;
  plotHeight: number;
  x: (index: number) => number;
  y: (value: number) => number;
}

export interface LineChartProps {
  labels: readonly string[];
  series: readonly LineChartSeries[];
  domain: { minimum: number; maximum: number };
  yTicks?: readonly number[];
  formatYTick?: (value: number) => string;
  formatXTick?: (label: string, index: number) => string;
  xTickCount?: number;
  xTickIndexes?: readonly number[];
  rotateXLabels?: boolean;
  connectNulls?: boolean;
  interpolation?: 'linear' | 'step-after';
  height?: number;
  minHeight?: number;
  aspectRatio?: number;
  fillAvailableHeight?: boolean;
  margins?: Partial<ChartMargins>;
  zeroLine?: boolean;
  areaSeriesId?: string;
  areaClassName?: string;
  bands?: readonly LineChartBand[];
  annotations?: readonly LineChartAnnotation[];
  events?: readonly ChartEvent[];
  eventLabelLimit?: number;
  showEventLegend?: boolean;
  hiddenEventKinds?: readonly string[];
  onEventClick?: (event: ChartEvent & { count: number }) => void;
  interactive?: boolean;
  keyboardNavigation?: boolean;
  renderTooltip?: (index: number) => ReactNode;
  tooltipClassName?: string;
  tooltipAnchorSeriesId?: string;
  showHoverLine?: boolean;
  showHoverDots?: boolean;
  pinnable?: boolean;
  pinnedIndex?: number | null;
  onPinnedIndexChange?: (index: number | null) => void;
  renderCompareTooltip?: (from: number, to: number) => ReactNode;
  onBrush?: (start: number, end: number) => void;
  onResetZoom?: () => void;
  viewport?: ChartViewport;
  onViewportChange?: (start: number, end: number, info: { final: boolean }) => void;
  selection?: { start: number; end: number } | null;
  downsample?: boolean;
  plotOverlay?: ReactNode | ((geometry: PlotGeometry) => ReactNode);
  belowChart?: ReactNode;
  ariaLabel?: string;
  className?: string;
}

const DEFAULT_MARGINS: ChartMargins = { top: 12, right: 12, bottom: 30, left: 58 };
const WHEEL_COMMIT_MS = 220;
const DRAG_THRESHOLD = 5;
const Y_LABEL_FONT = '11px Inter, ui-sans-serif, system-ui, sans-serif';
const EVENT_LABEL_FONT = '11px Inter, ui-sans-serif, system-ui, sans-serif';

function finiteOnly(values: readonly (number | null | undefined)[]): (number | null)[] {
  return values.map((value) => (isFiniteNumber(value) ? value : null));
}

/** Follows the element's content size. */
function useElementSize(ref: RefObject<HTMLElement | null>, fallbackWidth: number): { width: number; height: number } {
  const [size, setSize] = useState({ width: fallbackWidth, height: 0 });
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const read = () => {
      const width = element.clientWidth;
      const height = element.clientHeight;
      setSize((current) =>
        (width > 0 ? width : current.width) === current.width && height === current.height
          ? current
          : { width: width > 0 ? width : current.width, height },
      );
    };
    read();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(read);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}

interface TouchState {
  points: Map<number, { x: number; startX: number }>;
  pinchDistance: number | null;
  pinchWindow: { start: number; end: number } | null;
  panning: boolean;
  panStart: { start: number; end: number } | null;
}

export function LineChart(props: LineChartProps) {
  const {
    labels,
    series,
    domain,
    yTicks = [],
    formatXTick = (label: string) => label,
    xTickCount = 2,
    xTickIndexes,
    rotateXLabels = false,
    connectNulls = true,
    interpolation = 'linear',
    height = 180,
    aspectRatio,
    fillAvailableHeight = false,
    zeroLine = false,
    areaSeriesId,
    areaClassName,
    bands = [],
    annotations = [],
    events = [],
    eventLabelLimit = 6,
    showEventLegend = true,
    hiddenEventKinds,
    onEventClick,
    interactive = true,
    keyboardNavigation,
    renderTooltip,
    tooltipClassName,
    tooltipAnchorSeriesId,
    showHoverLine = true,
    showHoverDots = true,
    pinnable = false,
    pinnedIndex: controlledPin,
    onPinnedIndexChange,
    renderCompareTooltip,
    onBrush,
    onResetZoom,
    viewport,
    onViewportChange,
    selection,
    downsample = true,
    plotOverlay,
    belowChart,
    ariaLabel,
    className,
  } = props;
  const minHeight = props.minHeight ?? height;
  const { t, language } = useI18n();
  const formatYTick = props.formatYTick ?? ((value: number) => formatAxisValue(value, language));
  const host = useChartPlotHost();
  const navigation = useContext(UNSAFE_NavigationContext);
  const gradientId = `line-chart-area-${useId().replace(/:/g, '')}`;
  const hintId = `${gradientId}-hint`;

  const containerRef = useRef<HTMLDivElement>(null);
  const svgRef = useRef<SVGSVGElement>(null);
  const container = useElementSize(containerRef, 360);
  const count = labels.length;

  // Width and margins.
  const wide = annotations.length > 4 && container.width < 600;
  const width = wide ? Math.max(720, container.width) : container.width;
  const margins: ChartMargins = { ...DEFAULT_MARGINS, ...props.margins };
  const tickTexts = yTicks.filter(isFiniteNumber).map((tick) => ({ value: tick, text: formatYTick(tick) }));
  if (host) {
    const widest = tickTexts.reduce((max, tick) => Math.max(max, measureText(tick.text, Y_LABEL_FONT)), 0);
    margins.left = Math.ceil(widest) + 10;
    margins.right = Math.min(margins.right, 12);
  }
  const plotWidth = Math.max(1, width - margins.left - margins.right);
  const xOf = useCallback(
    (index: number) => margins.left + (count > 1 ? (index / (count - 1)) * plotWidth : plotWidth / 2),
    [margins.left, count, plotWidth],
  );

  // Events: merged, placed, clustered; labels packed into rows above the plot.
  const [toggledKinds, setToggledKinds] = useState<ReadonlySet<string>>(() => new Set());
  const hiddenKinds = useMemo(() => new Set([...(hiddenEventKinds ?? []), ...toggledKinds]), [hiddenEventKinds, toggledKinds]);
  const cleanSeries = useMemo(() => series.map((item) => ({ ...item, values: finiteOnly(item.values) })), [series]);
  const anchorSeries = cleanSeries.find((item) => item.id === tooltipAnchorSeriesId) ?? cleanSeries[0];
  const merged = useMemo(() => mergeChartEvents(events), [events]);
  const placed = useMemo(
    () => placeEvents(merged, labels, anchorSeries?.values ?? [], hiddenKinds),
    [merged, labels, anchorSeries, hiddenKinds],
  );
  const clusters = useMemo(() => clusterEvents(placed, xOf), [placed, xOf]);
  const legendItems = useMemo(() => {
    const counts = new Map<ChartEventKind, number>();
    for (const event of merged) counts.set(event.kind, (counts.get(event.kind) ?? 0) + event.count);
    return eventLegendItems(counts);
  }, [merged]);

  const labelLayout = useMemo(() => {
    if (clusters.length === 0 || clusters.length > eventLabelLimit) return null;
    const texts = clusters.map(clusterLabel);
    const boxes = texts.map((text, i) => ({ center: clusters[i].x, width: Math.ceil(measureText(text, EVENT_LABEL_FONT)) + 12 }));
    const packed = packEventLabels(boxes, margins.left, margins.left + plotWidth, eventLabelRowCount(plotWidth));
    if (!packed) return null;
    const rows = packed.reduce((max, label) => Math.max(max, label.row + 1), 0);
    return { texts, packed, rows };
  }, [clusters, eventLabelLimit, margins.left, plotWidth]);
  const labelBand = labelLayout ? labelLayout.rows * EVENT_LABEL_ROW_HEIGHT : 0;

  // Height.
  let totalHeight: number;
  if (fillAvailableHeight && container.height > 0) totalHeight = Math.max(minHeight, container.height) - labelBand;
  else if (aspectRatio && aspectRatio > 0) totalHeight = Math.min(height, Math.max(minHeight, width / aspectRatio));
  else totalHeight = height;
  const plotTopBase = margins.top + labelBand;
  const plotHeight = Math.max(1, totalHeight - margins.top - margins.bottom);
  // A domain that is not two finite numbers is replaced by one that fits the data.
  const safeDomain = useMemo(
    () =>
      isFiniteNumber(domain.minimum) && isFiniteNumber(domain.maximum)
        ? domain
        : niceScale(cleanSeries.flatMap((item) => item.values)),
    [domain, cleanSeries],
  );
  const span = safeDomain.maximum - safeDomain.minimum;
  const yRel = useCallback(
    (value: number) => (span > 0 ? ((safeDomain.maximum - value) / span) * plotHeight : plotHeight / 2),
    [safeDomain.maximum, span, plotHeight],
  );

  // Series points (downsampled where the plot cannot show them all).
  const drawn = useMemo(
    () =>
      cleanSeries.map((item) => {
        const reduce = downsample && connectNulls && interpolation === 'linear' && item.values.length > plotWidth * 2;
        const indexes = reduce ? downsampleIndexes(item.values, plotWidth) : undefined;
        return { ...item, segments: seriesSegments(item.values, connectNulls, indexes) };
      }),
    [cleanSeries, downsample, connectNulls, interpolation, plotWidth],
  );

  // Annotations, placed in plot coordinates; the chart grows at the top when they rise above it.
  const annotationBoxes = useMemo(() => {
    if (annotations.length === 0) return [];
    const anchors = annotations
      .filter((note) => Number.isFinite(note.index) && isFiniteNumber(note.value))
      .map((note) => ({ x: xOf(note.index), y: yRel(note.value), width: annotationWidth(note.detailLabel), note }));
    const points: Point[] = [];
    for (const item of drawn) for (const segment of item.segments) for (const i of segment) points.push({ x: xOf(i), y: yRel(item.values[i] as number) });
    return placeAnnotations(anchors, points).map((box, i) => ({ ...box, note: anchors[i].note }));
  }, [annotations, drawn, xOf, yRel]);
  const rise = annotationBoxes.reduce((max, box) => Math.max(max, -(box.y + plotTopBase) + 2), 0);
  const plotTop = plotTopBase + rise;
  const svgHeight = totalHeight + labelBand + rise;
  const yOf = useCallback((value: number) => plotTop + yRel(value), [plotTop, yRel]);

  // Publish the height and plot margins.
  useLayoutEffect(() => {
    containerRef.current?.style.setProperty('--line-chart-height', `${svgHeight}px`);
    host?.setPlotMargins(margins.left, margins.right);
  }, [svgHeight, host, margins.left, margins.right]);

  // Interaction state.
  const [hoverIndex, setHoverIndex] = useState<number | null>(null);
  const [keyboardIndex, setKeyboardIndex] = useState<number | null>(null);
  const [ownPin, setOwnPin] = useState<number | null>(null);
  const [compareIndex, setCompareIndex] = useState<number | null>(null);
  const [brush, setBrush] = useState<{ from: number; to: number } | null>(null);
  const pinned = controlledPin !== undefined ? controlledPin : ownPin;
  const setPinned = useCallback(
    (index: number | null) => {
      if (controlledPin === undefined) setOwnPin(index);
      onPinnedIndexChange?.(index);
      if (index === null) setCompareIndex(null);
    },
    [controlledPin, onPinnedIndexChange],
  );
  const activeIndex = keyboardIndex ?? hoverIndex;
  const zoomable = Boolean(viewport && viewport.total > 1 && onViewportChange);
  const zoomed = Boolean(viewport && viewport.end - viewport.start < viewport.total - 1);
  const keyboard = interactive && (keyboardNavigation ?? true);

  const indexAt = useCallback(
    (clientX: number) => {
      const svg = svgRef.current;
      if (!svg || count === 0) return null;
      const x = clientX - svg.getBoundingClientRect().left;
      if (count === 1) return 0;
      const ratio = (x - margins.left) / plotWidth;
      return Math.max(0, Math.min(count - 1, Math.round(ratio * (count - 1))));
    },
    [count, margins.left, plotWidth],
  );

  // Pointer hover, throttled to one update per animation frame.
  const frame = useRef<number | null>(null);
  const pendingX = useRef<number | null>(null);
  const scheduleHover = (clientX: number) => {
    pendingX.current = clientX;
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      if (pendingX.current !== null) setHoverIndex(indexAt(pendingX.current));
    });
  };
  useEffect(() => () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
  }, []);

  // Escape anywhere releases a pin.
  useEffect(() => {
    if (pinned === null || pinned === undefined) return undefined;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape' && !containerRef.current?.contains(event.target as Node)) setPinned(null);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [pinned, setPinned]);

  // Viewport changes.
  const viewportRef = useRef(viewport);
  viewportRef.current = viewport;
  const changeViewport = useCallback(
    (next: { start: number; end: number }, final: boolean) => {
      const current = viewportRef.current;
      if (!current || !onViewportChange) return;
      if (!final && next.start === current.start && next.end === current.end) return;
      onViewportChange(next.start, next.end, { final });
    },
    [onViewportChange],
  );

  // Wheel: Ctrl/Cmd zooms around the pointer; horizontal wheel or Shift pans while zoomed; committed after a pause.
  const wheelState = useRef<{ window: { start: number; end: number } | null; panRemainder: number; timer: number | null }>({
    window: null,
    panRemainder: 0,
    timer: null,
  });
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg || !zoomable) return undefined;
    const onWheel = (event: WheelEvent) => {
      const current = viewportRef.current;
      if (!current) return;
      const state = wheelState.current;
      const base = state.window ?? { start: current.start, end: current.end };
      const isZoomed = base.end - base.start < current.total - 1;
      let next: { start: number; end: number } | null = null;
      if (event.ctrlKey || event.metaKey) {
        const rect = svg.getBoundingClientRect();
        const ratio = Math.max(0, Math.min(1, (event.clientX - rect.left - margins.left) / plotWidth));
        next = zoomWindow(base, current.total, wheelZoomFactor(wheelPixels(event.deltaY, event.deltaMode)), ratio);
      } else if (isZoomed && (event.shiftKey || Math.abs(event.deltaX) > Math.abs(event.deltaY))) {
        const delta = wheelPixels(event.shiftKey && event.deltaX === 0 ? event.deltaY : event.deltaX, event.deltaMode);
        const pixelsPerPoint = plotWidth / Math.max(1, base.end - base.start);
        state.panRemainder += delta / pixelsPerPoint;
        const points = Math.trunc(state.panRemainder);
        if (points === 0) {
          event.preventDefault();
          return;
        }
        state.panRemainder -= points;
        next = panWindow(base, current.total, points);
      } else return;
      event.preventDefault();
      state.window = next;
      changeViewport(next, false);
      if (state.timer !== null) window.clearTimeout(state.timer);
      state.timer = window.setTimeout(() => {
        const committed = state.window;
        state.window = null;
        state.timer = null;
        state.panRemainder = 0;
        if (committed) changeViewport(committed, true);
      }, WHEEL_COMMIT_MS);
    };
    svg.addEventListener('wheel', onWheel, { passive: false });
    return () => svg.removeEventListener('wheel', onWheel);
  }, [zoomable, margins.left, plotWidth, changeViewport]);
  useEffect(() => () => {
    const timer = wheelState.current.timer;
    if (timer !== null) window.clearTimeout(timer);
  }, []);

  // Pointer: brushing with a mouse or pen, pinch and pan with touch, click to pin.
  const press = useRef<{ x: number; index: number | null; dragging: boolean } | null>(null);
  const suppressClick = useRef(false);
  const touch = useRef<TouchState>({ points: new Map(), pinchDistance: null, pinchWindow: null, panning: false, panStart: null });

  const onPointerDown = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (!interactive) return;
    if (event.pointerType === 'touch') {
      const state = touch.current;
      state.points.set(event.pointerId, { x: event.clientX, startX: event.clientX });
      if (state.points.size === 2 && zoomable && viewportRef.current) {
        const [a, b] = [...state.points.values()];
        state.pinchDistance = Math.abs(a.x - b.x);
        state.pinchWindow = { start: viewportRef.current.start, end: viewportRef.current.end };
      }
      if (state.points.size === 1 && viewportRef.current) state.panStart = { start: viewportRef.current.start, end: viewportRef.current.end };
      return;
    }
    if (event.button !== 0) return;
    press.current = { x: event.clientX, index: indexAt(event.clientX), dragging: false };
  };

  const onPointerMove = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (!interactive) return;
    if (event.pointerType === 'touch') {
      const state = touch.current;
      const point = state.points.get(event.pointerId);
      if (point) point.x = event.clientX;
      const current = viewportRef.current;
      if (state.points.size >= 2 && state.pinchDistance && state.pinchWindow && current) {
        const [a, b] = [...state.points.values()];
        const distance = Math.max(1, Math.abs(a.x - b.x));
        const rect = svgRef.current?.getBoundingClientRect();
        const middle = (a.x + b.x) / 2 - (rect?.left ?? 0) - margins.left;
        const next = zoomWindow(state.pinchWindow, current.total, state.pinchDistance / distance, Math.max(0, Math.min(1, middle / plotWidth)));
        suppressClick.current = true;
        changeViewport(next, false);
        return;
      }
      if (state.points.size === 1 && point && zoomed && current && state.panStart) {
        const moved = point.x - point.startX;
        if (state.panning || Math.abs(moved) >= DRAG_THRESHOLD) {
          state.panning = true;
          suppressClick.current = true;
          const pixelsPerPoint = plotWidth / Math.max(1, state.panStart.end - state.panStart.start);
          changeViewport(panWindow(state.panStart, current.total, -moved / pixelsPerPoint), false);
          return;
        }
      }
      scheduleHover(event.clientX);
      return;
    }
    scheduleHover(event.clientX);
    const current = press.current;
    if (!current || !onBrush) return;
    if (!current.dragging && Math.abs(event.clientX - current.x) >= DRAG_THRESHOLD) current.dragging = true;
    if (current.dragging && current.index !== null) {
      const index = indexAt(event.clientX);
      if (index !== null) setBrush({ from: current.index, to: index });
    }
  };

  const endTouch = (event: ReactPointerEvent<SVGSVGElement>) => {
    const state = touch.current;
    state.points.delete(event.pointerId);
    const current = viewportRef.current;
    if (state.points.size < 2 && state.pinchWindow && current) {
      state.pinchWindow = null;
      state.pinchDistance = null;
      changeViewport({ start: current.start, end: current.end }, true);
    }
    if (state.points.size === 0) {
      if (state.panning && current) changeViewport({ start: current.start, end: current.end }, true);
      state.panning = false;
      state.panStart = null;
    }
  };

  const onPointerUp = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (event.pointerType === 'touch') {
      endTouch(event);
      return;
    }
    const current = press.current;
    press.current = null;
    if (current?.dragging) {
      suppressClick.current = true;
      setBrush(null);
      const end = indexAt(event.clientX);
      if (onBrush && current.index !== null && end !== null && end !== current.index) {
        onBrush(Math.min(current.index, end), Math.max(current.index, end));
      }
    }
  };

  const pinOrCompare = (index: number | null, shift: boolean) => {
    if (!pinnable || index === null) return;
    if (pinned !== null && pinned !== undefined) {
      if (shift && renderCompareTooltip) setCompareIndex(index === pinned ? null : index);
      else setPinned(null);
      return;
    }
    setPinned(index);
  };

  const onClick = (event: ReactMouseEvent<SVGSVGElement>) => {
    if (!interactive) return;
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    pinOrCompare(indexAt(event.clientX), event.shiftKey);
  };

  const onDoubleClick = () => {
    if (interactive && onResetZoom) onResetZoom();
  };

  const onPointerLeave = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (event.pointerType === 'touch') endTouch(event);
    pendingX.current = null;
    setHoverIndex(null);
    if (press.current?.dragging) setBrush(null);
    press.current = null;
  };

  // Keyboard.
  const panTo = (next: { start: number; end: number }) => changeViewport(next, true);
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!keyboard || count === 0) return;
    const current = activeIndex ?? pinned ?? count - 1;
    const windowNow = viewportRef.current;
    const spanNow = windowNow ? windowNow.end - windowNow.start : count - 1;
    let handled = true;
    switch (event.key) {
      case 'ArrowLeft':
      case 'ArrowRight': {
        const direction = event.key === 'ArrowLeft' ? -1 : 1;
        if (event.shiftKey && windowNow && zoomable) {
          panTo(panWindow(windowNow, windowNow.total, direction * Math.max(1, Math.round(spanNow / 4))));
          break;
        }
        const next = current + direction;
        if (next < 0 || next > count - 1) {
          if (windowNow && zoomable) panTo(panWindow(windowNow, windowNow.total, direction));
          setKeyboardIndex(next < 0 ? 0 : count - 1);
        } else setKeyboardIndex(next);
        break;
      }
      case 'Home':
        if (windowNow && zoomable && windowNow.start > 0) panTo({ start: 0, end: spanNow });
        setKeyboardIndex(0);
        break;
      case 'End':
        if (windowNow && zoomable && windowNow.end < windowNow.total - 1) panTo({ start: windowNow.total - 1 - spanNow, end: windowNow.total - 1 });
        setKeyboardIndex(count - 1);
        break;
      case '+':
      case '=':
      case '-':
      case '_':
        if (!windowNow || !zoomable) {
          handled = false;
          break;
        }
        panTo(zoomWindow(windowNow, windowNow.total, event.key === '+' || event.key === '=' ? 0.75 : 1 / 0.75, count > 1 ? current / (count - 1) : 0.5));
        break;
      case 'Enter':
      case ' ':
        if (!pinnable) {
          handled = false;
          break;
        }
        pinOrCompare(current, event.shiftKey);
        break;
      case 'Escape':
        if (brush) setBrush(null);
        else if (pinned !== null && pinned !== undefined) setPinned(null);
        else handled = false;
        break;
      default:
        handled = false;
    }
    if (handled) event.preventDefault();
  };

  const onFocus = () => {
    const element = containerRef.current;
    if (!element || !element.matches(':focus-visible')) return;
    setKeyboardIndex(pinned ?? count - 1);
  };

  // Event markers can be followed only to routes inside the application.
  const followEvent = (cluster: EventCluster) => {
    const event = cluster.events[0];
    const source: ChartEvent & { count: number } = {
      date: event.date,
      kind: event.kind,
      value: event.value,
      label: event.label,
      detail: event.details[0],
      href: event.href ?? undefined,
      weight: event.weight,
      count: event.count,
    };
    if (onEventClick) {
      onEventClick(source);
      return;
    }
    if (event.href && isInternalRoute(event.href)) {
      if (navigation?.navigator) navigation.navigator.push(event.href);
      else window.location.assign(event.href);
    }
  };
  const clickable = (cluster: EventCluster) =>
    cluster.events.length === 1 && cluster.count === 1 && (Boolean(onEventClick) || isInternalRoute(cluster.events[0].href));

  // Drawing.
  const bottom = plotTop + plotHeight;
  const xTicks = xTickPositions(count, plotWidth, xTickCount, xTickIndexes);
  const xLabels: { index: number; text: string }[] = [];
  for (const index of xTicks) {
    const text = formatXTick(labels[index], index);
    if (xLabels.length > 0 && xLabels[xLabels.length - 1].text === text) continue;
    xLabels.push({ index, text });
  }
  const geometry: PlotGeometry = {
    width,
    height: svgHeight,
    margins: { ...margins, top: plotTop },
    plotWidth,
    plotHeight,
    x: xOf,
    y: yOf,
  };
  const areaSeries = areaSeriesId ? drawn.find((item) => item.id === areaSeriesId) : undefined;
  const pointsOf = (values: readonly (number | null)[], segment: readonly number[]) =>
    segment.map((i) => ({ x: xOf(i), y: yOf(values[i] as number) }));

  const hints = [t('charts.hint.arrows')];
  if (pinnable) hints.push(t('charts.hint.pin'));
  if (pinnable && renderCompareTooltip) hints.push(t('charts.hint.compare'));
  if (zoomable) hints.push(t('charts.hint.viewport'));
  if (onBrush) hints.push(t('charts.hint.brush'));

  const tooltipIndex = pinned ?? activeIndex;
  const eventsAt = (index: number) => placed.filter((event) => Math.round(event.index) === index);
  let tooltip: ReactNode = null;
  if (interactive && tooltipIndex !== null && tooltipIndex !== undefined && tooltipIndex < count && containerRef.current) {
    const anchorValue = anchorSeries?.values[tooltipIndex];
    const pointY = isFiniteNumber(anchorValue) ? yOf(anchorValue) : plotTop + plotHeight / 2;
    const comparing = pinned !== null && pinned !== undefined && compareIndex !== null && renderCompareTooltip;
    const body = comparing
      ? renderCompareTooltip(Math.min(pinned, compareIndex), Math.max(pinned, compareIndex))
      : renderTooltip?.(tooltipIndex);
    const atIndex = comparing ? [] : eventsAt(tooltipIndex);
    if (body || atIndex.length > 0) {
      tooltip = (
        <ChartTooltipLayer
          chart={containerRef.current}
          x={xOf(comparing ? (pinned + compareIndex) / 2 : tooltipIndex)}
          y={pointY}
          inCard={Boolean(host)}
          className={joinClasses(tooltipClassName, pinned !== null && pinned !== undefined && 'is-pinned')}
        >
          {body}
          {atIndex.length > 0 ? (
            <ul className="line-chart-tooltip-events">
              {atIndex.map((event) => (
                <li key={`${event.date}-${event.kind}`} className={`is-${event.kind}`}>
                  <span className="line-chart-tooltip-event-kind">{t(`charts.event.${event.kind}`)}</span>
                  {event.label ? <span> · {event.label}</span> : null}
                  {event.details.map((detail, i) => (
                    <span key={i} className="line-chart-tooltip-event-detail">
                      {detail}
                    </span>
                  ))}
                </li>
              ))}
            </ul>
          ) : null}
        </ChartTooltipLayer>
      );
    }
  }

  const hoverLineIndex = tooltipIndex;
  const canPanEarlier = Boolean(viewport && zoomable && viewport.start > 0);
  const canPanLater = Boolean(viewport && zoomable && viewport.end < viewport.total - 1);
  const halfWindow = viewport ? Math.max(1, Math.round((viewport.end - viewport.start) / 2)) : 0;

  return (
    <div
      ref={containerRef}
      className={joinClasses('line-chart', wide && 'is-wide', zoomed && 'is-zoomed', className)}
      tabIndex={keyboard ? 0 : undefined}
      role={keyboard ? 'group' : undefined}
      aria-label={ariaLabel}
      aria-describedby={keyboard ? hintId : undefined}
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      onBlur={() => setKeyboardIndex(null)}
    >
      {keyboard ? (
        <span id={hintId} className="visually-hidden">
          {hints.join(' ')}
        </span>
      ) : null}
      <svg
        ref={svgRef}
        className="line-chart-svg"
        width={width}
        height={svgHeight}
        viewBox={`0 0 ${width} ${svgHeight}`}
        role="img"
        aria-label={ariaLabel}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerLeave}
        onPointerLeave={onPointerLeave}
        onClick={onClick}
        onDoubleClick={onDoubleClick}
      >
        <defs>
          <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" className="line-chart-area-stop-top" />
            <stop offset="1" className="line-chart-area-stop-bottom" />
          </linearGradient>
        </defs>
        <g className="line-chart-grid">
          {tickTexts.map((tick) => (
            <g key={tick.value}>
              <line x1={margins.left} x2={margins.left + plotWidth} y1={yOf(tick.value)} y2={yOf(tick.value)} />
              <text className="line-chart-y-label" x={margins.left - 8} y={yOf(tick.value)} textAnchor="end" dominantBaseline="middle">
                {tick.text}
              </text>
            </g>
          ))}
          {zeroLine && safeDomain.minimum <= 0 && safeDomain.maximum >= 0 ? (
            <line className="line-chart-zero-line" x1={margins.left} x2={margins.left + plotWidth} y1={yOf(0)} y2={yOf(0)} />
          ) : null}
        </g>
        {selection && count > 0 ? (
          <rect
            className="line-chart-selection"
            x={xOf(Math.min(selection.start, selection.end))}
            y={plotTop}
            width={Math.abs(xOf(selection.end) - xOf(selection.start))}
            height={plotHeight}
          />
        ) : null}
        {bands.map((band) => {
          const upper = finiteOnly(band.upper);
          const lower = finiteOnly(band.lower);
          const both = upper.map((value, i) => (value !== null && lower[i] !== null ? value : null));
          return seriesSegments(both, false)
            .filter((segment) => segment.length >= 2)
            .map((segment, k) => {
              const top = segment.map((i) => ({ x: xOf(i), y: yOf(upper[i] as number) }));
              const back = [...segment].reverse().map((i) => ({ x: xOf(i), y: yOf(lower[i] as number) }));
              return (
                <path
                  key={`${band.id}-${k}`}
                  className={joinClasses('line-chart-band', band.className)}
                  d={`${linePath([...top, ...back])}Z`}
                  style={band.color ? { fill: band.color } : undefined}
                />
              );
            });
        })}
        {areaSeries
          ? areaSeries.segments
              .filter((segment) => segment.length >= 2)
              .map((segment, k) => {
                const points = pointsOf(areaSeries.values, segment);
                const d = `${linePath(points, interpolation)}L${points[points.length - 1].x},${bottom}L${points[0].x},${bottom}Z`;
                return <path key={`area-${k}`} className={joinClasses('line-chart-area', areaClassName)} d={d} fill={`url(#${gradientId})`} />;
              })
          : null}
        {drawn.map((item) =>
          item.segments.map((segment, k) =>
            segment.length === 1 ? (
              <circle
                key={`${item.id}-${k}`}
                className={joinClasses('line-chart-dot', item.className, item.pointClassName)}
                cx={xOf(segment[0])}
                cy={yOf(item.values[segment[0]] as number)}
                r={3.5}
              />
            ) : (
              <path
                key={`${item.id}-${k}`}
                className={joinClasses('line-chart-line', item.className)}
                d={linePath(pointsOf(item.values, segment), interpolation)}
              />
            ),
          ),
        )}
        {brush ? (
          <rect
            className="line-chart-brush"
            x={xOf(Math.min(brush.from, brush.to))}
            y={plotTop}
            width={Math.abs(xOf(brush.to) - xOf(brush.from))}
            height={plotHeight}
          />
        ) : null}
        {pinned !== null && pinned !== undefined && compareIndex !== null ? (
          <rect
            className="line-chart-compare-range"
            x={xOf(Math.min(pinned, compareIndex))}
            y={plotTop}
            width={Math.abs(xOf(compareIndex) - xOf(pinned))}
            height={plotHeight}
          />
        ) : null}
        {pinned !== null && pinned !== undefined && pinned < count ? (
          <line className="line-chart-pinned-line" x1={xOf(pinned)} x2={xOf(pinned)} y1={plotTop} y2={bottom} />
        ) : null}
        {interactive && hoverLineIndex !== null && hoverLineIndex !== undefined && hoverLineIndex < count ? (
          <g className="line-chart-hover">
            {showHoverLine ? <line className="line-chart-hover-line" x1={xOf(hoverLineIndex)} x2={xOf(hoverLineIndex)} y1={plotTop} y2={bottom} /> : null}
            {showHoverDots
              ? cleanSeries.map((item) => {
                  const value = item.values[hoverLineIndex];
                  return isFiniteNumber(value) ? (
                    <circle
                      key={item.id}
                      className={joinClasses('line-chart-hover-dot', item.className, item.pointClassName)}
                      cx={xOf(hoverLineIndex)}
                      cy={yOf(value)}
                      r={4}
                    />
                  ) : null;
                })
              : null}
          </g>
        ) : null}
        <g className="line-chart-x-labels">
          {xLabels.map((label, i) => {
            const anchor = rotateXLabels ? 'end' : i === 0 && xLabels.length > 1 ? 'start' : i === xLabels.length - 1 && xLabels.length > 1 ? 'end' : 'middle';
            const x = xOf(label.index);
            const y = bottom + 18;
            return (
              <text
                key={label.index}
                className="line-chart-x-label"
                x={x}
                y={y}
                textAnchor={anchor}
                transform={rotateXLabels ? `rotate(-24 ${x} ${y})` : undefined}
              >
                {label.text}
              </text>
            );
          })}
        </g>
        {clusters.map((cluster, i) => {
          const y = cluster.y !== null ? yOf(cluster.y) : bottom;
          const active = hoverLineIndex !== null && hoverLineIndex !== undefined && Math.round(cluster.index) === hoverLineIndex;
          const canClick = clickable(cluster);
          const layout = labelLayout?.packed[i];
          return (
            <g
              key={`${cluster.kind}-${cluster.index}`}
              className={joinClasses('line-chart-event', `is-${cluster.kind}`, active && 'is-active', canClick && 'is-clickable')}
              role={canClick ? 'link' : undefined}
              onClick={
                canClick
                  ? (event) => {
                      event.stopPropagation();
                      followEvent(cluster);
                    }
                  : undefined
              }
            >
              {layout && labelLayout ? (
                <g className={joinClasses('line-chart-event-label', `is-${cluster.kind}`, active && 'is-active')}>
                  <line
                    className="line-chart-event-connector"
                    x1={cluster.x}
                    x2={cluster.x}
                    y1={margins.top + rise + layout.row * EVENT_LABEL_ROW_HEIGHT + EVENT_LABEL_ROW_HEIGHT - 2}
                    y2={y}
                  />
                  <rect
                    x={layout.left}
                    y={margins.top + rise + layout.row * EVENT_LABEL_ROW_HEIGHT + 1}
                    width={layout.width}
                    height={EVENT_LABEL_ROW_HEIGHT - 3}
                    rx={4}
                  />
                  <text x={layout.left + layout.width / 2} y={margins.top + rise + layout.row * EVENT_LABEL_ROW_HEIGHT + 12} textAnchor="middle">
                    {labelLayout.texts[i]}
                  </text>
                </g>
              ) : null}
              <EventMarker kind={cluster.kind} x={cluster.x} y={y} />
              {cluster.count > 1 ? (
                <text className="line-chart-event-count" x={cluster.x} y={y - 9} textAnchor="middle">
                  {cluster.count}
                </text>
              ) : null}
            </g>
          );
        })}
        {annotationBoxes.map((box, i) => (
          <g key={`annotation-${i}`} className="line-chart-annotation">
            <line className="line-chart-annotation-leader" x1={box.anchorX} x2={box.anchorX} y1={plotTop + box.y + box.height} y2={plotTop + box.anchorY} />
            <rect x={box.x} y={plotTop + box.y} width={box.width} height={box.height} rx={6} />
            <text x={box.x + 8} y={plotTop + box.y + 12}>
              {box.note.label}
            </text>
            {box.note.detailLabel ? (
              <text className="line-chart-annotation-detail" x={box.x + 8} y={plotTop + box.y + 25}>
                {box.note.detailLabel}
              </text>
            ) : null}
            {box.note.description ? <title>{box.note.description}</title> : null}
          </g>
        ))}
        {typeof plotOverlay === 'function' ? plotOverlay(geometry) : plotOverlay}
      </svg>
      {canPanEarlier || canPanLater ? (
        <>
          <button
            type="button"
            className="line-chart-edge line-chart-edge-start"
            aria-label={t('charts.earlier')}
            title={t('charts.earlier')}
            disabled={!canPanEarlier}
            onClick={() => viewport && panTo(panWindow(viewport, viewport.total, -halfWindow))}
          >
            ‹
          </button>
          <button
            type="button"
            className="line-chart-edge line-chart-edge-end"
            aria-label={t('charts.later')}
            title={t('charts.later')}
            disabled={!canPanLater}
            onClick={() => viewport && panTo(panWindow(viewport, viewport.total, halfWindow))}
          >
            ›
          </button>
        </>
      ) : null}
      {showEventLegend && legendItems.length > 0 ? (
        <ChartEventLegend
          items={legendItems}
          hiddenKinds={hiddenKinds}
          onToggle={(kind) =>
            setToggledKinds((current) => {
              const next = new Set(current);
              if (next.has(kind)) next.delete(kind);
              else next.add(kind);
              return next;
            })
          }
        />
      ) : null}
      {belowChart}
      {tooltip}
    </div>
  );
}
