import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;
let pageCode: string;

beforeAll(async () => {
  [standIn, browser, pageCode] = await Promise.all([startStandIn(), launchBrowser({ testModules: true }), moduleText(new URL('./support/importPage.ts', import.meta.url))]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

const HEADER = 'Data;Rodzaj;Giełda;Ticker;Waluta;Liczba;Cena jednostkowa;Kwota operacji;Prowizja;Kurs do PLN;Suma w PLN;Komentarz';
// Newest first, as statements often are: the sale must still find the purchase of the same file.
const STATEMENT = [
  HEADER,
  '2026-11-12;Sprzedaż;WSE;PKO;PLN;4;52,5;;1;1;;część',
  '2026-11-05;Kupno;NASDAQ;AAPL;USD;1;200;;1;3,9;;',
  '2026-11-04;Kupno;WSE;PKO;PLN;10;50;;2;1;;pierwsza',
  '2026-11-02;Wpłata;;Gotówka;PLN;;;5000;;1;;wpłata',
].join('\n');
// Valid for the page, but the sale exceeds what the file and the ledger hold.
const OVERSOLD = [HEADER, '2026-11-20;Kupno;WSE;PKO;PLN;1;51;;0;1;;', '2026-11-21;Sprzedaż;WSE;PKO;PLN;50;52;;0;1;;'].join('\n');

/** A page of the application's origin (no application script) with the import module loaded as `window.imports`. */
async function importPage(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${standIn.url}/api/v1/environment-features`);
  await page.evaluate(`(async (code) => {
    const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    window.imports = await import(url);
    URL.revokeObjectURL(url);
  })(${JSON.stringify(pageCode)})`);
  return page;
}

interface Run {
  first: { status: string; message: string | null; errors: string[] };
  oversold: { status: string; message: string | null; errors: string[] };
  again: { status: string };
  stored: Array<Record<string, any>>;
}

/** Enters the workspace, makes its broker account and imports the statement, then the oversold file and the statement again. */
function run(page: Page, session: { token: string; workspace: { id: string; name: string; storageMode: string } }, prepare?: unknown): Promise<Run> {
  return page.evaluate(
    async ([s, record, statement, oversold]) => {
      const m = (window as any).imports;
      m.enter(s);
      if (record) await m.store.createPrivateVault(record);
      const account = await m.brokerAccount(s.workspace.id);
      const first = await m.importTemplate(s.workspace.id, account, statement);
      const refused = await m.importTemplate(s.workspace.id, account, oversold);
      const again = await m.importTemplate(s.workspace.id, account, statement);
      return { first, oversold: refused, again, stored: await m.transactions(s.workspace.id) };
    },
    [session, prepare, STATEMENT, OVERSOLD] as const,
  ) as Promise<Run>;
}

function expectImported(result: Run): void {
  expect(result.first).toEqual({ status: 'imported', message: 'Import complete.', errors: [] });
  expect(result.oversold.status).toBe('failed');
  expect(result.oversold.message).toMatch(/INSUFFICIENT_HOLDINGS|not enough|insufficient/i);
  // A repeated file finds every row saved already.
  expect(result.again.status).toBe('decisionsNeeded');
  const rows = result.stored.map((t) => [t.type, t.ticker, t.cashAmount, t.occurredAt.slice(0, 10)]);
  expect(rows).toEqual([
    ['SELL', 'PKO', '209', '2026-11-12'],
    ['BUY', 'AAPL', '-783.9', '2026-11-05'],
    ['BUY', 'PKO', '-502', '2026-11-04'],
    ['DEPOSIT', null, '5000', '2026-11-02'],
  ]);
  const buy = result.stored.find((t) => t.type === 'BUY' && t.ticker === 'PKO');
  const sale = result.stored.find((t) => t.type === 'SELL');
  expect(sale?.saleAllocations).toEqual([{ purchaseTransactionId: buy?.id, quantity: '4' }]);
}

describe('statement import through the transactions import route', () => {
  it('commits a template file into a CLOUD workspace of the stand-in, all rows or none', async () => {
    const { accessToken } = await registerAccount(standIn.url, 'import-cloud@example.com');
    const workspace = await call(standIn.url, 'POST', '/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, accessToken);
    const context = await browser.newContext();
    const page = await importPage(context);
    const result = await run(page, { token: accessToken, workspace: { id: workspace.id, name: workspace.name, storageMode: 'CLOUD' } });
    expectImported(result);

    // The server holds the rows; the browser holds no vault of the workspace.
    const reply = await fetch(`${standIn.url}/api/v1/transactions`, { headers: { Authorization: `Bearer ${accessToken}`, 'X-Workspace-Id': workspace.id } });
    expect(((await reply.json()) as { data: unknown[] }).data).toHaveLength(4);
    expect(await page.evaluate((id) => (window as any).imports.store.hasPrivateVault(id), workspace.id)).toBe(false);
    await context.close();
  });

  it('commits the same file into a PRIVATE workspace through the browser vault, which the server never sees', async () => {
    const { accessToken } = await registerAccount(standIn.url, 'import-private@example.com');
    const workspace = await call(
      standIn.url,
      'POST',
      '/workspaces',
      { name: 'Vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' },
      accessToken,
    );
    const context = await browser.newContext();
    const page = await importPage(context);
    const result = await run(page, { token: accessToken, workspace: { id: workspace.id, name: workspace.name, storageMode: 'PRIVATE' } }, workspace);
    expectImported(result);

    // The rows live in the browser's vault document (one write for the import), never on the server.
    const vault = await page.evaluate(async (id) => {
      const doc = await (window as any).imports.store.readVault(id);
      return { count: doc.transactions.length, history: doc.history.invalidatedFrom };
    }, workspace.id);
    expect(vault).toEqual({ count: 4, history: '2026-11-02' });
    const reply = await fetch(`${standIn.url}/api/v1/transactions`, { headers: { Authorization: `Bearer ${accessToken}`, 'X-Workspace-Id': workspace.id } });
    expect(reply.status).toBeGreaterThanOrEqual(400);
    await context.close();
  });
});
