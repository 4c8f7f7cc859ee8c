// Why a FIRE withdrawal source is taxed or available as it is: one text per
// reason code of the tax rules, quoting the rule set's figures.

import type { Namespace } from './types';

export const fireReasons = {
  disabled: { en: 'This source is turned off.', pl: 'Źródło zostało wyłączone.', de: 'Diese Quelle ist ausgeschaltet.', fr: 'Cette source est désactivée.' },
  empty: { en: 'No funds.', pl: 'Brak środków.', de: 'Kein Guthaben.', fr: 'Aucun fonds.' },
  standardNoBasis: {
    en: 'The purchase cost of the open lots is missing; {{rate}}% is charged on the whole sale to stay on the safe side.',
    pl: 'Brakuje kosztu nabycia otwartych lotów; konserwatywnie naliczono {{rate}}% od całej sprzedaży.',
    de: 'Die Anschaffungskosten der offenen Lose fehlen; vorsichtshalber werden {{rate}}% auf den gesamten Verkauf berechnet.',
    fr: 'Le coût d’acquisition des lots ouverts manque ; par prudence, {{rate}} % sont comptés sur toute la vente.',
  },
  standardWithBasis: {
    en: 'Available at any time; {{rate}}% tax applies to the modelled part that is gain.',
    pl: 'Dostępny w każdym momencie; {{rate}}% podatku dotyczy modelowanej części zysku.',
    de: 'Jederzeit verfügbar; {{rate}}% Steuer gelten für den modellierten Gewinnanteil.',
    fr: 'Disponible à tout moment ; un impôt de {{rate}} % porte sur la part de gain modélisée.',
  },
  oipeNotPreferred: {
    en: 'OIPE: no preferential access; an early return means closing the sub-account and is not modelled as a partial withdrawal.',
    pl: 'OIPE: brak preferencyjnego dostępu; wcześniejszy zwrot wymaga likwidacji subkonta i nie jest modelowany jako częściowa wypłata.',
    de: 'OIPE: kein bevorzugter Zugang; eine vorzeitige Rückzahlung erfordert die Auflösung des Unterkontos und wird nicht als Teilentnahme modelliert.',
    fr: 'OIPE : pas d’accès préférentiel ; un remboursement anticipé suppose de clôturer le sous-compte et n’est pas modélisé comme un retrait partiel.',
  },
  ikePreferredFiveYears: {
    en: 'The modelled age condition and contributions in at least 5 years are met; withdrawal without tax on gains.',
    pl: 'Spełniono modelowany warunek wieku oraz wpłat w co najmniej 5 latach; wypłata bez podatku od zysków.',
    de: 'Die modellierte Altersbedingung und Einzahlungen in mindestens 5 Jahren sind erfüllt; Entnahme ohne Steuer auf Gewinne.',
    fr: 'La condition d’âge modélisée et des versements sur au moins 5 ans sont remplis ; retrait sans impôt sur les gains.',
  },
  ikePreferredOldMoney: {
    en: 'The modelled age condition is met and over half of the contributions were made at least 5 years earlier; withdrawal without tax on gains.',
    pl: 'Spełniono modelowany warunek wieku oraz ponad połowy wpłat dokonanej co najmniej 5 lat wcześniej; wypłata bez podatku od zysków.',
    de: 'Die modellierte Altersbedingung ist erfüllt und über die Hälfte der Einzahlungen liegt mindestens 5 Jahre zurück; Entnahme ohne Steuer auf Gewinne.',
    fr: 'La condition d’âge modélisée est remplie et plus de la moitié des versements date d’au moins 5 ans ; retrait sans impôt sur les gains.',
  },
  ikeEarly: {
    en: 'Early IKE return; {{rate}}% tax applies to the modelled part that is gain.',
    pl: 'Wcześniejszy zwrot IKE; {{rate}}% podatku dotyczy modelowanej części zysku.',
    de: 'Vorzeitige IKE-Rückzahlung; {{rate}}% Steuer gelten für den modellierten Gewinnanteil.',
    fr: 'Remboursement anticipé de l’IKE ; un impôt de {{rate}} % porte sur la part de gain modélisée.',
  },
  ikeLocked: {
    en: 'The IKE stays locked until the preferential withdrawal conditions are met.',
    pl: 'IKE pozostaje zablokowane do spełnienia preferencyjnych warunków wypłaty.',
    de: 'Das IKE bleibt gesperrt, bis die Bedingungen der begünstigten Entnahme erfüllt sind.',
    fr: 'L’IKE reste bloqué jusqu’à ce que les conditions de retrait préférentiel soient remplies.',
  },
  ikeNoYears: {
    en: 'The IKE has no history of contribution years; the exemption condition needs checking.',
    pl: 'Brak historii lat wpłat na IKE; warunek zwolnienia wymaga weryfikacji.',
    de: 'Für das IKE fehlt die Historie der Einzahlungsjahre; die Befreiungsbedingung muss geprüft werden.',
    fr: 'L’IKE n’a pas d’historique des années de versement ; la condition d’exonération est à vérifier.',
  },
  ikeNoBirth: { en: 'The IKE owner’s date of birth is missing.', pl: 'Brak daty urodzenia właściciela IKE.', de: 'Das Geburtsdatum des IKE-Inhabers fehlt.', fr: 'La date de naissance du titulaire de l’IKE manque.' },
  ikzePreferred: {
    en: 'The modelled condition of age {{ikzeAge}} and contributions in at least 5 years is met; a flat {{ikzeRate}}% tax is applied.',
    pl: 'Spełniono modelowany warunek {{ikzeAge}} lat i wpłat w co najmniej 5 latach; zastosowano {{ikzeRate}}% ryczałtu.',
    de: 'Die modellierte Bedingung von {{ikzeAge}} Jahren und Einzahlungen in mindestens 5 Jahren ist erfüllt; eine Pauschalsteuer von {{ikzeRate}}% wird angewandt.',
    fr: 'La condition modélisée de {{ikzeAge}} ans et de versements sur au moins 5 ans est remplie ; un forfait de {{ikzeRate}} % est appliqué.',
  },
  ikzeEarly: {
    en: 'An early IKZE return is taxed on the income tax scale; the configured estimated rate is used.',
    pl: 'Wcześniejszy zwrot IKZE podlega skali PIT; użyto skonfigurowanej stawki szacunkowej.',
    de: 'Eine vorzeitige IKZE-Rückzahlung unterliegt dem Einkommensteuertarif; der eingestellte Schätzsatz wird verwendet.',
    fr: 'Un remboursement anticipé de l’IKZE relève du barème de l’impôt sur le revenu ; le taux estimé configuré est utilisé.',
  },
  ikzeLocked: {
    en: 'The IKZE stays locked until the preferential withdrawal conditions are met.',
    pl: 'IKZE pozostaje zablokowane do spełnienia preferencyjnych warunków wypłaty.',
    de: 'Das IKZE bleibt gesperrt, bis die Bedingungen der begünstigten Entnahme erfüllt sind.',
    fr: 'L’IKZE reste bloqué jusqu’à ce que les conditions de retrait préférentiel soient remplies.',
  },
  ikzeNoYears: {
    en: 'The IKZE has no history of contribution years; the preferential withdrawal condition needs checking.',
    pl: 'Brak historii lat wpłat na IKZE; warunek preferencyjnej wypłaty wymaga weryfikacji.',
    de: 'Für das IKZE fehlt die Historie der Einzahlungsjahre; die Bedingung der begünstigten Entnahme muss geprüft werden.',
    fr: 'L’IKZE n’a pas d’historique des années de versement ; la condition de retrait préférentiel est à vérifier.',
  },
  ikzeNoBirth: { en: 'The IKZE owner’s date of birth is missing.', pl: 'Brak daty urodzenia właściciela IKZE.', de: 'Das Geburtsdatum des IKZE-Inhabers fehlt.', fr: 'La date de naissance du titulaire de l’IKZE manque.' },
  ppkLumpSum: {
    en: 'After age {{ppkAge}} the model pays out up to {{ppkShare}}% at once and the rest in at least {{ppkInstallments}} instalments without tax.',
    pl: 'Po {{ppkAge}}. roku życia model wypłaca do {{ppkShare}}% jednorazowo, a pozostałą część w co najmniej {{ppkInstallments}} ratach bez podatku.',
    de: 'Ab {{ppkAge}} Jahren zahlt das Modell bis zu {{ppkShare}}% auf einmal und den Rest in mindestens {{ppkInstallments}} Raten steuerfrei aus.',
    fr: 'Après {{ppkAge}} ans, le modèle verse jusqu’à {{ppkShare}} % en une fois et le reste en au moins {{ppkInstallments}} mensualités sans impôt.',
  },
  ppkInstallments: {
    en: 'After age {{ppkAge}} the model pays out in at least {{ppkInstallments}} monthly instalments without tax.',
    pl: 'Po {{ppkAge}}. roku życia model stosuje wypłatę w co najmniej {{ppkInstallments}} miesięcznych ratach bez podatku.',
    de: 'Ab {{ppkAge}} Jahren zahlt das Modell in mindestens {{ppkInstallments}} Monatsraten steuerfrei aus.',
    fr: 'Après {{ppkAge}} ans, le modèle verse en au moins {{ppkInstallments}} mensualités sans impôt.',
  },
  ppkEarly: {
    en: 'A return before age {{ppkAge}}: state contributions are lost, 30% of the employer’s part goes to ZUS and the gain is taxed at {{rate}}%.',
    pl: 'Zwrot przed {{ppkAge}}. rokiem życia: dopłaty państwa przepadają, 30% części pracodawcy trafia do ZUS, a zysk podlega {{rate}}% podatkowi.',
    de: 'Rückzahlung vor {{ppkAge}} Jahren: staatliche Zuschüsse verfallen, 30% des Arbeitgeberanteils gehen an die ZUS und der Gewinn wird mit {{rate}}% besteuert.',
    fr: 'Remboursement avant {{ppkAge}} ans : les versements de l’État sont perdus, 30 % de la part de l’employeur vont à la ZUS et le gain est imposé à {{rate}} %.',
  },
  ppkLocked: {
    en: 'The PPK stays locked until age {{ppkAge}}.',
    pl: 'PPK pozostaje zablokowane do {{ppkAge}}. roku życia.',
    de: 'Das PPK bleibt bis zum Alter von {{ppkAge}} Jahren gesperrt.',
    fr: 'Le PPK reste bloqué jusqu’à {{ppkAge}} ans.',
  },
  ppkNoSplit: {
    en: 'The PPK balance is not split into employee, employer and state contributions.',
    pl: 'Brak podziału salda PPK na wpłaty pracownika, pracodawcy i państwa.',
    de: 'Das PPK-Guthaben ist nicht nach Einzahlungen von Arbeitnehmer, Arbeitgeber und Staat aufgeteilt.',
    fr: 'Le solde du PPK n’est pas réparti entre versements du salarié, de l’employeur et de l’État.',
  },
  ppkNoBirth: { en: 'The PPK owner’s date of birth is missing.', pl: 'Brak daty urodzenia właściciela PPK.', de: 'Das Geburtsdatum des PPK-Inhabers fehlt.', fr: 'La date de naissance du titulaire du PPK manque.' },
  other: {
    en: 'No supported tax rule; a withdrawal without cost is assumed and needs checking.',
    pl: 'Brak wspieranej reguły podatkowej; przyjęto wypłatę bez kosztu do weryfikacji.',
    de: 'Keine unterstützte Steuerregel; eine kostenlose Entnahme wird angenommen und muss geprüft werden.',
    fr: 'Aucune règle fiscale prise en charge ; un retrait sans coût est supposé et reste à vérifier.',
  },
} as const satisfies Namespace;
