import type { Namespace } from './types';

// Texts of the supported-currency editor of account forms.
export const currencies = {
  add: { en: 'Add currency', pl: 'Dodaj walutę', de: 'Währung hinzufügen', fr: 'Ajouter une devise' },
  remove: { en: 'Remove {{currency}}', pl: 'Usuń {{currency}}', de: '{{currency}} entfernen', fr: 'Retirer {{currency}}' },
  used: {
    en: 'This currency is used by transactions and cannot be removed.',
    pl: 'Ta waluta jest używana w transakcjach i nie można jej usunąć.',
    de: 'Diese Währung wird von Transaktionen verwendet und kann nicht entfernt werden.',
    fr: 'Cette devise est utilisée par des transactions et ne peut pas être retirée.',
  },
  usedHelp: {
    en: 'Used by transactions: {{currencies}}.',
    pl: 'Używane w transakcjach: {{currencies}}.',
    de: 'Von Transaktionen verwendet: {{currencies}}.',
    fr: 'Utilisées par des transactions : {{currencies}}.',
  },
  atLeastOne: {
    en: 'An account supports at least one currency.',
    pl: 'Rachunek obsługuje co najmniej jedną walutę.',
    de: 'Ein Konto unterstützt mindestens eine Währung.',
    fr: 'Un compte prend en charge au moins une devise.',
  },
} satisfies Namespace;
