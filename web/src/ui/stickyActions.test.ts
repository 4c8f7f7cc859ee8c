import { describe, expect, it } from 'vitest';
import { liftAbove, type Box } from './stickyActions';

// A launcher resting at 740–780 px of a 800 px window, 1200–1400 px across.
const launcher: Box = { top: 740, bottom: 780, left: 1200, right: 1400 };
const bar = (top: number, bottom: number, left = 300, right = 1420): Box => ({ top, bottom, left, right });

describe('liftAbove', () => {
  it.each<[string, Box[], number]>([
    ['no bar', [], 0],
    ['a save bar stuck at the bottom edge rises it to 8 px above the bar', [bar(740, 800)], 48],
    ['a bar reaching into the gap above it', [bar(784, 800)], 4],
    ['a bar higher up on the page', [bar(500, 560)], 0],
    ['a bar below it, as at the page end', [bar(790, 850)], 0],
    ['a bar beside it', [bar(740, 800, 300, 1100)], 0],
    ['a second bar right above the first one lifts it over both', [bar(740, 800), bar(680, 736)], 108],
  ])('%s', (_name, bars, lift) => {
    expect(liftAbove(launcher, bars, 8)).toBe(lift);
  });
});
