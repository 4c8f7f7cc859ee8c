// The export of one account's transactions in the universal import template
// layout (one sheet "Import": title, notes, header in row 4, data from row 5),
// so that the file reads back through the template reader into the same rows.

import * as XLSX from '@e965/xlsx';
import { TEMPLATE_COLUMN_WIDTHS, TEMPLATE_HINT, TEMPLATE_NOTE, TEMPLATE_TITLE } from '../imports/workbook.ts';
import { TEMPLATE_COLUMNS } from '../imports/template.ts';

export interface ExportedTransaction {
  type: string;
  accountId: string;
  occurredAt: string;
  exchangeCode?: string | null;
  ticker?: string | null;
  currency?: string | null;
  instrumentCurrency?: string | null;
  quantity?: string | number | null;
  unitPrice?: string | number | null;
  cashAmount?: string | number | null;
  commission?: string | number | null;
  fxRateToBase?: string | number | null;
  tradeFxRate?: string | number | null;
  retailBondType?: string | null;
  comment?: string | null;
  positionTransfer?: unknown;
  corporateActionId?: string | null;
}

const TEMPLATE_TYPES = ['DEPOSIT', 'WITHDRAWAL', 'BUY', 'SELL', 'DIVIDEND', 'INTEREST', 'COST'];
const text = (value: unknown) => (value === null || value === undefined ? '' : String(value).trim());

function decimal(value: number): string {
  if (!Number.isFinite(value)) return '';
  return String(Number(value.toFixed(8)));
}

/** The template rows (twelve cells each) of the account's transactions, oldest first. */
export function exportTemplateRows(transactions: readonly ExportedTransaction[], accountId: string, baseCurrency: string): string[][] {
  const plnBase = baseCurrency.toUpperCase() === 'PLN';
  return transactions
    .filter((t) => t.accountId === accountId && TEMPLATE_TYPES.includes(t.type) && !t.positionTransfer && !t.corporateActionId)
    .slice()
    .sort((a, b) => (a.occurredAt < b.occurredAt ? -1 : a.occurredAt > b.occurredAt ? 1 : 0))
    .map((t) => {
      const trade = t.type === 'BUY' || t.type === 'SELL';
      const bond = Boolean(t.retailBondType);
      const priceCurrency = trade ? text(t.instrumentCurrency) || text(t.currency) : text(t.currency);
      // The rate to PLN of the row's currency: for trades the paper's (trade rate × the account money's).
      let rate = '';
      if (plnBase) {
        const toBase = Number(text(t.fxRateToBase) || '1');
        const tradeRate = trade ? Number(text(t.tradeFxRate) || '1') : 1;
        rate = decimal(toBase * tradeRate);
      } else if (priceCurrency.toUpperCase() === 'PLN') rate = '1';
      const amount = Number(text(t.cashAmount));
      return [
        t.occurredAt.slice(0, 10),
        t.type,
        trade && !bond ? text(t.exchangeCode) : '',
        trade ? text(t.ticker) : '',
        priceCurrency,
        trade ? text(t.quantity) : '',
        trade ? text(t.unitPrice) : '',
        trade || !Number.isFinite(amount) ? '' : decimal(Math.abs(amount)),
        trade ? text(t.commission) || '0' : '',
        rate,
        '',
        text(t.comment),
      ];
    });
}

/** The workbook of the rows in the template layout. */
export function buildExportWorkbook(rows: readonly (readonly string[])[]): Uint8Array {
  const sheet = XLSX.utils.aoa_to_sheet([[TEMPLATE_TITLE], [TEMPLATE_NOTE], [TEMPLATE_HINT], [...TEMPLATE_COLUMNS], ...rows.map((r) => [...r])]);
  sheet['!merges'] = [0, 1, 2].map((r) => ({ s: { r, c: 0 }, e: { r, c: 11 } }));
  sheet['!cols'] = TEMPLATE_COLUMN_WIDTHS.map((wch) => ({ wch }));
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, sheet, 'Import');
  return new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx', compression: true }) as ArrayBuffer);
}
