import { describe, expect, it } from 'vitest';
import { backTarget, bridgeBars } from './InstrumentPositionPage';

describe('instrument position page rules', () => {
  it.each([
    ['//evil.example', '/papers/papers'],
    ['https://evil.example/x', '/papers/papers'],
    ['/\\evil.example', '/papers/papers'],
    [null, '/papers/papers'],
    ['/accounts/a1?x=1', '/accounts/a1?x=1'],
  ])('returnTo %s leads back to %s', (returnTo, target) => expect(backTarget(returnTo)).toBe(target));

  it('inside a shared view the back link stays under the view', () => {
    expect(backTarget(null, '/public/abc')).toBe('/public/abc/papers/papers');
    expect(backTarget('/accounts/a1', '/public/abc')).toBe('/public/abc/papers/papers');
    expect(backTarget('/public/abc/accounts?x=1', '/public/abc')).toBe('/public/abc/accounts?x=1');
  });

  it('bridge bars run from the cost through the effects to the value', () => {
    const bars = bridgeBars([
      { label: 'cost', value: 1000, total: true },
      { label: 'price', value: 300 },
      { label: 'fees', value: -100 },
      { label: 'value', value: 1200, total: true },
    ]);
    expect(bars.map((b) => [b.start, b.end])).toEqual([[0, 1000], [1000, 1300], [1300, 1200], [0, 1200]]);
    expect(bars[2]).toMatchObject({ left: (1200 / 1300) * 100 });
    expect(bars[2].width).toBeCloseTo((100 / 1300) * 100);
    expect(bridgeBars([{ label: 'x', value: 0 }])[0].width).toBe(0.6);
  });
});
