import type { Namespace } from './types';

// Statement import: pipeline statuses and row notes.
export const imports = {
  retailBondRecognized: {
    en: '{{type}} recognized as a retail Treasury bond. The official series will be selected from the purchase date.',
    pl: '{{type}} rozpoznano jako detaliczną obligację skarbową. Oficjalna seria zostanie dobrana na podstawie daty zakupu.',
    de: '{{type}} wurde als polnische Staatsanleihe für Privatanleger erkannt. Die offizielle Serie wird anhand des Kaufdatums gewählt.',
    fr: '{{type}} a été reconnu comme obligation d’État pour particuliers. La série officielle sera choisie d’après la date d’achat.',
  },
  allRowsMarkedAsDuplicates: {
    en: 'All rows were marked as duplicates. Nothing was imported.',
    pl: 'Wszystkie wiersze oznaczono jako duplikaty. Nic nie zostało zaimportowane.',
    de: 'Alle Zeilen wurden als Duplikate markiert. Es wurde nichts importiert.',
    fr: 'Toutes les lignes ont été marquées comme doublons. Rien n’a été importé.',
  },
  failed: {
    en: 'Import failed. No further rows were imported.',
    pl: 'Import nie powiódł się. Nie zaimportowano kolejnych wierszy.',
    de: 'Der Import ist fehlgeschlagen. Es wurden keine weiteren Zeilen importiert.',
    fr: 'L’import a échoué. Aucune autre ligne n’a été importée.',
  },
  importing: {
    en: 'Importing transactions…',
    pl: 'Importowanie transakcji…',
    de: 'Transaktionen werden importiert…',
    fr: 'Import des transactions…',
  },
  complete: {
    en: 'Import complete.',
    pl: 'Import zakończony.',
    de: 'Import abgeschlossen.',
    fr: 'Import terminé.',
  },
  duplicateCheckFailed: {
    en: 'Unable to check whether these transactions were imported before.',
    pl: 'Nie udało się sprawdzić, czy te transakcje zostały już wcześniej zaimportowane.',
    de: 'Es konnte nicht geprüft werden, ob diese Transaktionen bereits importiert wurden.',
    fr: 'Impossible de vérifier si ces transactions ont déjà été importées.',
  },
  downloadFx: {
    en: 'Unable to download the FX rate.',
    pl: 'Nie udało się pobrać kursu walutowego.',
    de: 'Der Wechselkurs konnte nicht geladen werden.',
    fr: 'Impossible de télécharger le taux de change.',
  },

  accountDoesNotSupportCurrency: {
    en: 'Account {{value1}} does not support the {{value2}} currency. Add it in the account settings.',
    pl: 'Konto {{value1}} nie obsługuje waluty {{value2}}. Dodaj ją w ustawieniach konta.',
    de: 'Das Konto {{value1}} unterstützt die Währung {{value2}} nicht. Fügen Sie sie in den Kontoeinstellungen hinzu.',
    fr: 'Le compte {{value1}} ne prend pas en charge la devise {{value2}}. Ajoutez-la dans les paramètres du compte.',
  },
  trading212MissingFx: {
    en: 'No {{currency}} to base-currency FX rate is available for {{date}}.',
    pl: 'Brak kursu {{currency}} do waluty bazowej na dzień {{date}}.',
    de: 'Für {{date}} ist kein Kurs von {{currency}} zur Basiswährung verfügbar.',
    fr: 'Aucun taux {{currency}} vers la devise de base n’est disponible pour le {{date}}.',
  },
  brokerStatementMissingTradeFx: {
    en: 'No {{instrument}} to {{account}} FX rate is available for {{date}}. Enter the trade rate.',
    pl: 'Brak kursu {{instrument}} do {{account}} na dzień {{date}}. Wpisz kurs transakcji.',
    de: 'Für {{date}} ist kein Kurs von {{instrument}} zu {{account}} verfügbar. Geben Sie den Handelskurs ein.',
    fr: 'Aucun taux {{instrument}} vers {{account}} n’est disponible pour le {{date}}. Saisissez le taux de la transaction.',
  },
  bossaMissingFx: {
    en: 'No {{base}}/{{quote}} FX rate is available for {{date}}.',
    pl: 'Brak kursu {{base}}/{{quote}} na dzień {{date}}.',
    de: 'Für {{date}} ist kein Kurs {{base}}/{{quote}} verfügbar.',
    fr: 'Aucun taux {{base}}/{{quote}} n’est disponible pour le {{date}}.',
  },
} as const satisfies Namespace;
