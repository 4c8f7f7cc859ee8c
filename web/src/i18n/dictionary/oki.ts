import type { Namespace } from './types';

// Issues of the yearly OKI report.
export const oki = {
  'issue.OWNER': {
    en: 'Assign an account owner.',
    pl: 'Przypisz właściciela konta.',
    de: 'Weisen Sie dem Konto einen Inhaber zu.',
    fr: 'Attribuez un titulaire au compte.',
  },
  'issue.PERIOD': {
    en: 'Enter the actual OKI opening date.',
    pl: 'Wpisz faktyczną datę otwarcia OKI.',
    de: 'Geben Sie das tatsächliche Eröffnungsdatum des OKI ein.',
    fr: 'Saisissez la date d’ouverture réelle de l’OKI.',
  },
  'issue.RULES': {
    en: 'Published rules for this year are not configured.',
    pl: 'Opublikowane zasady na ten rok nie są skonfigurowane.',
    de: 'Die veröffentlichten Regeln für dieses Jahr sind nicht hinterlegt.',
    fr: 'Les règles publiées pour cette année ne sont pas configurées.',
  },
  'issue.DAY': {
    en: 'Transaction dates cross the UTC/Poland day boundary. Verify daily values with the provider.',
    pl: 'Daty transakcji przekraczają granicę doby UTC/Polska. Zweryfikuj wartości dzienne u dostawcy.',
    de: 'Transaktionsdaten überschreiten die Tagesgrenze zwischen UTC und Polen. Prüfen Sie die Tageswerte beim Anbieter.',
    fr: 'Les dates des transactions franchissent la limite de jour UTC/Pologne. Vérifiez les valeurs quotidiennes auprès du prestataire.',
  },
  'issue.HISTORY': {
    en: 'Daily history is missing, estimated or lacks asset details. Recalculate account history.',
    pl: 'Historia dzienna jest niepełna, szacunkowa lub bez szczegółów aktywów. Przelicz historię konta.',
    de: 'Der Tagesverlauf fehlt, ist geschätzt oder enthält keine Angaben zu den Vermögenswerten. Berechnen Sie den Kontoverlauf neu.',
    fr: 'L’historique quotidien est manquant, estimé ou sans détail des actifs. Recalculez l’historique du compte.',
  },
  'issue.FX': {
    en: 'Missing preceding-day NBP exchange rate.',
    pl: 'Brak kursu NBP z dnia poprzedniego.',
    de: 'Der NBP-Wechselkurs des Vortags fehlt.',
    fr: 'Taux de change NBP de la veille manquant.',
  },
  'issue.CLASSIFICATION': {
    en: 'Classify assets and PLN cash.',
    pl: 'Sklasyfikuj aktywa i gotówkę w PLN.',
    de: 'Ordnen Sie Vermögenswerte und PLN-Guthaben einer Kategorie zu.',
    fr: 'Classez les actifs et les liquidités en PLN.',
  },
  'issue.NO_DATA': {
    en: 'No completed days in the selected period.',
    pl: 'Brak zakończonych dni w wybranym okresie.',
    de: 'Keine abgeschlossenen Tage im gewählten Zeitraum.',
    fr: 'Aucun jour complet sur la période sélectionnée.',
  },
  'issue.ADJUSTMENT': {
    en: 'Intraday deposits and withdrawals have no end-of-day values for allocating categories. Verify the provider’s annual information.',
    pl: 'Wpłaty i wypłaty w ciągu dnia nie mają wartości na koniec dnia, według których można je przypisać do kategorii. Zweryfikuj roczną informację dostawcy.',
    de: 'Ein- und Auszahlungen innerhalb eines Tages haben keine Tagesendwerte zur Aufteilung auf die Kategorien. Prüfen Sie die Jahresinformation des Anbieters.',
    fr: 'Les dépôts et retraits intrajournaliers n’ont pas de valeurs de fin de journée pour répartir les catégories. Vérifiez l’information annuelle du prestataire.',
  },
} as const satisfies Namespace;
