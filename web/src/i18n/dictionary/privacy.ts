import type { Namespace } from './types';

// Amount privacy: the eye toggle and the amount-visibility panel.
export const privacy = {
  showAmounts: { en: 'Show amounts', pl: 'Pokaż kwoty', de: 'Beträge anzeigen', fr: 'Afficher les montants' },
  hideAmounts: { en: 'Hide amounts', pl: 'Ukryj kwoty', de: 'Beträge ausblenden', fr: 'Masquer les montants' },
  toggleTitle: {
    en: '{action} · Ctrl/⌘ Shift H',
    pl: '{action} · Ctrl/⌘ Shift H',
    de: '{action} · Strg/⌘ Umschalt H',
    fr: '{action} · Ctrl/⌘ Maj H',
  },
  amountHidden: { en: 'Amount hidden', pl: 'Kwota ukryta', de: 'Betrag ausgeblendet', fr: 'Montant masqué' },
  panelTitle: {
    en: 'Amount visibility',
    pl: 'Widoczność kwot',
    de: 'Sichtbarkeit der Beträge',
    fr: 'Visibilité des montants',
  },
  panelDescription: {
    en: 'Choose the default amount visibility on this device.',
    pl: 'Wybierz domyślną widoczność kwot na tym urządzeniu.',
    de: 'Legen Sie fest, ob Beträge auf diesem Gerät standardmäßig sichtbar sind.',
    fr: 'Choisissez la visibilité par défaut des montants sur cet appareil.',
  },
  savedOnDevice: {
    en: 'Saved on this device',
    pl: 'Zapisane na tym urządzeniu',
    de: 'Auf diesem Gerät gespeichert',
    fr: 'Enregistré sur cet appareil',
  },
  modeLabel: {
    en: 'Default visibility',
    pl: 'Domyślna widoczność',
    de: 'Standardmäßige Sichtbarkeit',
    fr: 'Visibilité par défaut',
  },
  modeVisible: { en: 'Show on startup', pl: 'Pokazuj po uruchomieniu', de: 'Beim Start anzeigen', fr: 'Afficher au démarrage' },
  modeHidden: { en: 'Hide on startup', pl: 'Ukrywaj po uruchomieniu', de: 'Beim Start ausblenden', fr: 'Masquer au démarrage' },
  modeNetwork: { en: 'Based on connection', pl: 'Zależnie od połączenia', de: 'Je nach Verbindung', fr: 'Selon la connexion' },
  wifi: { en: 'Wi-Fi', pl: 'Wi-Fi', de: 'WLAN', fr: 'Wi-Fi' },
  cellular: { en: 'Cellular', pl: 'Sieć komórkowa', de: 'Mobilfunk', fr: 'Réseau mobile' },
  networkNote: {
    en: 'Wi-Fi may be public. Amounts are hidden when offline or the connection cannot be identified.',
    pl: 'Sieć Wi-Fi może być publiczna. Kwoty są ukrywane bez połączenia z siecią lub gdy nie da się rozpoznać połączenia.',
    de: 'WLAN-Netze können öffentlich sein. Ohne Verbindung oder wenn sich die Verbindung nicht erkennen lässt, werden Beträge ausgeblendet.',
    fr: 'Un réseau Wi-Fi peut être public. Les montants sont masqués hors connexion ou lorsque la connexion ne peut pas être identifiée.',
  },
  noteWithNetworkRules: {
    en: 'The eye button temporarily reveals amounts. Returning to the background restores your rule. Manually hiding amounts takes priority over network changes.',
    pl: 'Przycisk z okiem tymczasowo odsłania kwoty. Po przejściu aplikacji w tło znów obowiązuje Twoja reguła. Ręczne ukrycie kwot ma pierwszeństwo przed zmianami sieci.',
    de: 'Die Augen-Schaltfläche zeigt Beträge vorübergehend an. Wechselt die App in den Hintergrund, gilt wieder Ihre Regel. Manuelles Ausblenden hat Vorrang vor Netzwerkwechseln.',
    fr: 'Le bouton en forme d’œil affiche temporairement les montants. Le passage en arrière-plan rétablit votre règle. Le masquage manuel est prioritaire sur les changements de réseau.',
  },
  noteWithoutNetworkRules: {
    en: 'Choose whether amounts are visible on startup. Use the eye button to change visibility while using the app.',
    pl: 'Wybierz, czy kwoty mają być widoczne po uruchomieniu. Przyciskiem z okiem zmienisz widoczność w trakcie korzystania z aplikacji.',
    de: 'Legen Sie fest, ob Beträge beim Start sichtbar sind. Mit der Augen-Schaltfläche ändern Sie die Sichtbarkeit während der Nutzung.',
    fr: 'Choisissez si les montants sont visibles au démarrage. Utilisez le bouton en forme d’œil pour changer la visibilité pendant l’utilisation de l’application.',
  },
} as const satisfies Namespace;
