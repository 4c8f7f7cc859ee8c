import type { Namespace } from './types';

// Texts of the help links, the help centre route and the "What's new" dialog.
export const help = {
  helpCenter: { en: 'Help Center', pl: 'Centrum pomocy', de: 'Hilfecenter', fr: 'Centre d’aide' },
  openHelp: { en: 'Open help', pl: 'Otwórz pomoc', de: 'Hilfe öffnen', fr: 'Ouvrir l’aide' },
  openFailed: {
    en: 'Could not open help in your browser. Please try again.',
    pl: 'Nie udało się otworzyć pomocy w przeglądarce. Spróbuj ponownie.',
    de: 'Die Hilfe konnte nicht im Browser geöffnet werden. Bitte versuchen Sie es erneut.',
    fr: 'Impossible d’ouvrir l’aide dans votre navigateur. Veuillez réessayer.',
  },
  'whatsNew.title': { en: 'What’s new', pl: 'Co nowego', de: 'Neuigkeiten', fr: 'Nouveautés' },
  'whatsNew.added': { en: 'Added:', pl: 'Dodano:', de: 'Neu:', fr: 'Ajouté :' },
  'whatsNew.improved': { en: 'Improved:', pl: 'Ulepszono:', de: 'Verbessert:', fr: 'Amélioré :' },
  'whatsNew.fixed': { en: 'Fixed:', pl: 'Naprawiono:', de: 'Behoben:', fr: 'Corrigé :' },
  'whatsNew.history': { en: 'Full release history', pl: 'Pełna historia wydań', de: 'Vollständiger Versionsverlauf', fr: 'Historique complet des versions' },
} as const satisfies Namespace;
