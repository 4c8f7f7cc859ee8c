import { describe, expect, it } from 'vitest';
import { publicKeys, readInBatches } from './marketStatus';
import type { HoldingRow } from './rows';

const row = (exchangeCode: string, ticker: string, currency = 'PLN', kind = 'PAPER'): HoldingRow => ({ kind, exchangeCode, ticker, currency, accountId: 'a', account: 'A' });

describe('listing status', () => {
  it('keys positions once, upper-cased and sorted, without cash or own-priced listings', () => {
    expect(publicKeys([row('wse', 'pko'), row('WSE', 'PKO'), row('CUSTOM', 'FLAT'), row('PL_RETAIL', 'EDO0136'), row('', '', 'USD', 'CASH'), row('NYSE', 'KO', 'usd')])).toEqual(['NYSE:KO:USD', 'WSE:PKO:PLN']);
  });

  it('reads at most four at a time, skips failures and keys answers by their public key', async () => {
    let running = 0;
    let peak = 0;
    const keys = Array.from({ length: 10 }, (_, n) => `X:T${n}:PLN`);
    const answers = await readInBatches(keys, async (key) => {
      running += 1;
      peak = Math.max(peak, running);
      await new Promise((resolve) => queueMicrotask(() => resolve(null)));
      running -= 1;
      if (key.endsWith('T3:PLN')) throw new Error('down');
      return { publicKey: key, state: 'ACTIVE' };
    });
    expect(peak).toBe(4);
    expect(answers.size).toBe(9);
    expect(answers.has('X:T3:PLN')).toBe(false);
  });
});
