import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { BossaRow, ImportRow, RetailBondRow } from '../types.ts';
import { parseBossaCsv } from './bossa.ts';
import { parseErsteCsv } from './erste.ts';
import { parseMbankCsv } from './mbank.ts';
import { parsePkoRetailBondsXls } from './pkoBonds.ts';

const fixture = (name: string) => new Uint8Array(readFileSync(resolve(import.meta.dirname, 'fixtures', name)));
const bytes = (text: string) => new TextEncoder().encode(text);

const brief = (row: ImportRow) =>
  [row.date, row.type, row.ticker, row.instrumentCurrency, row.accountCurrency, row.quantity, row.unitPrice, row.amount, row.commission, row.tradeFxRate].join(' ');

describe('mBank cash history', () => {
  it('reads a Windows-1250 eMakler history, keeping semicolons inside a description', () => {
    const result = parseMbankCsv(fixture('mbank-emakler-cash-1250.csv'), { fileName: 'historia.csv' });
    expect(result.format).toBe('MBANK_EMAKLER_CASH');
    expect(result.rows.map((row) => `${row.date} ${row.type} ${row.accountCurrency} ${row.amount}`)).toEqual([
      '2025-01-10 DEPOSIT PLN 1000.5',
      '2025-01-12 DIVIDEND PLN 12.34',
      '2025-01-12 COST PLN 1.85',
      '2025-01-13 COST PLN 5',
      '2025-01-16 WITHDRAWAL PLN 100',
    ]);
    expect(result.rows[3].comment).toBe('mBank · Opłata za prowadzenie rachunku;za grudzień');
    expect(result.skipped.map((s) => [s.operation, s.reason])).toEqual([
      ['WYC: 1 NOT: 2 ZLC: 3 PW: PLPKO0000016', 'Trade settlement: import trades from the mBank "Historia transakcji" export instead.'],
      ['Prowizja od przelewu', 'Unrecognised mBank cash operation.'],
      ['Brak daty', 'Missing or invalid date, description or amount.'],
    ]);
  });

  it.each([
    [{ fileName: 'mbank_operacje_USD.csv' }, 'USD'],
    [{ fileName: 'usd-historia.CSV' }, 'USD'],
    [{ fileName: 'historia_USDX.csv' }, 'PLN'],
    [{ fileName: 'historia.csv' }, 'PLN'],
    [{ fileName: 'historia_USD.csv', currency: 'eur' }, 'EUR'],
  ])('takes the currency of %o as %s', (options, currency) => {
    const csv = 'Data księgowania;Typ operacji;Opis;Kwota\n2025-02-01;obciążenie;Przelew na rachunek bankowy;25,00\n';
    const result = parseMbankCsv(bytes(csv), options);
    expect(result.format).toBe('MBANK_MDM_CASH');
    expect(result.rows.map((row) => `${row.type} ${row.accountCurrency} ${row.amount}`)).toEqual([`WITHDRAWAL ${currency} 25`]);
  });

  it('applies a rule only when its direction agrees with the sign', () => {
    const csv = 'Data;Opis;Kwota\n2025-02-01;Podatek od dywidendy: DP: 2025-01-05 US0378331005;1,00\n2025-02-02;Zasilenie z konta;-3,00\n';
    const result = parseMbankCsv(bytes(csv));
    expect(result.rows).toEqual([]);
    expect(result.skipped.map((s) => s.reason)).toEqual(['Unrecognised mBank cash operation.', 'Unrecognised mBank cash operation.']);
  });
});

