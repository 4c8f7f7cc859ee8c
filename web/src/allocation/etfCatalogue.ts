// The built-in ETF catalogue and fund recognition: which instruments are
// exchange-traded funds, and which issuer product a ticker or name is.

import { isReservedExchange } from '../market/exchanges.ts';

export const ETF_PROVIDERS = ['ISHARES', 'VANGUARD', 'XTRACKERS', 'SPDR', 'BETA_ETF'] as const;
export type EtfProvider = (typeof ETF_PROVIDERS)[number];

export interface EtfCatalogueRecord {
  provider: EtfProvider;
  productId: string;
  aliases: readonly string[];
  namePattern: RegExp;
  /** The issuer's published holdings workbook (Beta ETF funds). */
  portfolioFileName?: string;
  betaCompositionMode?: 'PHYSICAL' | 'DERIVATIVE';
  /** The composition is taken from another fund's workbook. */
  betaPortfolioProxy?: boolean;
}

export interface EtfProduct {
  provider: EtfProvider;
  productId: string;
}

const FLAGS = 'iu';
// Beta ETF names write leverage and short marks right after the index name, with or without blanks.
const WIG20_MARKS = '(?:lev|2 *x|sht|short)';
const MWIG40_MARKS = '(?:lv|lev|2 *x|sht|short|sh)';
// A plain fund's name is also the start of its leveraged and short siblings' names. The plain pattern
// leaves out exactly the names a sibling matches, so a more specific fund wins and no name is lost.
const notSibling = (marks: string) => `(?!(?:TR)? *${marks})`;
const NASDAQ_100 = 'NASDAQ[- ]?100';

function pattern(source: string): RegExp {
  return new RegExp(source, FLAGS);
}

/** A Beta ETF record; `workbookFund` names the fund whose holdings workbook describes it. */
function beta(productId: string, source: string, mode: 'PHYSICAL' | 'DERIVATIVE', workbookFund: string, proxy = false): EtfCatalogueRecord {
  return {
    provider: 'BETA_ETF',
    productId,
    aliases: [productId],
    namePattern: pattern(source),
    portfolioFileName: `PRTF_${workbookFund}.xlsx`,
    betaCompositionMode: mode,
    ...(proxy ? { betaPortfolioProxy: true } : {}),
  };
}

