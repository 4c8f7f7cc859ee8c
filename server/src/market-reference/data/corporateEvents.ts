// Corporate events of the stand-in's market data set, which the event check of
// cloud workspaces compares held listings against: one share split and one
// dividend (announced without its withholding tax, to be completed by the user).

import type { DatasetEvent } from '../../../../web/src/corporateActions/rules.ts';

export const CORPORATE_EVENTS: readonly DatasetEvent[] = Object.freeze([
  { exchangeCode: 'WSE', ticker: 'CDR', type: 'SPLIT', effectiveDate: '2026-06-15', ratioNumerator: '2', ratioDenominator: '1', currency: 'PLN' },
  { exchangeCode: 'WSE', ticker: 'PKO', type: 'DIVIDEND', effectiveDate: '2026-08-20', paymentDate: '2026-09-03', grossAmountPerUnit: '2.00', withholdingTaxRate: null, currency: 'PLN' },
]);
