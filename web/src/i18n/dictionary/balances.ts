import type { Namespace } from './types';

// Balance entry, CSV import of balances and the balance accounts overview.
export const balances = {
  title: { en: "Enter balance", pl: "Wprowadź saldo", de: "Saldo erfassen", fr: "Saisir un solde" },
} as const satisfies Namespace;