describe('mBank trade history', () => {
  const header = 'Czas transakcji;Papier;Giełda;K/S;Liczba;Kurs;Waluta;Wartość;Prowizja;Waluta;Waluta;Kurs Przewalutowania';

  it('keeps a settlement-currency fee, converts a price-currency fee and skips any other', () => {
    const csv = [
      header,
      '10.03.2025 10:00:00;SAP;GER-XETRA;K;2;200,00;EUR;1720,00;10,00;PLN;PLN;4,30',
      '10.03.2025 11:00:00;SAP;GER-XETRA;S;1;210,00;EUR;903,00;1,00;EUR;PLN;4,30',
      '10.03.2025 12:00:00;SAP;GER-XETRA;K;1;200,00;EUR;860,00;2,00;USD;PLN;4,30',
      '10.03.2025 13:00:00;PKO;WWA-GPW;K;10;60,00;PLN;600,05;3,00;PLN;PLN;',
      '10.03.2025 14:00:00;PKO;WWA-GPW;X;1;60;PLN;60;0;PLN;PLN;',
    ].join('\n');
    const result = parseMbankCsv(bytes(csv));
    expect(result.format).toBe('MBANK_EMAKLER_TRADES');
    // 1720 / (2 × 200) = 4.3; fee 10 PLN = 2.3256 EUR; the second fee of 1 EUR is 4.30 PLN.
    expect(result.rows.map(brief)).toEqual([
      '2025-03-10 BUY SAP EUR PLN 2 200 1730 2.32558139534884 4.3',
      '2025-03-10 BUY PKO PLN PLN 10 60.005 603.05 3 1',
      '2025-03-10 SELL SAP EUR PLN 1 210 898.7 1 4.3',
    ]);
    expect(result.rows[0].comment).toBe('mBank · K SAP · 10.03.2025 10:00:00');
    expect(result.skipped.map((s) => [s.operation, s.reason])).toEqual([
      ['K SAP', 'The USD commission cannot be converted.'],
      ['X', 'Only mBank buy and sell trades are imported.'],
    ]);
  });

  it('refuses a file of neither export', () => {
    expect(() => parseMbankCsv(bytes('a;b;c\n1;2;3\n'))).toThrow(
      expect.objectContaining({ code: 'INVALID_MBANK_CSV', message: 'Expected an mBank "Historia transakcji" or "Historia operacji finansowych" CSV export.' }),
    );
  });
});

describe('Erste Brokerage', () => {
  it('reads a Windows-1250 trade report, naming the status of an order that did not complete', () => {
    const result = parseErsteCsv(fixture('erste-trades-1250.csv'));
    expect(result.format).toBe('ERSTE_TRADES');
    expect(result.rows.map(brief)).toEqual([
      // 600.50 / 10 lies within 1 % of 60.05.
      '2025-03-03 BUY PKO PLN PLN 10 60.05 602.9 2.4 1',
      // The file's rate is used; the 1 USD fee is 4 PLN.
      '2025-03-04 SELL AAPL USD PLN 2 200 1596 1 4',
    ]);
    expect(result.rows[0].comment).toBe('Erste · Kupno PKO · T-1');
    expect(result.skipped.map((s) => [s.sourceLine, s.reason])).toEqual([
      [4, 'Order status "Anulowane" is not a completed trade.'],
      [5, 'The EUR commission cannot be converted.'],
    ]);
  });

  it('reads the financial history with its own rules', () => {
    const csv = [
      'Raport;;;;;',
      'Data operacji;Typ operacji;Kwota;Waluta Kwota;Opis;Id operacji',
      '2025-04-01;uznanie;500,00;PLN;Wpłata środków;11',
      '2025-04-02;uznanie;3,21;USD;"DYW.;AAPL;123";12',
      '2025-04-02;obciążenie;0,48;USD;"PD;DYW;AAPL;123";13',
      '2025-04-03;uznanie;100;PLN;"WYK.;XYZ;9";14',
      '2025-04-04;obciążenie;600,00;PLN;NOT: 1 ZLC: 2 PW: PLPKO0000016;15',
      '2025-04-05;uznanie;7;PLN;"ABC.;coś";16',
      '2025-04-06;obciążenie;9,00;PLN;op.mie.za.prow.rach03/25;',
    ].join('\n');
    const result = parseErsteCsv(bytes(csv));
    expect(result.format).toBe('ERSTE_CASH');
    expect(result.rows.map((row) => `${row.type} ${row.accountCurrency} ${row.amount} ${row.comment}`)).toEqual([
      'DEPOSIT PLN 500 Erste · Wpłata środków · ID 11',
      'DIVIDEND USD 3.21 Erste · DYW.;AAPL;123 · ID 12',
      'COST USD 0.48 Erste · PD;DYW;AAPL;123 · ID 13',
      'COST PLN 9 Erste · op.mie.za.prow.rach03/25',
    ]);
    expect(result.skipped.map((s) => s.reason)).toEqual([
      'Possible share buy-out: record it manually after checking the securities history.',
      'Trade settlement: import trades from the Erste "Raport transakcji" export instead.',
      'Unrecognised Erste cash operation.',
    ]);
  });

  it('refuses a file of neither export', () => {
    expect(() => parseErsteCsv(bytes('Data;Opis\n1;2\n'))).toThrow(expect.objectContaining({ code: 'INVALID_ERSTE_CSV' }));
  });
});

