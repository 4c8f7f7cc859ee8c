// Help articles of the statement sources the import page offers: one per source, telling
// what file to export and what is imported. The texts are the import page's own, so the
// page and its help say the same.

import { imports } from '../../../../web/src/i18n/dictionary/imports.ts';
import type { HelpArticle, Texts } from './articleTypes.ts';

type Entry = { en: string; pl: string; de: string; fr: string };
const texts = (entry: Entry): Texts => [entry.en, entry.pl, entry.de, entry.fr];

const SOURCES: ReadonlyArray<readonly [slug: string, name: string, copy: Entry, help: Entry]> = [
  ['imports/inwestomat', 'Inwestomat', imports.inwestomatCopy, imports.inwestomatHelp],
  ['imports/xtb', 'XTB', imports.xtbCopy, imports.xtbHelp],
  ['imports/pko-bonds', 'PKO BP', imports.pkoCopy, imports.pkoBondsHelp],
  ['imports/bossa', 'Bossa', imports.bossaCopy, imports.bossaHelp],
  ['imports/trading212', 'Trading 212', imports.trading212Copy, imports.trading212Help],
  ['imports/mbank', 'mBank', imports.mbankCopy, imports.mbankHelp],
  ['imports/interactive-brokers', 'Interactive Brokers', imports.ibkrCopy, imports.ibkrHelp],
  ['imports/revolut', 'Revolut', imports.revolutCopy, imports.revolutHelp],
  ['imports/trade-republic', 'Trade Republic', imports.tradeRepublicCopy, imports.tradeRepublicHelp],
  ['imports/etoro', 'eToro', imports.etoroCopy, imports.etoroHelp],
  ['imports/erste', 'Erste Brokerage', imports.ersteCopy, imports.ersteHelp],
  ['imports/saxo', 'Saxo', imports.saxoCopy, imports.saxoHelp],
  ['imports/binance', 'Binance', imports.binanceCopy, imports.binanceHelp],
  ['imports/coinbase', 'Coinbase', imports.coinbaseCopy, imports.coinbaseHelp],
  ['imports/kraken', 'Kraken', imports.krakenCopy, imports.krakenHelp],
];

export const IMPORT_HELP_ARTICLES: readonly HelpArticle[] = SOURCES.map(([slug, name, copy, help]) => ({
  slug,
  section: 'transactions',
  title: [`Importing from ${name}`, `Import z ${name}`, `Import aus ${name}`, `Importer depuis ${name}`],
  intro: texts(copy),
  parts: [
    {
      id: 'export',
      heading: ['Exporting the file', 'Eksport pliku', 'Datei exportieren', 'Exporter le fichier'],
      text: texts(help),
      sub: {
        id: 'preview',
        heading: ['Checking the preview', 'Sprawdzanie podglądu', 'Vorschau prüfen', 'Vérifier l’aperçu'],
        text: [
          'The file is read on your device. Nothing is saved until you accept the import; rows with problems are marked with the reason.',
          'Plik jest odczytywany na Twoim urządzeniu. Nic nie zostanie zapisane, dopóki nie zatwierdzisz importu; wiersze z problemami są oznaczone wraz z przyczyną.',
          'Die Datei wird auf Ihrem Gerät gelesen. Nichts wird gespeichert, bevor Sie den Import übernehmen; Zeilen mit Problemen werden mit dem Grund markiert.',
          'Le fichier est lu sur votre appareil. Rien n’est enregistré avant que vous validiez l’import ; les lignes posant problème sont signalées avec leur motif.',
        ],
      },
    },
  ],
}));
