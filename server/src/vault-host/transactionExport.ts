// GET /transactions/export?format=import-template&accountId= of a CLOUD
// workspace: that account's transactions as a workbook in the universal
// import template layout. A PRIVATE workspace's data never reaches the server,
// so the gateway refuses the path for it before this handler runs.

import { buildExportWorkbook, exportTemplateRows, type ExportedTransaction } from '../../../web/src/transactions/exportTemplate.ts';
import { badRequest, notFound } from '../http/errors.ts';
import type { Answer } from '../http/router.ts';
import type { WorkspaceDataHandler, WorkspaceDataRequest } from '../workspaces/dataGateway.ts';

const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

const dataOf = (answer: Answer | null): unknown => (answer && answer.kind === 'json' ? answer.data : null);

export function transactionExportHandler(data: WorkspaceDataHandler, today: () => string): WorkspaceDataHandler {
  return async (request: WorkspaceDataRequest): Promise<Answer | null> => {
    const { ctx, method, access } = request;
    if (method !== 'GET' || ctx.path !== '/transactions/export' || access.membership.storage_mode !== 'CLOUD') return null;
    if (ctx.query.get('format') !== 'import-template') throw badRequest('Unsupported export format.', 'VALIDATION_FAILED', { field: 'format' });
    const accountId = (ctx.query.get('accountId') ?? '').trim();
    if (accountId === '') throw badRequest('Select one account to export.', 'VALIDATION_FAILED', { field: 'accountId' });
    const read = (path: string) => data({ ...request, path });
    const accounts = dataOf(await read('/accounts'));
    const account = Array.isArray(accounts) ? (accounts as Array<{ id: string; name?: string }>).find((a) => a.id === accountId) : undefined;
    if (!account) throw notFound('Account not found.');
    const transactions = dataOf(await read('/transactions'));
    const baseCurrency = access.membership.base_currency || 'PLN';
    const rows = exportTemplateRows(Array.isArray(transactions) ? (transactions as ExportedTransaction[]) : [], accountId, baseCurrency);
    const body = Buffer.from(buildExportWorkbook(rows));
    return {
      kind: 'raw',
      status: 200,
      contentType: XLSX_TYPE,
      body,
      cacheControl: 'no-store',
      headers: { 'Content-Disposition': `attachment; filename="tallowmere-import-transactions-${today()}.xlsx"` },
    };
  };
}
