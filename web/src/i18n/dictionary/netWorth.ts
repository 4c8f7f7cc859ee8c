import type { Namespace } from './types';

// Texts of the net-worth pages.
export const netWorth = {
  'group.INVESTMENTS': { en: 'Investments', pl: 'Inwestycje', de: 'Investitionen', fr: 'Investissements' },
  'group.CASH_AND_SAVINGS': { en: 'Cash and savings', pl: 'Gotówka i oszczędności', de: 'Bargeld und Ersparnisse', fr: 'Liquidités et épargne' },
} as const satisfies Namespace;
