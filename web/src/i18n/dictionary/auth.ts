import type { Namespace } from './types';

export const auth = {
  // Page frame
  asideTitle: {
    en: 'Your wealth, your plan, your pace.',
    pl: 'Twój majątek, Twój plan, Twoje tempo.',
    de: 'Ihr Vermögen, Ihr Plan, Ihr Tempo.',
    fr: 'Votre patrimoine, votre plan, votre rythme.',
  },
  asideText: {
    en: 'Track every account and investment in one place and see when financial independence comes within reach.',
    pl: 'Śledź wszystkie rachunki i inwestycje w jednym miejscu i sprawdź, kiedy niezależność finansowa będzie w zasięgu.',
    de: 'Behalten Sie alle Konten und Anlagen an einem Ort im Blick und sehen Sie, wann die finanzielle Unabhängigkeit in Reichweite kommt.',
    fr: 'Suivez tous vos comptes et placements au même endroit et voyez quand l’indépendance financière devient accessible.',
  },
  asidePointPortfolio: {
    en: 'Portfolio, cash and property valued every day in your base currency.',
    pl: 'Portfel, gotówka i nieruchomości wyceniane codziennie w walucie bazowej.',
    de: 'Depot, Bargeld und Immobilien täglich in Ihrer Basiswährung bewertet.',
    fr: 'Portefeuille, liquidités et biens immobiliers valorisés chaque jour dans votre devise de référence.',
  },
  asidePointFire: {
    en: 'A FIRE plan that shows the date you can stop working for money.',
    pl: 'Plan FIRE, który pokazuje, od kiedy nie musisz już pracować dla pieniędzy.',
    de: 'Ein FIRE-Plan, der zeigt, ab wann Sie nicht mehr für Geld arbeiten müssen.',
    fr: 'Un plan FIRE qui montre à partir de quand vous n’aurez plus besoin de travailler pour de l’argent.',
  },
  asidePointPrivate: {
    en: 'Private Vault workspaces keep their data on your device only.',
    pl: 'Przestrzenie Private Vault przechowują dane wyłącznie na Twoim urządzeniu.',
    de: 'Private-Vault-Arbeitsbereiche speichern ihre Daten nur auf Ihrem Gerät.',
    fr: 'Les espaces Private Vault conservent leurs données uniquement sur votre appareil.',
  },
  exampleTitle: { en: 'FIRE example', pl: 'Przykład FIRE', de: 'FIRE-Beispiel', fr: 'Exemple FIRE' },
  exampleDate: {
    en: 'Financial independence in {{year}}',
    pl: 'Niezależność finansowa w {{year}} r.',
    de: 'Finanzielle Unabhängigkeit im Jahr {{year}}',
    fr: 'Indépendance financière en {{year}}',
  },
  exampleProgress: {
    en: '{{progress}} % of the way there',
    pl: '{{progress}} % drogi za Tobą',
    de: '{{progress}} % des Weges geschafft',
    fr: '{{progress}} % du chemin parcouru',
  },
  switchToDark: {
    en: 'Switch to dark theme',
    pl: 'Przełącz na ciemny motyw',
    de: 'Zum dunklen Design wechseln',
    fr: 'Passer au thème sombre',
  },
  switchToLight: {
    en: 'Switch to light theme',
    pl: 'Przełącz na jasny motyw',
    de: 'Zum hellen Design wechseln',
    fr: 'Passer au thème clair',
  },
  footerPrivacy: { en: 'Privacy', pl: 'Prywatność', de: 'Datenschutz', fr: 'Confidentialité' },
  footerTerms: { en: 'Terms', pl: 'Regulamin', de: 'Nutzungsbedingungen', fr: 'Conditions' },
  footerCookies: { en: 'Cookies', pl: 'Cookies', de: 'Cookies', fr: 'Cookies' },

  // Shared fields
  email: { en: 'Email', pl: 'E-mail', de: 'E-Mail', fr: 'E-mail' },
  password: { en: 'Password', pl: 'Hasło', de: 'Passwort', fr: 'Mot de passe' },
  passwordConfirmation: { en: 'Confirm password', pl: 'Powtórz hasło', de: 'Passwort bestätigen', fr: 'Confirmer le mot de passe' },
  passwordLength: {
    en: 'Use at least 12 characters.',
    pl: 'Użyj co najmniej 12 znaków.',
    de: 'Verwenden Sie mindestens 12 Zeichen.',
    fr: 'Utilisez au moins 12 caractères.',
  },
  passwordsDoNotMatch: {
    en: 'The passwords do not match.',
    pl: 'Hasła nie są zgodne.',
    de: 'Die Passwörter stimmen nicht überein.',
    fr: 'Les mots de passe ne correspondent pas.',
  },
  completeVerification: {
    en: 'Complete the human verification before continuing.',
    pl: 'Zanim przejdziesz dalej, ukończ weryfikację, że nie jesteś robotem.',
    de: 'Schließen Sie vor dem Fortfahren die Überprüfung ab, dass Sie ein Mensch sind.',
    fr: 'Terminez la vérification anti-robot avant de continuer.',
  },

  // Sign-in
  loginTitle: { en: 'Welcome back', pl: 'Witaj ponownie', de: 'Willkommen zurück', fr: 'Bon retour' },
  loginSubtitle: {
    en: 'Sign in to your Brannoway account.',
    pl: 'Zaloguj się do konta Brannoway.',
    de: 'Melden Sie sich bei Ihrem Brannoway-Konto an.',
    fr: 'Connectez-vous à votre compte Brannoway.',
  },
  orUseEmail: { en: 'or use email', pl: 'lub użyj adresu e-mail', de: 'oder mit E-Mail', fr: 'ou utilisez votre e-mail' },
  forgotPasswordLink: { en: 'Forgot password?', pl: 'Nie pamiętasz hasła?', de: 'Passwort vergessen?', fr: 'Mot de passe oublié ?' },
  signIn: { en: 'Sign in', pl: 'Zaloguj się', de: 'Anmelden', fr: 'Se connecter' },
  signingIn: { en: 'Signing in…', pl: 'Logowanie…', de: 'Anmeldung läuft…', fr: 'Connexion…' },
  newHere: { en: 'New here?', pl: 'Nie masz konta?', de: 'Neu hier?', fr: 'Nouveau ici ?' },
  createAccountLink: { en: 'Create an account', pl: 'Załóż konto', de: 'Konto erstellen', fr: 'Créer un compte' },
  signInFailed: { en: 'Unable to sign in.', pl: 'Nie udało się zalogować.', de: 'Anmeldung nicht möglich.', fr: 'Connexion impossible.' },
  finishRemovingTitle: {
    en: 'Finish removing local data',
    pl: 'Dokończ usuwanie danych lokalnych',
    de: 'Entfernen der lokalen Daten abschließen',
    fr: 'Terminer la suppression des données locales',
  },
  finishRemovingText: {
    en: 'The cloud account was deleted, but this device could not erase the encrypted Private Vault. Retry before using another account.',
    pl: 'Konto w chmurze zostało usunięte, ale na tym urządzeniu nie udało się wymazać zaszyfrowanego Private Vault. Spróbuj ponownie, zanim użyjesz innego konta.',
    de: 'Das Cloud-Konto wurde gelöscht, aber dieses Gerät konnte den verschlüsselten Private Vault nicht löschen. Versuchen Sie es erneut, bevor Sie ein anderes Konto verwenden.',
    fr: 'Le compte cloud a été supprimé, mais cet appareil n’a pas pu effacer le Private Vault chiffré. Réessayez avant d’utiliser un autre compte.',
  },
  finishRemovingDone: {
    en: 'The encrypted Private Vault and local identity have been erased.',
    pl: 'Zaszyfrowany Private Vault i lokalna tożsamość zostały wymazane.',
    de: 'Der verschlüsselte Private Vault und die lokale Identität wurden gelöscht.',
    fr: 'Le Private Vault chiffré et l’identité locale ont été effacés.',
  },
  finishRemovingFailed: {
    en: 'Local data still could not be erased. Close other Brannoway windows and try again.',
    pl: 'Nadal nie udało się wymazać danych lokalnych. Zamknij inne okna Brannoway i spróbuj ponownie.',
    de: 'Die lokalen Daten konnten weiterhin nicht gelöscht werden. Schließen Sie andere Brannoway-Fenster und versuchen Sie es erneut.',
    fr: 'Les données locales n’ont toujours pas pu être effacées. Fermez les autres fenêtres Brannoway et réessayez.',
  },

  // Two-factor step
  twoFactorTitle: {
    en: 'Two-factor authentication',
    pl: 'Uwierzytelnianie dwuskładnikowe',
    de: 'Zwei-Faktor-Authentifizierung',
    fr: 'Authentification à deux facteurs',
  },
  twoFactorText: {
    en: 'Enter the current code from your authenticator app, or use one of your recovery codes.',
    pl: 'Wpisz aktualny kod z aplikacji uwierzytelniającej lub użyj jednego z kodów odzyskiwania.',
    de: 'Geben Sie den aktuellen Code aus Ihrer Authenticator-App ein oder verwenden Sie einen Ihrer Wiederherstellungscodes.',
    fr: 'Saisissez le code actuel de votre application d’authentification ou utilisez l’un de vos codes de récupération.',
  },
  verificationCode: { en: 'Verification code', pl: 'Kod weryfikacyjny', de: 'Bestätigungscode', fr: 'Code de vérification' },
  trustDevice: {
    en: 'Trust this device for 30 days',
    pl: 'Ufaj temu urządzeniu przez 30 dni',
    de: 'Diesem Gerät 30 Tage lang vertrauen',
    fr: 'Faire confiance à cet appareil pendant 30 jours',
  },
  trustDeviceHint: {
    en: 'Do not select this on a shared or public device.',
    pl: 'Nie zaznaczaj tego na współdzielonym lub publicznym urządzeniu.',
    de: 'Wählen Sie dies nicht auf einem gemeinsam genutzten oder öffentlichen Gerät.',
    fr: 'Ne cochez pas cette case sur un appareil partagé ou public.',
  },
  recoveryHint: {
    en: 'A recovery code can be entered in the same field.',
    pl: 'Kod odzyskiwania możesz wpisać w tym samym polu.',
    de: 'Ein Wiederherstellungscode kann in dasselbe Feld eingegeben werden.',
    fr: 'Un code de récupération peut être saisi dans le même champ.',
  },
  verify: { en: 'Verify', pl: 'Zweryfikuj', de: 'Bestätigen', fr: 'Vérifier' },
  verifying: { en: 'Verifying…', pl: 'Weryfikowanie…', de: 'Wird überprüft…', fr: 'Vérification…' },
  backToLogin: { en: 'Back to login', pl: 'Wróć do logowania', de: 'Zurück zur Anmeldung', fr: 'Retour à la connexion' },
  twoFactorFailed: {
    en: 'The verification code could not be checked.',
    pl: 'Nie udało się sprawdzić kodu weryfikacyjnego.',
    de: 'Der Bestätigungscode konnte nicht geprüft werden.',
    fr: 'Le code de vérification n’a pas pu être contrôlé.',
  },

  // Registration
  registerTitle: { en: 'Create your account', pl: 'Załóż konto', de: 'Konto erstellen', fr: 'Créez votre compte' },
  registerSubtitle: {
    en: 'Start tracking your wealth and your FIRE plan.',
    pl: 'Zacznij śledzić swój majątek i plan FIRE.',
    de: 'Beginnen Sie, Ihr Vermögen und Ihren FIRE-Plan zu verfolgen.',
    fr: 'Commencez à suivre votre patrimoine et votre plan FIRE.',
  },
  displayName: { en: 'Name', pl: 'Imię lub pseudonim', de: 'Name', fr: 'Nom' },
  acceptTerms: {
    en: 'I accept the {terms} and confirm that I have read the {privacy}.',
    pl: 'Akceptuję {terms} i potwierdzam zapoznanie się z {privacy}.',
    de: 'Ich akzeptiere die {terms} und bestätige, dass ich die {privacy} gelesen habe.',
    fr: 'J’accepte les {terms} et confirme avoir lu la {privacy}.',
  },
  termsLink: { en: 'Terms of Service', pl: 'Regulamin', de: 'Nutzungsbedingungen', fr: 'Conditions d’utilisation' },
  privacyLink: { en: 'Privacy Policy', pl: 'Polityką prywatności', de: 'Datenschutzerklärung', fr: 'Politique de confidentialité' },
  acceptTermsRequired: {
    en: 'To create an account, accept the Terms of Service and confirm that you have read the Privacy Policy.',
    pl: 'Aby założyć konto, zaakceptuj Regulamin i potwierdź zapoznanie się z Polityką prywatności.',
    de: 'Um ein Konto zu erstellen, akzeptieren Sie die Nutzungsbedingungen und bestätigen Sie, dass Sie die Datenschutzerklärung gelesen haben.',
    fr: 'Pour créer un compte, acceptez les Conditions d’utilisation et confirmez avoir lu la Politique de confidentialité.',
  },
  register: { en: 'Create account', pl: 'Załóż konto', de: 'Konto erstellen', fr: 'Créer le compte' },
  registering: { en: 'Creating account…', pl: 'Zakładanie konta…', de: 'Konto wird erstellt…', fr: 'Création du compte…' },
  registerFailed: {
    en: 'Unable to create your account.',
    pl: 'Nie udało się założyć konta.',
    de: 'Ihr Konto konnte nicht erstellt werden.',
    fr: 'Impossible de créer votre compte.',
  },
  haveAccount: { en: 'Already have an account?', pl: 'Masz już konto?', de: 'Sie haben bereits ein Konto?', fr: 'Vous avez déjà un compte ?' },

  // Password reset
  forgotTitle: { en: 'Reset your password', pl: 'Zresetuj hasło', de: 'Passwort zurücksetzen', fr: 'Réinitialiser le mot de passe' },
  forgotText: {
    en: 'Enter the email address of your account and we will send you a link to choose a new password.',
    pl: 'Podaj adres e-mail swojego konta, a wyślemy Ci link do ustawienia nowego hasła.',
    de: 'Geben Sie die E-Mail-Adresse Ihres Kontos ein. Wir senden Ihnen einen Link, mit dem Sie ein neues Passwort festlegen können.',
    fr: 'Saisissez l’adresse e-mail de votre compte et nous vous enverrons un lien pour choisir un nouveau mot de passe.',
  },
  sendResetLink: { en: 'Send reset link', pl: 'Wyślij link', de: 'Link senden', fr: 'Envoyer le lien' },
  sending: { en: 'Sending…', pl: 'Wysyłanie…', de: 'Wird gesendet…', fr: 'Envoi…' },
  resetRequested: {
    en: 'If a password-based account exists for this address, the reset instructions are on their way. Check your inbox and spam folder.',
    pl: 'Jeśli dla tego adresu istnieje konto z hasłem, instrukcje resetowania są już w drodze. Sprawdź skrzynkę odbiorczą i folder spamu.',
    de: 'Falls für diese Adresse ein Konto mit Passwort existiert, sind die Anweisungen zum Zurücksetzen unterwegs. Prüfen Sie Ihren Posteingang und den Spam-Ordner.',
    fr: 'Si un compte avec mot de passe existe pour cette adresse, les instructions de réinitialisation sont en route. Vérifiez votre boîte de réception et vos courriers indésirables.',
  },
  resetRequestFailed: {
    en: 'The reset request could not be sent. Please try again.',
    pl: 'Nie udało się wysłać prośby o reset. Spróbuj ponownie.',
    de: 'Die Anfrage zum Zurücksetzen konnte nicht gesendet werden. Bitte versuchen Sie es erneut.',
    fr: 'La demande de réinitialisation n’a pas pu être envoyée. Veuillez réessayer.',
  },
  resetTitle: { en: 'Choose a new password', pl: 'Ustaw nowe hasło', de: 'Neues Passwort festlegen', fr: 'Choisissez un nouveau mot de passe' },
  newPassword: { en: 'New password', pl: 'Nowe hasło', de: 'Neues Passwort', fr: 'Nouveau mot de passe' },
  resetIncomplete: {
    en: 'This reset link is incomplete. Request a new one.',
    pl: 'Ten link do resetu jest niekompletny. Poproś o nowy.',
    de: 'Dieser Link zum Zurücksetzen ist unvollständig. Fordern Sie einen neuen an.',
    fr: 'Ce lien de réinitialisation est incomplet. Demandez-en un nouveau.',
  },
  requestNewLink: {
    en: 'Request a new reset link',
    pl: 'Poproś o nowy link',
    de: 'Neuen Link anfordern',
    fr: 'Demander un nouveau lien',
  },
  savePassword: { en: 'Save new password', pl: 'Zapisz nowe hasło', de: 'Neues Passwort speichern', fr: 'Enregistrer le mot de passe' },
  resetDone: {
    en: 'Your password has been changed. All existing sessions were signed out for your security.',
    pl: 'Hasło zostało zmienione. Dla Twojego bezpieczeństwa wszystkie dotychczasowe sesje zostały wylogowane.',
    de: 'Ihr Passwort wurde geändert. Zu Ihrer Sicherheit wurden alle bestehenden Sitzungen abgemeldet.',
    fr: 'Votre mot de passe a été modifié. Pour votre sécurité, toutes les sessions existantes ont été déconnectées.',
  },
  resetFailed: {
    en: 'The password could not be changed. Request a new reset link and try again.',
    pl: 'Nie udało się zmienić hasła. Poproś o nowy link i spróbuj ponownie.',
    de: 'Das Passwort konnte nicht geändert werden. Fordern Sie einen neuen Link an und versuchen Sie es erneut.',
    fr: 'Le mot de passe n’a pas pu être modifié. Demandez un nouveau lien et réessayez.',
  },
  goToSignIn: { en: 'Go to sign-in', pl: 'Przejdź do logowania', de: 'Zur Anmeldung', fr: 'Aller à la connexion' },

  // E-mail confirmation
  verifyTitle: {
    en: 'Confirm your email address',
    pl: 'Potwierdź adres e-mail',
    de: 'E-Mail-Adresse bestätigen',
    fr: 'Confirmez votre adresse e-mail',
  },
  confirmingEmail: {
    en: 'Confirming your email address…',
    pl: 'Potwierdzanie adresu e-mail…',
    de: 'E-Mail-Adresse wird bestätigt…',
    fr: 'Confirmation de votre adresse e-mail…',
  },
  emailConfirmed: {
    en: 'Your email address is confirmed. Thank you!',
    pl: 'Adres e-mail został potwierdzony. Dziękujemy!',
    de: 'Ihre E-Mail-Adresse ist bestätigt. Vielen Dank!',
    fr: 'Votre adresse e-mail est confirmée. Merci !',
  },
  continueToApp: { en: 'Continue to Brannoway', pl: 'Przejdź do Brannoway', de: 'Weiter zu Brannoway', fr: 'Continuer vers Brannoway' },
  verifyTokenMissing: {
    en: 'The verification token is missing from this link.',
    pl: 'W tym linku brakuje tokenu weryfikacyjnego.',
    de: 'In diesem Link fehlt das Bestätigungstoken.',
    fr: 'Le jeton de vérification est absent de ce lien.',
  },
  verifyFailed: {
    en: 'The email address could not be confirmed.',
    pl: 'Nie udało się potwierdzić adresu e-mail.',
    de: 'Die E-Mail-Adresse konnte nicht bestätigt werden.',
    fr: 'L’adresse e-mail n’a pas pu être confirmée.',
  },

  // Bot check
  humanVerificationUnavailable: {
    en: 'Human verification is temporarily unavailable. Please try again.',
    pl: 'Weryfikacja, że nie jesteś robotem, jest chwilowo niedostępna. Spróbuj ponownie.',
    de: 'Die Überprüfung, dass Sie ein Mensch sind, ist vorübergehend nicht verfügbar. Bitte versuchen Sie es erneut.',
    fr: 'La vérification anti-robot est temporairement indisponible. Veuillez réessayer.',
  },
  humanVerificationFailed: {
    en: 'Human verification failed or expired. Please try again.',
    pl: 'Weryfikacja, że nie jesteś robotem, nie powiodła się lub wygasła. Spróbuj ponownie.',
    de: 'Die Überprüfung, dass Sie ein Mensch sind, ist fehlgeschlagen oder abgelaufen. Bitte versuchen Sie es erneut.',
    fr: 'La vérification anti-robot a échoué ou expiré. Veuillez réessayer.',
  },

  // Outside identity providers
  'continueWith.google': { en: 'Continue with Google', pl: 'Kontynuuj z Google', de: 'Weiter mit Google', fr: 'Continuer avec Google' },
  'continueWith.microsoft': {
    en: 'Continue with Microsoft',
    pl: 'Kontynuuj z Microsoft',
    de: 'Weiter mit Microsoft',
    fr: 'Continuer avec Microsoft',
  },
  'continueWith.apple': { en: 'Continue with Apple', pl: 'Kontynuuj z Apple', de: 'Weiter mit Apple', fr: 'Continuer avec Apple' },
  providerNotConfigured: {
    en: 'This provider is not configured yet.',
    pl: 'Ten dostawca nie jest jeszcze skonfigurowany.',
    de: 'Dieser Anbieter ist noch nicht eingerichtet.',
    fr: 'Ce fournisseur n’est pas encore configuré.',
  },
  redirecting: { en: 'Redirecting…', pl: 'Przekierowywanie…', de: 'Weiterleitung…', fr: 'Redirection…' },
  externalStartFailed: {
    en: 'Unable to start external sign-in.',
    pl: 'Nie udało się rozpocząć logowania zewnętrznego.',
    de: 'Die externe Anmeldung konnte nicht gestartet werden.',
    fr: 'Impossible de lancer la connexion externe.',
  },
  externalFailed: {
    en: 'External sign-in could not be completed.',
    pl: 'Nie udało się dokończyć logowania zewnętrznego.',
    de: 'Die externe Anmeldung konnte nicht abgeschlossen werden.',
    fr: 'La connexion externe n’a pas pu aboutir.',
  },
  nativeStateMissing: {
    en: 'The native sign-in request does not contain an OAuth state.',
    pl: 'Żądanie logowania w aplikacji nie zawiera stanu OAuth.',
    de: 'Die Anmeldeanfrage der App enthält keinen OAuth-Status.',
    fr: 'La demande de connexion de l’application ne contient pas d’état OAuth.',
  },
  insecureProviderUrl: {
    en: 'The sign-in page address is not secure, so it was not opened.',
    pl: 'Adres strony logowania nie jest bezpieczny, więc nie została otwarta.',
    de: 'Die Adresse der Anmeldeseite ist nicht sicher und wurde daher nicht geöffnet.',
    fr: 'L’adresse de la page de connexion n’est pas sécurisée ; elle n’a donc pas été ouverte.',
  },
  desktopLinksUnavailable: {
    en: 'External sign-in is not available in this version of the app.',
    pl: 'Logowanie zewnętrzne nie jest dostępne w tej wersji aplikacji.',
    de: 'Die externe Anmeldung ist in dieser Version der App nicht verfügbar.',
    fr: 'La connexion externe n’est pas disponible dans cette version de l’application.',
  },

  // Login methods (settings)
  loginMethodsTitle: { en: 'Login methods', pl: 'Metody logowania', de: 'Anmeldemethoden', fr: 'Méthodes de connexion' },
  connected: { en: 'Connected', pl: 'Połączono', de: 'Verbunden', fr: 'Connecté' },
  notConfiguredByAdmin: {
    en: 'Not configured by the administrator',
    pl: 'Nieskonfigurowane przez administratora',
    de: 'Vom Administrator nicht eingerichtet',
    fr: 'Non configuré par l’administrateur',
  },
  notConnected: { en: 'Not connected', pl: 'Niepołączono', de: 'Nicht verbunden', fr: 'Non connecté' },
  connect: { en: 'Connect', pl: 'Połącz', de: 'Verbinden', fr: 'Connecter' },
  providerLinked: {
    en: '{{provider}} is now connected to your account.',
    pl: '{{provider}} jest teraz połączone z Twoim kontem.',
    de: '{{provider}} ist jetzt mit Ihrem Konto verbunden.',
    fr: '{{provider}} est désormais associé à votre compte.',
  },
  providerLinkedMerged: {
    en: '{{provider}} is now connected. The previously separate Brannoway account and its cloud workspaces were merged into this account.',
    pl: '{{provider}} jest teraz połączone. Wcześniej osobne konto Brannoway wraz z jego przestrzeniami w chmurze zostało scalone z tym kontem.',
    de: '{{provider}} ist jetzt verbunden. Das bisher separate Brannoway-Konto und seine Cloud-Arbeitsbereiche wurden mit diesem Konto zusammengeführt.',
    fr: '{{provider}} est désormais associé. L’ancien compte Brannoway distinct et ses espaces cloud ont été fusionnés avec ce compte.',
  },
  loginMethodsFailed: {
    en: 'Unable to load login methods.',
    pl: 'Nie udało się wczytać metod logowania.',
    de: 'Die Anmeldemethoden konnten nicht geladen werden.',
    fr: 'Impossible de charger les méthodes de connexion.',
  },

  // Device vault passphrase
  nativeVaultTitle: { en: 'Unlock Private Vault', pl: 'Odblokuj Private Vault', de: 'Private Vault entsperren', fr: 'Déverrouiller le Private Vault' },
  nativeVaultText: {
    en: 'Enter the local passphrase previously set on this device.',
    pl: 'Wpisz lokalne hasło ustawione wcześniej na tym urządzeniu.',
    de: 'Geben Sie die lokale Passphrase ein, die Sie auf diesem Gerät festgelegt haben.',
    fr: 'Saisissez la phrase secrète locale définie auparavant sur cet appareil.',
  },
  passphrase: { en: 'Passphrase', pl: 'Hasło lokalne', de: 'Passphrase', fr: 'Phrase secrète' },
  unlockAndContinue: { en: 'Unlock and continue', pl: 'Odblokuj i kontynuuj', de: 'Entsperren und fortfahren', fr: 'Déverrouiller et continuer' },
  unlocking: { en: 'Unlocking…', pl: 'Odblokowywanie…', de: 'Wird entsperrt…', fr: 'Déverrouillage…' },
  cloudOnly: {
    en: 'Continue with Cloud Sync only',
    pl: 'Kontynuuj tylko z synchronizacją w chmurze',
    de: 'Nur mit Cloud-Synchronisierung fortfahren',
    fr: 'Continuer avec la synchronisation cloud uniquement',
  },
  passphraseNote: {
    en: 'This passphrase never leaves this device. It is separate from your Apple, Google, or Microsoft account.',
    pl: 'To hasło nigdy nie opuszcza tego urządzenia. Nie ma związku z Twoim kontem Apple, Google ani Microsoft.',
    de: 'Diese Passphrase verlässt dieses Gerät nie. Sie ist unabhängig von Ihrem Apple-, Google- oder Microsoft-Konto.',
    fr: 'Cette phrase secrète ne quitte jamais cet appareil. Elle est distincte de votre compte Apple, Google ou Microsoft.',
  },
  unlockFailed: {
    en: 'Unable to unlock the Private Vault on this device.',
    pl: 'Nie udało się odblokować Private Vault na tym urządzeniu.',
    de: 'Der Private Vault konnte auf diesem Gerät nicht entsperrt werden.',
    fr: 'Impossible de déverrouiller le Private Vault sur cet appareil.',
  },
  checkFailed: {
    en: 'Unable to check the Private Vault on this device.',
    pl: 'Nie udało się sprawdzić Private Vault na tym urządzeniu.',
    de: 'Der Private Vault auf diesem Gerät konnte nicht geprüft werden.',
    fr: 'Impossible de vérifier le Private Vault sur cet appareil.',
  },

  // Signed-in landing
  signedInAs: { en: 'Signed in as {{email}}', pl: 'Zalogowano jako {{email}}', de: 'Angemeldet als {{email}}', fr: 'Connecté en tant que {{email}}' },
  signOut: { en: 'Sign out', pl: 'Wyloguj się', de: 'Abmelden', fr: 'Se déconnecter' },
  // Shown on the sign-in page the account deletion leads to.
  accountDeleted: {
    en: 'Your Brannoway account and its cloud data have been deleted.',
    pl: 'Twoje konto Brannoway i jego dane w chmurze zostały usunięte.',
    de: 'Ihr Brannoway-Konto und seine Cloud-Daten wurden gelöscht.',
    fr: 'Votre compte Brannoway et ses données cloud ont été supprimés.',
  },
} as const satisfies Namespace;
