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
  privateVaultServerRequestBlocked: {
    en: 'This workspace is a Private Vault: its data stays on this device, so the request was not sent to the server.',
    pl: 'Ta przestrzeń robocza to Private Vault: jej dane pozostają na tym urządzeniu, więc żądanie nie zostało wysłane na serwer.',
    de: 'Dieser Arbeitsbereich ist ein Private Vault: Seine Daten bleiben auf diesem Gerät, daher wurde die Anfrage nicht an den Server gesendet.',
    fr: 'Cet espace de travail est un Private Vault : ses données restent sur cet appareil, la requête n’a donc pas été envoyée au serveur.',
  },
  privateVaultUnavailable: {
    en: 'The Private Vault is not available in this window, so the request was not sent.',
    pl: 'Private Vault nie jest dostępny w tym oknie, więc żądanie nie zostało wysłane.',
    de: 'Der Private Vault ist in diesem Fenster nicht verfügbar, daher wurde die Anfrage nicht gesendet.',
    fr: 'Le Private Vault n’est pas disponible dans cette fenêtre, la requête n’a donc pas été envoyée.',
  },
  readInwestomatXlsx: { en: 'Unable to read the Inwestomat file.', pl: 'Nie udało się odczytać pliku Inwestomat.', de: 'Die Inwestomat-Datei konnte nicht gelesen werden.', fr: 'Impossible de lire le fichier Inwestomat.' },
  downloadFx: {
    en: 'Unable to download the FX rate.',
    pl: 'Nie udało się pobrać kursu walutowego.',
    de: 'Der Wechselkurs konnte nicht geladen werden.',
    fr: 'Impossible de télécharger le taux de change.',
  },
} as const satisfies Namespace;
