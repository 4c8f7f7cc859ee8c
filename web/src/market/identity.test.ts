// @vitest-environment node
import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import {
  bossaCatalogMetadata, bossaInstrumentCatalog, cryptoBaseSymbol, cryptoPairTicker, findBossaCatalogInstruments, instrumentKey,
  isinForListing, normalizeCryptoListing, normalizeInstrumentName, validateInstrumentIdentity,
} from './identity.ts';
import { isReservedExchange, normalizeExchangeCode } from './exchanges.ts';
import { isinCheckDigitValid, parseListingText, renderCatalogModule } from './tools/instrumentCatalogSource.ts';

const sourcePath = new URL('./data/foreignListings.tsv', import.meta.url);
const generatedPath = new URL('./data/bossaCatalog.generated.ts', import.meta.url);

describe('built-in list of foreign listings', () => {
  it('is the generator output of the shipped source, and its metadata counts it', () => {
    const source = readFileSync(sourcePath);
    const parsed = parseListingText(source.toString('utf8'));
    expect(parsed.errors).toEqual([]);
    expect(parsed.skipped.map((s) => s.line)).toEqual([1]);
    expect(bossaCatalogMetadata.rowCount).toBe(parsed.rows.length);
    expect(bossaInstrumentCatalog).toHaveLength(parsed.rows.length);
    expect(bossaCatalogMetadata.sourceSha256).toBe(createHash('sha256').update(source).digest('hex'));
    expect(readFileSync(generatedPath, 'utf8')).toBe(renderCatalogModule(bossaCatalogMetadata, parsed.rows, 'foreignListings.tsv'));
  });

  it('holds only the exchanges of the broker list, unique listings and ISINs', () => {
    const exchanges = new Set(['NASDAQ', 'NYSE', 'FRA', 'LON', 'TOR', 'PAR', 'SWX', 'AMS', 'AMEX', 'BRU']);
    const keys = new Set<string>();
    const isins = new Set<string>();
    for (const listing of bossaInstrumentCatalog) {
      expect(exchanges.has(listing.exchangeCode)).toBe(true);
      expect(isinCheckDigitValid(listing.isin)).toBe(true);
      keys.add(`${listing.exchangeCode}:${listing.ticker}:${listing.quoteCurrency}`);
      isins.add(listing.isin);
    }
    expect(keys.size).toBe(bossaInstrumentCatalog.length);
    expect(isins.size).toBe(bossaInstrumentCatalog.length);
    const shell = bossaInstrumentCatalog.find((l) => l.ticker === 'SHEL');
    expect(shell).toMatchObject({ quoteCurrency: 'GBX', instrumentCurrency: 'GBP' });
  });
});

describe('listing text generator', () => {
  it('reads delimited and column-aligned text and reports bad rows', () => {
    const text = [
      '\uFEFFGiełda;ISIN;Ticker;Nazwa;Waluta;Typ',
      'NASDAQ;US0378331005;AAPL;"Apple, Inc.";USD;Akcje',
      'NYSE;US0378331006;AAPX;Typo;USD;Akcje',
      'NASDAQ;US5949181045;AAPL;Dup;usd;Akcje',
      'LON;GB00BP6MXD84;SHEL;Shell plc;GBX;Fundusz',
      'Strona 2 z 40',
    ].join('\r\n');
    const parsed = parseListingText(text);
    expect(parsed.rows).toEqual([['NASDAQ', 'US0378331005', 'AAPL', 'Apple, Inc.', 'USD', 'Akcje']]);
    expect(parsed.skipped.map((s) => s.line)).toEqual([1, 6]);
    expect(parsed.errors).toEqual([
      'line 3: ISIN check digit of US0378331006',
      'line 4: listing NASDAQ:AAPL:USD already on line 2',
      'line 5: instrument type "Fundusz"',
    ]);
    const layout = parseListingText('NYSE   US1912161007   KO   The Coca-Cola Company   USD   Akcje\n');
    expect(layout.rows).toEqual([['NYSE', 'US1912161007', 'KO', 'The Coca-Cola Company', 'USD', 'Akcje']]);
  });
});

