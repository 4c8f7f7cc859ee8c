import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decideConsent } from '../../platform/storage/consent';
import { resetBrowserState } from '../../platform/storage/testSupport';
import { I18nProvider } from '../../i18n/I18nProvider';
import { addDays } from '../../money/dates';
import { ChartCard, shownRangeValue } from './ChartCard';
import { ChartNavigator } from './ChartNavigator';
import { DateRangeFilter, dateRangePreset, formatDateRange } from './DateRangeFilter';
import type { ChartEvent } from './events';
import { LineChart, type LineChartProps } from './LineChart';
import { SeriesLegend } from './SeriesLegend';
import { bindChartRange, useChartRange } from './useChartRange';

const days = (count: number, start = '2024-01-01') => Array.from({ length: count }, (_, i) => addDays(start, i));

function Wrap({ children }: { children: ReactNode }) {
  return (
    <MemoryRouter>
      <I18nProvider initialLanguage="en">{children}</I18nProvider>
    </MemoryRouter>
  );
}

function chart(props: Partial<LineChartProps> & Pick<LineChartProps, 'labels' | 'series'>) {
  return render(
    <Wrap>
      <LineChart domain={{ minimum: 0, maximum: 10 }} ariaLabel="Chart" {...props} />
    </Wrap>,
  );
}

beforeEach(resetBrowserState);
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('LineChart drawing', () => {
  it('[1, null, 2] draws two dots without joining gaps and one line with it', () => {
    const labels = ['2025-01-01', '2025-01-02', '2025-01-03'];
    const { container, unmount } = chart({ labels, series: [{ id: 's', values: [1, null, 2] }], connectNulls: false });
    expect([container.querySelectorAll('.line-chart-dot').length, container.querySelectorAll('.line-chart-line').length]).toEqual([2, 0]);
    unmount();
    const joined = chart({ labels, series: [{ id: 's', values: [1, null, 2] }] });
    expect([joined.container.querySelectorAll('.line-chart-dot').length, joined.container.querySelectorAll('.line-chart-line').length]).toEqual([0, 1]);
  });

  it('drops non-finite values and a non-finite domain before scaling', () => {
    const { container } = chart({ labels: days(4), series: [{ id: 's', values: [1, NaN, Infinity, 2] }], domain: { minimum: NaN, maximum: Infinity } });
    const d = container.querySelector('.line-chart-line')!.getAttribute('d')!;
    expect(d).not.toMatch(/NaN|Infinity/);
    expect(d.split('L')).toHaveLength(2);
  });

  it('labels event clusters only up to the limit and draws markers regardless', () => {
    const labels = days(60);
    const events: ChartEvent[] = Array.from({ length: 7 }, (_, i) => ({ date: labels[i * 8], kind: 'buy', label: `Buy ${i}` }));
    const series = [{ id: 's', values: labels.map((_, i) => i % 10) }];
    const seven = chart({ labels, series, events });
    expect(seven.container.querySelectorAll('.line-chart-event').length).toBe(7);
    expect(seven.container.querySelectorAll('.line-chart-event-label').length).toBe(0);
    seven.unmount();
    const six = chart({ labels, series, events: events.slice(0, 6) });
    expect(six.container.querySelectorAll('.line-chart-event-label').length).toBe(6);
  });

  it('event texts are drawn as text and only internal links are followed', () => {
    const labels = days(30);
    const label = '<b onclick="x()">Bond</b>';
    const { container } = chart({
      labels,
      series: [{ id: 's', values: labels.map(() => 5) }],
      events: [
        { date: labels[3], kind: 'dividend', label, href: '/accounts/1' },
        { date: labels[20], kind: 'sell', label: 'Out', href: 'https://example.com/' },
      ],
    });
    expect(container.querySelector('b')).toBeNull();
    expect(container.textContent).toContain(label);
    const clickable = [...container.querySelectorAll('.line-chart-event.is-clickable')];
    expect(clickable.map((element) => element.getAttribute('class'))).toEqual([
      'line-chart-event is-dividend is-clickable',
    ]);
  });

  it('the event legend hides and shows a kind', () => {
    const labels = days(30);
    const { container } = chart({
      labels,
      series: [{ id: 's', values: labels.map(() => 5) }],
      events: [
        { date: labels[3], kind: 'dividend' },
        { date: labels[9], kind: 'dividend' },
        { date: labels[20], kind: 'sell' },
      ],
    });
    const legend = screen.getByRole('group', { name: 'Chart events – click to show or hide' });
    expect(legend.textContent).toBe('Sale1Dividend2');
    fireEvent.click(screen.getByRole('button', { name: /Dividend/ }));
    expect(container.querySelectorAll('.line-chart-event').length).toBe(1);
    expect(screen.getByRole('button', { name: /Dividend/ }).className).toContain('is-hidden');
  });
});

