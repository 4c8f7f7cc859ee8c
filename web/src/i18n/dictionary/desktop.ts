import type { Namespace } from './types';

// The desktop program's compatibility gate and signed self-update.
export const nativeUpdate = {
  checking: { en: 'Checking application compatibility…', pl: 'Sprawdzanie zgodności aplikacji…', de: 'Kompatibilität der App wird geprüft…', fr: 'Vérification de la compatibilité de l’application…' },
  verificationBadge: { en: 'Compatibility check', pl: 'Sprawdzenie zgodności', de: 'Kompatibilitätsprüfung', fr: 'Vérification de compatibilité' },
  verificationTitle: { en: 'We could not verify this app version', pl: 'Nie udało się zweryfikować tej wersji aplikacji', de: 'Diese App-Version konnte nicht überprüft werden', fr: 'Nous n’avons pas pu vérifier cette version de l’application' },
  verificationCopy: {
    en: 'Brannoway must confirm that this version is still supported before opening. Check your internet connection and try again.',
    pl: 'Brannoway musi potwierdzić, że ta wersja jest nadal obsługiwana, zanim się otworzy. Sprawdź połączenie z internetem i spróbuj ponownie.',
    de: 'Brannoway muss vor dem Öffnen bestätigen, dass diese Version noch unterstützt wird. Prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.',
    fr: 'Brannoway doit confirmer que cette version est toujours prise en charge avant de s’ouvrir. Vérifiez votre connexion Internet et réessayez.',
  },
  manualDownload: { en: 'Download DMG manually', pl: 'Pobierz DMG ręcznie', de: 'DMG manuell herunterladen', fr: 'Télécharger le DMG manuellement' },
  requiredBadge: { en: 'Required update', pl: 'Wymagana aktualizacja', de: 'Erforderliches Update', fr: 'Mise à jour requise' },
  title: { en: 'Update Brannoway to continue', pl: 'Zaktualizuj Brannoway, aby kontynuować', de: 'Aktualisieren Sie Brannoway, um fortzufahren', fr: 'Mettez à jour Brannoway pour continuer' },
  copy: {
    en: 'This version is no longer compatible with the current service. Your local data remains safe. Install the signed update and the app will restart automatically.',
    pl: 'Ta wersja nie jest już zgodna z obecną usługą. Twoje lokalne dane są bezpieczne. Zainstaluj podpisaną aktualizację, a aplikacja uruchomi się ponownie automatycznie.',
    de: 'Diese Version ist mit dem aktuellen Dienst nicht mehr kompatibel. Ihre lokalen Daten bleiben sicher. Installieren Sie das signierte Update, und die App startet automatisch neu.',
    fr: 'Cette version n’est plus compatible avec le service actuel. Vos données locales restent en sécurité. Installez la mise à jour signée et l’application redémarrera automatiquement.',
  },
  installedVersion: { en: 'Installed version', pl: 'Zainstalowana wersja', de: 'Installierte Version', fr: 'Version installée' },
  minimumRequired: { en: 'Minimum required', pl: 'Minimalna wymagana', de: 'Mindestens erforderlich', fr: 'Minimum requis' },
  updateNow: { en: 'Update and restart', pl: 'Zaktualizuj i uruchom ponownie', de: 'Aktualisieren und neu starten', fr: 'Mettre à jour et redémarrer' },
  updating: { en: 'Updating…', pl: 'Aktualizowanie…', de: 'Wird aktualisiert…', fr: 'Mise à jour…' },
  preparing: { en: 'Preparing the signed update…', pl: 'Przygotowywanie podpisanej aktualizacji…', de: 'Signiertes Update wird vorbereitet…', fr: 'Préparation de la mise à jour signée…' },
  downloading: { en: 'Downloading update: {{progress}}%', pl: 'Pobieranie aktualizacji: {{progress}}%', de: 'Update wird heruntergeladen: {{progress}} %', fr: 'Téléchargement de la mise à jour : {{progress}} %' },
  restartNotice: { en: 'Brannoway will close briefly and reopen after installation.', pl: 'Brannoway na chwilę się zamknie i otworzy ponownie po instalacji.', de: 'Brannoway wird kurz geschlossen und nach der Installation wieder geöffnet.', fr: 'Brannoway se fermera brièvement et se rouvrira après l’installation.' },
  packageUnavailable: {
    en: 'The automatic update package is not available yet. Download the DMG manually.',
    pl: 'Pakiet automatycznej aktualizacji nie jest jeszcze dostępny. Pobierz DMG ręcznie.',
    de: 'Das automatische Updatepaket ist noch nicht verfügbar. Laden Sie die DMG manuell herunter.',
    fr: 'Le paquet de mise à jour automatique n’est pas encore disponible. Téléchargez le DMG manuellement.',
  },
  failed: {
    en: 'The update could not be installed. Try again or download the DMG manually.',
    pl: 'Nie udało się zainstalować aktualizacji. Spróbuj ponownie lub pobierz DMG ręcznie.',
    de: 'Das Update konnte nicht installiert werden. Versuchen Sie es erneut oder laden Sie die DMG manuell herunter.',
    fr: 'La mise à jour n’a pas pu être installée. Réessayez ou téléchargez le DMG manuellement.',
  },
} as const satisfies Namespace;

// The desktop widgets. Single-brace placeholders are filled by the widget itself.
export const widgets = {
  'fire.shortTitle': { en: 'To FIRE', pl: 'Do FIRE', de: 'Bis FIRE', fr: 'Vers le FIRE' },
  'fire.longTitle': { en: 'FIRE progress', pl: 'Postęp do FIRE', de: 'FIRE-Fortschritt', fr: 'Progression vers le FIRE' },
  'fire.fireDate': { en: 'FIRE date', pl: 'Data FIRE', de: 'FIRE-Datum', fr: 'Date du FIRE' },
  'fire.capitalOf': { en: 'Capital {capital} of {target}', pl: 'Kapitał {capital} z {target}', de: 'Kapital {capital} von {target}', fr: 'Capital {capital} sur {target}' },
  'fire.unconfigured': {
    en: 'Set a FIRE goal and we will show how far you are.',
    pl: 'Ustaw cel FIRE, a pokażemy, jak daleko jesteś.',
    de: 'Legen Sie ein FIRE-Ziel fest, und wir zeigen, wie weit Sie sind.',
    fr: 'Fixez un objectif FIRE et nous vous montrerons où vous en êtes.',
  },
  'fire.setUp': { en: 'Set up', pl: 'Skonfiguruj', de: 'Einrichten', fr: 'Configurer' },
  'fire.reached': { en: 'FIRE number reached', pl: 'Kwota FIRE osiągnięta', de: 'FIRE-Zahl erreicht', fr: 'Montant FIRE atteint' },
  'fire.beyondHorizon': { en: 'Beyond the plan horizon', pl: 'Poza horyzontem planu', de: 'Jenseits des Planhorizonts', fr: 'Au-delà de l’horizon du plan' },
  'fire.asOf': { en: 'as of {date}', pl: 'stan na {date}', de: 'Stand {date}', fr: 'au {date}' },
} as const satisfies Namespace;