/** Catalogue records in table order; matching walks them provider by provider. */
export const ETF_CATALOGUE: readonly EtfCatalogueRecord[] = [
  { provider: 'ISHARES', productId: '251882', aliases: ['EUNL', 'SWDA', 'IWDA'], namePattern: pattern('iShares Core MSCI World UCITS ETF') },
  { provider: 'ISHARES', productId: '253743', aliases: ['CSPX', 'SXR8', 'CSP1', 'CSSPX'], namePattern: pattern('iShares Core S&P 500 UCITS ETF') },
  { provider: 'ISHARES', productId: '264659', aliases: ['EIMI', 'EMIM', 'IS3N'], namePattern: pattern('iShares Core MSCI EM IMI UCITS ETF') },
  { provider: 'ISHARES', productId: '251850', aliases: ['SSAC', 'IUSQ', 'ISAC'], namePattern: pattern('iShares MSCI ACWI UCITS ETF') },
  { provider: 'ISHARES', productId: '270054', aliases: ['IWQU', 'IWFQ', 'IS3Q'], namePattern: pattern('iShares Edge MSCI World Quality Factor UCITS ETF') },
  { provider: 'VANGUARD', productId: '9506', aliases: ['VHYL', 'VHYD'], namePattern: pattern('Vanguard FTSE All-World High Dividend Yield UCITS ETF.*Distributing') },
  { provider: 'VANGUARD', productId: '9675', aliases: ['VHVE', 'VHVG', 'VGVF'], namePattern: pattern('Vanguard FTSE Developed World UCITS ETF') },
  { provider: 'VANGUARD', productId: '9679', aliases: ['VWRP', 'VWRA', 'VWCE'], namePattern: pattern('Vanguard FTSE All-World UCITS ETF.*Accumulating') },
  { provider: 'VANGUARD', productId: '9694', aliases: ['VUAA', 'VUAG', 'VUA1'], namePattern: pattern('Vanguard S&P 500 UCITS ETF.*Accumulating') },
  { provider: 'VANGUARD', productId: '9503', aliases: ['VUSA', 'VUSD'], namePattern: pattern('Vanguard S&P 500 UCITS ETF.*Distributing') },
  { provider: 'XTRACKERS', productId: 'IE0006WW1TQ4', aliases: ['EXUS', 'XMWX'], namePattern: pattern('Xtrackers MSCI World ex USA UCITS ETF') },
  { provider: 'SPDR', productId: 'IE00BFY0GT14', aliases: ['SPPW', 'SWRD', 'SWLD'], namePattern: pattern('(?:State Street )?SPDR MSCI World UCITS ETF') },
  beta('ETFBW20TR', `Beta ETF WIG20(?:TR)?${notSibling(WIG20_MARKS)}`, 'PHYSICAL', 'ETFBW20TR'),
  beta('ETFBM40TR', `Beta ETF mWIG40(?:TR)?${notSibling(MWIG40_MARKS)}`, 'PHYSICAL', 'ETFBM40TR'),
  beta('ETFBS80TR', 'Beta ETF sWIG80(?:TR)?', 'PHYSICAL', 'ETFBS80TR'),
  beta('ETFBTBSP', 'Beta ETF TBSP', 'PHYSICAL', 'ETFBTBSP'),
  beta('ETFBCASH', 'Beta ETF (?:Obligacji *)?6M', 'PHYSICAL', 'ETFBCASH'),
  beta('ETFBSPXPL', 'Beta ETF S&P *500', 'DERIVATIVE', 'ETFBSPXPL'),
  beta('ETFBNDXPL', `Beta ETF ${NASDAQ_100}(?! *(?:3 *x|2 *x *Short))`, 'DERIVATIVE', 'ETFBNDXPL'),
  beta('ETFBW20LV', 'Beta ETF WIG20(?:TR)? *(?:lev|2 *x)', 'DERIVATIVE', 'ETFBW20LV'),
  beta('ETFBW20ST', 'Beta ETF WIG20(?:TR)? *(?:sht|short)', 'DERIVATIVE', 'ETFBW20ST'),
  beta('ETFBM40LV', 'Beta ETF mWIG40(?:TR)? *(?:lv|lev|2 *x)', 'DERIVATIVE', 'ETFBM40TR', true),
  beta('ETFBM40ST', 'Beta ETF mWIG40(?:TR)? *(?:sht|short|sh)', 'DERIVATIVE', 'ETFBM40TR', true),
  beta('ETFBNQ3LV', `Beta ETF ${NASDAQ_100} *3 *x`, 'DERIVATIVE', 'ETFBNQ3LV'),
  beta('ETFBNQ2ST', `Beta ETF ${NASDAQ_100} *2 *x *Short`, 'DERIVATIVE', 'ETFBNQ2ST'),
  beta('ETFBDIVPL', 'Beta ETF Dywidenda Plus', 'PHYSICAL', 'ETFBDIVPL'),
  beta('ETFBTCPL', 'Beta ETF Bitcoin', 'DERIVATIVE', 'ETFBTCPL'),
];

function product(record: EtfCatalogueRecord): EtfProduct {
  return { provider: record.provider, productId: record.productId };
}

/**
 * The catalogue product of a fund: a ticker listed as an alias wins over any
 * name; otherwise the first record whose name pattern matches. Both passes walk
 * the providers in catalogue order.
 */
export function matchEtfProduct(ticker: unknown, name: unknown): EtfProduct | null {
  const symbol = typeof ticker === 'string' ? ticker.trim().toUpperCase() : '';
  if (symbol !== '') {
    for (const provider of ETF_PROVIDERS) {
      const record = ETF_CATALOGUE.find((entry) => entry.provider === provider && entry.aliases.includes(symbol));
      if (record) return product(record);
    }
  }
  if (typeof name === 'string' && name.trim() !== '') {
    for (const provider of ETF_PROVIDERS) {
      const record = ETF_CATALOGUE.find((entry) => entry.provider === provider && entry.namePattern.test(name));
      if (record) return product(record);
    }
  }
  return null;
}

export interface EtfCandidate {
  ticker?: string | null;
  name?: string | null;
  exchangeCode?: string | null;
  assetClass?: string | null;
  etfLookThrough?: unknown;
}

const FUND_WORDS = /\b(?:ETF|ETP|UCITS)\b|\bexchange[- ]traded\b|\bfundusz indeksowy\b/i;

/** True for an exchange-traded fund: look-through data, a catalogue product, or fund words in the asset class or name. */
export function isEtfInstrument(instrument: EtfCandidate): boolean {
  if (isReservedExchange(instrument.exchangeCode)) return false;
  if (instrument.etfLookThrough !== null && instrument.etfLookThrough !== undefined) return true;
  if (matchEtfProduct(instrument.ticker, instrument.name)) return true;
  return FUND_WORDS.test(`${instrument.assetClass ?? ''} ${instrument.name ?? ''}`);
}
