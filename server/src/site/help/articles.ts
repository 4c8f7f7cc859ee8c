// The help centre's articles: one short page per article the web interface
// links to, in English, Polish, German and French (in that order in every
// tuple below). Each has a section, an introduction and a few headed parts.

import type { HelpArticle, Texts } from './articleTypes.ts';
import { IMPORT_HELP_ARTICLES } from './importArticles.ts';

export { SECTIONS, type HelpArticle, type HelpPart, type Texts } from './articleTypes.ts';

const t = (en: string, pl: string, de: string, fr: string): Texts => [en, pl, de, fr];

export const HELP_ARTICLES: readonly HelpArticle[] = [
  {
    slug: 'dashboard',
    section: 'start',
    title: t('Dashboard', 'Pulpit', 'Übersicht', 'Tableau de bord'),
    intro: t(
      'The dashboard sums up the selected workspace: its value, its accounts and how it changed.',
      'Pulpit podsumowuje wybraną przestrzeń roboczą: jej wartość, rachunki i zmiany.',
      'Die Übersicht fasst den gewählten Arbeitsbereich zusammen: Wert, Konten und Entwicklung.',
      'Le tableau de bord résume l’espace de travail choisi : sa valeur, ses comptes et son évolution.',
    ),
    parts: [
      {
        id: 'tiles',
        heading: t('Tiles', 'Kafelki', 'Kacheln', 'Tuiles'),
        text: t(
          'Each tile shows one figure of the workspace; amounts can be hidden with the privacy switch.',
          'Każdy kafelek pokazuje jedną wielkość przestrzeni; kwoty można ukryć przełącznikiem prywatności.',
          'Jede Kachel zeigt eine Kennzahl des Arbeitsbereichs; Beträge lassen sich mit dem Datenschutzschalter ausblenden.',
          'Chaque tuile affiche un chiffre de l’espace ; les montants peuvent être masqués avec le bouton de confidentialité.',
        ),
      },
    ],
  },
  {
    slug: 'charts',
    section: 'analysis',
    title: t('Charts', 'Wykresy', 'Diagramme', 'Graphiques'),
    intro: t(
      'Charts show values over time; choose the range above each chart.',
      'Wykresy pokazują wartości w czasie; zakres wybierzesz nad każdym wykresem.',
      'Diagramme zeigen Werte im Zeitverlauf; den Zeitraum wählen Sie über jedem Diagramm.',
      'Les graphiques montrent les valeurs dans le temps ; choisissez la période au-dessus de chacun.',
    ),
    parts: [
      {
        id: 'full-screen',
        heading: t('Full screen', 'Pełny ekran', 'Vollbild', 'Plein écran'),
        text: t(
          'Open a chart full screen to read exact values at each date.',
          'Otwórz wykres na pełnym ekranie, aby odczytać dokładne wartości w każdym dniu.',
          'Öffnen Sie ein Diagramm im Vollbild, um genaue Werte zu jedem Datum abzulesen.',
          'Ouvrez un graphique en plein écran pour lire les valeurs exactes à chaque date.',
        ),
      },
    ],
  },
  {
    slug: 'accounts',
    section: 'accounts',
    title: t('Accounts', 'Rachunki', 'Konten', 'Comptes'),
    intro: t(
      'Accounts hold your cash and securities; each belongs to a portfolio and a person.',
      'Rachunki przechowują gotówkę i papiery wartościowe; każdy należy do portfela i osoby.',
      'Konten halten Bargeld und Wertpapiere; jedes gehört zu einem Portfolio und einer Person.',
      'Les comptes contiennent vos liquidités et titres ; chacun appartient à un portefeuille et à une personne.',
    ),
    parts: [
      {
        id: 'currencies',
        heading: t('Currencies', 'Waluty', 'Währungen', 'Devises'),
        text: t(
          'An account keeps a separate cash balance for each currency it supports.',
          'Rachunek prowadzi osobne saldo gotówki dla każdej obsługiwanej waluty.',
          'Ein Konto führt für jede unterstützte Währung einen eigenen Bargeldbestand.',
          'Un compte tient un solde de liquidités distinct pour chaque devise acceptée.',
        ),
      },
      {
        id: 'wrappers',
        heading: t('IKE and IKZE accounts', 'Rachunki IKE i IKZE', 'IKE- und IKZE-Konten', 'Comptes IKE et IKZE'),
        text: t(
          'Mark an account as IKE or IKZE to track its yearly contribution limit.',
          'Oznacz rachunek jako IKE lub IKZE, aby śledzić jego roczny limit wpłat.',
          'Kennzeichnen Sie ein Konto als IKE oder IKZE, um das jährliche Einzahlungslimit zu verfolgen.',
          'Marquez un compte comme IKE ou IKZE pour suivre son plafond annuel de versements.',
        ),
      },
    ],
  },
  {
    slug: 'account-types',
    section: 'accounts',
    title: t('Tax wrappers like IKE and IKZE', 'Opakowania podatkowe, takie jak IKE i IKZE', 'Steuerhüllen wie IKE und IKZE', 'Enveloppes fiscales comme IKE et IKZE'),
    intro: t(
      'Polish retirement accounts (IKE, IKZE, OIPE) and employee plans (PPK) are taxed differently from a standard account.',
      'Polskie konta emerytalne (IKE, IKZE, OIPE) i plany pracownicze (PPK) są opodatkowane inaczej niż zwykły rachunek.',
      'Polnische Altersvorsorgekonten (IKE, IKZE, OIPE) und Betriebspläne (PPK) werden anders besteuert als ein Standardkonto.',
      'Les comptes retraite polonais (IKE, IKZE, OIPE) et les plans salariés (PPK) sont imposés autrement qu’un compte standard.',
    ),
    parts: [
      {
        id: 'ike',
        heading: t('IKE', 'IKE', 'IKE', 'IKE'),
        text: t(
          'Gains in an IKE are free of capital gains tax when withdrawn after retirement age.',
          'Zyski na IKE są zwolnione z podatku od zysków kapitałowych przy wypłacie po osiągnięciu wieku emerytalnego.',
          'Gewinne in einem IKE sind bei Auszahlung nach dem Rentenalter von der Kapitalertragsteuer befreit.',
          'Les gains d’un IKE sont exonérés d’impôt sur les plus-values s’ils sont retirés après l’âge de la retraite.',
        ),
      },
      {
        id: 'ikze',
        heading: t('IKZE', 'IKZE', 'IKZE', 'IKZE'),
        text: t(
          'IKZE contributions lower your income tax now; withdrawals are taxed at a flat rate.',
          'Wpłaty na IKZE obniżają podatek dochodowy teraz; wypłaty są opodatkowane zryczałtowaną stawką.',
          'IKZE-Einzahlungen senken die Einkommensteuer jetzt; Auszahlungen werden pauschal besteuert.',
          'Les versements IKZE réduisent l’impôt sur le revenu maintenant ; les retraits sont imposés à taux forfaitaire.',
        ),
      },
    ],
  },
  {
    slug: 'account-limits',
    section: 'accounts',
    title: t('Contribution limits of IKEs and IKZE', 'Limity wpłat na IKE i IKZE', 'Einzahlungslimits für IKE und IKZE', 'Plafonds de versement des IKE et IKZE'),
    intro: t(
      'Each year has a limit on what you may pay into an IKE or IKZE; the page shows what is left.',
      'W każdym roku obowiązuje limit wpłat na IKE lub IKZE; strona pokazuje, ile zostało.',
      'Jedes Jahr gilt ein Limit für Einzahlungen in IKE oder IKZE; die Seite zeigt, was übrig ist.',
      'Chaque année a un plafond de versements sur un IKE ou un IKZE ; la page montre ce qu’il reste.',
    ),
    parts: [
      {
        id: 'counted',
        heading: t('What counts', 'Co się liczy', 'Was zählt', 'Ce qui compte'),
        text: t(
          'Deposits count towards the limit in the year they reach the account.',
          'Wpłaty liczą się do limitu w roku, w którym trafią na rachunek.',
          'Einzahlungen zählen im Jahr ihres Eingangs auf dem Konto zum Limit.',
          'Les versements comptent dans le plafond de l’année où ils arrivent sur le compte.',
        ),
      },
    ],
  },
  {
    slug: 'assets',
    section: 'accounts',
    title: t('Assets', 'Aktywa', 'Vermögenswerte', 'Actifs'),
    intro: t(
      'The assets page lists every instrument you hold with its value and result.',
      'Strona aktywów pokazuje każdy posiadany instrument z jego wartością i wynikiem.',
      'Die Seite Vermögenswerte listet jedes gehaltene Instrument mit Wert und Ergebnis.',
      'La page des actifs liste chaque instrument détenu avec sa valeur et son résultat.',
    ),
    parts: [
      {
        id: 'by-account',
        heading: t('By account', 'Według rachunku', 'Nach Konto', 'Par compte'),
        text: t(
          'Group positions by account to see what each broker holds.',
          'Pogrupuj pozycje według rachunku, aby zobaczyć, co jest u każdego brokera.',
          'Gruppieren Sie Positionen nach Konto, um zu sehen, was jeder Broker hält.',
          'Regroupez les positions par compte pour voir ce que détient chaque courtier.',
        ),
      },
    ],
  },
  {
    slug: 'corporate-actions',
    section: 'accounts',
    title: t('Corporate actions', 'Zdarzenia korporacyjne', 'Kapitalmaßnahmen', 'Opérations sur titres'),
    intro: t(
      'Splits, mergers and spin-offs change your holdings without a trade.',
      'Podziały, połączenia i wydzielenia zmieniają stan posiadania bez transakcji.',
      'Splits, Fusionen und Abspaltungen ändern Ihren Bestand ohne Handel.',
      'Divisions, fusions et scissions modifient vos avoirs sans transaction.',
    ),
    parts: [
      {
        id: 'splits',
        heading: t('Splits', 'Podziały akcji', 'Aktiensplits', 'Divisions'),
        text: t(
          'After a split the quantity changes and the cost of each lot is kept.',
          'Po podziale zmienia się liczba, a koszt każdej partii pozostaje.',
          'Nach einem Split ändert sich die Menge, die Kosten jeder Tranche bleiben.',
          'Après une division, la quantité change et le coût de chaque lot est conservé.',
        ),
      },
    ],
  },
  {
    slug: 'portfolio-history',
    section: 'analysis',
    title: t('Portfolio history', 'Historia portfela', 'Portfolioverlauf', 'Historique du portefeuille'),
    intro: t(
      'The history rebuilds the value of your portfolio for every day from your transactions and prices.',
      'Historia odtwarza wartość portfela dla każdego dnia na podstawie transakcji i notowań.',
      'Der Verlauf berechnet den Portfoliowert für jeden Tag aus Buchungen und Kursen.',
      'L’historique reconstitue la valeur du portefeuille pour chaque jour à partir des opérations et des cours.',
    ),
    parts: [
      {
        id: 'gaps',
        heading: t('Missing prices', 'Brakujące notowania', 'Fehlende Kurse', 'Cours manquants'),
        text: t(
          'When a price is missing, the last known price is used and the day is marked.',
          'Gdy brakuje notowania, używana jest ostatnia znana cena, a dzień jest oznaczony.',
          'Fehlt ein Kurs, wird der letzte bekannte verwendet und der Tag markiert.',
          'Quand un cours manque, le dernier cours connu est utilisé et le jour est signalé.',
        ),
      },
    ],
  },
  {
    slug: 'transactions',
    section: 'transactions',
    title: t('Transactions', 'Transakcje', 'Buchungen', 'Opérations'),
    intro: t(
      'Transactions record deposits, purchases, sales, dividends and costs.',
      'Transakcje zapisują wpłaty, zakupy, sprzedaże, dywidendy i koszty.',
      'Buchungen erfassen Einzahlungen, Käufe, Verkäufe, Dividenden und Kosten.',
      'Les opérations enregistrent dépôts, achats, ventes, dividendes et frais.',
    ),
    parts: [
      {
        id: 'sales',
        heading: t('Sales and lots', 'Sprzedaż i partie', 'Verkäufe und Tranchen', 'Ventes et lots'),
        text: t(
          'A sale takes shares from the oldest lots first unless you choose the lots.',
          'Sprzedaż pobiera akcje najpierw z najstarszych partii, chyba że wybierzesz partie.',
          'Ein Verkauf nimmt zuerst die ältesten Tranchen, sofern Sie keine wählen.',
          'Une vente prend d’abord les lots les plus anciens, sauf si vous choisissez les lots.',
        ),
      },
    ],
  },
  {
    slug: 'data-entry',
    section: 'transactions',
    title: t('Entering data', 'Wprowadzanie danych', 'Daten erfassen', 'Saisir les données'),
    intro: t(
      'Type a transaction by hand or import a broker statement.',
      'Wpisz transakcję ręcznie albo zaimportuj wyciąg od brokera.',
      'Erfassen Sie eine Buchung von Hand oder importieren Sie einen Brokerauszug.',
      'Saisissez une opération à la main ou importez un relevé de courtier.',
    ),
    parts: [
      {
        id: 'shortcut',
        heading: t('Keyboard', 'Klawiatura', 'Tastatur', 'Clavier'),
        text: t('Press N to add a transaction from any page.', 'Naciśnij N, aby dodać transakcję z dowolnej strony.', 'Drücken Sie N, um von jeder Seite eine Buchung hinzuzufügen.', 'Appuyez sur N pour ajouter une opération depuis n’importe quelle page.'),
      },
    ],
  },
  {
    slug: 'imports',
    section: 'transactions',
    title: t('Importing statements', 'Import wyciągów', 'Auszüge importieren', 'Importer des relevés'),
    intro: t(
      'Import statements from brokers such as XTB to add many transactions at once.',
      'Importuj wyciągi od brokerów, np. XTB, aby dodać wiele transakcji naraz.',
      'Importieren Sie Auszüge von Brokern wie XTB, um viele Buchungen auf einmal hinzuzufügen.',
      'Importez les relevés de courtiers comme XTB pour ajouter de nombreuses opérations d’un coup.',
    ),
    parts: [
      {
        id: 'xtb',
        heading: t('XTB import', 'Import z XTB', 'XTB-Import', 'Import XTB'),
        text: t(
          'Export the account history from XTB as XLSX and choose it on the import page.',
          'Wyeksportuj historię rachunku z XTB jako XLSX i wybierz plik na stronie importu.',
          'Exportieren Sie den Kontoverlauf aus XTB als XLSX und wählen Sie ihn auf der Importseite.',
          'Exportez l’historique du compte depuis XTB en XLSX et choisissez-le sur la page d’import.',
        ),
        sub: {
          id: 'xtb-check',
          heading: t('Checking rows', 'Sprawdzanie wierszy', 'Zeilen prüfen', 'Vérifier les lignes'),
          text: t(
            'Rows that cannot be read are listed with the reason before anything is saved.',
            'Wiersze, których nie da się odczytać, są wymienione z przyczyną, zanim cokolwiek zostanie zapisane.',
            'Nicht lesbare Zeilen werden mit Grund aufgeführt, bevor etwas gespeichert wird.',
            'Les lignes illisibles sont listées avec leur motif avant tout enregistrement.',
          ),
        },
      },
      {
        id: 'instrument-validation',
        heading: t('Instrument checks', 'Weryfikacja instrumentów', 'Prüfung der Instrumente', 'Vérification des instruments'),
        text: t(
          'Each instrument is matched against public listing data. A row whose exchange, ticker or currency cannot be confirmed blocks the import until you correct it.',
          'Każdy instrument jest porównywany z publicznymi danymi o notowaniach. Wiersz, którego giełdy, tickera lub waluty nie da się potwierdzić, blokuje import do czasu poprawienia.',
          'Jedes Instrument wird mit öffentlichen Notierungsdaten abgeglichen. Eine Zeile, deren Börse, Ticker oder Währung nicht bestätigt werden kann, sperrt den Import, bis Sie sie korrigieren.',
          'Chaque instrument est comparé aux données publiques de cotation. Une ligne dont la place, le ticker ou la devise ne peut être confirmé bloque l’import jusqu’à sa correction.',
        ),
      },
    ],
  },
  {
    slug: 'imports/universal',
    section: 'transactions',
    title: t('The universal import template', 'Uniwersalny szablon importu', 'Die universelle Importvorlage', 'Le modèle d’import universel'),
    intro: t(
      'Use the template for any broker without a dedicated import.',
      'Użyj szablonu dla dowolnego brokera bez dedykowanego importu.',
      'Nutzen Sie die Vorlage für jeden Broker ohne eigenen Import.',
      'Utilisez le modèle pour tout courtier sans import dédié.',
    ),
    parts: [
      {
        id: 'columns',
        heading: t('Columns', 'Kolumny', 'Spalten', 'Colonnes'),
        text: t(
          'Each row needs a date and a type; trades also need the exchange, ticker, quantity and price.',
          'Każdy wiersz wymaga daty i rodzaju; transakcje także giełdy, tickera, liczby i ceny.',
          'Jede Zeile braucht Datum und Art; Käufe und Verkäufe auch Börse, Ticker, Menge und Preis.',
          'Chaque ligne demande une date et un type ; les ordres aussi la place, le ticker, la quantité et le prix.',
        ),
      },
    ],
  },
  {
    slug: 'etf-analysis',
    section: 'analysis',
    title: t('ETF analysis', 'Analiza ETF', 'ETF-Analyse', 'Analyse des ETF'),
    intro: t(
      'See what your ETFs hold, by country, sector and company.',
      'Zobacz, co zawierają Twoje ETF-y, według kraju, sektora i spółki.',
      'Sehen Sie, was Ihre ETFs enthalten, nach Land, Sektor und Unternehmen.',
      'Voyez ce que contiennent vos ETF, par pays, secteur et entreprise.',
    ),
    parts: [
      {
        id: 'overlap',
        heading: t('Overlap', 'Nakładanie się', 'Überschneidung', 'Chevauchement'),
        text: t(
          'Companies held by several ETFs are added up so you see your real exposure.',
          'Spółki obecne w kilku ETF-ach są sumowane, aby pokazać rzeczywistą ekspozycję.',
          'In mehreren ETFs enthaltene Unternehmen werden addiert, damit Sie Ihr echtes Engagement sehen.',
          'Les entreprises présentes dans plusieurs ETF sont additionnées pour montrer votre exposition réelle.',
        ),
      },
    ],
  },
  {
    slug: 'benchmarks',
    section: 'analysis',
    title: t('Benchmarks', 'Benchmarki', 'Vergleichsindizes', 'Indices de référence'),
    intro: t(
      'Compare your portfolio with an index over the same period and the same payments.',
      'Porównaj portfel z indeksem w tym samym okresie i przy tych samych wpłatach.',
      'Vergleichen Sie Ihr Portfolio mit einem Index über denselben Zeitraum und dieselben Zahlungen.',
      'Comparez votre portefeuille à un indice sur la même période et avec les mêmes versements.',
    ),
    parts: [
      {
        id: 'method',
        heading: t('How it is computed', 'Jak to jest liczone', 'Berechnung', 'Méthode de calcul'),
        text: t(
          'Every deposit buys the benchmark on the same day, so timing is the same for both.',
          'Każda wpłata kupuje benchmark tego samego dnia, więc moment jest taki sam dla obu.',
          'Jede Einzahlung kauft den Index am selben Tag, sodass der Zeitpunkt gleich ist.',
          'Chaque versement achète l’indice le même jour : le calendrier est identique pour les deux.',
        ),
      },
    ],
  },
  {
    slug: 'allocation',
    section: 'analysis',
    title: t('Allocation plan', 'Plan alokacji', 'Allokationsplan', 'Plan d’allocation'),
    intro: t(
      'Set target shares for your asset classes and get a shopping list for the next deposit.',
      'Ustal docelowe udziały klas aktywów i otrzymaj listę zakupów na kolejną wpłatę.',
      'Legen Sie Zielanteile fest und erhalten Sie eine Einkaufsliste für die nächste Einzahlung.',
      'Fixez des parts cibles par classe d’actifs et obtenez une liste d’achats pour le prochain versement.',
    ),
    parts: [
      {
        id: 'rebalancing',
        heading: t('Rebalancing', 'Rebalansowanie', 'Umschichten', 'Rééquilibrage'),
        text: t(
          'New money goes first to the classes furthest below their target.',
          'Nowe środki trafiają najpierw do klas najbardziej poniżej celu.',
          'Neues Geld fließt zuerst in die Klassen, die am weitesten unter dem Ziel liegen.',
          'L’argent frais va d’abord aux classes les plus en dessous de leur cible.',
        ),
      },
    ],
  },
  {
    slug: 'fire-plan',
    section: 'fire',
    title: t('FIRE plan', 'Plan FIRE', 'FIRE-Plan', 'Plan FIRE'),
    intro: t(
      'The FIRE plan projects when your savings can cover your spending.',
      'Plan FIRE prognozuje, kiedy oszczędności pokryją Twoje wydatki.',
      'Der FIRE-Plan berechnet, wann Ihre Ersparnisse Ihre Ausgaben decken.',
      'Le plan FIRE estime quand votre épargne couvrira vos dépenses.',
    ),
    parts: [
      {
        id: 'date',
        heading: t('FIRE date', 'Data FIRE', 'FIRE-Datum', 'Date FIRE'),
        text: t(
          'The FIRE date is the first month the projected wealth reaches the target.',
          'Data FIRE to pierwszy miesiąc, w którym prognozowany majątek osiąga cel.',
          'Das FIRE-Datum ist der erste Monat, in dem das prognostizierte Vermögen das Ziel erreicht.',
          'La date FIRE est le premier mois où le patrimoine projeté atteint l’objectif.',
        ),
      },
    ],
  },
  {
    slug: 'fire-configuration',
    section: 'fire',
    title: t('Configuring FIRE', 'Konfiguracja FIRE', 'FIRE einrichten', 'Configurer FIRE'),
    intro: t(
      'Set spending, savings, returns and inflation for the projection.',
      'Ustaw wydatki, oszczędności, stopy zwrotu i inflację dla prognozy.',
      'Legen Sie Ausgaben, Sparrate, Renditen und Inflation für die Prognose fest.',
      'Réglez dépenses, épargne, rendements et inflation pour la projection.',
    ),
    parts: [
      {
        id: 'withdrawal',
        heading: t('Withdrawal rate', 'Stopa wypłat', 'Entnahmerate', 'Taux de retrait'),
        text: t(
          'The withdrawal rate decides how large the target must be.',
          'Stopa wypłat decyduje, jak duży musi być cel.',
          'Die Entnahmerate bestimmt, wie groß das Ziel sein muss.',
          'Le taux de retrait détermine la taille de l’objectif.',
        ),
      },
    ],
  },
  {
    slug: 'fire-scenarios',
    section: 'fire',
    title: t('FIRE scenarios', 'Scenariusze FIRE', 'FIRE-Szenarien', 'Scénarios FIRE'),
    intro: t(
      'Scenarios let you compare plans side by side, such as saving more or retiring later.',
      'Scenariusze pozwalają porównać plany, np. większe oszczędzanie lub późniejszą emeryturę.',
      'Mit Szenarien vergleichen Sie Pläne, etwa mehr sparen oder später aufhören.',
      'Les scénarios comparent des plans, comme épargner plus ou partir plus tard.',
    ),
    parts: [
      {
        id: 'compare',
        heading: t('Comparing', 'Porównywanie', 'Vergleichen', 'Comparer'),
        text: t(
          'Each scenario keeps its own settings and shows its own FIRE date.',
          'Każdy scenariusz ma własne ustawienia i własną datę FIRE.',
          'Jedes Szenario hat eigene Einstellungen und ein eigenes FIRE-Datum.',
          'Chaque scénario garde ses réglages et affiche sa propre date FIRE.',
        ),
      },
    ],
  },
  {
    slug: 'fire-analysis',
    section: 'fire',
    title: t('FIRE analysis', 'Analiza FIRE', 'FIRE-Analyse', 'Analyse FIRE'),
    intro: t(
      'The analysis explains what moves your FIRE date the most.',
      'Analiza wyjaśnia, co najbardziej przesuwa datę FIRE.',
      'Die Analyse zeigt, was Ihr FIRE-Datum am stärksten verschiebt.',
      'L’analyse explique ce qui déplace le plus votre date FIRE.',
    ),
    parts: [
      {
        id: 'sensitivity',
        heading: t('Sensitivity', 'Wrażliwość', 'Sensitivität', 'Sensibilité'),
        text: t(
          'Small changes to spending often matter more than changes to returns.',
          'Niewielkie zmiany wydatków często znaczą więcej niż zmiany stóp zwrotu.',
          'Kleine Änderungen der Ausgaben wirken oft stärker als Änderungen der Rendite.',
          'De petits changements de dépenses comptent souvent plus que ceux des rendements.',
        ),
      },
    ],
  },
  {
    slug: 'settings',
    section: 'settings',
    title: t('Settings', 'Ustawienia', 'Einstellungen', 'Paramètres'),
    intro: t(
      'Choose the theme, accent colour, text size and language of the interface.',
      'Wybierz motyw, kolor akcentu, rozmiar tekstu i język interfejsu.',
      'Wählen Sie Design, Akzentfarbe, Textgröße und Sprache der Oberfläche.',
      'Choisissez le thème, la couleur d’accent, la taille du texte et la langue de l’interface.',
    ),
    parts: [
      {
        id: 'amounts',
        heading: t('Hiding amounts', 'Ukrywanie kwot', 'Beträge ausblenden', 'Masquer les montants'),
        text: t(
          'Press Ctrl Shift H to hide or show amounts on every page.',
          'Naciśnij Ctrl Shift H, aby ukryć lub pokazać kwoty na każdej stronie.',
          'Drücken Sie Strg Umschalt H, um Beträge auf jeder Seite aus- oder einzublenden.',
          'Appuyez sur Ctrl Maj H pour masquer ou afficher les montants sur chaque page.',
        ),
      },
    ],
  },
  {
    slug: 'security',
    section: 'settings',
    title: t('Account security', 'Bezpieczeństwo konta', 'Kontosicherheit', 'Sécurité du compte'),
    intro: t(
      'Protect your account with a strong password and two-step sign-in.',
      'Chroń konto silnym hasłem i logowaniem dwuetapowym.',
      'Schützen Sie Ihr Konto mit einem starken Passwort und Zwei-Faktor-Anmeldung.',
      'Protégez votre compte avec un mot de passe solide et la connexion en deux étapes.',
    ),
    parts: [
      {
        id: 'two-factor',
        heading: t('Two-step sign-in', 'Logowanie dwuetapowe', 'Zwei-Faktor-Anmeldung', 'Connexion en deux étapes'),
        text: t(
          'Scan the code with an authenticator app and keep the recovery codes somewhere safe.',
          'Zeskanuj kod aplikacją uwierzytelniającą i przechowuj kody odzyskiwania w bezpiecznym miejscu.',
          'Scannen Sie den Code mit einer Authenticator-App und bewahren Sie die Wiederherstellungscodes sicher auf.',
          'Scannez le code avec une application d’authentification et gardez les codes de récupération en lieu sûr.',
        ),
      },
    ],
  },
  {
    slug: 'backups',
    section: 'settings',
    title: t('Backups', 'Kopie zapasowe', 'Sicherungen', 'Sauvegardes'),
    intro: t(
      'Download a backup of a cloud workspace and restore it as a new workspace.',
      'Pobierz kopię zapasową przestrzeni w chmurze i przywróć ją jako nową przestrzeń.',
      'Laden Sie eine Sicherung eines Cloud-Arbeitsbereichs herunter und stellen Sie sie als neuen wieder her.',
      'Téléchargez une sauvegarde d’un espace cloud et restaurez-la comme nouvel espace.',
    ),
    parts: [
      {
        id: 'restore',
        heading: t('Restoring', 'Przywracanie', 'Wiederherstellen', 'Restaurer'),
        text: t(
          'A restored backup becomes a new workspace; the original is not changed.',
          'Przywrócona kopia staje się nową przestrzenią; oryginał się nie zmienia.',
          'Eine wiederhergestellte Sicherung wird ein neuer Arbeitsbereich; das Original bleibt unverändert.',
          'Une sauvegarde restaurée devient un nouvel espace ; l’original ne change pas.',
        ),
      },
    ],
  },
  {
    slug: 'mcp-connector',
    section: 'settings',
    title: t('Connecting AI apps', 'Łączenie aplikacji AI', 'KI-Apps verbinden', 'Connecter des applications d’IA'),
    intro: t(
      'Let an AI app on your computer read your workspace through a local connector.',
      'Pozwól aplikacji AI na komputerze czytać przestrzeń przez lokalny łącznik.',
      'Lassen Sie eine KI-App auf Ihrem Computer Ihren Arbeitsbereich über einen lokalen Connector lesen.',
      'Laissez une application d’IA de votre ordinateur lire votre espace via un connecteur local.',
    ),
    parts: [
      {
        id: 'access',
        heading: t('What it can read', 'Co może czytać', 'Was sie lesen darf', 'Ce qu’elle peut lire'),
        text: t(
          'You choose which workspaces the connector offers; it never changes your data.',
          'Sam wybierasz przestrzenie udostępniane przez łącznik; nigdy nie zmienia on danych.',
          'Sie wählen die Arbeitsbereiche; der Connector ändert Ihre Daten nie.',
          'Vous choisissez les espaces proposés ; le connecteur ne modifie jamais vos données.',
        ),
      },
    ],
  },
  {
    slug: 'ai-chat',
    section: 'settings',
    title: t('AI chat', 'Czat AI', 'KI-Chat', 'Discussion IA'),
    intro: t(
      'Ask questions about the selected online workspace; the answers come from its data only.',
      'Zadawaj pytania o wybraną przestrzeń online; odpowiedzi pochodzą wyłącznie z jej danych.',
      'Stellen Sie Fragen zum gewählten Online-Arbeitsbereich; die Antworten stammen nur aus seinen Daten.',
      'Posez des questions sur l’espace en ligne choisi ; les réponses viennent uniquement de ses données.',
    ),
    parts: [
      {
        id: 'conversations',
        heading: t('Conversations', 'Rozmowy', 'Unterhaltungen', 'Conversations'),
        text: t(
          'Conversations are kept only in this browser and are removed when you sign out.',
          'Rozmowy są przechowywane tylko w tej przeglądarce i usuwane po wylogowaniu.',
          'Unterhaltungen werden nur in diesem Browser gespeichert und beim Abmelden entfernt.',
          'Les conversations sont conservées uniquement dans ce navigateur et supprimées à la déconnexion.',
        ),
      },
      {
        id: 'proposals',
        heading: t('Proposals', 'Propozycje', 'Vorschläge', 'Propositions'),
        text: t(
          'A FIRE scenario or a household profile addition proposed in an answer is saved only when you click its button.',
          'Scenariusz FIRE lub uzupełnienie profilu gospodarstwa zaproponowane w odpowiedzi zapisuje się dopiero po kliknięciu przycisku.',
          'Ein in einer Antwort vorgeschlagenes FIRE-Szenario oder eine Ergänzung des Haushaltsprofils wird erst gespeichert, wenn Sie auf die Schaltfläche klicken.',
          'Un scénario FIRE ou un ajout au profil du foyer proposé dans une réponse n’est enregistré que lorsque vous cliquez sur son bouton.',
        ),
      },
    ],
  },
  {
    slug: 'household-profile',
    section: 'settings',
    title: t('Household profile', 'Profil gospodarstwa domowego', 'Haushaltsprofil', 'Profil du foyer'),
    intro: t(
      'Describe the people in your household so plans use their ages and retirement rights.',
      'Opisz osoby w gospodarstwie, aby plany uwzględniały ich wiek i prawa emerytalne.',
      'Beschreiben Sie die Personen im Haushalt, damit Pläne Alter und Rentenansprüche nutzen.',
      'Décrivez les personnes du foyer pour que les plans tiennent compte de leur âge et de leurs droits à la retraite.',
    ),
    parts: [
      {
        id: 'people',
        heading: t('People', 'Osoby', 'Personen', 'Personnes'),
        text: t(
          'Each person has a birth month and can own accounts.',
          'Każda osoba ma miesiąc urodzenia i może posiadać rachunki.',
          'Jede Person hat einen Geburtsmonat und kann Konten besitzen.',
          'Chaque personne a un mois de naissance et peut détenir des comptes.',
        ),
      },
    ],
  },
  {
    slug: 'workspaces',
    section: 'start',
    title: t('Workspaces', 'Przestrzenie robocze', 'Arbeitsbereiche', 'Espaces de travail'),
    intro: t(
      'A workspace holds one set of finances, in Brannoway Cloud or as a Private Vault on your device.',
      'Przestrzeń robocza przechowuje jeden zestaw finansów, w Brannoway Cloud lub jako Private Vault na urządzeniu.',
      'Ein Arbeitsbereich enthält eine Finanzübersicht, in Brannoway Cloud oder als Private Vault auf Ihrem Gerät.',
      'Un espace de travail contient un ensemble de finances, dans Brannoway Cloud ou en Private Vault sur votre appareil.',
    ),
    parts: [
      {
        id: 'sharing',
        heading: t('Sharing', 'Udostępnianie', 'Teilen', 'Partage'),
        text: t(
          'Invite editors or viewers to a cloud workspace, or share a read-only link.',
          'Zaproś edytorów lub obserwatorów do przestrzeni w chmurze albo udostępnij link tylko do odczytu.',
          'Laden Sie Bearbeiter oder Betrachter ein oder teilen Sie einen schreibgeschützten Link.',
          'Invitez des éditeurs ou des lecteurs, ou partagez un lien en lecture seule.',
        ),
      },
    ],
  },
  {
    slug: 'wealth',
    section: 'accounts',
    title: t('Net worth', 'Majątek netto', 'Nettovermögen', 'Patrimoine net'),
    intro: t(
      'Net worth adds your investments, other assets and properties and subtracts debts.',
      'Majątek netto sumuje inwestycje, inne aktywa i nieruchomości oraz odejmuje długi.',
      'Das Nettovermögen addiert Anlagen, sonstige Werte und Immobilien und zieht Schulden ab.',
      'Le patrimoine net additionne placements, autres actifs et biens immobiliers, moins les dettes.',
    ),
    parts: [
      {
        id: 'snapshots',
        heading: t('Snapshots', 'Migawki', 'Momentaufnahmen', 'Instantanés'),
        text: t(
          'Record values at month end to see how your net worth grows.',
          'Zapisuj wartości na koniec miesiąca, aby śledzić wzrost majątku.',
          'Erfassen Sie Werte zum Monatsende, um das Wachstum zu sehen.',
          'Enregistrez les valeurs en fin de mois pour suivre la croissance du patrimoine.',
        ),
      },
    ],
  },
  {
    slug: 'other-assets',
    section: 'accounts',
    title: t('Other assets', 'Inne aktywa', 'Sonstige Vermögenswerte', 'Autres actifs'),
    intro: t(
      'Add cars, collections or loans you gave as other assets with a value you update.',
      'Dodaj samochody, kolekcje lub udzielone pożyczki jako inne aktywa z aktualizowaną wartością.',
      'Fügen Sie Autos, Sammlungen oder vergebene Darlehen mit einem Wert hinzu, den Sie pflegen.',
      'Ajoutez voitures, collections ou prêts accordés comme autres actifs avec une valeur mise à jour.',
    ),
    parts: [
      {
        id: 'values',
        heading: t('Values', 'Wartości', 'Werte', 'Valeurs'),
        text: t(
          'Each new value keeps the earlier ones, so the history stays complete.',
          'Każda nowa wartość zachowuje poprzednie, więc historia pozostaje pełna.',
          'Jeder neue Wert behält die früheren, der Verlauf bleibt vollständig.',
          'Chaque nouvelle valeur conserve les précédentes : l’historique reste complet.',
        ),
      },
    ],
  },
  {
    slug: 'properties',
    section: 'accounts',
    title: t('Investment properties', 'Nieruchomości inwestycyjne', 'Anlageimmobilien', 'Biens locatifs'),
    intro: t(
      'Track flats and houses with their value, rent, costs and mortgage.',
      'Śledź mieszkania i domy wraz z wartością, czynszem, kosztami i kredytem.',
      'Verfolgen Sie Wohnungen und Häuser mit Wert, Miete, Kosten und Hypothek.',
      'Suivez appartements et maisons avec leur valeur, loyer, charges et crédit.',
    ),
    parts: [
      {
        id: 'yield',
        heading: t('Rental yield', 'Rentowność najmu', 'Mietrendite', 'Rendement locatif'),
        text: t(
          'The yield compares the yearly rent after costs with the property’s value.',
          'Rentowność porównuje roczny czynsz po kosztach z wartością nieruchomości.',
          'Die Rendite vergleicht die Jahresmiete nach Kosten mit dem Wert der Immobilie.',
          'Le rendement compare le loyer annuel après charges à la valeur du bien.',
        ),
      },
    ],
  },
  {
    slug: 'position-transfers',
    section: 'transactions',
    title: t('Transfers between accounts', 'Przeniesienia między kontami', 'Überträge zwischen Konten', 'Transferts entre comptes'),
    intro: t(
      'Move securities or cash between your own accounts without selling: the lots keep their acquisition dates and costs.',
      'Przenoś papiery wartościowe lub gotówkę między własnymi kontami bez sprzedaży: partie zachowują daty i koszty nabycia.',
      'Übertragen Sie Wertpapiere oder Bargeld zwischen Ihren eigenen Konten ohne Verkauf: Die Posten behalten Anschaffungsdatum und -kosten.',
      'Transférez des titres ou des espèces entre vos propres comptes sans vendre : les lots gardent leurs dates et coûts d’acquisition.',
    ),
    parts: [
      {
        id: 'securities',
        heading: t('Moving securities', 'Przenoszenie papierów', 'Wertpapiere übertragen', 'Transférer des titres'),
        text: t(
          'Choose “Transfer between accounts” as the transaction type, then the source and destination account and the date. Both accounts need the same owner and account type (standard, IKE or IKZE); crypto and retail Treasury bonds cannot be transferred. Pick the security and either take the oldest lots first (FIFO) or select specific lots and their units. A transfer creates no sale and no PIT-38 entry.',
          'Wybierz rodzaj transakcji „Przeniesienie między kontami”, potem konto źródłowe, docelowe i datę. Oba konta muszą mieć tego samego właściciela i typ (zwykłe, IKE lub IKZE); kryptowalut i obligacji skarbowych detalicznych nie można przenieść. Wybierz papier i weź najpierw najstarsze partie (FIFO) albo wskaż konkretne partie i ich jednostki. Przeniesienie nie tworzy sprzedaży ani pozycji w PIT-38.',
          'Wählen Sie als Buchungsart „Übertrag zwischen Konten“, dann Quell- und Zielkonto und das Datum. Beide Konten brauchen denselben Inhaber und dieselbe Kontoart (Standard, IKE oder IKZE); Krypto und Privatanleger-Staatsanleihen lassen sich nicht übertragen. Wählen Sie das Wertpapier und nehmen Sie zuerst die ältesten Posten (FIFO) oder bestimmte Posten mit ihrer Stückzahl. Ein Übertrag erzeugt keinen Verkauf und keinen PIT-38-Eintrag.',
          'Choisissez le type d’opération « Transfert entre comptes », puis le compte source, le compte de destination et la date. Les deux comptes doivent avoir le même titulaire et le même type (standard, IKE ou IKZE) ; les cryptomonnaies et les obligations d’État pour particuliers ne peuvent pas être transférées. Choisissez le titre et prenez d’abord les lots les plus anciens (FIFO) ou sélectionnez des lots précis et leurs unités. Un transfert ne crée ni vente ni ligne PIT-38.',
        ),
      },
      {
        id: 'value-and-fee',
        heading: t('Value and fee', 'Wartość i opłata', 'Wert und Gebühr', 'Valeur et frais'),
        text: t(
          'The market value of the transferred securities is read from the latest price and exchange rate on or before the transfer date; when none is available, enter the value yourself. A transfer fee charged by the broker is recorded with the transfer.',
          'Wartość rynkowa przenoszonych papierów wynika z ostatniej ceny i kursu z dnia przeniesienia lub sprzed niego; gdy ich brak, wpisz wartość samodzielnie. Opłatę pobraną przez brokera zapisujesz razem z przeniesieniem.',
          'Der Marktwert der übertragenen Wertpapiere ergibt sich aus dem letzten Kurs und Wechselkurs am oder vor dem Übertragsdatum; fehlen sie, geben Sie den Wert selbst ein. Eine Übertragsgebühr des Brokers wird mit dem Übertrag erfasst.',
          'La valeur de marché des titres transférés vient du dernier cours et du dernier taux de change connus à la date du transfert ou avant ; s’ils manquent, saisissez la valeur vous-même. Les frais de transfert facturés par le courtier sont enregistrés avec le transfert.',
        ),
      },
      {
        id: 'history',
        heading: t('Transfer history', 'Historia przeniesień', 'Übertragsverlauf', 'Historique des transferts'),
        text: t(
          'The “Transfer history” tab of the history pages lists every transfer with its date, the securities or cash, the route from one account to the other, the units or amount, the value and the cost basis. Filter it by account and by transfer type. “Reverse” undoes a whole transfer, fee included, as long as no later instrument operation on those accounts depends on it.',
          'Zakładka „Historia przeniesień” na stronach historii pokazuje każde przeniesienie z datą, papierami lub gotówką, trasą między kontami, jednostkami lub kwotą, wartością i kosztem nabycia. Filtruj ją według konta i rodzaju przeniesienia. „Cofnij” wycofuje całe przeniesienie wraz z opłatą, dopóki nie zależą od niego późniejsze operacje na instrumentach tych kont.',
          'Der Reiter „Übertragungsverlauf“ der Verlaufsseiten listet jeden Übertrag mit Datum, Wertpapieren oder Bargeld, dem Weg von Konto zu Konto, Stückzahl oder Betrag, Wert und Anschaffungskosten. Filtern Sie nach Konto und Übertragsart. „Rückgängig machen“ nimmt einen ganzen Übertrag samt Gebühr zurück, solange keine spätere Instrumentbuchung dieser Konten davon abhängt.',
          'L’onglet « Historique des transferts » des pages d’historique liste chaque transfert avec sa date, les titres ou espèces, le trajet d’un compte à l’autre, les unités ou le montant, la valeur et le coût d’acquisition. Filtrez-le par compte et par type de transfert. « Annuler » défait un transfert entier, frais compris, tant qu’aucune opération ultérieure sur ces comptes n’en dépend.',
        ),
      },
    ],
  },
  {
    slug: 'support',
    section: 'start',
    title: t('Getting help', 'Pomoc i kontakt', 'Hilfe und Kontakt', 'Obtenir de l’aide'),
    intro: t(
      'Send a support ticket from “Contact and support” to report a bug, suggest a feature or ask a question, and follow the roadmap.',
      'Wyślij zgłoszenie z „Kontakt i wsparcie”, aby zgłosić błąd, zaproponować funkcję lub zadać pytanie, i śledź plan rozwoju.',
      'Senden Sie unter „Kontakt und Support“ eine Anfrage, um einen Fehler zu melden, eine Funktion vorzuschlagen oder eine Frage zu stellen, und verfolgen Sie die Roadmap.',
      'Envoyez un ticket depuis « Contact et assistance » pour signaler un bug, proposer une fonctionnalité ou poser une question, et suivez la feuille de route.',
    ),
    parts: [
      {
        id: 'tickets',
        heading: t('Support tickets', 'Zgłoszenia', 'Support-Anfragen', 'Tickets d’assistance'),
        text: t(
          'Choose a category (bug, feature request, question or feedback), write a subject and a message and send the ticket. “Your messages” lists your tickets with their status; open one to read the replies of Brannoway support, answer them or close the ticket. The help search’s “Ask us” opens the form with the page you were on.',
          'Wybierz kategorię (błąd, propozycja funkcji, pytanie lub opinia), wpisz temat i wiadomość i wyślij zgłoszenie. „Twoje wiadomości” pokazują zgłoszenia z ich statusem; otwórz jedno, aby przeczytać odpowiedzi wsparcia Brannoway, odpowiedzieć lub zamknąć zgłoszenie. „Zapytaj nas” w wyszukiwarce pomocy otwiera formularz ze stroną, na której byłeś.',
          'Wählen Sie eine Kategorie (Fehler, Funktionswunsch, Frage oder Feedback), schreiben Sie Betreff und Nachricht und senden Sie die Anfrage. „Ihre Nachrichten“ listet Ihre Anfragen mit Status; öffnen Sie eine, um Antworten des Brannoway-Supports zu lesen, zu antworten oder die Anfrage zu schließen. „Fragen Sie uns“ in der Hilfesuche öffnet das Formular mit der Seite, auf der Sie waren.',
          'Choisissez une catégorie (bug, demande de fonctionnalité, question ou avis), saisissez un objet et un message et envoyez le ticket. « Vos messages » liste vos tickets avec leur statut ; ouvrez-en un pour lire les réponses de l’assistance Brannoway, répondre ou fermer le ticket. « Posez-nous la question » dans la recherche d’aide ouvre le formulaire avec la page où vous étiez.',
        ),
      },
      {
        id: 'what-is-sent',
        heading: t('What a ticket sends', 'Co wysyła zgłoszenie', 'Was eine Anfrage sendet', 'Ce qu’envoie un ticket'),
        text: t(
          'The text you enter is sent to and stored on the Brannoway server, together with the page, the app version and the platform. Portfolio data is never attached automatically. A screenshot (PNG, JPEG or WebP, up to 5 MB) or an import file sample (CSV or XLSX, up to 5 MB) is attached only after you confirm sharing it; files are scanned before they are stored.',
          'Wpisany tekst trafia na serwer Brannoway i jest tam przechowywany razem ze stroną, wersją aplikacji i platformą. Dane portfela nigdy nie są dołączane automatycznie. Zrzut ekranu (PNG, JPEG lub WebP, do 5 MB) albo próbka pliku importu (CSV lub XLSX, do 5 MB) zostaje dołączona dopiero po potwierdzeniu udostępnienia; pliki są skanowane przed zapisaniem.',
          'Der eingegebene Text wird an den Brannoway-Server gesendet und dort gespeichert, zusammen mit Seite, App-Version und Plattform. Portfoliodaten werden nie automatisch angehängt. Ein Screenshot (PNG, JPEG oder WebP, bis 5 MB) oder ein Beispiel einer Importdatei (CSV oder XLSX, bis 5 MB) wird erst angehängt, wenn Sie das Teilen bestätigen; Dateien werden vor dem Speichern geprüft.',
          'Le texte saisi est envoyé au serveur Brannoway et y est conservé, avec la page, la version de l’application et la plateforme. Les données du portefeuille ne sont jamais jointes automatiquement. Une capture d’écran (PNG, JPEG ou WebP, 5 Mo au plus) ou un exemple de fichier d’import (CSV ou XLSX, 5 Mo au plus) n’est joint qu’après votre confirmation ; les fichiers sont analysés avant d’être enregistrés.',
        ),
      },
      {
        id: 'roadmap',
        heading: t('Roadmap', 'Plan rozwoju', 'Roadmap', 'Feuille de route'),
        text: t(
          'The “Roadmap” tab shows the accepted, in-progress and deployed changes the Brannoway team shares, many of them started by tickets.',
          'Zakładka „Plan rozwoju” pokazuje zaakceptowane, realizowane i wdrożone zmiany udostępnione przez zespół Brannoway, wiele z nich zapoczątkowanych zgłoszeniami.',
          'Der Reiter „Roadmap“ zeigt angenommene, laufende und bereitgestellte Änderungen, die das Brannoway-Team teilt, viele davon aus Anfragen entstanden.',
          'L’onglet « Feuille de route » montre les changements acceptés, en cours et déployés que l’équipe Brannoway partage, dont beaucoup viennent de tickets.',
        ),
      },
    ],
  },
  {
    slug: 'desktop-installation',
    section: 'start',
    title: t('Desktop program', 'Program na komputer', 'Desktop-Programm', 'Programme de bureau'),
    intro: t(
      'The desktop program runs Brannoway in its own window on Linux and adds the encrypted Private Vault on the computer, vault synchronisation, a local connector for AI apps and desktop widgets.',
      'Program na komputer uruchamia Brannoway we własnym oknie w systemie Linux i dodaje zaszyfrowany Private Vault na komputerze, synchronizację sejfu, lokalny łącznik dla aplikacji AI i widżety.',
      'Das Desktop-Programm führt Brannoway in einem eigenen Fenster unter Linux aus und ergänzt den verschlüsselten Private Vault auf dem Computer, die Tresor-Synchronisierung, einen lokalen Connector für KI-Apps und Desktop-Widgets.',
      'Le programme de bureau exécute Brannoway dans sa propre fenêtre sous Linux et ajoute le Private Vault chiffré sur l’ordinateur, la synchronisation du coffre, un connecteur local pour les applications IA et des widgets.',
    ),
    parts: [
      {
        id: 'installation',
        heading: t('Installation', 'Instalacja', 'Installation', 'Installation'),
        text: t(
          'The program is built from the project’s sources on Debian 12 (GTK 3 and WebKitGTK 4.1). The project’s run command installs the packages it needs, builds the program, adds the “Brannoway” entry to your applications menu and makes the program open “tallowmere:” links, such as the return from a help page. Vault synchronisation keeps its keys in the system’s Secret Service (for example GNOME Keyring).',
          'Program powstaje ze źródeł projektu w Debianie 12 (GTK 3 i WebKitGTK 4.1). Polecenie uruchomienia projektu instaluje potrzebne pakiety, kompiluje program, dodaje wpis „Brannoway” do menu aplikacji i sprawia, że program otwiera odnośniki „tallowmere:”, np. powrót ze strony pomocy. Synchronizacja sejfu przechowuje swoje klucze w systemowej usłudze Secret Service (np. GNOME Keyring).',
          'Das Programm wird unter Debian 12 (GTK 3 und WebKitGTK 4.1) aus den Quellen des Projekts gebaut. Der Startbefehl des Projekts installiert die nötigen Pakete, baut das Programm, trägt „Brannoway“ ins Anwendungsmenü ein und lässt das Programm „tallowmere:“-Links öffnen, etwa die Rückkehr von einer Hilfeseite. Die Tresor-Synchronisierung verwahrt ihre Schlüssel im Secret Service des Systems (zum Beispiel GNOME Keyring).',
          'Le programme se construit à partir des sources du projet sous Debian 12 (GTK 3 et WebKitGTK 4.1). La commande de lancement du projet installe les paquets nécessaires, construit le programme, ajoute l’entrée « Brannoway » au menu des applications et fait ouvrir au programme les liens « tallowmere: », comme le retour depuis une page d’aide. La synchronisation du coffre garde ses clés dans le Secret Service du système (par exemple GNOME Keyring).',
        ),
      },
      {
        id: 'updates',
        heading: t('Updates', 'Aktualizacje', 'Updates', 'Mises à jour'),
        text: t(
          'Before opening, the program checks that its version is still supported by the service. When a newer version is required, “Update and restart” downloads the update, checks its cryptographic signature, replaces the program file and reopens the program; your local data stays where it is. An update that cannot be verified is never installed.',
          'Przed otwarciem program sprawdza, czy jego wersja jest nadal obsługiwana przez usługę. Gdy wymagana jest nowsza wersja, „Zaktualizuj i uruchom ponownie” pobiera aktualizację, sprawdza jej podpis kryptograficzny, zastępuje plik programu i otwiera program ponownie; dane lokalne pozostają na miejscu. Aktualizacja, której nie da się zweryfikować, nigdy nie jest instalowana.',
          'Vor dem Öffnen prüft das Programm, ob seine Version vom Dienst noch unterstützt wird. Ist eine neuere Version erforderlich, lädt „Aktualisieren und neu starten“ das Update, prüft seine kryptografische Signatur, ersetzt die Programmdatei und öffnet das Programm erneut; Ihre lokalen Daten bleiben erhalten. Ein Update, das sich nicht prüfen lässt, wird nie installiert.',
          'Avant de s’ouvrir, le programme vérifie que sa version est toujours prise en charge par le service. Quand une version plus récente est requise, « Mettre à jour et redémarrer » télécharge la mise à jour, vérifie sa signature cryptographique, remplace le fichier du programme et le rouvre ; vos données locales restent en place. Une mise à jour qui ne peut pas être vérifiée n’est jamais installée.',
        ),
      },
    ],
  },
  // One article per statement source of the import page.
  ...IMPORT_HELP_ARTICLES,
];