describe('Warsaw names written as tickers (mBank and Erste)', () => {
  const mbank = (name: string) =>
    parseMbankCsv(bytes(`Czas transakcji;Papier;Giełda;K/S;Liczba;Kurs;Waluta;Wartość;Prowizja;Waluta;Waluta;Kurs Przewalutowania\n10.03.2025 10:00:00;${name};WWA-GPW;K;10;60,00;PLN;600,00;3,00;PLN;PLN;\n`));
  const erste = (name: string) =>
    parseErsteCsv(
      bytes(
        `Czas zawarcia;Walor;Giełda;Waluta notowania;Oferta;Ilość;Kurs rozl.;Waluta Kurs rozl.;Wartość;Waluta Wartość;Prowizja;Waluta Prowizja;Numer transakcji;Status zlecenia\n2025-03-03 10:00:01;${name};GPW;PLN;Kupno;10;60,00;PLN;600,00;PLN;3,00;PLN;T-1;Zrealizowane\n`,
      ),
    );

  it.each([
    ['mBank', 'PKOBP', 'PKO', ''],
    ['mBank', 'CDPROJEKT', 'CDR', ''],
    ['mBank', 'KGH', 'KGH', ''],
    ['mBank', 'NOSUCHNAME', 'NOSUCHNAME', 'Instrument was not recognised. Select its stock exchange, ticker and currency.'],
    ['Erste', 'PKOBP', 'PKO', ''],
    ['Erste', 'CDPROJEKT', 'CDR', ''],
    ['Erste', 'NOSUCHNAME', 'NOSUCHNAME', 'Instrument was not recognised. Select its stock exchange, ticker and currency.'],
  ])('%s books %s as WSE:%s', (broker, name, ticker, warning) => {
    const [row] = (broker === 'mBank' ? mbank : erste)(name).rows;
    expect([row.exchangeCode, row.ticker, row.instrumentCurrency, row.warning ?? '']).toEqual(['WSE', ticker, 'PLN', warning]);
  });
});

