import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { HistoryChart } from './HistoryChart';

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

  it('hides a series from the legend', () => {
    render(chart(dates(10)));
    fireEvent.click(screen.getByRole('button', { name: 'Show chart data' }));
    expect(screen.getByTestId('chart-data').querySelectorAll('thead th')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: 'Value' }));
    expect(screen.getByTestId('chart-data').querySelectorAll('thead th')).toHaveLength(1);
  });
});
