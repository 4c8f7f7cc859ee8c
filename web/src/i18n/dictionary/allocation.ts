import type { Namespace } from './types';

// Rules of the allocation plan structure: why a plan cannot be saved.
export const allocation = {
  structureInvalid: {
    en: 'Invalid allocation structure.',
    pl: 'Nieprawidłowa struktura planu alokacji.',
    de: 'Ungültige Struktur des Allokationsplans.',
    fr: 'Structure du plan d’allocation non valide.',
  },
  globalScopeRequired: {
    en: 'The whole-portfolio scope is required.',
    pl: 'Plan dla całego portfela jest wymagany.',
    de: 'Der Plan für das gesamte Portfolio ist erforderlich.',
    fr: 'Le plan portant sur l’ensemble du portefeuille est obligatoire.',
  },
  fractionalAccountsOutside: {
    en: 'Fractional purchase accounts must belong to this workspace.',
    pl: 'Rachunki z zakupem ułamkowych jednostek muszą należeć do tej przestrzeni roboczej.',
    de: 'Konten für den Kauf von Bruchstücken müssen zu diesem Arbeitsbereich gehören.',
    fr: 'Les comptes d’achat de fractions de parts doivent appartenir à cet espace de travail.',
  },
  existingHoldingsAccountsOutside: {
    en: 'Existing-holdings purchase accounts must belong to this workspace.',
    pl: 'Rachunki z zakupem wyłącznie posiadanych instrumentów muszą należeć do tej przestrzeni roboczej.',
    de: 'Konten, die nur bereits gehaltene Instrumente kaufen, müssen zu diesem Arbeitsbereich gehören.',
    fr: 'Les comptes limités aux instruments déjà détenus doivent appartenir à cet espace de travail.',
  },
  newInstrumentAccountsOutside: {
    en: 'New-instrument purchase accounts must belong to this workspace.',
    pl: 'Rachunki z zakupem nowych instrumentów muszą należeć do tej przestrzeni roboczej.',
    de: 'Konten für den Kauf neuer Instrumente müssen zu diesem Arbeitsbereich gehören.',
    fr: 'Les comptes d’achat de nouveaux instruments doivent appartenir à cet espace de travail.',
  },
  groupNamesRequired: {
    en: 'Group names and unique identifiers are required.',
    pl: 'Grupy wymagają nazw i unikalnych identyfikatorów.',
    de: 'Gruppen benötigen Namen und eindeutige Kennungen.',
    fr: 'Les groupes doivent avoir un nom et un identifiant unique.',
  },
  instrumentInOneGroup: {
    en: 'Each workspace instrument can belong to only one group.',
    pl: 'Każdy instrument przestrzeni roboczej może należeć tylko do jednej grupy.',
    de: 'Jedes Instrument des Arbeitsbereichs kann nur zu einer Gruppe gehören.',
    fr: 'Chaque instrument de l’espace de travail ne peut appartenir qu’à un seul groupe.',
  },
  groupPurchasesInvalid: {
    en: 'Invalid group purchase settings.',
    pl: 'Nieprawidłowe ustawienia zakupów grupy.',
    de: 'Ungültige Kaufeinstellungen der Gruppe.',
    fr: 'Paramètres d’achat du groupe non valides.',
  },
  purchasePercentsInvalid: {
    en: 'Purchase settings require distinct workspace instruments and positive percentages with at most two decimals.',
    pl: 'Ustawienia zakupów wymagają różnych instrumentów przestrzeni roboczej i dodatnich udziałów z co najwyżej dwoma miejscami po przecinku.',
    de: 'Kaufeinstellungen erfordern verschiedene Instrumente des Arbeitsbereichs und positive Prozentsätze mit höchstens zwei Dezimalstellen.',
    fr: 'Les paramètres d’achat exigent des instruments distincts de l’espace de travail et des pourcentages positifs avec au plus deux décimales.',
  },
  purchaseTotalInvalid: {
    en: 'Purchase percentages within a group must total exactly 100%.',
    pl: 'Udziały zakupów w grupie muszą sumować się dokładnie do 100%.',
    de: 'Die Kaufanteile innerhalb einer Gruppe müssen genau 100 % ergeben.',
    fr: 'Les pourcentages d’achat d’un groupe doivent totaliser exactement 100 %.',
  },
  splitsInvalid: {
    en: 'Invalid instrument splits.',
    pl: 'Nieprawidłowy podział instrumentów.',
    de: 'Ungültige Aufteilung von Instrumenten.',
    fr: 'Répartition des instruments non valide.',
  },
  splitInstrumentsInvalid: {
    en: 'Split instruments must be distinct workspace instruments without a full group assignment.',
    pl: 'Dzielone instrumenty muszą być różnymi instrumentami przestrzeni roboczej, nieprzypisanymi w całości do grupy.',
    de: 'Aufgeteilte Instrumente müssen verschiedene Instrumente des Arbeitsbereichs ohne vollständige Gruppenzuordnung sein.',
    fr: 'Les instruments répartis doivent être des instruments distincts de l’espace de travail, sans affectation complète à un groupe.',
  },
  splitPercentsInvalid: {
    en: 'Split percentages require distinct groups and positive percentages with at most two decimals.',
    pl: 'Podział wymaga różnych grup i dodatnich udziałów z co najwyżej dwoma miejscami po przecinku.',
    de: 'Eine Aufteilung erfordert verschiedene Gruppen und positive Prozentsätze mit höchstens zwei Dezimalstellen.',
    fr: 'Une répartition exige des groupes distincts et des pourcentages positifs avec au plus deux décimales.',
  },
  splitTotalExceeded: {
    en: 'Instrument split cannot exceed 100%.',
    pl: 'Podział instrumentu nie może przekraczać 100%.',
    de: 'Die Aufteilung eines Instruments darf 100 % nicht überschreiten.',
    fr: 'La répartition d’un instrument ne peut pas dépasser 100 %.',
  },
  purchaseExposureRequired: {
    en: 'Purchase instruments must have exposure to their group.',
    pl: 'Kupowane instrumenty muszą należeć do swojej grupy lub być do niej częściowo przypisane.',
    de: 'Zu kaufende Instrumente müssen ihrer Gruppe ganz oder anteilig zugeordnet sein.',
    fr: 'Les instruments à acheter doivent être affectés, en tout ou en partie, à leur groupe.',
  },
  scopeNamesRequired: {
    en: 'Scope names and unique identifiers are required.',
    pl: 'Plany rachunków wymagają nazw i unikalnych identyfikatorów.',
    de: 'Kontopläne benötigen Namen und eindeutige Kennungen.',
    fr: 'Les plans de comptes doivent avoir un nom et un identifiant unique.',
  },
  scopeAccountsRequired: {
    en: 'Custom scopes require accounts; the global scope includes all accounts.',
    pl: 'Własne plany wymagają rachunków; plan dla całego portfela obejmuje wszystkie rachunki.',
    de: 'Eigene Pläne benötigen Konten; der Plan für das gesamte Portfolio umfasst alle Konten.',
    fr: 'Les plans personnalisés exigent des comptes ; le plan global couvre tous les comptes.',
  },
  scopeAccountOutside: {
    en: 'Scope account is outside this workspace.',
    pl: 'Rachunek planu nie należy do tej przestrzeni roboczej.',
    de: 'Ein Konto des Plans gehört nicht zu diesem Arbeitsbereich.',
    fr: 'Un compte du plan n’appartient pas à cet espace de travail.',
  },
  targetsInvalid: {
    en: 'Targets require distinct groups and percentages with at most two decimals.',
    pl: 'Cele wymagają różnych grup i udziałów z co najwyżej dwoma miejscami po przecinku.',
    de: 'Ziele erfordern verschiedene Gruppen und Prozentsätze mit höchstens zwei Dezimalstellen.',
    fr: 'Les objectifs exigent des groupes distincts et des pourcentages avec au plus deux décimales.',
  },
  scopeTotalInvalid: {
    en: 'Each configured scope must total exactly 100%.',
    pl: 'Cele każdego skonfigurowanego planu muszą sumować się dokładnie do 100%.',
    de: 'Die Ziele jedes eingerichteten Plans müssen genau 100 % ergeben.',
    fr: 'Les objectifs de chaque plan configuré doivent totaliser exactement 100 %.',
  },
} as const satisfies Namespace;
