// The machine-readable description of the universal import template.

import { RETAIL_BOND_TYPES } from './retailBond.ts';
import { SUPPORTED_EXCHANGES, TEMPLATE_COLUMNS, TEMPLATE_XLSX_PATH, TYPE_ALIASES } from './template.ts';

const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};

/** Origin of the product web site from the build setting VITE_SITE_DOMAIN (a bare domain or an origin). */
export function productSiteOrigin(siteDomain: string | undefined): string {
  const domain = (siteDomain ?? '').trim().replace(/\/+$/, '');
  if (domain === '') return '';
  return /^https?:\/\//i.test(domain) ? domain : `https://${domain}`;
}

export const PRODUCT_SITE_ORIGIN = productSiteOrigin(env.VITE_SITE_DOMAIN);
export const IMPORT_HELP_PATH = '/help/import-template';

const TRADE_FILL = 'Data, Rodzaj, Giełda, Ticker, Waluta, Liczba, Cena jednostkowa, Prowizja, Kurs do PLN';
const CASH_FILL = 'Data, Rodzaj, Waluta, Kwota operacji, Kurs do PLN';

const COLUMN_TABLE: readonly { column: string; meaning: string; format: string; requiredFor: string }[] = [
  { column: 'Data', meaning: 'Operation date (trade date for BUY/SELL).', format: 'YYYY-MM-DD (DD.MM.YYYY and DD/MM/YYYY are also read).', requiredFor: 'all' },
  { column: 'Rodzaj', meaning: 'Operation type.', format: 'DEPOSIT | WITHDRAWAL | BUY | SELL | DIVIDEND | INTEREST | COST', requiredFor: 'all' },
  {
    column: 'Giełda',
    meaning: 'Exchange code of the listing that was traded.',
    format: 'One of exchangeCodes below, for example WSE, NASDAQ, NYSE, ETR, LON, AMS. Empty for cash operations and Polish retail Treasury bonds.',
    requiredFor: 'BUY, SELL',
  },
  {
    column: 'Ticker',
    meaning: 'Ticker on that exchange.',
    format: 'Ticker without exchange suffix, for example PKO on WSE, AAPL on NASDAQ, VWCE on ETR, EDO0136 for a retail Treasury bond. Empty for cash operations.',
    requiredFor: 'BUY, SELL',
  },
  {
    column: 'Waluta',
    meaning: 'Trades: the instrument currency (quote currency of the listing). Cash operations: the currency of the money.',
    format: 'ISO 4217 code such as PLN, EUR, USD, GBP.',
    requiredFor: 'all',
  },
  { column: 'Liczba', meaning: 'Number of units bought or sold, always positive.', format: 'Decimal number with a dot, for example 3 or 0.5.', requiredFor: 'BUY, SELL' },
  { column: 'Cena jednostkowa', meaning: 'Price per unit in the instrument currency, without fees.', format: 'Positive decimal number.', requiredFor: 'BUY, SELL' },
  {
    column: 'Kwota operacji',
    meaning: 'Amount of a cash operation in Waluta, always positive; Rodzaj decides the direction.',
    format: 'Positive decimal number.',
    requiredFor: 'DEPOSIT, WITHDRAWAL, DIVIDEND, INTEREST, COST',
  },
  { column: 'Prowizja', meaning: 'Broker fee for the trade in the instrument currency.', format: 'Zero or positive decimal number; empty means 0.', requiredFor: 'optional (BUY, SELL)' },
  {
    column: 'Kurs do PLN',
    meaning:
      'Historical exchange rate on the operation date. PLN account: rate of Waluta to PLN (1 for PLN). Account in another currency: rate of the account currency to PLN for trades; for cash rows always the rate of Waluta to PLN.',
    format: 'Positive decimal number, for example 4.2715. May be empty when Waluta is PLN in a PLN account.',
    requiredFor: 'every row whose currency is not PLN',
  },
  {
    column: 'Suma w PLN',
    meaning: 'Optional control total in PLN from the source. For trades Brannoway compares it with (Liczba × Cena jednostkowa ± Prowizja) × rate and warns about differences.',
    format: 'Decimal number or empty.',
    requiredFor: 'optional',
  },
  { column: 'Komentarz', meaning: 'Optional note, for example the source transaction id.', format: 'Text.', requiredFor: 'optional' },
];

