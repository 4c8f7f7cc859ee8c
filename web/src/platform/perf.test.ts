import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decideConsent } from './storage/consent';
import { resetBrowserState } from './storage/testSupport';
import { installPerfInstrumentation, perfContext, perfCount, perfMeasure, perfMerge, perfTag, resetPerfForTests, startPerfNavigation } from './perf';

beforeEach(() => {
  resetBrowserState();
  resetPerfForTests();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'table').mockImplementation(() => {});
});
afterEach(() => resetPerfForTests());

function switchOn() {
  decideConsent(true);
  localStorage.setItem('tallowmere.debug.perf', '1');
  installPerfInstrumentation();
}

describe('performance instrumentation', () => {
  it('records nothing and offers no console object unless the preference is on with consent', () => {
    localStorage.setItem('tallowmere.debug.perf', '1');
    installPerfInstrumentation();
    perfCount('x');
    perfMeasure('y')();
    expect(window.__tallowmerePerf).toBeUndefined();
    expect(perfContext().enabled).toBe(false);
  });

  it('counts and names measurements per navigation, by request or route', () => {
    switchOn();
    perfCount('quoteRequests');
    perfMeasure('render')();
    startPerfNavigation('/papers');
    perfCount('quoteRequests');
    perfCount('quoteRequests');
    perfMeasure('papersResponse', { path: '/papers?accountId=a' })();
    perfTag('post', '/transactions?x=1');
    perfMeasure('write')();
    perfMerge({ name: 'GET /fire-plan · projection', durationMs: 12, counts: { quoteRequests: 1 } });
    const { measurements, navigations } = window.__tallowmerePerf!.dump();
    expect(measurements.map((m) => [m.navigation, m.name])).toEqual([
      [0, 'GET /dashboard · render'],
      [1, 'GET /papers · papersResponse'],
      [1, 'POST /transactions · write'],
      [1, 'GET /fire-plan · projection'],
    ]);
    expect(navigations.map((n) => [n.id, n.route, n.counts.quoteRequests])).toEqual([[0, '/dashboard', 1], [1, '/papers', 3]]);
    expect(perfContext()).toEqual({ enabled: true, navigation: 1, route: '/papers' });
  });

  it('keeps the newest 500 measurements and 50 navigations; reset starts navigation 0 at the current path', () => {
    switchOn();
    for (let i = 0; i < 60; i += 1) startPerfNavigation(`/n${i}`);
    for (let i = 0; i < 510; i += 1) perfMeasure(`m${i}`)();
    let dump = window.__tallowmerePerf!.dump();
    expect(dump.navigations).toHaveLength(50);
    expect(dump.navigations[0]!.route).toBe('/n10');
    expect(dump.measurements).toHaveLength(500);
    expect(dump.measurements[0]!.name).toBe('GET /n59 · m10');
    window.history.replaceState(null, '', '/history');
    window.__tallowmerePerf!.reset();
    dump = window.__tallowmerePerf!.dump();
    expect(dump.measurements).toEqual([]);
    expect(dump.navigations).toEqual([{ id: 0, route: '/history', counts: {} }]);
  });
});
