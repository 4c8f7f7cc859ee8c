import { describe, expect, it } from 'vitest';
import { retryTitle } from './MqlList';

const row = (lastError: string | null, lastErrorCode?: string | null) => ({
  ticker: 'CDR',
  marketplace: 'WSE',
  demand: { nextAttemptAt: null, retryAttempt: 2, retryReason: 'PROVIDER_ERROR', lastError, lastErrorCode, status: 'RETRYING' },
});

describe('the current-quote retry note in Polish', () => {
  it('names the listing and writes the failure by its code', () => {
    expect(retryTitle('pl', row('The source did not deliver a current quote for WSE:CDR:PLN.', 'MARKET_SOURCE_NOT_DELIVERED'))).toBe(
      'CDR (WSE): Źródło danych rynkowych nie dostarczyło cen dla tego notowania.',
    );
  });

  it('keeps the stored text for an unknown code or an older row, and has no tooltip without a failure', () => {
    expect(retryTitle('pl', row('Timed out.', 'SOMETHING_NEW'))).toBe('CDR (WSE): Timed out.');
    expect(retryTitle('pl', row('Timed out.'))).toBe('CDR (WSE): Timed out.');
    expect(retryTitle('pl', row(null))).toBeUndefined();
  });
});
