import type { Namespace } from './types';

// Texts of the appearance preferences and their account synchronisation.
export const appearance = {
  syncFailed: {
    en: 'Your interface settings could not be saved to your account. They stay on this device for now.',
    pl: 'Nie udało się zapisać ustawień interfejsu na Twoim koncie. Na razie pozostają na tym urządzeniu.',
    de: 'Ihre Oberflächeneinstellungen konnten nicht in Ihrem Konto gespeichert werden. Sie bleiben vorerst auf diesem Gerät.',
    fr: 'Vos réglages d’interface n’ont pas pu être enregistrés dans votre compte. Ils restent pour l’instant sur cet appareil.',
  },
  savedToAccount: {
    en: 'Saved to your account',
    pl: 'Zapisywane na Twoim koncie',
    de: 'In Ihrem Konto gespeichert',
    fr: 'Enregistré dans votre compte',
  },
  textSizeFailed: {
    en: 'Your text size could not be saved. Please try again.',
    pl: 'Nie udało się zapisać rozmiaru tekstu. Spróbuj ponownie.',
    de: 'Ihre Textgröße konnte nicht gespeichert werden. Bitte versuchen Sie es erneut.',
    fr: 'La taille du texte n’a pas pu être enregistrée. Veuillez réessayer.',
  },
  preview: { en: 'Preview', pl: 'Podgląd', de: 'Vorschau', fr: 'Aperçu' },
  previewNetWorth: { en: 'Net worth', pl: 'Majątek netto', de: 'Nettovermögen', fr: 'Patrimoine net' },
  previewReturn: { en: 'Return this year', pl: 'Stopa zwrotu w tym roku', de: 'Rendite in diesem Jahr', fr: 'Rendement de l’année' },
  previewGroup: { en: 'Group', pl: 'Grupa', de: 'Gruppe', fr: 'Groupe' },
  previewValue: { en: 'Value', pl: 'Wartość', de: 'Wert', fr: 'Valeur' },
} as const satisfies Namespace;
