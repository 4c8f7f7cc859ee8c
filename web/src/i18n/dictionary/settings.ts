import type { Namespace } from './types';

export const settings = {
  deleteAccountCompleted: {
    en: 'Your Brannoway account and its cloud data have been deleted.',
    pl: 'Twoje konto Brannoway i jego dane w chmurze zostały usunięte.',
    de: 'Ihr Brannoway-Konto und seine Cloud-Daten wurden gelöscht.',
    fr: 'Votre compte Brannoway et ses données cloud ont été supprimés.',
  },
} as const satisfies Namespace;
