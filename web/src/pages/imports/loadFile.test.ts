import { afterEach, describe, expect, it } from 'vitest';
import { resetClient } from '../../api/testing';
import { loadImportFile, LoadFailure } from './loadFile';
import { sourceById } from './sources';

afterEach(resetClient);

const account = { id: 'a1', name: 'IKE', currencies: ['PLN', 'USD'] };

function request(sourceId: string, name: string, text: string, fields: Partial<Parameters<typeof loadImportFile>[0]> = {}) {
  const bytes = new TextEncoder().encode(text);
  const statuses: string[] = [];
  return {
    statuses,
    run: () =>
      loadImportFile({
        source: sourceById(sourceId)!,
        file: new File([bytes], name, { type: 'text/csv' }),
        bytes,
        account,
        currency: 'PLN',
        pkoDeposits: true,
        accounts: [account],
        assetClasses: [],
        baseCurrency: 'PLN',
        workspaceId: 'w1',
        language: 'en',
        onStatus: (text) => statuses.push(text),
        ...fields,
      }),
  };
}

describe('reading a chosen file', () => {
  it('words the Inwestomat result: combined conversions, then rows waiting for approval', async () => {
    const header = 'Konto;Data;Ticker;Waluta;Rodzaj transakcji;Liczba;Cena;Kurs PLN transakcji;Total PLN;Komentarz';
    const folded = request('inwestomat', 'old.csv', [header, 'IKE;2025-01-02;;PLN;Wpłata;;;1;4000;', 'IKE;2025-01-02;waluty_usd;USD;Kupno;1000;1;4;4000;Transakcja dodana automatycznie'].join('\n'));
    const result = await folded.run();
    expect(folded.statuses).toEqual(['Reading the Transakcje worksheet of the Inwestomat file locally…']);
    expect(result.status).toBe('1 transactions are ready to import. Combined 1 automatic currency conversion. Transactions on the same date were ordered automatically.');
    expect(result.rows.map((row) => [row.type, row.currency, row.sheetTotal])).toEqual([['DEPOSIT', 'USD', '4000']]);

    const lone = request('inwestomat', 'old.csv', [header, 'IKE;2025-01-02;waluty_usd;USD;Kupno;1000;1;4;4000;Transakcja dodana automatycznie'].join('\n'));
    expect((await lone.run()).status).toBe('Approve the calculated PLN total separately for 1 row before importing.');
  });

  it('maps a template with the chosen account money and refuses a file of another layout', async () => {
    const csv = ['Data;Rodzaj;Giełda;Ticker;Waluta;Liczba;Cena jednostkowa;Kwota operacji;Prowizja;Kurs do PLN;Suma w PLN;Komentarz', '2026-01-15;Wpłata;;;USD;;;100;;4;;'].join('\n');
    const result = await request('universal', 'template.csv', csv, { currency: 'USD' }).run();
    expect(result.status).toBe('1 rows are ready for validation. Check the preview before importing.');
    expect(result.templateRows).toEqual([['2026-01-15', 'Wpłata', '', '', 'USD', '', '', '100', '', '4', '', '']]);
    expect(result.rows[0]).toMatchObject({ type: 'DEPOSIT', accountCurrency: 'USD', calculatedTotal: '400.00', errors: [] });

    await expect(request('universal', 'other.csv', 'Date,Amount\n2026-01-15,5').run()).rejects.toThrow(
      new LoadFailure(
        'This is not a Brannoway template. Download the template and keep the header order unchanged: Data, Rodzaj, Giełda, Ticker, Waluta, Liczba, Cena jednostkowa, Kwota operacji, Prowizja, Kurs do PLN, Suma w PLN, Komentarz.',
      ),
    );
  });

  it('names the broker when its file holds nothing to import, and refuses a Bossa account without PLN', async () => {
    await expect(request('saxoCsv', 'saxo.csv', 'nothing useful\n').run()).rejects.toThrow(/Saxo/);
    await expect(request('bossaCsv', 'bossa.csv', 'x', { account: { id: 'a2', name: 'USD only', currencies: ['USD'] } }).run()).rejects.toThrow('The selected Bossa account must support PLN.');
  });
});
