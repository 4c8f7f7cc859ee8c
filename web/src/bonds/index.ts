// Polish retail treasury bonds: the interest engine and the daily price of a bond instrument.

export {
  DEFAULT_RETAIL_BOND_TYPE,
  RETAIL_BOND_CATEGORY,
  RETAIL_BOND_EXCHANGE,
  RETAIL_BOND_PAYOUTS,
  RETAIL_BOND_PRICE_SOURCE,
  RETAIL_BOND_STANDARD_TERMS,
  RETAIL_BOND_TYPES,
  bondValuation,
  interestPeriodMonths,
  isRetailBondSeries,
  retailBondDailyPrices,
  retailBondPayoutLabelKey,
  retailBondSeriesForPurchase,
  retailBondTypeLabelKey,
  retailBondTypeOf,
  roundCents,
} from './retailBonds.ts';
export type {
  BondDailyPrice,
  BondTransaction,
  BondValuation,
  BondValuationInput,
  RetailBondPayout,
  RetailBondSeriesData,
  RetailBondType,
} from './retailBonds.ts';