export const EXAMPLE_CSV_LINES: readonly string[] = [
  '2026-01-15,DEPOSIT,,,PLN,,,1000,,1,,Example deposit',
  '2026-01-16,BUY,WSE,PKO,PLN,10,60,,5,1,,Example purchase',
  '2026-02-03,BUY,NASDAQ,AAPL,USD,2,230.5,,1,3.9512,,Example US purchase',
  '2026-03-10,DIVIDEND,,,USD,,,1.2,,3.9301,,AAPL dividend',
];

/** The format document handed to AI applications. */
export function importFileFormat(origin: string = PRODUCT_SITE_ORIGIN) {
  return {
    format: 'Brannoway universal import template',
    purpose:
      'Converts transactions from any bank or broker export into a file the user loads in Brannoway (Transactions → Import transactions → Brannoway template). AI apps cannot import: the user loads the file, reviews the preview and saves it in Brannoway.',
    templateXlsxUrl: `${origin}${TEMPLATE_XLSX_PATH}`,
    helpUrl: `${origin}${IMPORT_HELP_PATH}`,
    file: {
      types: ['CSV (UTF-8) with comma or semicolon delimiter', 'XLSX with exactly one nonempty worksheet'],
      recommendedForAi:
        'CSV, comma-delimited, UTF-8, one transaction per line, fields containing the delimiter or quotes wrapped in double quotes (quotes doubled). No line breaks inside fields.',
      headerRow: TEMPLATE_COLUMNS.join(','),
      headerRules:
        'The first line must contain these 12 Polish column names in this exact order, whatever the app language. Extra columns after them are ignored. Blank lines are skipped.',
      oneAccountPerFile:
        'Every row goes to the one account the user picks when loading the file, with the account currency the user picks. Make one file per broker account (and per account currency).',
      values: 'Final values only: no formulas, currency symbols or thousands separators.',
    },
    columns: COLUMN_TABLE.map((c) => ({ ...c })),
    transactionTypes: [
      { type: 'BUY', use: 'Purchase of a security, ETF, crypto or retail bond.', fill: TRADE_FILL },
      { type: 'SELL', use: 'Sale of a security.', fill: TRADE_FILL },
      { type: 'DEPOSIT', use: 'Money paid into the account.', fill: CASH_FILL },
      { type: 'WITHDRAWAL', use: 'Money taken out of the account.', fill: CASH_FILL },
      {
        type: 'DIVIDEND',
        use: 'Dividend received in cash. If the source shows withheld tax separately, record it as a COST row.',
        fill: `${CASH_FILL}, optional Komentarz naming the security`,
      },
      { type: 'INTEREST', use: 'Interest on cash.', fill: CASH_FILL },
      { type: 'COST', use: 'Fees not tied to a trade, withholding or other taxes, custody fees.', fill: CASH_FILL },
    ],
    typeAliasesAccepted: TYPE_ALIASES.map(([type, aliases]) => ({ type, aliases: [...aliases] })),
    numberFormat:
      'Use a dot as the decimal mark and no thousands separator (1234.56). A lone comma is also read as the decimal mark (1234,56); spaces and "zł" are ignored.',
    exchangeCodes: SUPPORTED_EXCHANGES.map((e) => ({ code: e.code, name: e.name })),
    retailTreasuryBonds: `Polish retail Treasury bonds (${RETAIL_BOND_TYPES.join(', ')}): BUY with empty Giełda, Ticker as the full series such as EDO0136 (type + 4 digits), Waluta PLN, Liczba in bonds and Cena jednostkowa per bond (usually 100).`,
    conversionTips: [
      'Map each source transaction to one row and fold separate fee lines of a trade into its Prowizja.',
      'Record an internal transfer between two accounts as a WITHDRAWAL in the file of one account and a DEPOSIT in the file of the other.',
      'Leave out currency conversions inside the account; each trade is settled in its own currency.',
      'Use the historical exchange rate of the operation date, for example from the NBP table, or derive it from a PLN value shown in the source.',
      'Leave out operations the template cannot express and tell the user which ones were left out.',
      'Check the finished file with validate_import_file before giving it to the user.',
    ],
    exampleCsv: [TEMPLATE_COLUMNS.join(','), ...EXAMPLE_CSV_LINES].join('\n'),
    afterGenerating:
      'Give the user the CSV file. In Brannoway they open Transactions → Import transactions, choose the Brannoway template, the account and the account currency, load the file and review the preview before saving.',
  };
}

export type ImportFileFormat = ReturnType<typeof importFileFormat>;
