import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;
let pageCode: string;
let workerCode: string;

beforeAll(async () => {
  [standIn, browser, pageCode, workerCode] = await Promise.all([
    startStandIn(),
    launchBrowser({ testModules: true }),
    moduleText(new URL('./support/vaultWorkerPage.ts', import.meta.url)),
    moduleText(new URL('../src/vault/worker/vaultWorker.ts', import.meta.url)),
  ]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

const workspace = { id: 'ws-worker-1', name: 'Family', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE', role: 'OWNER' };

const DOCUMENT = {
  portfolios: [{ id: 'pf', name: 'Main', createdAt: '2025-01-01T00:00:00.000Z' }],
  accounts: [
    {
      id: 'a1',
      name: 'Broker',
      kind: 'INVESTMENT',
      investmentAccountType: 'STANDARD',
      portfolioId: 'pf',
      supportedCurrencies: ['PLN'],
      includeInFire: true,
      createdAt: '2025-01-01T00:00:00.000Z',
    },
  ],
  transactions: [
    { id: 'd1', accountId: 'a1', type: 'DEPOSIT', occurredAt: '2026-01-02T09:00:00.000Z', createdAt: '2026-01-02T09:00:00.000Z', currency: 'PLN', cashAmount: '5000', fxRateToBase: '1' },
    {
      id: 'b1',
      accountId: 'a1',
      type: 'BUY',
      occurredAt: '2026-01-05T10:00:00.000Z',
      createdAt: '2026-01-05T10:00:00.000Z',
      currency: 'PLN',
      cashAmount: '-1000',
      quantity: '10',
      unitPrice: '100',
      commission: '0',
      fxRateToBase: '1',
      ticker: 'CUS',
      exchangeCode: 'CUSTOM',
      instrumentCurrency: 'PLN',
      instrumentName: 'Custom fund',
    },
  ],
};

async function openPage(): Promise<Page> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${standIn.url}/login`);
  await page.evaluate((ws) => {
    localStorage.setItem('tallowmere:last-selected-workspace', ws.id);
    localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'PRIVATE');
  }, workspace);
  await page.evaluate(`(async (code) => {
    const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    window.vault = await import(url);
    URL.revokeObjectURL(url);
  })(${JSON.stringify(pageCode)})`);
  return page;
}

describe('vault worker in the browser', () => {
  it('answers papers, summary and FIRE plan from a real module worker as the page does', async () => {
    const page = await openPage();
    const answers = await page.evaluate(
      async ([ws, document, code]) => {
        const { store, local, workerClient, requestContext, settle } = (window as any).vault;
        await store.createPrivateVault(ws);
        const stored = await store.readVault(ws.id);
        Object.assign(stored, document);
        await store.writeVault(stored, false);
        const client = workerClient(code);
        const paths = ['/papers', '/dashboard/summary', '/fire-plan'];
        const onPage = () => Promise.all(paths.map((path) => settle(() => local.handlePrivateVaultApi(ws.id, path, { method: 'GET' }))));
        // The first reads store what they learn (prices, rules); both roads then answer from the same document.
        await onPage();
        const inWorker: unknown[] = [];
        for (const path of paths) {
          inWorker.push(await settle(() => client.request({ workspaceId: ws.id, path, method: 'GET', background: false, context: requestContext() })));
        }
        const pageAnswers = await onPage();
        const out: Record<string, unknown> = {};
        paths.forEach((path, i) => (out[path] = { onPage: pageAnswers[i], inWorker: inWorker[i] }));
        const refused = await settle(() =>
          client.request({ workspaceId: 'ws-other', path: '/papers', method: 'GET', background: false, context: requestContext() }),
        );
        client.lock();
        return { out, refused };
      },
      [workspace, DOCUMENT, workerCode] as const,
    );
    for (const [path, { onPage, inWorker }] of Object.entries(answers.out) as Array<[string, { onPage: any; inWorker: any }]>) {
      expect(onPage, path).toHaveProperty('ok');
      // The papers revision marks changes within one store (the page's and the worker's each keep their own), so
      // it is compared by form; everything else is the same answer.
      if (path === '/papers') {
        for (const answer of [onPage, inWorker]) {
          expect(answer.ok.localRevision).toMatch(/^[0-9a-f]{8}$/);
          delete answer.ok.localRevision;
        }
      }
      expect(inWorker, path).toEqual(onPage);
    }
    expect((answers.out['/papers'] as any).inWorker.ok.rows.length).toBeGreaterThan(0);
    expect(answers.refused).toMatchObject({ error: { message: 'Invalid Private Vault worker scope.' } });
    await page.context().close();
  });
});
