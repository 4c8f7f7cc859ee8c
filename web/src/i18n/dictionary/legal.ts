import type { Namespace } from './types';

// The legal pages and the cookie banner and settings dialog.
export const legal = {
  'cookieConsent.title': {
    en: 'Your privacy in Brannoway',
    pl: 'Twoja prywatność w Brannoway',
    de: 'Ihre Privatsphäre bei Brannoway',
    fr: 'Votre vie privée dans Brannoway',
  },
  'cookieConsent.intro': {
    en: 'We use mechanisms required for sign-in, security and requested application features. Language, theme and text size selected in settings remain on this device. With your consent, we can also remember table, chart, form and other optional interface preferences.',
    pl: 'Używamy mechanizmów niezbędnych do logowania, bezpieczeństwa i funkcji aplikacji, o które prosisz. Język, motyw i rozmiar tekstu wybrane w ustawieniach pozostają na tym urządzeniu. Za Twoją zgodą możemy też zapamiętać ustawienia tabel, wykresów, formularzy i inne opcjonalne preferencje interfejsu.',
    de: 'Wir verwenden Mechanismen, die für Anmeldung, Sicherheit und angeforderte Funktionen der Anwendung erforderlich sind. In den Einstellungen gewählte Sprache, Design und Textgröße bleiben auf diesem Gerät. Mit Ihrer Einwilligung können wir außerdem Tabellen-, Diagramm-, Formular- und andere optionale Oberflächeneinstellungen speichern.',
    fr: 'Nous utilisons les mécanismes nécessaires à la connexion, à la sécurité et aux fonctions de l’application que vous demandez. La langue, le thème et la taille du texte choisis dans les paramètres restent sur cet appareil. Avec votre consentement, nous pouvons aussi mémoriser les préférences facultatives des tableaux, graphiques, formulaires et de l’interface.',
  },
  'cookieConsent.necessaryTitle': {
    en: 'Strictly necessary',
    pl: 'Niezbędne',
    de: 'Unbedingt erforderlich',
    fr: 'Strictement nécessaires',
  },
  'cookieConsent.necessaryText': {
    en: 'Always active. They support sessions, security, workspace selection, the local Private Vault, storage of this decision and explicit language, theme and text-size settings.',
    pl: 'Zawsze aktywne. Obsługują sesje, bezpieczeństwo, wybór przestrzeni roboczej, lokalny Prywatny Sejf, zapis tej decyzji oraz wybrane wprost ustawienia języka, motywu i rozmiaru tekstu.',
    de: 'Immer aktiv. Sie unterstützen Sitzungen, Sicherheit, die Auswahl des Arbeitsbereichs, den lokalen Private Vault, die Speicherung dieser Entscheidung sowie ausdrücklich gewählte Sprach-, Design- und Textgrößeneinstellungen.',
    fr: 'Toujours actifs. Ils assurent les sessions, la sécurité, le choix de l’espace de travail, le Coffre privé local, l’enregistrement de cette décision et les réglages explicites de langue, de thème et de taille du texte.',
  },
  'cookieConsent.alwaysActive': { en: 'Always active', pl: 'Zawsze aktywne', de: 'Immer aktiv', fr: 'Toujours actifs' },
  'cookieConsent.preferencesTitle': { en: 'Preferences', pl: 'Preferencje', de: 'Präferenzen', fr: 'Préférences' },
  'cookieConsent.preferencesText': {
    en: 'Remember chart, table, form and other optional view settings. They are not used for advertising or profiling.',
    pl: 'Zapamiętują ustawienia wykresów, tabel, formularzy i inne opcjonalne ustawienia widoku. Nie służą do reklamy ani profilowania.',
    de: 'Speichern Diagramm-, Tabellen-, Formular- und andere optionale Ansichtseinstellungen. Sie werden nicht für Werbung oder Profilbildung verwendet.',
    fr: 'Mémorisent les réglages des graphiques, tableaux, formulaires et autres affichages facultatifs. Ils ne servent ni à la publicité ni au profilage.',
  },
  'cookieConsent.customise': { en: 'Customise', pl: 'Dostosuj', de: 'Anpassen', fr: 'Personnaliser' },
  'cookieConsent.rejectOptional': {
    en: 'Reject optional',
    pl: 'Odrzuć opcjonalne',
    de: 'Optionale ablehnen',
    fr: 'Refuser les facultatifs',
  },
  'cookieConsent.acceptPreferences': {
    en: 'Accept preferences',
    pl: 'Akceptuj preferencje',
    de: 'Präferenzen akzeptieren',
    fr: 'Accepter les préférences',
  },
  'cookieConsent.saveChoice': { en: 'Save choice', pl: 'Zapisz wybór', de: 'Auswahl speichern', fr: 'Enregistrer le choix' },
  'cookieConsent.policyLink': { en: 'Cookie policy', pl: 'Polityka cookies', de: 'Cookie-Richtlinie', fr: 'Politique relative aux cookies' },
  'cookieConsent.settingsButton': {
    en: 'Cookie settings',
    pl: 'Ustawienia cookies',
    de: 'Cookie-Einstellungen',
    fr: 'Paramètres des cookies',
  },
  'cookieConsent.close': {
    en: 'Close cookie settings',
    pl: 'Zamknij ustawienia cookies',
    de: 'Cookie-Einstellungen schließen',
    fr: 'Fermer les paramètres des cookies',
  },
} as const satisfies Namespace;
