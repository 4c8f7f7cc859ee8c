import type { Namespace } from './types';

// Texts of the help search dialog (opened from the command palette).
const forms = (en: [string, string], pl: [string, string, string], de: [string, string], fr: [string, string]) => ({
  one: { en: en[0], pl: pl[0], de: de[0], fr: fr[0] },
  few: { en: en[1], pl: pl[1], de: de[1], fr: fr[1] },
  many: { en: en[1], pl: pl[2], de: de[1], fr: fr[1] },
  other: { en: en[1], pl: pl[2], de: de[1], fr: fr[1] },
});

const commands = forms(['{{count}} command', '{{count}} commands'], ['{{count}} polecenie', '{{count}} polecenia', '{{count}} poleceń'], ['{{count}} Befehl', '{{count}} Befehle'], ['{{count}} commande', '{{count}} commandes']);
const articles = forms(['{{count}} article', '{{count}} articles'], ['{{count}} artykuł', '{{count}} artykuły', '{{count}} artykułów'], ['{{count}} Artikel', '{{count}} Artikel'], ['{{count}} article', '{{count}} articles']);
const sections = forms(['{{count}} section', '{{count}} sections'], ['{{count}} sekcja', '{{count}} sekcje', '{{count}} sekcji'], ['{{count}} Abschnitt', '{{count}} Abschnitte'], ['{{count}} section', '{{count}} sections']);
const moreSections = forms(
  ['Show {{count}} more section from this page', 'Show {{count}} more sections from this page'],
  ['Pokaż jeszcze {{count}} sekcję z tej strony', 'Pokaż jeszcze {{count}} sekcje z tej strony', 'Pokaż jeszcze {{count}} sekcji z tej strony'],
  ['{{count}} weiteren Abschnitt dieser Seite zeigen', '{{count}} weitere Abschnitte dieser Seite zeigen'],
  ['Afficher {{count}} autre section de cette page', 'Afficher {{count}} autres sections de cette page'],
);

