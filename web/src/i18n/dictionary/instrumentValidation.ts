import type { Namespace } from './types';

// Verdicts of the instrument identity check, by reason.
export const instrumentValidation = {
  MATCH: {
    en: 'Instrument identity confirmed.',
    pl: 'Tożsamość instrumentu potwierdzona.',
    de: 'Identität des Instruments bestätigt.',
    fr: 'Identité de l’instrument confirmée.',
  },
  CATEGORY_EXCHANGE_MISMATCH: {
    en: 'Instrument category conflicts with the exchange listing. Correct the exchange or instrument.',
    pl: 'Kategoria instrumentu jest sprzeczna z notowaniem na giełdzie. Popraw giełdę lub instrument.',
    de: 'Die Kategorie des Instruments widerspricht der Börsennotierung. Korrigieren Sie die Börse oder das Instrument.',
    fr: 'La catégorie de l’instrument est incompatible avec sa cotation. Corrigez la place de cotation ou l’instrument.',
  },
  AMBIGUOUS_IDENTITY: {
    en: 'Several listings match. Select the exchange and listing currency.',
    pl: 'Pasuje kilka notowań. Wybierz giełdę i walutę notowania.',
    de: 'Mehrere Notierungen passen. Wählen Sie die Börse und die Notierungswährung.',
    fr: 'Plusieurs cotations correspondent. Choisissez la place de cotation et la devise de cotation.',
  },
  NO_METADATA: {
    en: 'Import blocked: instrument identity is unconfirmed. Check the exchange, ticker and listing currency, then retry validation online.',
    pl: 'Import zablokowany: tożsamość instrumentu jest niepotwierdzona. Sprawdź giełdę, ticker i walutę notowania, a następnie ponów weryfikację online.',
    de: 'Import blockiert: Die Identität des Instruments ist nicht bestätigt. Prüfen Sie Börse, Ticker und Notierungswährung und wiederholen Sie dann die Online-Prüfung.',
    fr: 'Import bloqué : l’identité de l’instrument n’est pas confirmée. Vérifiez la place de cotation, le ticker et la devise de cotation, puis relancez la validation en ligne.',
  },
  CURRENCY_MISMATCH: {
    en: 'The listing currency differs from public reference data. Correct the listing currency, not the settlement currency.',
    pl: 'Waluta notowania różni się od publicznych danych referencyjnych. Popraw walutę notowania, a nie walutę rozliczenia.',
    de: 'Die Notierungswährung weicht von den öffentlichen Referenzdaten ab. Korrigieren Sie die Notierungswährung, nicht die Abrechnungswährung.',
    fr: 'La devise de cotation diffère des données de référence publiques. Corrigez la devise de cotation, pas la devise de règlement.',
  },
  IDENTITY_MISMATCH: {
    en: 'The identifier does not match this listing. Correct the instrument or exchange.',
    pl: 'Identyfikator nie pasuje do tego notowania. Popraw instrument lub giełdę.',
    de: 'Die Kennung passt nicht zu dieser Notierung. Korrigieren Sie das Instrument oder die Börse.',
    fr: 'L’identifiant ne correspond pas à cette cotation. Corrigez l’instrument ou la place de cotation.',
  },
  blocked: {
    en: '{{count}} instrument mappings conflict with reference data. Correct the highlighted rows before importing.',
    pl: 'Przypisania instrumentów sprzeczne z danymi referencyjnymi: {{count}}. Popraw wyróżnione wiersze przed importem.',
    de: '{{count}} Instrumentzuordnungen widersprechen den Referenzdaten. Korrigieren Sie die markierten Zeilen vor dem Import.',
    fr: '{{count}} correspondances d’instruments contredisent les données de référence. Corrigez les lignes signalées avant l’import.',
  },
  unconfirmed: {
    en: '{{count}} instruments are unconfirmed. Import is blocked until their identities are confirmed, including when validation is unavailable or offline.',
    pl: 'Niepotwierdzone instrumenty: {{count}}. Import jest zablokowany do czasu potwierdzenia ich tożsamości, także gdy weryfikacja jest niedostępna lub brak połączenia.',
    de: '{{count}} Instrumente sind nicht bestätigt. Der Import bleibt gesperrt, bis ihre Identität bestätigt ist, auch wenn die Prüfung nicht verfügbar ist oder keine Verbindung besteht.',
    fr: '{{count}} instruments ne sont pas confirmés. L’import reste bloqué jusqu’à la confirmation de leur identité, y compris si la validation est indisponible ou hors ligne.',
  },
} as const satisfies Namespace;
