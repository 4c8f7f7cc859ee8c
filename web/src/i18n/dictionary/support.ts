import type { Namespace } from './types';

// Texts of the support pages.
export const support = {
  allStatuses: { en: 'All statuses', pl: 'Wszystkie statusy', de: 'Alle Status', fr: 'Tous les statuts' },
} as const satisfies Namespace;
