import { describe, expect, it } from 'vitest';
import { inspectUniversalImportXlsx } from '../imports/workbook';
import { checkTemplateRows, mapTemplateRows } from '../imports/template';
import { buildExportWorkbook, exportTemplateRows, type ExportedTransaction } from './exportTemplate';

const ledger: ExportedTransaction[] = [
  { type: 'BUY', accountId: 'a', occurredAt: '2026-02-03T12:00:00.000Z', exchangeCode: 'NASDAQ', ticker: 'AAPL', currency: 'PLN', instrumentCurrency: 'USD', quantity: '2', unitPrice: '230.5', commission: '1', cashAmount: '-1866.45', tradeFxRate: '3.9512', fxRateToBase: '1', comment: 'US, "quoted"' },
  { type: 'DEPOSIT', accountId: 'a', occurredAt: '2026-01-15T12:00:00.000Z', currency: 'PLN', cashAmount: '1000', fxRateToBase: '1' },
  { type: 'WITHDRAWAL', accountId: 'a', occurredAt: '2026-03-01T12:00:00.000Z', currency: 'EUR', cashAmount: '-50', fxRateToBase: '4.3' },
  { type: 'BUY', accountId: 'a', occurredAt: '2026-03-02T12:00:00.000Z', retailBondType: 'EDO', ticker: 'EDO0336', currency: 'PLN', quantity: '10', unitPrice: '100', commission: '0', cashAmount: '-1000' },
  { type: 'DEPOSIT', accountId: 'other', occurredAt: '2026-01-15T12:00:00.000Z', currency: 'PLN', cashAmount: '5' },
  { type: 'BUY', accountId: 'a', occurredAt: '2026-03-03T12:00:00.000Z', positionTransfer: { direction: 'IN' }, ticker: 'X', exchangeCode: 'WSE', quantity: '1' },
];

describe('export in the import template layout', () => {
  it('writes one account’s transactions oldest first, without transfer records', () => {
    expect(exportTemplateRows(ledger, 'a', 'PLN')).toEqual([
      ['2026-01-15', 'DEPOSIT', '', '', 'PLN', '', '', '1000', '', '1', '', ''],
      ['2026-02-03', 'BUY', 'NASDAQ', 'AAPL', 'USD', '2', '230.5', '', '1', '3.9512', '', 'US, "quoted"'],
      ['2026-03-01', 'WITHDRAWAL', '', '', 'EUR', '', '', '50', '', '4.3', '', ''],
      ['2026-03-02', 'BUY', '', 'EDO0336', 'PLN', '10', '100', '', '0', '1', '', ''],
    ]);
    expect(exportTemplateRows(ledger, 'a', 'EUR')[2][9]).toBe('');
  });

  it('reads back through the template reader into the same rows', () => {
    const rows = exportTemplateRows(ledger, 'a', 'PLN');
    const [sheet] = inspectUniversalImportXlsx(buildExportWorkbook(rows));
    expect(sheet.name).toBe('Import');
    const check = checkTemplateRows(sheet.rows.slice(sheet.suggestedHeaderRow));
    expect(check.ok).toBe(true);
    const read = mapTemplateRows(check.ok ? check.dataRows : [], { name: 'Broker' }, 'PLN');
    expect(read.map((r) => [r.date, r.type, r.exchangeCode, r.ticker, r.currency, r.quantity, r.unitPrice, r.cashAmount, r.fxRate, r.comment])).toEqual([
      ['2026-01-15', 'DEPOSIT', '', 'Cash', 'PLN', '1', '1', '1000', '1', ''],
      ['2026-02-03', 'BUY', 'NASDAQ', 'AAPL', 'USD', '2', '230.5', '', '3.9512', 'US, "quoted"'],
      ['2026-03-01', 'WITHDRAWAL', '', 'Cash', 'EUR', '1', '1', '50', '4.3', ''],
      ['2026-03-02', 'BUY', '', 'EDO0336', 'PLN', '10', '100', '', '1', ''],
    ]);
  });
});
