// Routes of transactions, sale lots and transfers between accounts.

import type { Rec } from '../document.ts';
import type { Route, RouteContext } from '../router.ts';
import {
  clearPrivateVaultDemandSignatures,
  forgetPrivateVaultDemandSignature,
  reconcilePrivateVaultFxDemands,
  registerTransactionDemands,
} from '../service/demands.ts';
import {
  cashTransferSetup,
  createCashTransfer,
  createPositionTransfer,
  deleteTransferGroup,
  fetchNbpRates,
  positionTransferContext,
  previewCash,
  previewPosition,
  repeatedCashTransfer,
  repeatedPositionTransfer,
  sourceLots,
  transferList,
  transferValuation,
} from '../service/positionTransfers.ts';
import {
  checkImportIdentities,
  createTransaction,
  deleteTransaction,
  importTransactions,
  instrumentKeyOf,
  saleLots,
  transactionList,
  transactionView,
  transactionViews,
  updateTransaction,
} from '../service/transactions.ts';
import { withEditedRetailBondSeries, withRetailBondSeries } from '../service/retailBondPurchase.ts';
import { retailBondChanges, storeRetailBondPrices } from '../service/retailBondPrices.ts';
import { workspaceDay } from '../marketReference.ts';

const DEMAND_RETRY = 'Private Vault market demand registration will be retried locally.';
const DEMANDS_RETRY = 'One or more Private Vault market demand registrations will be retried locally.';

/** The instant the vault is evaluated at (the clock of an editable vault). */
function nowOf({ service, document }: RouteContext): number {
  return service.store.vaultNow(document).getTime();
}

/**
 * After a change of transactions: registers the market-data demand of the
 * given transactions (a failure forgets every demand signature so the next
 * reconciliation sends everything again), then registers the FX demand anew.
 */
async function registerDemands(context: RouteContext, transactions: readonly Rec[], warning: string, forgetFirst = false): Promise<void> {
  const { service, workspaceId, document } = context;
  if (forgetFirst) clearPrivateVaultDemandSignatures(service, workspaceId);
  try {
    await Promise.all(transactions.map((transaction) => registerTransactionDemands(service, transaction)));
  } catch {
    clearPrivateVaultDemandSignatures(service, workspaceId);
    console.warn(warning);
  }
  forgetPrivateVaultDemandSignature(service, workspaceId, 'fx');
  await reconcilePrivateVaultFxDemands(service, document);
}

/** The earliest new transaction of each instrument (the one whose demand covers the others). */
function earliestPerInstrument(transactions: readonly Rec[]): Rec[] {
  const earliest = new Map<string, Rec>();
  for (const transaction of transactions) {
    const key = instrumentKeyOf(transaction);
    if (key === null) continue;
    const known = earliest.get(key);
    if (!known || String(transaction.occurredAt) < String(known.occurredAt)) earliest.set(key, transaction);
  }
  return [...earliest.values()];
}

/** The stored transaction the path names, if any. */
function storedTransaction(context: RouteContext): Rec | undefined {
  return (Array.isArray(context.document.transactions) ? (context.document.transactions as Rec[]) : []).find(
    (tx) => tx !== null && typeof tx === 'object' && tx.id === context.params.id,
  );
}

const param = (context: RouteContext, name: string): string | null => context.query.get(name);

