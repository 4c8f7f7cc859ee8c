import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { BenchmarksRoute, HistoryRoute } from './HistoryRoute';

afterEach(cleanup);

function Where() {
  const location = useLocation();
  return <p data-testid="where">{`${location.pathname}${location.search}`}</p>;
}

function at(path: string) {
  render(
    <I18nProvider>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/history/:tab?" element={<HistoryRoute />} />
          <Route path="/benchmarks/:tab?" element={<BenchmarksRoute />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </I18nProvider>,
  );
}

describe('history routes', () => {
  it.each([
    ['/etf-analysis/structure', '/benchmarks/etf-look-through'],
    ['/etf-analysis/performance', '/benchmarks/etf-performance'],
  ])('sends %s on from %s', (target, path) => {
    at(path);
    expect(screen.getByTestId('where').textContent).toBe(target);
  });

  it('keeps the query when the old analysis tab leads to the analysis page', () => {
    // The analysis page itself waits for the environment features, so only the address is seen here.
    render(
      <I18nProvider>
        <MemoryRouter initialEntries={['/history/analysis?view=risk&from=2026-01-01']}>
          <Routes>
            <Route path="/history/:tab?" element={<HistoryRoute />} />
            <Route path="/benchmarks/:tab?" element={<Where />} />
          </Routes>
        </MemoryRouter>
      </I18nProvider>,
    );
    expect(screen.getByTestId('where').textContent).toBe('/benchmarks/analysis?view=risk&from=2026-01-01');
  });
});
