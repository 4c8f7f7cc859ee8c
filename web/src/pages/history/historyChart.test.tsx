import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { HistoryChart, SharedHoverProvider } from './HistoryChart';

afterEach(cleanup);

const dates = (n: number) => Array.from({ length: n }, (_, i) => new Date(Date.UTC(2022, 0, 1 + i)).toISOString().slice(0, 10));

function chart(days: readonly string[]) {
  return (
    <I18nProvider>
      <HistoryChart title="Value" testId="chart" dates={days} series={[{ id: 'v', label: 'Value', values: days.map((_, i) => i) }]} unit={{ percent: true }} />
    </I18nProvider>
  );
}

const tableRows = () => screen.getByTestId('chart-data').querySelectorAll('tbody tr').length;

describe('HistoryChart', () => {
  it('lists at most the latest 1,000 points and keeps a chosen range while the same data come again', () => {
    const view = render(chart(dates(1_200)));
    fireEvent.click(screen.getByRole('button', { name: 'Show chart data' }));
    expect(tableRows()).toBe(1_000);
    expect(screen.getByTestId('chart-data').querySelector('tbody tr td')?.textContent).toContain('2025');

    fireEvent.click(screen.getByRole('button', { name: '1M' }));
    expect(tableRows()).toBe(30);
    view.rerender(chart(dates(1_200)));
    expect(tableRows()).toBe(30);
    // Different data show everything again.
    view.rerender(chart(dates(1_201)));
    expect(tableRows()).toBe(1_000);
  });

  it('places period buckets at their last day and labels them by their key, also under a range preset', () => {
    const ends = ['2025-01-31', '2025-02-28', '2025-03-31'];
    render(
      <I18nProvider>
        <HistoryChart title="Flows" testId="chart" dates={ends} labels={['2025-01', '2025-02', '2025-03']} series={[{ id: 'c', label: 'In', values: [1, 2, 3] }]} unit={{ currency: 'PLN' }} />
      </I18nProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Show chart data' }));
    const firstCells = () => [...screen.getByTestId('chart-data').querySelectorAll('tbody tr')].map((row) => row.querySelector('td')?.textContent);
    expect(firstCells()).toEqual(['2025-03', '2025-02', '2025-01']);
    fireEvent.click(screen.getByRole('button', { name: '1M' }));
    expect(firstCells()).toEqual(['2025-03']);
  });

  it('says there is nothing to show when no series has a value in the range, and draws a chart once one has', () => {
    const days = dates(40);
    const rolling = (values: (number | null)[]) => (
      <I18nProvider>
        <HistoryChart title="Rolling" testId="chart" dates={days} series={[{ id: 'r', label: 'Rolling', values }, { id: 's', label: 'Other', values: days.map(() => null) }]} unit={{ percent: true }} />
      </I18nProvider>
    );
    const view = render(rolling(days.map(() => null)));
    expect(screen.getByText('No valuations in the selected range.')).toBeTruthy();
    expect(screen.queryByTestId('chart')).toBeNull();
    view.rerender(rolling(days.map((_, i) => (i === 39 ? 1.5 : null))));
    expect(screen.queryByText('No valuations in the selected range.')).toBeNull();
    expect(screen.getByTestId('chart').querySelector('svg')).not.toBeNull();
  });

  it('hides a series from the legend', () => {
    render(chart(dates(10)));
    fireEvent.click(screen.getByRole('button', { name: 'Show chart data' }));
    expect(screen.getByTestId('chart-data').querySelectorAll('thead th')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Value' }));
    expect(screen.getByTestId('chart-data').querySelectorAll('thead th')).toHaveLength(1);
  });
});

describe('shared hover date', () => {
  it('marks the date under the pointer in every chart of the provider that has it, and clears it on leaving', () => {
    const days = dates(11);
    render(
      <I18nProvider>
        <SharedHoverProvider>
          <HistoryChart title="A" testId="a" dates={days} series={[{ id: 'a', label: 'A', values: days.map((_, i) => i) }]} unit={{ percent: true }} />
          <HistoryChart title="B" testId="b" dates={days.slice(5)} series={[{ id: 'b', label: 'B', values: days.slice(5).map((_, i) => i) }]} unit={{ percent: true }} />
          <HistoryChart title="C" testId="c" dates={days.slice(0, 3)} series={[{ id: 'c', label: 'C', values: [1, 2, 3] }]} unit={{ percent: true }} />
        </SharedHoverProvider>
      </I18nProvider>,
    );
    const marks = (id: string) => [...screen.getByTestId(id).querySelectorAll('line.history-shared-hover')].map((line) => line.getAttribute('data-date'));
    // Far right of the first chart: its last date.
    fireEvent.mouseMove(screen.getByTestId('a'), { clientX: 100_000 });
    expect(marks('a')).toEqual([days[10]]);
    expect(marks('b')).toEqual([days[10]]);
    expect(marks('c')).toEqual([]);
    fireEvent.mouseLeave(screen.getByTestId('a'));
    expect(marks('b')).toEqual([]);
  });
});