export const transactionRoutes: Route[] = [
  {
    method: 'GET',
    path: '/transactions',
    handler: (context) => transactionList(context.document, param(context, 'accountId')),
  },
  {
    method: 'POST',
    path: '/transactions',
    async handler(context) {
      // A retail bond bought by type gets its official series and price first.
      const body = await withRetailBondSeries(context.service.host, context.body);
      const bonds = await retailBondChanges(context.service.host, [body]);
      const now = nowOf(context);
      const created = await context.service.mutatePrivateVault(context.document, (fresh) => {
        const transaction = createTransaction(fresh, body, now);
        storeRetailBondPrices(fresh, bonds, workspaceDay(fresh, now), now);
        return transaction;
      });
      await registerDemands(context, [created], DEMAND_RETRY);
      return transactionView(context.document, created);
    },
  },
  {
    method: 'POST',
    path: '/transactions/import',
    async handler(context) {
      const list: unknown[] = Array.isArray(context.body.transactions) ? context.body.transactions : [];
      const given = list.filter((row): row is Rec => typeof row === 'object' && row !== null && !Array.isArray(row));
      await checkImportIdentities(context.service.host, given);
      // Retail bonds named by type alone get their official series and price, as single purchases do.
      const rows = await Promise.all(given.map((row) => withRetailBondSeries(context.service.host, row)));
      const bonds = await retailBondChanges(context.service.host, rows);
      const now = nowOf(context);
      const created = await context.service.mutatePrivateVault(context.document, (fresh) => {
        const transactions = importTransactions(fresh, rows, now);
        storeRetailBondPrices(fresh, bonds, workspaceDay(fresh, now), now);
        return transactions;
      });
      await registerDemands(context, earliestPerInstrument(created), DEMANDS_RETRY);
      return transactionViews(context.document, created);
    },
  },
  {
    method: 'PATCH',
    path: '/transactions/{id}',
    async handler(context) {
      const stored = storedTransaction(context);
      const body = await withEditedRetailBondSeries(context.service.host, stored, context.body);
      // Both the stored trade and its edited form may move a bond's prices.
      const bonds = await retailBondChanges(context.service.host, stored ? [stored, { ...stored, ...body }] : []);
      const now = nowOf(context);
      const updated = await context.service.mutatePrivateVault(context.document, (fresh) => {
        const transaction = updateTransaction(fresh, context.params.id, body, now);
        storeRetailBondPrices(fresh, bonds, workspaceDay(fresh, now), now);
        return transaction;
      });
      await registerDemands(context, [updated], DEMAND_RETRY, true);
      return transactionView(context.document, updated);
    },
  },
  {
    method: 'DELETE',
    path: '/transactions/{id}',
    async handler(context) {
      const stored = storedTransaction(context);
      const bonds = await retailBondChanges(context.service.host, [stored]);
      const now = nowOf(context);
      return context.service.mutatePrivateVault(context.document, (fresh) => {
        const removed = deleteTransaction(fresh, context.params.id, now);
        storeRetailBondPrices(fresh, bonds, workspaceDay(fresh, now), now);
        return removed;
      });
    },
  },
  {
    method: 'GET',
    path: '/transactions/sale-lots',
    handler: (context) =>
      saleLots(context.document, {
        accountId: param(context, 'accountId'),
        exchange: param(context, 'exchange'),
        ticker: param(context, 'ticker'),
        occurredAt: param(context, 'occurredAt'),
        saleTransactionId: param(context, 'saleTransactionId'),
      }),
  },
  {
    method: 'GET',
    path: '/position-transfers',
    handler: (context) => transferList(context.document),
  },
  {
    method: 'GET',
    path: '/position-transfers/cash/setup',
    handler: (context) =>
      cashTransferSetup(
        context.document,
        {
          sourceAccountId: param(context, 'sourceAccountId'),
          targetAccountId: param(context, 'targetAccountId'),
          currency: param(context, 'currency'),
          occurredAt: param(context, 'occurredAt'),
        },
        nowOf(context),
      ),
  },
  {
    method: 'POST',
    path: '/position-transfers/cash/preview',
    viewerRefused: true,
    handler: (context) => previewCash(context.document, context.body, nowOf(context)),
  },
  {
    method: 'POST',
    path: '/position-transfers/cash',
    viewerRefused: true,
    async handler(context) {
      // A repeated request of a stored transfer is answered without a write.
      const repeated = repeatedCashTransfer(context.document, context.body);
      if (repeated) return repeated;
      const now = nowOf(context);
      return context.service.mutatePrivateVault(context.document, (fresh) => createCashTransfer(fresh, context.body, now));
    },
  },
  {
    method: 'GET',
    path: '/position-transfers/valuation',
    handler: (context) =>
      transferValuation(context.document, { instrumentId: param(context, 'instrumentId'), occurredAt: param(context, 'occurredAt') }, nowOf(context)),
  },
  {
    method: 'GET',
    path: '/position-transfers/lots',
    handler: (context) =>
      sourceLots(context.document, {
        sourceAccountId: param(context, 'sourceAccountId'),
        instrumentId: param(context, 'instrumentId'),
        occurredAt: param(context, 'occurredAt'),
      }),
  },
  {
    method: 'POST',
    path: '/position-transfers/preview',
    viewerRefused: true,
    async handler(context) {
      const now = nowOf(context);
      positionTransferContext(context.document, context.body.instrumentId, [], now);
      const rates = await fetchNbpRates(context.service.host, context.document, context.body);
      return previewPosition(context.document, context.body, rates, now);
    },
  },
  {
    method: 'POST',
    path: '/position-transfers',
    viewerRefused: true,
    async handler(context) {
      const repeated = repeatedPositionTransfer(context.document, context.body);
      if (repeated) return repeated;
      const now = nowOf(context);
      positionTransferContext(context.document, context.body.instrumentId, [], now);
      const rates = await fetchNbpRates(context.service.host, context.document, context.body);
      return context.service.mutatePrivateVault(context.document, (fresh) => createPositionTransfer(fresh, context.body, rates, now));
    },
  },
  {
    method: 'DELETE',
    path: '/position-transfers/{groupId}',
    viewerRefused: true,
    handler: (context) => {
      const now = nowOf(context);
      return context.service.mutatePrivateVault(context.document, (fresh) => deleteTransferGroup(fresh, context.params.groupId, now));
    },
  },
];
