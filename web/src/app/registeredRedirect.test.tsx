import { cleanup, render } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { createPageRegistry, PageRegistryContext } from './pageRegistry';
import { RegisteredRedirect } from './RegisteredRedirect';
import { SHELL_ROUTES } from './routes';

afterEach(cleanup);

function Where() {
  const location = useLocation();
  return <output>{`${location.pathname}${location.search}`}</output>;
}

function landing(registered: string[], from: string) {
  const registry = createPageRegistry(registered.map((path) => ({ path })));
  const { container } = render(
    <PageRegistryContext.Provider value={registry}>
      <MemoryRouter initialEntries={[from]}>
        <Routes>
          <Route path="/papers/etf-performance" element={<RegisteredRedirect to="/etf-analysis/performance" otherwise="/papers/assets" />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </PageRegistryContext.Provider>,
  );
  return container.querySelector('output')?.textContent;
}

describe('RegisteredRedirect', () => {
  it('goes to a registered target with the query, and to the fallback while the target opens no page', () => {
    expect(landing(['/etf-analysis/:tab?', '/papers/:tab?'], '/papers/etf-performance?x=1')).toBe('/etf-analysis/performance?x=1');
    expect(landing(['/papers/:tab?'], '/papers/etf-performance')).toBe('/papers/assets');
  });

  it('the assets page sends its three old views to the pages that took them over', () => {
    const redirects = Object.fromEntries(SHELL_ROUTES.filter((route) => route.path.startsWith('/papers/') && route.redirectTo).map((route) => [route.path, route.redirectTo]));
    expect(redirects).toEqual({
      '/papers/allocation-plan': '/allocation-plan',
      '/papers/etf-look-through': '/etf-analysis/structure',
      '/papers/etf-performance': '/etf-analysis/performance',
    });
  });
});
