import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetBrowserState } from '../../platform/storage/testSupport';
import { I18nProvider } from '../../i18n/I18nProvider';
import { DashboardPerformanceChart, presentReturn, presentedSeries, type PerformanceView } from './DashboardPerformanceChart';
import type { ChartPoint } from '../../dashboard/summaryLoader';

beforeEach(resetBrowserState);
afterEach(cleanup);

function draw(points: ChartPoint[], views: PerformanceView[], extra: { showTitle?: boolean } = {}) {
  return render(
    <MemoryRouter>
      <I18nProvider initialLanguage="en">
        <DashboardPerformanceChart points={points} currency="PLN" views={views} storageKey="test-chart" {...extra} />
      </I18nProvider>
    </MemoryRouter>,
  );
}

const pressed = (name: string) => screen.getByRole('button', { name }).getAttribute('aria-pressed');
const info = () => screen.getByTestId('metric-chart-info').textContent;

/** Pins the first point and compares it with the last through the keyboard. */
function compareFirstWithLast(name: string) {
  const group = screen.getByRole('group', { name });
  fireEvent.keyDown(group, { key: 'Home' });
  fireEvent.keyDown(group, { key: 'Enter' });
  fireEvent.keyDown(group, { key: 'End' });
  fireEvent.keyDown(group, { key: 'Enter', shiftKey: true });
}

const twoYears = (member: 'xirr' | 'twr', value: number): ChartPoint[] => [
  { date: '2024-01-01', [member]: '0', mwrStartDate: '2024-01-01', twrStartDate: '2024-01-01' },
  { date: '2026-01-01', [member]: String(value), mwrStartDate: '2024-01-01', twrStartDate: '2024-01-01' },
];

