import type { Namespace } from './types';

export const errors = {
  generic: {
    en: 'The request could not be completed.',
    pl: 'Nie udało się wykonać operacji.',
    de: 'Der Vorgang konnte nicht abgeschlossen werden.',
    fr: 'L’opération n’a pas pu être effectuée.',
  },
  network: {
    en: 'Could not connect to the server. Check your connection and try again.',
    pl: 'Nie udało się połączyć z serwerem. Sprawdź połączenie i spróbuj ponownie.',
    de: 'Keine Verbindung zum Server. Prüfen Sie Ihre Verbindung und versuchen Sie es erneut.',
    fr: 'Impossible de se connecter au serveur. Vérifiez votre connexion et réessayez.',
  },
} as const satisfies Namespace;