describe('instrument keys and names', () => {
  it('builds keys from exchange, ticker and instrument currency', () => {
    expect(instrumentKey({ exchangeCode: 'wse', ticker: 'pko', currency: 'pln' })).toBe('WSE:PKO:PLN');
    expect(instrumentKey({ exchangeCode: 'LON', ticker: 'SHEL', instrumentCurrency: 'GBP', currency: 'PLN' })).toBe('LON:SHEL:GBP');
    expect(instrumentKey({ exchangeCode: '', ticker: 'X', currency: 'USD' })).toBeNull();
    expect(instrumentKey({ exchangeCode: 'NYSE', ticker: '  ' })).toBeNull();
  });

  it.each([
    ['NYSE Arca', 'ARCA'], ['nyse-american', 'AMEX'], ['NYSE_MKT', 'AMEX'], ['Nasdaq.GS', 'NASDAQ'], ['xetra', 'ETR'],
    ['XWAR', 'WSE'], [' ebr ', 'BRU'], ['ELI', 'LIS'], ['BIT', 'MIL'], ['TOR', 'TOR'],
  ])('normalizeExchangeCode(%s) = %s', (code, expected) => {
    expect(normalizeExchangeCode(code)).toBe(expected);
  });

  it('recognises the reserved exchanges', () => {
    expect([' custom ', 'pl_retail', 'Crypto', 'WSE'].map(isReservedExchange)).toEqual([true, true, true, false]);
  });

  it.each([
    ['iShares Core MSCI World UCITS ETF USD (Acc)', 'ishares core msci world ucits'],
    ['Vanguard FTSE All-World UCITS ETF USD Accumulating', 'vanguard ftse all world ucits'],
    ['Münchener Rückversicherungs-Gesellschaft AG', 'munchener ruckversicherungs gesellschaft ag'],
    ['L’Oréal  SA', 'l oreal sa'],
    ['Fund EUR acc', 'fund'],
  ])('normalizeInstrumentName(%s)', (name, expected) => {
    expect(normalizeInstrumentName(name)).toBe(expected);
  });
});

describe('catalogue look-ups', () => {
  it('finds listings by ISIN, ticker or name', () => {
    expect(findBossaCatalogInstruments({ isin: 'us0378331005' }).map((l) => l.ticker)).toEqual(['AAPL']);
    expect(findBossaCatalogInstruments({ isin: 'US0378331005', ticker: 'MSFT' })).toEqual([]);
    expect(findBossaCatalogInstruments({ ticker: 'su' }).map((l) => l.exchangeCode).sort()).toEqual(['PAR', 'TOR']);
    expect(findBossaCatalogInstruments({ name: 'iShares Core MSCI World UCITS ETF' }).map((l) => l.ticker)).toEqual(['EUNL']);
    expect(findBossaCatalogInstruments({ name: 'vow3' }).map((l) => l.ticker)).toEqual(['VOW3']);
    expect(findBossaCatalogInstruments({})).toEqual([]);
    expect(isinForListing({ exchangeCode: 'par', ticker: 'SU' })).toBe('FR0000121972');
    expect(isinForListing({ exchangeCode: 'WSE', ticker: 'SU' })).toBeNull();
  });
});

