import type { Namespace } from './types';

// Texts of the command palette.
export const commands = {
  title: { en: "Search and commands", pl: "Wyszukiwanie i polecenia", de: "Suche und Befehle", fr: "Recherche et commandes" },
  searchLabel: { en: "Search", pl: "Szukaj", de: "Suchen", fr: "Rechercher" },
  searchPlaceholder: { en: "Search pages, instruments, help…", pl: "Szukaj stron, instrumentów, pomocy…", de: "Seiten, Instrumente, Hilfe suchen…", fr: "Rechercher des pages, des instruments, de l’aide…" },
  privacy: { en: "Show / hide amounts", pl: "Pokaż / ukryj kwoty", de: "Beträge ein-/ausblenden", fr: "Afficher / masquer les montants" },
  loadingData: { en: "Loading accounts and instruments…", pl: "Wczytywanie rachunków i instrumentów…", de: "Konten und Instrumente werden geladen…", fr: "Chargement des comptes et des instruments…" },
  groupAction: { en: "Action", pl: "Akcja", de: "Aktion", fr: "Action" },
  groupPage: { en: "Page", pl: "Strona", de: "Seite", fr: "Page" },
  groupAccount: { en: "Account", pl: "Rachunek", de: "Konto", fr: "Compte" },
  groupInstrument: { en: "Instrument", pl: "Instrument", de: "Instrument", fr: "Instrument" },
  showMore: { en: "Show {{count}} more", pl: "Pokaż {{count}} więcej", de: "{{count}} weitere anzeigen", fr: "Afficher {{count}} de plus" },
  noResults: { en: "Nothing matches this search.", pl: "Nic nie pasuje do wyszukiwania.", de: "Nichts passt zu dieser Suche.", fr: "Aucun résultat pour cette recherche." },
} as const satisfies Namespace;
