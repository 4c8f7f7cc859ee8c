import type { Namespace } from './types';

// Polish retail treasury bonds.
export const retailBonds = {
  rateNotPublished: {
    en: 'The Ministry has not published the rate for the current period of at least one series yet. Brannoway keeps the last fully known value and will recalculate it after the official catalogue is updated.',
    pl: 'Ministerstwo nie opublikowało jeszcze oprocentowania na bieżący okres co najmniej jednej serii. Brannoway zachowuje ostatnią w pełni znaną wartość i przeliczy ją po aktualizacji oficjalnego katalogu.',
    de: 'Das Ministerium hat den Zinssatz für die laufende Periode mindestens einer Serie noch nicht veröffentlicht. Brannoway behält den letzten vollständig bekannten Wert und berechnet ihn neu, sobald der offizielle Katalog aktualisiert ist.',
    fr: 'Le ministère n’a pas encore publié le taux de la période en cours d’au moins une série. Brannoway conserve la dernière valeur entièrement connue et la recalculera après la mise à jour du catalogue officiel.',
  },
} as const satisfies Namespace;