describe('Bossa cash history', () => {
  const csv = (...lines: string[]) => bytes(['Data;Tytuł operacji;Wartość;Saldo', ...lines].join('\n'));
  const brief = (row: BossaRow) => [row.date, row.type, row.exchangeCode, row.ticker, row.quantity, row.unitPricePln, row.commissionPln, row.amount].join(' ');

  it('rebuilds trades from settlement titles, implying the commission', () => {
    const result = parseBossaCsv(
      csv(
        '05.03.2025;Rozliczenie transakcji kupna: KGHM 10 x 25,50 PLN;-256,90;0',
        '05.03.2025;Rozliczenie transakcji kupna:PKOBP 10 x 25.50 PLN;-254,00;0',
        '04.03.2025;Przelew do DM BOŚ;1 000,00;1000',
        '06.03.2025;Rozliczenie transakcji sprzedaży: CIECH (PLCIECH00018) CIE 4 x 50 PLN;199,00;0',
        '06.03.2025;Wypłata dywidendy KGHM;12,00;0',
        '07.03.2025;Opłata za transfer papierów;-5;0',
        '07.03.2025;Przelew z DM BOŚ;-100,00;0',
        '08.03.2025;Zwrot nieznany;3,00;0',
      ),
    );
    expect(result.rows.map(brief)).toEqual([
      '2025-03-04 DEPOSIT  Cash 1 1 0 1000',
      '2025-03-05 BUY WSE KGH 10 25.5 1.9 256.9',
      '2025-03-05 BUY WSE PKO 10 25.5 0 254',
      '2025-03-06 SELL WSE CIE 4 50 1 199',
      '2025-03-06 DIVIDEND  Cash 1 1 0 12',
      '2025-03-07 COST  Cash 1 1 0 5',
      '2025-03-07 WITHDRAWAL  Cash 1 1 0 100',
      '2025-03-08 DEPOSIT  Cash 1 1 0 3',
    ]);
    expect(result.rows[1].warning).toBeUndefined();
    expect(result.rows[2].warning).toBe('Settlement is inconsistent with the execution value. Confirm this row before import.');
    expect(result.rows[3].isin).toBe('PLCIECH00018');
    expect(result.rows[7].warning).toBe('Unrecognised Bossa operation. Confirm or edit this row before import.');
  });

  it('reads a file saved in Windows-1250', () => {
    const text = ['Data;Tytuł operacji;Wartość;Saldo', '05.03.2025;Rozliczenie transakcji sprzedaży: KGHM 2 x 100 PLN;199,00;0', '06.03.2025;Wypłata dywidendy KGHM;12,00;0'].join('\r\n');
    const cp1250: Record<string, number> = { ł: 0xb3, ż: 0xbf, ó: 0xf3, ś: 0x9c, ć: 0xe6 };
    const encoded = new Uint8Array([...text].map((ch) => cp1250[ch] ?? ch.charCodeAt(0)));
    expect(parseBossaCsv(encoded).rows.map(brief)).toEqual(['2025-03-05 SELL WSE KGH 2 100 1 199', '2025-03-06 DIVIDEND  Cash 1 1 0 12']);
  });

  it('skips rows it cannot read and warns of an unknown instrument', () => {
    const result = parseBossaCsv(
      csv(
        '2025-03-05;Przelew do DM BOŚ;100;0',
        '05.03.2025;Rozliczenie transakcji kupna: XYZ 0 x 25 PLN;-10;0',
        '05.03.2025;Rozliczenie transakcji kupna: Nieznana spółka testowa 1 x 10 PLN;-10;0',
      ),
    );
    expect(result.skipped.map((s) => s.reason)).toEqual(['Missing or invalid Bossa date, operation title, or value.', 'The Bossa trade has an invalid quantity or execution price.']);
    expect(result.rows.map((row) => [row.ticker, row.warning])).toEqual([['', 'Instrument was not recognised. Select its stock exchange, ticker and currency.']]);
  });

  it('refuses a file without its columns', () => {
    expect(() => parseBossaCsv(bytes('Data,Opis\n1,2\n'))).toThrow(expect.objectContaining({ code: 'INVALID_BOSSA_CSV', message: 'Expected Bossa CSV columns: Data, Tytuł przelewu or Tytuł operacji, Wartość.' }));
  });
});

describe('PKO retail bond register', () => {
  const brief = (row: RetailBondRow) => [row.sourceLine, row.date, row.ticker, row.retailBondType, row.quantity, row.unitPrice, row.amount].join(' ');

  it('reads completed purchases of the order history, merging a repeated record', () => {
    const result = parsePkoRetailBondsXls(fixture('pko-orders.xls'));
    expect(result.source).toBe('ORDER_HISTORY');
    expect(result.rows.map(brief)).toEqual([
      '4 2025-01-02 TOS0128 TOS 5 100 500',
      // A serial day number without a date format.
      '5 2025-02-12 COI0229 COI 3 100 300',
      // "Zakup papierów" outranks the correction of the same record read before it.
      '3 2025-03-10 EDO0335 EDO 10 100 1000',
    ]);
  });

  it('dates account-state positions back from maturity by the bond term', () => {
    const result = parsePkoRetailBondsXls(fixture('pko-account-state.xls'));
    expect(result.source).toBe('ACCOUNT_STATE');
    expect(result.rows.map(brief)).toEqual(['2 2026-03-31 EDO0336 EDO 10 100 1000', '4 2024-02-28 TOS0227 TOS 5 100 500']);
  });

  it.each([
    ['pko-orders-bad.xls', 'Invalid completed PKO bond purchase on row 3.'],
    ['../../fixtures/two-sheets.xls', 'Expected PKO order history or registered-account state columns.'],
    ['mbank-emakler-cash-1250.csv', 'The file is not a readable PKO XLS export.'],
  ])('fails the whole of %s', (name, message) => {
    expect(() => parsePkoRetailBondsXls(fixture(name))).toThrow(expect.objectContaining({ code: 'INVALID_PKO_XLS', message }));
  });
});