export const helpSearch = {
  label: { en: 'Search help', pl: 'Szukaj w pomocy', de: 'Hilfe durchsuchen', fr: 'Rechercher dans l’aide' },
  placeholder: { en: 'What are you looking for? E.g. IKE limit', pl: 'Czego szukasz? Np. limit IKE', de: 'Wonach suchen Sie? Z. B. IKE-Limit', fr: 'Que cherchez-vous ? Par ex. plafond IKE' },
  forThisPage: { en: 'Help for this page', pl: 'Pomoc dla tej strony', de: 'Hilfe zu dieser Seite', fr: 'Aide pour cette page' },
  recent: { en: 'Recent searches', pl: 'Ostatnie wyszukiwania', de: 'Letzte Suchen', fr: 'Recherches récentes' },
  clear: { en: 'Clear', pl: 'Wyczyść', de: 'Leeren', fr: 'Effacer' },
  removeRecent: { en: 'Remove “{{query}}” from recent searches', pl: 'Usuń „{{query}}” z ostatnich wyszukiwań', de: '„{{query}}“ aus den letzten Suchen entfernen', fr: 'Retirer « {{query}} » des recherches récentes' },
  browse: { en: 'Browse sections', pl: 'Przeglądaj sekcje', de: 'Abschnitte durchsuchen', fr: 'Parcourir les sections' },
  commands: { en: 'Commands', pl: 'Polecenia', de: 'Befehle', fr: 'Commandes' },
  all: { en: 'All', pl: 'Wszystkie', de: 'Alle', fr: 'Tout' },
  'count.commands.one': commands.one,
  'count.commands.few': commands.few,
  'count.commands.many': commands.many,
  'count.commands.other': commands.other,
  'count.articles.one': articles.one,
  'count.articles.few': articles.few,
  'count.articles.many': articles.many,
  'count.articles.other': articles.other,
  'count.sections.one': sections.one,
  'count.sections.few': sections.few,
  'count.sections.many': sections.many,
  'count.sections.other': sections.other,
  'moreSections.one': moreSections.one,
  'moreSections.few': moreSections.few,
  'moreSections.many': moreSections.many,
  'moreSections.other': moreSections.other,
  relevant: { en: 'most relevant first', pl: 'najtrafniejsze najpierw', de: 'relevanteste zuerst', fr: 'les plus pertinents d’abord' },
  sectionOrder: { en: 'in section order', pl: 'w kolejności sekcji', de: 'in Abschnittsreihenfolge', fr: 'dans l’ordre de la section' },
  noResults: { en: 'No results for “{{query}}”', pl: 'Brak wyników dla „{{query}}”', de: 'Keine Ergebnisse für „{{query}}“', fr: 'Aucun résultat pour « {{query}} »' },
  noResultsHint: {
    en: 'Check the spelling or try a shorter, more general word, such as the name of a feature, account or broker.',
    pl: 'Sprawdź pisownię lub spróbuj krótszego, ogólniejszego słowa, np. nazwy funkcji, rachunku lub brokera.',
    de: 'Prüfen Sie die Schreibweise oder versuchen Sie ein kürzeres, allgemeineres Wort, etwa den Namen einer Funktion, eines Kontos oder Brokers.',
    fr: 'Vérifiez l’orthographe ou essayez un mot plus court et plus général, comme le nom d’une fonction, d’un compte ou d’un courtier.',
  },
  searchAll: { en: 'Search all sections', pl: 'Szukaj we wszystkich sekcjach', de: 'In allen Abschnitten suchen', fr: 'Rechercher dans toutes les sections' },
  askUs: { en: 'Ask us', pl: 'Zapytaj nas', de: 'Fragen Sie uns', fr: 'Posez-nous la question' },
  try: { en: 'Try:', pl: 'Spróbuj:', de: 'Versuchen Sie:', fr: 'Essayez :' },
  'empty.suggestions': { en: 'IKE limit|XTB import|backup|FIRE scenarios', pl: 'limit IKE|import XTB|kopia zapasowa|scenariusze FIRE', de: 'IKE-Limit|XTB-Import|Sicherung|FIRE-Szenarien', fr: 'plafond IKE|import XTB|sauvegarde|scénarios FIRE' },
  loadFailed: { en: 'Search could not load', pl: 'Nie udało się wczytać wyszukiwarki', de: 'Die Suche konnte nicht geladen werden', fr: 'La recherche n’a pas pu être chargée' },
  offline: {
    en: 'You are offline. Help search works once you are connected.',
    pl: 'Jesteś offline. Wyszukiwanie w pomocy zadziała po połączeniu z siecią.',
    de: 'Sie sind offline. Die Hilfesuche funktioniert, sobald Sie verbunden sind.',
    fr: 'Vous êtes hors ligne. La recherche d’aide fonctionnera une fois connecté.',
  },
  tryLater: {
    en: 'Try again in a moment or open the full Help Center.',
    pl: 'Spróbuj ponownie za chwilę lub otwórz pełne Centrum pomocy.',
    de: 'Versuchen Sie es gleich noch einmal oder öffnen Sie das vollständige Hilfecenter.',
    fr: 'Réessayez dans un instant ou ouvrez le Centre d’aide complet.',
  },
  retry: { en: 'Try again', pl: 'Spróbuj ponownie', de: 'Erneut versuchen', fr: 'Réessayer' },
  openFull: { en: 'Open the full Help Center', pl: 'Otwórz pełne Centrum pomocy', de: 'Vollständiges Hilfecenter öffnen', fr: 'Ouvrir le Centre d’aide complet' },
  select: { en: 'select', pl: 'wybierz', de: 'auswählen', fr: 'choisir' },
  open: { en: 'open', pl: 'otwórz', de: 'öffnen', fr: 'ouvrir' },
  newTab: { en: 'in a new tab', pl: 'w nowej karcie', de: 'in neuem Tab', fr: 'dans un nouvel onglet' },
  close: { en: 'close', pl: 'zamknij', de: 'schließen', fr: 'fermer' },
} as const satisfies Namespace;
