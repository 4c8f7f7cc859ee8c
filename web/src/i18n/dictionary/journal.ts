import type { Namespace } from './types';

// Shared texts of the log and journal pages (filters, paging).
export const journal = {
  status: { en: 'Status', pl: 'Status', de: 'Status', fr: 'Statut' },
  errors: { en: 'All errors', pl: 'Wszystkie błędy', de: 'Alle Fehler', fr: 'Toutes les erreurs' },
  successful: { en: 'Successful', pl: 'Udane', de: 'Erfolgreich', fr: 'Réussies' },
  onlyErrors: { en: 'Errors only', pl: 'Tylko błędy', de: 'Nur Fehler', fr: 'Erreurs uniquement' },
  loadedEntries: { en: 'Loaded entries: {count}', pl: 'Wczytane wpisy: {count}', de: 'Geladene Einträge: {count}', fr: 'Entrées chargées : {count}' },
  noEntriesMatchFilters: {
    en: 'No entries match these filters.',
    pl: 'Żaden wpis nie pasuje do tych filtrów.',
    de: 'Keine Einträge entsprechen diesen Filtern.',
    fr: 'Aucune entrée ne correspond à ces filtres.',
  },
  loadMore: { en: 'Load more', pl: 'Wczytaj więcej', de: 'Mehr laden', fr: 'Charger plus' },
  loadingMore: { en: 'Loading more…', pl: 'Wczytywanie kolejnych…', de: 'Weitere werden geladen…', fr: 'Chargement de la suite…' },
} as const satisfies Namespace;
