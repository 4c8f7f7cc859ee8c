import { describe, expect, it } from 'vitest';
import { WINDOW_OVERSCAN, windowRange } from './previewWindow';

describe('preview window', () => {
  it.each([
    // count, scrollTop, viewport, row height
    [5000, 0, 600, 40],
    [5000, 191_990, 600, 40],
    [5000, 123_456, 600, 40],
    [5000, 400_000, 600, 40],
    [30, 0, 600, 40],
    [3, 5000, 600, 40],
    [0, 0, 600, 40],
  ])('%i rows scrolled to %i: the visible rows are in the page, the spacers stand for the rest', (count, scrollTop, viewport, height) => {
    const range = windowRange(count, scrollTop, viewport, height);
    const visibleFirst = Math.min(Math.floor(scrollTop / height), Math.max(0, count - 1));
    const visibleLast = Math.min(count, Math.ceil((scrollTop + viewport) / height));
    if (count > 0) {
      expect(range.first).toBeLessThanOrEqual(visibleFirst);
      expect(range.last).toBeGreaterThanOrEqual(Math.max(visibleLast, range.first + 1));
    }
    expect(range.first % 2).toBe(0);
    expect(range.last - range.first).toBeLessThanOrEqual(Math.ceil(viewport / height) + 2 * WINDOW_OVERSCAN + 2);
    expect(range.above + (range.last - range.first) * height + range.below).toBe(count * height);
  });
});
