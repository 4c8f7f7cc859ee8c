import type { Namespace } from './types';

export const transactions = {
  retailBondTypeOTS: { en: 'OTS · 3 months · fixed rate', pl: 'OTS · 3 miesiące · stałe oprocentowanie', de: 'OTS · 3 Monate · fester Zins', fr: 'OTS · 3 mois · taux fixe' },
  retailBondTypeROR: { en: 'ROR · 1 year · variable rate', pl: 'ROR · 1 rok · zmienne oprocentowanie', de: 'ROR · 1 Jahr · variabler Zins', fr: 'ROR · 1 an · taux variable' },
  retailBondTypeDOR: { en: 'DOR · 2 years · variable rate', pl: 'DOR · 2 lata · zmienne oprocentowanie', de: 'DOR · 2 Jahre · variabler Zins', fr: 'DOR · 2 ans · taux variable' },
  retailBondTypeTOS: { en: 'TOS · 3 years · fixed rate', pl: 'TOS · 3 lata · stałe oprocentowanie', de: 'TOS · 3 Jahre · fester Zins', fr: 'TOS · 3 ans · taux fixe' },
  retailBondTypeCOI: { en: 'COI · 4 years · inflation-linked', pl: 'COI · 4 lata · indeksowane inflacją', de: 'COI · 4 Jahre · inflationsindexiert', fr: 'COI · 4 ans · indexée sur l’inflation' },
  retailBondTypeEDO: { en: 'EDO · 10 years · inflation-linked', pl: 'EDO · 10 lat · indeksowane inflacją', de: 'EDO · 10 Jahre · inflationsindexiert', fr: 'EDO · 10 ans · indexée sur l’inflation' },
  retailBondTypeROS: {
    en: 'ROS · 6 years · family, inflation-linked',
    pl: 'ROS · 6 lat · rodzinne, indeksowane inflacją',
    de: 'ROS · 6 Jahre · Familienanleihe, inflationsindexiert',
    fr: 'ROS · 6 ans · familiale, indexée sur l’inflation',
  },
  retailBondTypeROD: {
    en: 'ROD · 12 years · family, inflation-linked',
    pl: 'ROD · 12 lat · rodzinne, indeksowane inflacją',
    de: 'ROD · 12 Jahre · Familienanleihe, inflationsindexiert',
    fr: 'ROD · 12 ans · familiale, indexée sur l’inflation',
  },
  retailBondPayoutMONTHLY: { en: 'Paid monthly', pl: 'Wypłata co miesiąc', de: 'Monatliche Auszahlung', fr: 'Versement mensuel' },
  retailBondPayoutANNUAL: { en: 'Paid annually', pl: 'Wypłata co roku', de: 'Jährliche Auszahlung', fr: 'Versement annuel' },
  retailBondPayoutAT_MATURITY: {
    en: 'Capitalized until maturity',
    pl: 'Kapitalizacja do wykupu',
    de: 'Bis zur Fälligkeit kapitalisiert',
    fr: 'Capitalisé jusqu’à l’échéance',
  },
} as const satisfies Namespace;
