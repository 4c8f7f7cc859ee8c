import { describe, expect, it } from 'vitest';
import { signedChange } from './QuoteDetailsPage';

describe('quote changes in Polish', () => {
  it.each([
    ['-0.06', '', '\u22120,06'],
    ['1.5', '', '+1,50'],
    ['0', '', '0,00'],
    ['-0.35', '%', '\u22120,35%'],
    ['2.1', '%', '+2,10%'],
    [null, '', '—'],
  ] as const)('%s%s reads %s', (value, suffix, text) => {
    expect(signedChange(value, 'pl', suffix)).toBe(text);
  });
});
