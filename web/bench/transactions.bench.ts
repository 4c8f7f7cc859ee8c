// Transaction creation benchmark: the 15,001st transaction of a 15,000-transaction
// PRIVATE workspace posted through the local service (request, reconciliation
// steps, identity check, sale allocation, one write), compared with a plain
// JSON parse of the same document text.
// Run: node bench/run-ts.mjs bench/transactions.bench.ts

import { openLots } from '../src/vault/service/lots.ts';
import { createTransaction } from '../src/vault/service/transactions.ts';
import { buildBenchWorkspace, openBenchVault } from './vaultWorkspace.ts';

function time(run: () => unknown, rounds: number): number {
  const started = performance.now();
  for (let i = 0; i < rounds; i += 1) run();
  return (performance.now() - started) / rounds;
}

async function timeAsync(run: () => Promise<unknown>, rounds: number): Promise<number> {
  let total = 0;
  for (let i = 0; i < rounds; i += 1) {
    const started = performance.now();
    await run();
    total += performance.now() - started;
  }
  return total / rounds;
}

export async function main(): Promise<number> {
  const { document, nowMs, endDate } = buildBenchWorkspace({ transactions: 15000 });
  // A workspace in use: the change feed was followed just now (it is followed at most every five
  // minutes), so each round measures the creation, not a feed pass with its own read and write.
  document.marketDataLastCheckedAt = new Date(nowMs).toISOString();
  const text = JSON.stringify(document);
  const vault = await openBenchVault(document, { nowMs });
  const workspaceId = document.workspace.id;

  // An open lot to buy more of and to sell from.
  const lot = openLots(document).find((l) => Number(l.remainingQuantity) >= 2 && l.transaction.exchangeCode !== 'PL_RETAIL');
  if (!lot) throw new Error('The benchmark workspace holds no open lot.');
  const held = lot.transaction;
  const trade = (type: 'BUY' | 'SELL') => ({
    accountId: held.accountId,
    type,
    occurredAt: `${endDate}T10:00:00.000Z`,
    currency: held.currency,
    fxRateToBase: held.fxRateToBase ?? '1',
    tradeFxRate: '1',
    exchangeCode: held.exchangeCode,
    ticker: held.ticker,
    instrumentCurrency: held.instrumentCurrency,
    quantity: '1',
    unitPrice: String(held.unitPrice ?? '1'),
    commission: '0',
  });
  // Each round posts into the same 15,000-transaction document, put back as another device would write it
  // (so each round parses it once).
  const post = (type: 'BUY' | 'SELL') => async () => {
    vault.backend.put(workspaceId, text, String(document.updatedAt));
    await vault.call('POST', '/transactions', trade(type));
  };

  await vault.call('GET', '/worker-runs');
  JSON.parse(text);
  await post('BUY')();
  await post('SELL')();
  const parse = time(() => JSON.parse(text), 5);
  // The change itself, on a parsed copy: what the mutation wrapper runs under the lock.
  const copies = Array.from({ length: 20 }, () => JSON.parse(text) as typeof document);
  const mutateBuy = time(() => createTransaction(copies.pop() as typeof document, trade('BUY'), nowMs), 10);
  const mutateSell = time(() => createTransaction(copies.pop() as typeof document, trade('SELL'), nowMs), 10);
  const buy = await timeAsync(post('BUY'), 3);
  const sell = await timeAsync(post('SELL'), 3);
  vault.backend.put(workspaceId, text, String(document.updatedAt));
  const created = await vault.call('POST', '/transactions', trade('SELL'));
  const count = (JSON.parse(vault.backend.texts.get(workspaceId) as string).transactions as unknown[]).length;

  console.log(`document: ${(text.length / 1e6).toFixed(1)} MB, transactions before: ${document.transactions.length}, after: ${count}`);
  console.log(`JSON.parse of the document:       ${parse.toFixed(2)} ms`);
  console.log(`POST /transactions (BUY):         ${buy.toFixed(2)} ms`);
  console.log(`POST /transactions (SELL, FIFO):  ${sell.toFixed(2)} ms`);
  console.log(`createTransaction only (BUY):     ${mutateBuy.toFixed(2)} ms`);
  console.log(`createTransaction only (SELL):    ${mutateSell.toFixed(2)} ms`);
  console.log(`ratio BUY / parse:  ${(buy / parse).toFixed(1)}x`);
  console.log(`ratio SELL / parse: ${(sell / parse).toFixed(1)}x`);
  console.log(`ratio createTransaction (SELL) / parse: ${(mutateSell / parse).toFixed(3)}x`);
  return count === document.transactions.length + 1 && Array.isArray(created.saleAllocations) ? 0 : 1;
}
