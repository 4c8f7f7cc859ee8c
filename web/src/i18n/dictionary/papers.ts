import type { Namespace } from './types';

// The assets page.
export const papers = {
  subtitle: { en: "Current valuation of positions and cash in the workspace base currency.", pl: "Bieżąca wycena pozycji i gotówki w walucie bazowej przestrzeni.", de: "Aktuelle Bewertung von Positionen und Bargeld in der Basiswährung des Arbeitsbereichs.", fr: "Valorisation actuelle des positions et des liquidités dans la devise de base de l’espace." },
  viewAssets: { en: "Assets", pl: "Aktywa", de: "Anlagen", fr: "Actifs" },
  viewByAccount: { en: "By account", pl: "Według konta", de: "Nach Konto", fr: "Par compte" },
  viewUsage: { en: "Account usage", pl: "Użycie kont", de: "Kontonutzung", fr: "Utilisation des comptes" },
  views: { en: "Views", pl: "Widoki", de: "Ansichten", fr: "Vues" },
  portfolio: { en: "Portfolio", pl: "Portfel", de: "Portfolio", fr: "Portefeuille" },
  account: { en: "Account", pl: "Konto", de: "Konto", fr: "Compte" },
  allPortfolios: { en: "All portfolios", pl: "Wszystkie portfele", de: "Alle Portfolios", fr: "Tous les portefeuilles" },
  allAccounts: { en: "All accounts", pl: "Wszystkie konta", de: "Alle Konten", fr: "Tous les comptes" },
  loadingAccounts: { en: "Loading accounts…", pl: "Wczytywanie kont…", de: "Konten werden geladen…", fr: "Chargement des comptes…" },
  loadingPrices: { en: "Loading current prices and FX rates…", pl: "Wczytywanie bieżących cen i kursów walut…", de: "Aktuelle Kurse und Wechselkurse werden geladen…", fr: "Chargement des cours et taux de change actuels…" },
  setupTitle: { en: "Set up a portfolio and account", pl: "Utwórz portfel i konto", de: "Portfolio und Konto einrichten", fr: "Créez un portefeuille et un compte" },
  setupText: { en: "An account is required before you can add transactions or track your papers. Create a portfolio and account in Workspace setup.", pl: "Konto jest potrzebne, zanim dodasz transakcje lub zaczniesz śledzić papiery. Utwórz portfel i konto w konfiguracji przestrzeni.", de: "Ein Konto ist nötig, bevor Sie Transaktionen erfassen oder Wertpapiere verfolgen können. Legen Sie Portfolio und Konto in der Arbeitsbereich-Einrichtung an.", fr: "Un compte est nécessaire pour ajouter des transactions ou suivre vos titres. Créez un portefeuille et un compte dans la configuration de l’espace." },
  setupAction: { en: "Go to workspace setup", pl: "Przejdź do konfiguracji przestrzeni", de: "Zur Arbeitsbereich-Einrichtung", fr: "Aller à la configuration de l’espace" },
  importTransactions: { en: "Import transactions", pl: "Importuj transakcje", de: "Transaktionen importieren", fr: "Importer des transactions" },
  usageEmpty: { en: "No cash or open paper positions for this filter.", pl: "Brak gotówki i otwartych pozycji dla tego filtra.", de: "Kein Bargeld und keine offenen Positionen für diesen Filter.", fr: "Aucune liquidité ni position ouverte pour ce filtre." },
  usageNote: { en: "A checkmark means the instrument or cash is held in that account. The selected portfolio filter applies.", pl: "Znacznik oznacza, że instrument lub gotówka jest na tym koncie. Obowiązuje wybrany filtr portfela.", de: "Ein Häkchen bedeutet, dass das Instrument oder Bargeld in diesem Konto gehalten wird. Der gewählte Portfoliofilter gilt.", fr: "Une coche signifie que l’instrument ou les liquidités sont détenus dans ce compte. Le filtre de portefeuille choisi s’applique." },
  held: { en: "Held", pl: "Jest", de: "Gehalten", fr: "Détenu" },
  notHeld: { en: "Not held", pl: "Brak", de: "Nicht gehalten", fr: "Non détenu" },
} as const satisfies Namespace;
