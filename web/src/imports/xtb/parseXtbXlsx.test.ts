import { describe, expect, it } from 'vitest';
import { parseXtbXlsx } from './parseXtbXlsx.ts';
import { CASH_HEADER, CLOSED_HEADER, serial, xtbWorkbook } from './testWorkbook.ts';

function exportWorkbook(): Uint8Array {
  return xtbWorkbook({
    'Closed Positions': {
      dateColumns: [4, 6],
      rows: [
        ['Closed positions report'],
        CLOSED_HEADER,
        [101, 'Apple Inc.', 'AAPL.US', 2, serial('2025-01-10T14:30:00'), 100, serial('2025-02-10T15:00:00'), 110, 800, 880],
        // Two positions opened together; the cash history holds only one of the purchases.
        [102, 'SAP SE', 'SAP.DE', 3, serial('2025-01-05T09:00:00'), 50, serial('2025-02-15T10:00:00'), 55, 645, 726],
        [103, 'SAP SE', 'SAP.DE', 3, serial('2025-01-05T09:00:00'), 50, serial('2025-02-15T10:00:00'), 55, 645, 726],
        [104, 'Somewhere', 'XYZ.FR', 1, serial('2025-01-05T09:00:00'), 10, serial('2025-02-15T10:00:00'), 12, 40, 48],
        [null, null, null, null, null, null, null, null, null, null],
      ],
    },
    'Cash Operations': {
      dateColumns: [2],
      rows: [
        CASH_HEADER,
        [1, 'Deposit', serial('2025-01-02T08:00:00'), 'Bank transfer', '', '', 5000],
        [2, 'Transfer', serial('2025-01-03T08:00:00'), 'Transfer from the EUR account, exchange rate: 4.25', '', '', 1000],
        [3, 'Stock purchase', serial('2025-01-05T09:00:00'), 'OPEN BUY 3 @ 50', 'SAP.DE', 'SAP SE', -645],
        [4, 'Stock purchase', serial('2025-01-10T14:30:00'), 'OPEN BUY 2/5 @ 100', 'AAPL.US', 'Apple Inc.', -800],
        [5, 'Free-funds Interest', serial('2025-02-01T00:00:00'), 'Interest', '', '', 1.5],
        [6, 'Stock sale', serial('2025-02-10T15:00:00'), 'CLOSE BUY 2 @ 110', 'AAPL.US', 'Apple Inc.', 880],
        [7, 'Withholding tax', serial('2025-02-12T00:00:00'), 'US tax', 'AAPL.US', 'Apple Inc.', -3],
        [8, 'Withdrawal', serial('2025-02-20T12:00:00'), 'To bank', '', '', -100],
        [9, 'Deposit', serial('2025-02-21T12:00:00'), 'Nothing', '', '', 0],
      ],
    },
  });
}

