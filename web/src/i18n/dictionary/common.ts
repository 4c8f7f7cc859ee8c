import type { Namespace } from './types';

export const common = {
  language: { en: 'Language', pl: 'Język', de: 'Sprache', fr: 'Langue' },
  loading: { en: 'Loading…', pl: 'Wczytywanie…', de: 'Wird geladen…', fr: 'Chargement…' },
  restoringSession: {
    en: 'Restoring your session…',
    pl: 'Przywracanie sesji…',
    de: 'Sitzung wird wiederhergestellt…',
    fr: 'Restauration de votre session…',
  },
  save: { en: 'Save', pl: 'Zapisz', de: 'Speichern', fr: 'Enregistrer' },
  saveChanges: { en: 'Save changes', pl: 'Zapisz zmiany', de: 'Änderungen speichern', fr: 'Enregistrer les modifications' },
  saving: { en: 'Saving…', pl: 'Zapisywanie…', de: 'Wird gespeichert…', fr: 'Enregistrement…' },
  cancel: { en: 'Cancel', pl: 'Anuluj', de: 'Abbrechen', fr: 'Annuler' },
  close: { en: 'Close', pl: 'Zamknij', de: 'Schließen', fr: 'Fermer' },
  retry: { en: 'Try again', pl: 'Spróbuj ponownie', de: 'Erneut versuchen', fr: 'Réessayer' },
  delete: { en: 'Delete', pl: 'Usuń', de: 'Löschen', fr: 'Supprimer' },
  deleting: { en: 'Deleting…', pl: 'Usuwanie…', de: 'Wird gelöscht…', fr: 'Suppression…' },
  edit: { en: 'Edit', pl: 'Edytuj', de: 'Bearbeiten', fr: 'Modifier' },
  back: { en: 'Back', pl: 'Wstecz', de: 'Zurück', fr: 'Retour' },
  confirm: { en: 'Confirm', pl: 'Potwierdź', de: 'Bestätigen', fr: 'Confirmer' },
  yes: { en: 'Yes', pl: 'Tak', de: 'Ja', fr: 'Oui' },
  no: { en: 'No', pl: 'Nie', de: 'Nein', fr: 'Non' },
  search: { en: 'Search', pl: 'Szukaj', de: 'Suchen', fr: 'Rechercher' },
  notAvailable: { en: 'Not available', pl: 'Niedostępne', de: 'Nicht verfügbar', fr: 'Non disponible' },
} as const satisfies Namespace;
