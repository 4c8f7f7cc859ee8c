import type { Namespace } from './types';

// Titles and descriptions of the public pages (document title, search results and link previews).
export const publicSite = {
  'home.title': {
    en: 'Brannoway — portfolio tracking and FIRE planning',
    pl: 'Brannoway — śledzenie portfela i planowanie FIRE',
    de: 'Brannoway — Portfolio-Tracking und FIRE-Planung',
    fr: 'Brannoway — suivi de portefeuille et planification FIRE',
  },
  'home.description': {
    en: 'Bring investments from multiple brokers into one portfolio view, analyze allocation and performance, and plan your path to financial independence.',
    pl: 'Połącz inwestycje z wielu biur maklerskich w jednym widoku portfela, analizuj alokację i wyniki oraz zaplanuj drogę do niezależności finansowej.',
    de: 'Führen Sie Anlagen mehrerer Broker in einer Portfolioansicht zusammen, analysieren Sie Aufteilung und Rendite und planen Sie Ihren Weg zur finanziellen Unabhängigkeit.',
    fr: 'Réunissez les placements de plusieurs courtiers dans une seule vue de portefeuille, analysez l’allocation et la performance, et planifiez votre chemin vers l’indépendance financière.',
  },
  'supportedMarkets.title': {
    en: 'Brannoway — supported exchanges and instruments',
    pl: 'Brannoway — obsługiwane giełdy i instrumenty',
    de: 'Brannoway — unterstützte Börsen und Instrumente',
    fr: 'Brannoway — places de marché et instruments pris en charge',
  },
  'supportedMarkets.description': {
    en: 'Check which exchanges, stocks, ETFs, listed bonds, instrument search, and end-of-day price histories Brannoway currently supports.',
    pl: 'Sprawdź, które giełdy, akcje, ETF-y, obligacje notowane, wyszukiwanie instrumentów i historie cen zamknięcia obsługuje obecnie Brannoway.',
    de: 'Prüfen Sie, welche Börsen, Aktien, ETFs, börsennotierten Anleihen, Instrumentensuche und Schlusskurs-Historien Brannoway derzeit unterstützt.',
    fr: 'Vérifiez quelles places de marché, actions, ETF, obligations cotées, recherches d’instruments et historiques de cours de clôture Brannoway prend actuellement en charge.',
  },
  'downloadMacos.title': {
    en: 'Download Brannoway for macOS',
    pl: 'Pobierz Brannoway na macOS',
    de: 'Brannoway für macOS herunterladen',
    fr: 'Télécharger Brannoway pour macOS',
  },
  'downloadMacos.description': {
    en: 'Download the signed and notarized Brannoway application for Apple Silicon and Intel Macs.',
    pl: 'Pobierz podpisaną i poświadczoną przez Apple aplikację Brannoway na komputery Mac z Apple Silicon i Intel.',
    de: 'Laden Sie die signierte und notarisierte Brannoway-App für Macs mit Apple Silicon und Intel herunter.',
    fr: 'Téléchargez l’application Brannoway signée et notariée pour les Mac Apple Silicon et Intel.',
  },
  'terms.title': {
    en: 'Brannoway terms of service',
    pl: 'Regulamin Brannoway',
    de: 'Nutzungsbedingungen von Brannoway',
    fr: 'Conditions d’utilisation de Brannoway',
  },
  'terms.description': {
    en: 'Read the terms for using Brannoway, including accounts, financial data, imports, subscriptions and user responsibilities.',
    pl: 'Przeczytaj zasady korzystania z Brannoway, w tym dotyczące kont, danych finansowych, importu, subskrypcji i obowiązków użytkownika.',
    de: 'Lesen Sie die Bedingungen für die Nutzung von Brannoway, einschließlich Konten, Finanzdaten, Importen, Abonnements und Pflichten der Nutzer.',
    fr: 'Lisez les conditions d’utilisation de Brannoway : comptes, données financières, imports, abonnements et responsabilités de l’utilisateur.',
  },
  'login.title': {
    en: 'Log in to Brannoway',
    pl: 'Zaloguj się do Brannoway',
    de: 'Bei Brannoway anmelden',
    fr: 'Se connecter à Brannoway',
  },
  'login.description': {
    en: 'Log in to Brannoway to access your investment portfolio, account history and financial independence plan.',
    pl: 'Zaloguj się do Brannoway, aby zobaczyć swój portfel inwestycyjny, historię kont i plan niezależności finansowej.',
    de: 'Melden Sie sich bei Brannoway an, um Ihr Anlageportfolio, Ihre Kontohistorie und Ihren Plan zur finanziellen Unabhängigkeit zu öffnen.',
    fr: 'Connectez-vous à Brannoway pour accéder à votre portefeuille, à l’historique de vos comptes et à votre plan d’indépendance financière.',
  },
  'register.title': {
    en: 'Create a Brannoway account',
    pl: 'Załóż konto Brannoway',
    de: 'Brannoway-Konto erstellen',
    fr: 'Créer un compte Brannoway',
  },
  'register.description': {
    en: 'Create your Brannoway account to bring your investments together, track your portfolio and start planning financial independence.',
    pl: 'Załóż konto Brannoway, aby zebrać swoje inwestycje w jednym miejscu, śledzić portfel i zacząć planować niezależność finansową.',
    de: 'Erstellen Sie Ihr Brannoway-Konto, um Ihre Anlagen zusammenzuführen, Ihr Portfolio zu verfolgen und die finanzielle Unabhängigkeit zu planen.',
    fr: 'Créez votre compte Brannoway pour réunir vos placements, suivre votre portefeuille et commencer à planifier votre indépendance financière.',
  },
  'privacy.title': {
    en: 'Brannoway privacy policy',
    pl: 'Polityka prywatności Brannoway',
    de: 'Datenschutzerklärung von Brannoway',
    fr: 'Politique de confidentialité de Brannoway',
  },
  'privacy.description': {
    en: 'Read how Brannoway processes account, workspace, security, and Private Vault data and learn about your privacy rights.',
    pl: 'Dowiedz się, jak Brannoway przetwarza dane konta, przestrzeni roboczych, bezpieczeństwa i Prywatnego Sejfu oraz jakie masz prawa.',
    de: 'Erfahren Sie, wie Brannoway Konto-, Arbeitsbereichs-, Sicherheits- und Private-Vault-Daten verarbeitet und welche Datenschutzrechte Sie haben.',
    fr: 'Découvrez comment Brannoway traite les données de compte, d’espace de travail, de sécurité et du Coffre privé, et quels sont vos droits.',
  },
  'cookies.title': {
    en: 'Brannoway cookie and device storage policy',
    pl: 'Polityka cookies i pamięci urządzenia Brannoway',
    de: 'Cookie- und Gerätespeicher-Richtlinie von Brannoway',
    fr: 'Politique de Brannoway relative aux cookies et au stockage sur l’appareil',
  },
  'cookies.description': {
    en: 'See the cookies and device storage used by Brannoway, their purposes and durations, and manage your consent.',
    pl: 'Zobacz, jakich plików cookies i pamięci urządzenia używa Brannoway, w jakim celu i jak długo, oraz zarządzaj swoją zgodą.',
    de: 'Sehen Sie, welche Cookies und welchen Gerätespeicher Brannoway nutzt, zu welchem Zweck und wie lange, und verwalten Sie Ihre Einwilligung.',
    fr: 'Consultez les cookies et le stockage sur l’appareil utilisés par Brannoway, leurs finalités et durées, et gérez votre consentement.',
  },
  'download.title': {
    en: 'Download Brannoway for desktop',
    pl: 'Pobierz Brannoway na komputer',
    de: 'Brannoway für den Desktop herunterladen',
    fr: 'Télécharger Brannoway pour ordinateur',
  },
  'download.description': {
    en: 'Choose the Brannoway desktop installer for Windows or macOS and find the system requirements and installation instructions.',
    pl: 'Wybierz instalator Brannoway dla Windows lub macOS i sprawdź wymagania systemowe oraz instrukcję instalacji.',
    de: 'Wählen Sie den Brannoway-Installer für Windows oder macOS und finden Sie Systemanforderungen und Installationsanleitung.',
    fr: 'Choisissez le programme d’installation de Brannoway pour Windows ou macOS et consultez la configuration requise et les instructions d’installation.',
  },
  'downloadWindows.title': {
    en: 'Download Brannoway for Windows',
    pl: 'Pobierz Brannoway na Windows',
    de: 'Brannoway für Windows herunterladen',
    fr: 'Télécharger Brannoway pour Windows',
  },
  'downloadWindows.description': {
    en: 'Get the signed Brannoway installer for Windows 10 and 11 (64-bit x64). Track your investments and plan financial independence.',
    pl: 'Pobierz podpisany instalator Brannoway dla Windows 10 i 11 (64-bit x64). Śledź inwestycje i planuj niezależność finansową.',
    de: 'Holen Sie sich den signierten Brannoway-Installer für Windows 10 und 11 (64-Bit x64). Verfolgen Sie Ihre Anlagen und planen Sie die finanzielle Unabhängigkeit.',
    fr: 'Obtenez le programme d’installation signé de Brannoway pour Windows 10 et 11 (64 bits x64). Suivez vos placements et planifiez votre indépendance financière.',
  },
} as const satisfies Namespace;