describe('return presentation', () => {
  it.each([
    ['TWR annualised over 731 days', 'twr', 'annualized', 21, 731, 9.99],
    ['MWR made cumulative over 731 days', 'xirr', 'cumulative', 10, 731, 21.02],
    ['no days', 'twr', 'annualized', 21, 0, 0],
    ['a total loss', 'xirr', 'cumulative', -100, 731, 0],
    ['the stored form unchanged', 'twr', 'cumulative', 21, 731, 21],
  ] as const)('%s', (_, view, presentation, value, days, expected) => {
    expect(presentReturn(view, presentation, value, days)).toBeCloseTo(expected, 2);
  });

  it('counts the days from the point start date, else from the first point', () => {
    const points: ChartPoint[] = [
      { date: '2025-01-01', twr: '0' },
      { date: '2026-01-01', twr: '21', twrStartDate: '2024-01-01' },
      { date: '2025-07-02', twr: '10' },
    ];
    const series = presentedSeries([...points].sort((a, b) => a.date.localeCompare(b.date)), 'twr', 'annualized');
    expect(series.map((p) => Number(p.value.toFixed(2)))).toEqual([0, 21.08, 9.99]);
  });

  it.each([
    ['xirr', 10, 'Annualized', '10.0%', 'Cumulative', '21.0%'],
    ['twr', 21, 'Cumulative', '21.0%', 'Annualized', '10.0%'],
  ] as const)('%s opens in its stored presentation and the info line follows the switch', (view, value, first, firstShown, other, otherShown) => {
    draw(twoYears(view, value), [view]);
    expect(pressed(first)).toBe('true');
    expect(info()).toBe(`${first}: ${firstShown}`);
    fireEvent.click(screen.getByRole('button', { name: other }));
    expect(info()).toBe(`${other}: ${otherShown}`);
  });

  it('keeps each view its own choice while the chart is shown; other views read "Latest value"', () => {
    draw([...twoYears('xirr', 10).map((p, i) => ({ ...p, twr: i === 0 ? '0' : '21', profitLossBase: String(i * 50) }))], ['xirr', 'twr', 'profitLossBase']);
    fireEvent.click(screen.getByRole('button', { name: 'Cumulative' }));
    fireEvent.click(screen.getByRole('button', { name: 'TWR' }));
    expect(pressed('Cumulative')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Annualized' }));
    fireEvent.click(screen.getByRole('button', { name: 'MWR' }));
    expect(info()).toBe('Cumulative: 21.0%');
    fireEvent.click(screen.getByRole('button', { name: 'TWR' }));
    expect(info()).toBe('Annualized: 10.0%');
    fireEvent.click(screen.getByRole('button', { name: 'Result' }));
    expect(info()).toBe('Latest value: 50 PLN');
    expect(screen.queryByRole('group', { name: 'Return presentation' })).toBeNull();
  });
});

describe('extreme annualised values', () => {
  const warning = 'Annualised returns over short periods can produce extreme values. Choose a shorter range or cumulative returns to inspect the trend.';
  it.each([
    ['an annualised MWR of 1,500 %', [1500], false, true],
    ['the same made cumulative', [1500], true, false],
    ['no value beyond 1,000 %', [999, -1000], false, false],
  ] as const)('%s', (_, values, cumulative, shown) => {
    draw(values.map((v, i) => ({ date: `2026-01-0${i + 1}`, xirr: String(v), mwrStartDate: '2025-12-31' })), ['xirr']);
    if (cumulative) fireEvent.click(screen.getByRole('button', { name: 'Cumulative' }));
    expect(screen.queryByText(warning) !== null).toBe(shown);
  });
});

describe('titles and descriptions', () => {
  const points: ChartPoint[] = [
    { date: '2026-01-01', accountValueBase: '100', netDepositsBase: '100', profitLossBase: '0', xirr: '1', twr: '1', drawdownPercent: '0' },
    { date: '2026-01-02', accountValueBase: '110', netDepositsBase: '100', profitLossBase: '10', xirr: '2', twr: '2', drawdownPercent: '-1' },
  ];
  it.each([
    ['value', 'Account value versus net deposits', null],
    ['profitLossBase', 'Profit / loss history', 'Portfolio value minus net deposits over time.'],
    ['xirr', 'MWR (XIRR) history', 'Your return since the first cash flow, accounting for the dates and values of deposits and withdrawals.'],
    ['twr', 'TWR history', 'Strategy return since the first valuation, excluding the timing and value of external cash flows.'],
    ['drawdownPercent', 'Portfolio drawdown', 'Flow-adjusted decline from the portfolio’s previous peak.'],
  ] as const)('%s: one view names itself in the header; the switch keeps its labels', (view, title, description) => {
    const single = draw(points, [view]);
    expect(screen.getByRole('heading', { level: 3 }).textContent).toBe(title);
    expect(screen.queryByRole('group', { name: 'Return and risk' })).toBeNull();
    expect(screen.getByRole('group', { name: title })).toBeTruthy();
    if (description) expect(screen.getByText(description)).toBeTruthy();
    single.unmount();

    draw(points, ['value', 'profitLossBase', 'xirr', 'twr', 'drawdownPercent']);
    const labels = within(screen.getByRole('group', { name: 'Return and risk' })).getAllByRole('button').map((b) => b.textContent);
    expect(labels).toEqual(['Value and deposits', 'Result', 'MWR', 'TWR', 'Drawdown']);
    fireEvent.click(screen.getByRole('button', { name: labels[['value', 'profitLossBase', 'xirr', 'twr', 'drawdownPercent'].indexOf(view)]! }));
    expect(document.querySelector('.chart-view-title')?.textContent).toBe(title);
    expect(screen.getByRole('group', { name: title })).toBeTruthy();
  });

  it('a caller without the title shows neither title nor heading', () => {
    draw(points, ['value'], { showTitle: false });
    expect(screen.queryByRole('heading', { level: 3 })?.textContent ?? '').toBe('');
    expect(document.querySelector('.chart-view-title')).toBeNull();
  });
});

describe('period away from the latest data', () => {
  const days = Array.from({ length: 120 }, (_, i) => new Date(Date.UTC(2026, 0, 1 + i)).toISOString().slice(0, 10));
  it.each([
    ['value', 'Account value versus net deposits'],
    ['twr', 'TWR history'],
  ] as const)('%s: a panned window shows the period pill that leads back to the end', (view, name) => {
    draw(days.map((date, i) => ({ date, accountValueBase: String(1000 + i), netDepositsBase: '1000', twr: String(i / 10), twrStartDate: days[0] })), [view]);
    fireEvent.click(screen.getByRole('button', { name: '1M' }));
    expect(document.querySelector('.chart-card-period-pill')).toBeNull();
    fireEvent.keyDown(screen.getByRole('group', { name }), { key: 'ArrowLeft', shiftKey: true });
    fireEvent.click(document.querySelector('.chart-card-period-pill')!);
    expect(document.querySelector('.chart-card-period-pill')).toBeNull();
  });
});

describe('comparing two points', () => {
  it.each([
    ['result', 'profitLossBase', 'Profit / loss history', ['100', '250'], 'Change: +150 PLN'],
    ['drawdown', 'drawdownPercent', 'Portfolio drawdown', ['-4', '-1.5'], 'Change: +2.5 pp'],
    ['MWR', 'xirr', 'MWR (XIRR) history', ['4', '6'], null],
  ] as const)('%s', (_, view, name, values, change) => {
    draw(values.map((v, i) => ({ date: `2026-01-0${i + 1}`, [view]: v, mwrStartDate: '2026-01-01' })), [view]);
    compareFirstWithLast(name);
    const compare = document.querySelector('.metric-chart-compare')!;
    expect(compare.querySelector('strong')!.textContent).toBe('01/01/2026 → 02/01/2026');
    const lines = [...compare.querySelectorAll('div')].map((d) => d.textContent);
    expect(lines.some((line) => line?.startsWith('Change'))).toBe(change !== null);
    if (change) expect(lines).toContain(change);
  });
});

describe('value view', () => {
  const points: ChartPoint[] = [
    { date: '2026-03-02', netDepositsBase: '1000', accountValueBase: '1000' },
    { date: '2026-03-03', netDepositsBase: '1500', accountValueBase: '1650' },
    { date: '2026-03-04', netDepositsBase: '1500', accountValueBase: '0', valuationQuality: 'INCOMPLETE' },
    { date: '2026-03-05', netDepositsBase: '1200', accountValueBase: '1300' },
    { date: '2026-03-06', netDepositsBase: '0', accountValueBase: '20' },
  ];

  it('marks a deposit and a withdrawal with dd.mm.yy labels and no legend, leaves a gap on the incomplete day', () => {
    const { container } = draw(points, ['value']);
    expect([...container.querySelectorAll('.line-chart-event-labels text, .line-chart-event-label text')].map((n) => n.textContent)).toEqual([
      '03.03.26 · Deposit: 500 PLN',
      '05.03.26 · Withdrawal: 300 PLN',
      '06.03.26 · Withdrawal: 1,200 PLN',
    ]);
    expect(container.querySelector('.chart-event-legend')).toBeNull();
    // The value series breaks at the incomplete day; the deposits run through.
    expect(container.querySelectorAll('.chart-series-1.line-chart-line, .line-chart-line.chart-series-1').length).toBe(2);
    expect(screen.getByTestId('value-chart-info').textContent).toBe('Net deposits: 0 PLN · Account value: 20 PLN');
  });

  it.each([
    [1, ['Net paid: 1,500 PLN', 'Current value: 1,650 PLN', 'Diff: +150 PLN', 'Diff %: +10.0%']],
    [2, ['Net paid: 1,500 PLN', 'Current value: —', 'Diff: —', 'Diff %: —']],
    [4, ['Net paid: 0 PLN', 'Current value: 20 PLN', 'Diff: +20 PLN', 'Diff %: —']],
  ] as const)('the tooltip of point %i', (index, lines) => {
    draw(points, ['value']);
    const group = screen.getByRole('group', { name: 'Account value versus net deposits' });
    fireEvent.keyDown(group, { key: 'Home' });
    for (let i = 0; i < index; i += 1) fireEvent.keyDown(group, { key: 'ArrowRight' });
    const tooltip = document.querySelector('.value-chart-tooltip')!;
    expect([...tooltip.querySelectorAll('div')].map((d) => d.textContent)).toEqual(lines);
  });

  it('the navigator takes the deposits on the incomplete day', async () => {
    const { valueSeries } = await import('./DashboardValueChart');
    expect(valueSeries(points).navigator).toEqual([1000, 1650, 1500, 1300, 20]);
  });
});