describe('validateInstrumentIdentity', () => {
  it.each([
    [{ exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'USD' }, 'CONFIRMED', 'MATCH'],
    [{ exchangeCode: 'nasdaq', ticker: 'aapl', currency: 'usd', isin: 'US0378331005', category: 'STANDARD' }, 'CONFIRMED', 'MATCH'],
    [{ exchangeCode: 'CUSTOM', ticker: 'MYFUND', currency: 'PLN' }, 'CONFIRMED', 'MATCH'],
    [{ exchangeCode: 'PL_RETAIL', ticker: 'EDO0134', currency: 'PLN' }, 'CONFIRMED', 'MATCH'],
    [{ exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'PLN', isin: 'US0378331005' }, 'MISMATCH', 'CURRENCY_MISMATCH'],
    [{ exchangeCode: 'LON', ticker: 'SHEL', currency: 'GBX' }, 'MISMATCH', 'CURRENCY_MISMATCH'],
    [{ exchangeCode: 'LON', ticker: 'SHEL', currency: 'GBP' }, 'CONFIRMED', 'MATCH'],
    [{ exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'USD', isin: 'US5949181045' }, 'MISMATCH', 'IDENTITY_MISMATCH'],
    [{ exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'USD', category: 'ETF_SPECIAL' }, 'MISMATCH', 'CATEGORY_EXCHANGE_MISMATCH'],
    [{ exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'USD', category: 'CRYPTO_SPOT' }, 'MISMATCH', 'CATEGORY_EXCHANGE_MISMATCH'],
    [{ exchangeCode: 'CRYPTO', ticker: 'BTC-USD', currency: 'USD', category: 'STANDARD' }, 'MISMATCH', 'CATEGORY_EXCHANGE_MISMATCH'],
    [{ exchangeCode: 'CRYPTO', ticker: 'BTC-USD', currency: 'USD', isin: 'XS0000000000' }, 'MISMATCH', 'CATEGORY_EXCHANGE_MISMATCH'],
    [{ exchangeCode: 'CRYPTO', ticker: 'BTC-USD', currency: 'USD' }, 'UNCONFIRMED', 'NO_METADATA'],
    [{ exchangeCode: 'CRYPTO', ticker: 'AAPL', currency: 'USD', name: 'apple inc.' }, 'MISMATCH', 'CATEGORY_EXCHANGE_MISMATCH'],
    [{ exchangeCode: '', ticker: 'SU', currency: 'EUR' }, 'MISMATCH', 'AMBIGUOUS_IDENTITY'],
    [{ exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN' }, 'UNCONFIRMED', 'NO_METADATA'],
  ])('%o → %s %s', (query, status, reason) => {
    expect(validateInstrumentIdentity(query)).toEqual({ status, reason });
  });

  it('uses the caller’s extra records', () => {
    const extra = [
      { exchangeCode: 'CRYPTO', ticker: 'BTC', currency: 'USD', category: 'CRYPTO_SPOT' },
      { exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN', isin: 'PLPKO0000016' },
    ];
    expect(validateInstrumentIdentity({ exchangeCode: 'CRYPTO', ticker: 'BTC-USD', currency: 'USD' }, extra)).toEqual({ status: 'CONFIRMED', reason: 'MATCH' });
    expect(validateInstrumentIdentity({ exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN', isin: 'PLPZU0000011' }, extra))
      .toEqual({ status: 'MISMATCH', reason: 'IDENTITY_MISMATCH' });
    expect(validateInstrumentIdentity({ exchangeCode: 'WSE', ticker: 'PKO', currency: 'PLN' }, extra)).toEqual({ status: 'CONFIRMED', reason: 'MATCH' });
  });
});

describe('crypto listings', () => {
  it('writes pairs and base symbols', () => {
    expect(cryptoPairTicker('btc/usdt', 'USD')).toBe('BTC-USDT');
    expect(cryptoPairTicker('eth', 'eur')).toBe('ETH-EUR');
    expect(cryptoBaseSymbol('BTC-EUR', 'EUR')).toBe('BTC');
    expect(cryptoBaseSymbol('ETH-BTC', 'USD')).toBe('ETH');
    expect(cryptoBaseSymbol('sol', 'USD')).toBe('SOL');
    expect(normalizeCryptoListing({ exchangeCode: 'crypto', ticker: 'eth/eur', currency: 'EUR', name: 'Ether' }))
      .toEqual({ exchangeCode: 'CRYPTO', ticker: 'ETH-USD', currency: 'USD', name: 'Ether' });
    const stock = { exchangeCode: 'NYSE', ticker: 'KO', currency: 'USD' };
    expect(normalizeCryptoListing(stock)).toBe(stock);
  });
});
