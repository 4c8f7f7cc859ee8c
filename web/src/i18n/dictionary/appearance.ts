import type { Namespace } from './types';

// Texts of the appearance preferences and their account synchronisation.
export const appearance = {
  syncFailed: {
    en: 'Your interface settings could not be saved to your account. They stay on this device for now.',
    pl: 'Nie udało się zapisać ustawień interfejsu na Twoim koncie. Na razie pozostają na tym urządzeniu.',
    de: 'Ihre Oberflächeneinstellungen konnten nicht in Ihrem Konto gespeichert werden. Sie bleiben vorerst auf diesem Gerät.',
    fr: 'Vos réglages d’interface n’ont pas pu être enregistrés dans votre compte. Ils restent pour l’instant sur cet appareil.',
  },
} as const satisfies Namespace;