describe('LineChart keyboard', () => {
  it('End on a zoomed chart pans the window to the last point and activates it; Enter pins', () => {
    const onViewportChange = vi.fn();
    const labels = days(10, '2024-01-01');
    const renderTooltip = (index: number) => <span data-testid="tip">{labels[index]}</span>;
    chart({
      labels,
      series: [{ id: 's', values: labels.map((_, i) => i) }],
      viewport: { start: 0, end: 9, total: 100 },
      onViewportChange,
      renderTooltip,
      pinnable: true,
    });
    const group = screen.getByRole('group', { name: 'Chart' });
    fireEvent.keyDown(group, { key: 'End' });
    expect(onViewportChange).toHaveBeenLastCalledWith(90, 99, { final: true });
    expect(screen.getByTestId('tip').textContent).toBe('2024-01-10');
    fireEvent.keyDown(group, { key: 'ArrowLeft', shiftKey: true });
    expect(onViewportChange).toHaveBeenLastCalledWith(0, 9, { final: true });
    fireEvent.keyDown(group, { key: '+' });
    expect(onViewportChange).toHaveBeenLastCalledWith(2, 9, { final: true });
    fireEvent.keyDown(group, { key: 'Enter' });
    expect(document.querySelector('.line-chart-pinned-line')).not.toBeNull();
    fireEvent.keyDown(group, { key: 'Escape' });
    expect(document.querySelector('.line-chart-pinned-line')).toBeNull();
    expect(screen.getByText(/Shift\+arrows move the period/).textContent).toContain('Enter pins the tooltip, Escape releases it.');
  });
});

describe('chart range state', () => {
  const dates = days(400, '2024-01-01');

  function hook(options: Parameters<typeof useChartRange>[2] = {}, list = dates) {
    return renderHook(() => useChartRange('dashboard', list, options), { wrapper: Wrap });
  }

  it('a stored preset outside the list falls back to 90 days', () => {
    decideConsent(true);
    localStorage.setItem('tallowmere.chart-range.dashboard', '45');
    const { result } = hook();
    expect(result.current.activePreset).toBe('90');
    expect(result.current.window).toEqual({ from: addDays(dates[399], -90), to: dates[399], source: 'preset' });
  });

  it('a chosen preset is stored only with consent and jumps to its window', () => {
    decideConsent(true);
    const { result } = hook();
    act(() => result.current.setPreset('30'));
    expect(localStorage.getItem('tallowmere.chart-range.dashboard')).toBe('30');
    expect(result.current.indexes).toEqual({ start: 369, end: 399 });
    act(() => result.current.panBy(-10));
    expect([result.current.activePreset, result.current.isAwayFromEnd]).toEqual(['30', true]);
    act(() => result.current.setIndexWindow(100, 200, { source: 'brush' }));
    expect(result.current.activePreset).toBeNull();
    act(() => result.current.snapToEnd());
    expect(result.current.indexes).toEqual({ start: 299, end: 399 });
  });

  it('valid query dates start a custom window written back to the address; bad ones are ignored', () => {
    window.history.replaceState(null, '', '/dashboard?from=2024-02-01&to=2024-03-01');
    const { result } = hook();
    expect(result.current.window).toEqual({ from: '2024-02-01', to: '2024-03-01', source: 'custom' });
    act(() => result.current.setPreset('all'));
    expect(window.location.search).toBe('');
    cleanup();
    window.history.replaceState(null, '', '/dashboard?from=2024-02-30&to=2024-03-01');
    expect(hook().result.current.activePreset).toBe('90');
  });

  it('a custom window with fewer than two points falls back to the preset', () => {
    window.history.replaceState(null, '', '/dashboard?from=2030-01-01&to=2030-02-01');
    expect(hook().result.current.window?.source).toBe('preset');
  });

  it('bindChartRange turns a brush on the slice into a window over all dates', () => {
    const { result } = hook({ urlSync: false });
    const binding = bindChartRange(result.current);
    expect(binding.slice(dates)).toHaveLength(91);
    act(() => binding.lineChart.onBrush(10, 20));
    expect(result.current.indexes).toEqual({ start: 319, end: 329 });
    expect(bindChartRange(result.current).period?.to).toBe(dates[329]);
  });
});

