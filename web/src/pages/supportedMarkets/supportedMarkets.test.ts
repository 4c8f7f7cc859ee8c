import { describe, expect, it } from 'vitest';
import { exchangeNoteKey } from './SupportedMarketsPage';

describe('supported markets', () => {
  it.each([
    ['WSE', 'supportedMarkets.noteWse'],
    ['LON', 'supportedMarkets.noteFull'],
    ['CPH', 'supportedMarkets.noteLimited'],
    ['TYO', 'supportedMarkets.noteUnavailable'],
  ])('the note of %s is %s', (code, key) => {
    expect(exchangeNoteKey(code)).toBe(key);
  });
});