describe('parseXtbXlsx', () => {
  it('rebuilds cash movements, purchases, sales and the openings missing from the cash history', () => {
    const rows = parseXtbXlsx(exportWorkbook(), { accountCurrency: 'PLN' });
    expect(rows.map((r) => [r.date, r.type, r.ticker, r.exchangeCode, r.instrumentCurrency, r.quantity, r.unitPrice, r.amount, r.tradeFxRate ?? null, r.sourceLine])).toEqual([
      ['2025-01-02', 'DEPOSIT', 'Cash', '', '', '1', '1', '5000', null, 'Cash Operations!2'],
      ['2025-01-03', 'DEPOSIT', 'Cash', '', '', '1', '1', '1000', null, 'Cash Operations!3'],
      ['2025-01-05', 'BUY', 'SAP', 'FRA', 'EUR', '3', '50', '645', '4.3', 'Cash Operations!4'],
      ['2025-01-05', 'BUY', 'SAP', 'FRA', 'EUR', '3', '50', '645', '4.3', 'Closed Positions!4 (not present in Cash Operations)'],
      ['2025-01-10', 'BUY', 'AAPL', 'NASDAQ', 'USD', '2', '100', '800', '4', 'Cash Operations!5'],
      ['2025-02-01', 'INTEREST', 'Cash', '', '', '1', '1', '1.5', null, 'Cash Operations!6'],
      ['2025-02-10', 'SELL', 'AAPL', 'NASDAQ', 'USD', '2', '110', '880', '4', 'Closed Positions!3'],
      ['2025-02-12', 'COST', 'Cash', '', '', '1', '1', '3', null, 'Cash Operations!8'],
      ['2025-02-15', 'SELL', 'SAP', 'FRA', 'EUR', '3', '55', '726', '4.4', 'Closed Positions!4'],
      ['2025-02-15', 'SELL', 'SAP', 'FRA', 'EUR', '3', '55', '726', '4.4', 'Closed Positions!5'],
      ['2025-02-20', 'WITHDRAWAL', 'Cash', '', '', '1', '1', '100', null, 'Cash Operations!9'],
    ]);
    // A transfer stating 4.25 account units per unit carries 1 / 4.25.
    expect(Number(rows[1].fxRate)).toBeCloseTo(1 / 4.25, 14);
    expect(rows[0].fxRate).toBeUndefined();
    expect(rows.find((r) => r.type === 'SELL')).toMatchObject({ name: 'Apple Inc.', comment: 'XTB 101' });
  });

  it('gives trades in the account currency the rate 1', () => {
    const aapl = parseXtbXlsx(exportWorkbook(), { accountCurrency: 'usd' }).filter((r) => r.ticker === 'AAPL');
    expect(aapl.map((r) => r.tradeFxRate)).toEqual(['1', '1']);
  });

  it('imports a dividend credit as a dividend beside its withholding tax', () => {
    const bytes = xtbWorkbook({
      'Closed Positions': { rows: [CLOSED_HEADER] },
      'Cash Operations': {
        dateColumns: [2],
        rows: [
          CASH_HEADER,
          [1, 'Dividend', serial('2025-03-03T00:00:00'), 'AAPL.US USD 0.2500/ SHR', 'AAPL.US', 'Apple Inc.', 12.5],
          [2, 'Withholding Tax', serial('2025-03-03T00:00:00'), 'AAPL.US USD WHT 15%', 'AAPL.US', 'Apple Inc.', -1.88],
          [3, 'DIVIDEND', serial('2025-03-04T00:00:00'), 'SAP.DE EUR 2.2000/ SHR', 'SAP.DE', 'SAP SE', 6.6],
          [4, 'dividend correction', serial('2025-03-05T00:00:00'), 'reversal', 'SAP.DE', 'SAP SE', -6.6],
          // The export's own spelling of the operation type.
          [5, 'DIVIDENT', serial('2025-03-06T00:00:00'), 'KO.US USD 0.4850/ SHR', 'KO.US', 'Coca-Cola', 4.85],
          [6, 'Withholding Tax', serial('2025-03-06T00:00:00'), 'KO.US USD WHT 15%', 'KO.US', 'Coca-Cola', -0.73],
        ],
      },
    });
    expect(parseXtbXlsx(bytes).map((r) => [r.date, r.type, r.ticker, r.amount, r.comment])).toEqual([
      ['2025-03-03', 'DIVIDEND', 'Cash', '12.5', 'AAPL.US USD 0.2500/ SHR'],
      ['2025-03-03', 'COST', 'Cash', '1.88', 'AAPL.US USD WHT 15%'],
      ['2025-03-04', 'DIVIDEND', 'Cash', '6.6', 'SAP.DE EUR 2.2000/ SHR'],
      ['2025-03-06', 'DIVIDEND', 'Cash', '4.85', 'KO.US USD 0.4850/ SHR'],
      ['2025-03-06', 'COST', 'Cash', '0.73', 'KO.US USD WHT 15%'],
    ]);
  });

  it.each([
    ['bytes that are not a workbook', () => new TextEncoder().encode('Type;Amount\nDeposit;5'), 'INVALID_XLSX', 'The file is not a readable XLSX export.'],
    [
      'a workbook without the cash sheet',
      () => xtbWorkbook({ 'Closed Positions': { rows: [CLOSED_HEADER] } }),
      'INVALID_XTB_XLSX',
      'Expected the Closed Positions and Cash Operations sheets.',
    ],
    [
      'a closed-positions sheet without its times',
      () =>
        xtbWorkbook({
          ' closed   POSITIONS ': { rows: [['Note'], ['Instrument', 'Ticker', 'Volume', 'Open price', 'Close price', 'Purchase value', 'Sale value']] },
          'Cash Operations': { rows: [CASH_HEADER] },
        }),
      'INVALID_XTB_XLSX',
      'The " closed   POSITIONS " worksheet is missing required columns: openTime, closeTime.',
    ],
  ])('refuses %s', (_name, bytes, code, message) => {
    expect(() => parseXtbXlsx(bytes())).toThrow(expect.objectContaining({ code, message }));
  });
});