describe('chart card and filters', () => {
  it('a 1Y range on 200 days of data is disabled and All is shown as chosen', () => {
    const options = [
      { value: '30', label: '1M', days: 30 },
      { value: '365', label: '1Y', days: 365 },
      { value: 'all', label: 'All' },
    ];
    expect(shownRangeValue(options, '365', 200)).toBe('all');
    render(
      <Wrap>
        <ChartCard title="Value" range={{ options, value: '365', onChange: () => {}, extentDays: 200 }}>
          {() => <div />}
        </ChartCard>
      </Wrap>,
    );
    const oneYear = screen.getByRole('button', { name: '1Y' }) as HTMLButtonElement;
    expect([oneYear.disabled, oneYear.title]).toEqual([true, 'Not enough data for this period']);
    expect(screen.getByRole('button', { name: 'All' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('expands into a dialog, marks the page, and Escape returns focus to the expand button', () => {
    render(
      <Wrap>
        <ChartCard title="Value">{(expanded) => <div>{expanded ? 'big' : 'small'}</div>}</ChartCard>
      </Wrap>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Expand chart' }));
    expect(screen.getByRole('dialog').textContent).toContain('big');
    expect(document.documentElement.classList.contains('chart-fullscreen-open')).toBe(true);
    fireEvent.keyDown(screen.getByRole('button', { name: 'Close expanded view' }), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.documentElement.classList.contains('chart-fullscreen-open')).toBe(false);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Expand chart' }));
  });

  it.each([
    [{ from: null, to: null }, 'All time'],
    [{ from: '2025-03-05', to: '2025-04-09' }, '05 Mar — 09 Apr 2025'],
    [{ from: '2024-12-30', to: '2025-01-02' }, '30 Dec 2024 — 02 Jan 2025'],
    [{ from: null, to: '2025-01-02' }, 'Any date — 02 Jan 2025'],
  ])('date range %j reads %s', (range, text) => {
    expect(formatDateRange(range, 'en-GB', { allTime: 'All time', anyDate: 'Any date' })).toBe(text);
  });

  it.each([
    ['last30Days', '2025-03-31', { from: '2025-03-02', to: '2025-03-31' }],
    ['last3Months', '2025-05-31', { from: '2025-02-28', to: '2025-05-31' }],
    ['lastYear', '2024-02-29', { from: '2023-02-28', to: '2024-02-29' }],
    ['allTime', '2025-01-01', { from: null, to: null }],
  ] as const)('preset %s ending %s', (preset, today, range) => {
    expect(dateRangePreset(preset, today)).toEqual(range);
  });

  it('the filter marks the current preset and keeps the ends in order', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 2, 31, 12));
    function Filter() {
      const [range, setRange] = useState<{ from: string | null; to: string | null }>({ from: '2025-03-02', to: '2025-03-31' });
      return <DateRangeFilter from={range.from} to={range.to} onChange={setRange} />;
    }
    render(
      <Wrap>
        <Filter />
      </Wrap>,
    );
    fireEvent.click(screen.getByRole('button', { name: /Date range/ }));
    expect(screen.getByRole('button', { name: 'Last 30 days' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'All time' }));
    expect(screen.getByRole('button', { name: /Date range/ }).textContent).toBe('Date range: All time');
  });

  it('a series legend needs two items and toggles with pressed buttons', () => {
    const onToggle = vi.fn();
    const { container, rerender } = render(
      <Wrap>
        <SeriesLegend items={[{ id: 'a', label: 'A' }]} onToggle={onToggle} />
      </Wrap>,
    );
    expect(container.textContent).toBe('');
    rerender(
      <Wrap>
        <SeriesLegend items={[{ id: 'a', label: 'A' }, { id: 'b', label: 'B' }]} hiddenIds={['b']} onToggle={onToggle} />
      </Wrap>,
    );
    expect(screen.getByRole('button', { name: 'B' }).getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: 'B' }));
    expect(onToggle).toHaveBeenCalledWith('b');
  });

  it('the navigator moves its window with the keys and keeps the minimum span at the handles', () => {
    const onChange = vi.fn();
    render(
      <Wrap>
        <ChartNavigator values={Array.from({ length: 50 }, (_, i) => i)} start={10} end={20} onChange={onChange} minSpan={5} />
      </Wrap>,
    );
    fireEvent.keyDown(screen.getByRole('slider', { name: 'Visible period' }), { key: 'PageDown' });
    expect(onChange).toHaveBeenLastCalledWith(15, 25, { final: true });
    fireEvent.keyDown(screen.getByRole('slider', { name: 'Visible period' }), { key: 'End' });
    expect(onChange).toHaveBeenLastCalledWith(39, 49, { final: true });
    fireEvent.keyDown(screen.getByRole('slider', { name: 'Start of visible period' }), { key: 'End' });
    expect(onChange).toHaveBeenLastCalledWith(15, 20, { final: true });
    expect(screen.getByRole('slider', { name: 'Visible period' }).getAttribute('aria-valuetext')).toBe('10 – 20');
  });
});
