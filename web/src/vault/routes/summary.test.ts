import { describe, expect, it } from 'vitest';
import { CASH_HEADER, CLOSED_HEADER, serial, xtbWorkbook } from '../../imports/xtb/testWorkbook.ts';
import { createTestVault } from '../service/testing.ts';
import { summaryRoutes } from './summary.ts';

const PREVIEW = '/transactions/import/xtb-xlsx-preview';

function xtbExport(): Uint8Array {
  return xtbWorkbook({
    'Closed Positions': { rows: [CLOSED_HEADER] },
    'Cash Operations': {
      dateColumns: [2],
      rows: [
        CASH_HEADER,
        [1, 'Deposit', serial('2025-01-03T08:00:00'), 'Bank transfer', '', '', 1000],
        [2, 'Transfer', serial('2025-01-09T08:00:00'), 'From the PLN account, exchange rate: 4.25', '', '', 200],
        [3, 'Withdrawal', serial('2025-01-09T12:00:00'), 'To bank', '', '', -50],
      ],
    },
  });
}

/** A rate point per requested day: 4 on 2025-01-02, 4.1 on 2025-01-08. */
const RATES: Record<string, string> = { '2025-01-02': '4', '2025-01-08': '4.1' };

async function previewVault() {
  return createTestVault({
    document: {
      accounts: [
        { id: 'a1', name: 'XTB USD', kind: 'INVESTMENT', supportedCurrencies: ['USD'] },
        { id: 'a2', name: 'XTB PLN', kind: 'INVESTMENT', supportedCurrencies: ['PLN'] },
      ],
    },
    routes: summaryRoutes,
    publicRequest: (path) => {
      if (path.startsWith('/market-reference/demand/fx')) return {};
      const query = new URL(path, 'https://x.invalid').searchParams;
      const day = query.get('from') as string;
      return [{ effectiveDate: day, sourceEffectiveDate: day, rate: RATES[day], source: 'NBP', quality: 'VERIFIED' }];
    },
  });
}

function form(fields: Record<string, string | Blob>): FormData {
  const data = new FormData();
  for (const [name, value] of Object.entries(fields)) data.append(name, value);
  return data;
}

describe('POST /transactions/import/xtb-xlsx-preview', () => {
  it('answers the rows with the previous day’s rate of their date and stores the fetched rates', async () => {
    const vault = await previewVault();
    const body = form({ accountId: 'a1', currency: ' usd ', file: new Blob([xtbExport() as Uint8Array<ArrayBuffer>]) });
    const answer = await vault.handlePrivateVaultApi(vault.workspaceId, PREVIEW, { method: 'POST', body });
    expect(answer).toMatchObject({ accountId: 'a1', account: 'XTB USD', currency: 'USD' });
    expect((answer as any).rows.map((r: any) => [r.date, r.type, r.amount, r.fxRate])).toEqual([
      ['2025-01-03', 'DEPOSIT', '1000', '4'],
      // The transfer states its own rate; the withdrawal of the same day takes the fetched one.
      ['2025-01-09', 'DEPOSIT', '200', '0.235294117647059'],
      ['2025-01-09', 'WITHDRAWAL', '50', '4.1'],
    ]);
    expect(vault.writes.map((w) => w.meta).filter((meta) => meta.source === 'import-fx')).toEqual([{ domains: ['fx'], source: 'import-fx' }]);
    const stored = (await vault.read()).exchangeRates.map((r: any) => [r.baseCurrency, r.quoteCurrency, r.effectiveDate, r.rate]);
    expect(stored).toEqual([
      ['PLN', 'USD', '2025-01-02', '4'],
      ['PLN', 'USD', '2025-01-08', '4.1'],
    ]);
  });

  it.each([
    ['an unknown account', { accountId: 'zz', currency: 'USD' }, 'Select an account for this import.'],
    ['a currency that is not three letters', { accountId: 'a1', currency: 'US' }, 'Select the currency of the XTB account.'],
    ['a currency the account lacks', { accountId: 'a1', currency: 'EUR' }, 'The selected account must support EUR.'],
    ['a missing file', { accountId: 'a1', currency: 'USD', file: 'not a file' }, 'Select an XLSX file.'],
    ['a file that is no workbook', { accountId: 'a1', currency: 'USD', file: new Blob(['Type;Amount']) }, 'The file is not a readable XLSX export.'],
  ])('refuses %s before writing anything', async (_name, fields, message) => {
    const vault = await previewVault();
    await expect(vault.handlePrivateVaultApi(vault.workspaceId, PREVIEW, { method: 'POST', body: form(fields as Record<string, string | Blob>) })).rejects.toThrow(
      message,
    );
    expect(vault.writes.filter((w) => w.meta.source === 'import-fx')).toEqual([]);
    expect(vault.publicCalls.filter((call) => call.includes('/fx'))).toEqual([]);
  });

  it('answers the preview when another write of the vault came first, keeping that write', async () => {
    let meanwhile: (() => Promise<void>) | null = null;
    const vault = await createTestVault({
      document: { accounts: [{ id: 'a1', name: 'XTB USD', kind: 'INVESTMENT', supportedCurrencies: ['USD'] }] },
      routes: summaryRoutes,
      publicRequest: async (path) => {
        if (path.startsWith('/market-reference/demand/fx')) return {};
        // Another window writes the vault while the rates are fetched.
        const other = meanwhile;
        meanwhile = null;
        await other?.();
        const day = new URL(path, 'https://x.invalid').searchParams.get('from') as string;
        return [{ effectiveDate: day, sourceEffectiveDate: day, rate: RATES[day], source: 'NBP', quality: 'VERIFIED' }];
      },
    });
    meanwhile = async () => {
      const fresh = await vault.read();
      await vault.service.store.writeVault({ ...fresh, portfolios: [{ id: 'p9', name: 'Written meanwhile' }] } as never, false);
    };
    const body = form({ accountId: 'a1', currency: 'USD', file: new Blob([xtbExport() as Uint8Array<ArrayBuffer>]) });
    const answer = (await vault.handlePrivateVaultApi(vault.workspaceId, PREVIEW, { method: 'POST', body })) as any;
    expect(answer.rows.map((r: any) => r.fxRate)).toEqual(['4', '0.235294117647059', '4.1']);
    expect((await vault.read()).portfolios).toEqual([{ id: 'p9', name: 'Written meanwhile' }]);
  });

  it('leaves other broker-file paths to the router’s refusal', async () => {
    const vault = await previewVault();
    await expect(vault.call('POST', '/transactions/import/other-preview', {})).rejects.toThrow('Broker-file previews are not available in Private Vault yet.');
  });
});
