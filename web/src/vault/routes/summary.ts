// Routes of the portfolio summary and the account history, and the preview
// of an XTB workbook export (read on the device; only the rates of its dates
// are fetched).

import type { Rec } from '../document.ts';
import type { Route, RouteContext } from '../router.ts';
import { workspaceDay } from '../marketReference.ts';
import { accountHistoryResponse } from '../service/accountHistory.ts';
import { historicalRatesForDates, privateVaultCurrentQuotes } from '../service/quotes.ts';
import { endOfDayInput, summaryResponse } from '../service/summary.ts';

const DUMMY_BASE = 'https://tallowmere.invalid';
const XTB_UNREADABLE = 'Unable to read the XTB XLSX file.';

const nowOf = (context: RouteContext) => context.service.store.vaultNow(context.document).getTime();

async function dashboardSummary(context: RouteContext): Promise<Rec> {
  const { document, service, path, query } = context;
  const now = nowOf(context);
  const realNow = service.host.now ? service.host.now() : Date.now();
  if (query.get('eod') === 'true') {
    const endInput = service.host.startPerf('privateVaultEodInput', { path });
    let eod: ReturnType<typeof endOfDayInput>;
    try {
      eod = endOfDayInput(document, { now, realNow });
    } finally {
      if (typeof endInput === 'function') endInput();
    }
    const end = service.host.startPerf('summaryResponse', { path });
    try {
      return summaryResponse(eod.input, eod.quotes, eod.asOfDate, { now, realNow });
    } finally {
      if (typeof end === 'function') end();
    }
  }
  const quotes = await privateVaultCurrentQuotes(service, document, path);
  const end = service.host.startPerf('summaryResponse', { path });
  try {
    return summaryResponse(document, quotes, workspaceDay(document, now), { now, realNow });
  } finally {
    if (typeof end === 'function') end();
  }
}

// ---------------------------------------------------------------- XTB workbook preview

interface Blobish {
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** A member of the request's form data (or of a plain object standing in for it). */
function formValue(body: unknown, name: string): unknown {
  if (body && typeof (body as FormData).get === 'function') return (body as FormData).get(name) ?? undefined;
  if (body && typeof body === 'object') return (body as Rec)[name];
  return undefined;
}

const isFile = (value: unknown): value is Blobish => typeof value === 'object' && value !== null && typeof (value as Blobish).arrayBuffer === 'function';

let xtbReader: Promise<typeof import('../../imports/xtb/parseXtbXlsx.ts')> | null = null;
const loadXtbReader = () => {
  xtbReader ??= import('../../imports/xtb/parseXtbXlsx.ts').catch((error) => {
    xtbReader = null;
    throw error;
  });
  return xtbReader;
};

function isWriteConflict(error: unknown): boolean {
  const code = typeof error === 'object' && error !== null ? (error as { code?: unknown }).code : undefined;
  return code === 'PRIVATE_VAULT_WRITE_CONFLICT' || String(error instanceof Error ? error.message : error).includes('PRIVATE_VAULT_WRITE_CONFLICT');
}

async function xtbPreview(context: RouteContext): Promise<Rec> {
  const { document, service } = context;
  const form = context.init.body;
  const accountId = formValue(form, 'accountId');
  const account = (Array.isArray(document.accounts) ? (document.accounts as Rec[]) : []).find(
    (candidate) => typeof accountId === 'string' && candidate.id === accountId,
  );
  if (!account) throw new Error('Select an account for this import.');
  const rawCurrency = formValue(form, 'currency');
  const currency = typeof rawCurrency === 'string' ? rawCurrency.trim().toUpperCase() : '';
  if (!/^[A-Z]{3}$/.test(currency)) throw new Error('Select the currency of the XTB account.');
  const supported: unknown[] = Array.isArray(account.supportedCurrencies) ? account.supportedCurrencies : [];
  if (!supported.some((code) => typeof code === 'string' && code.toUpperCase() === currency)) {
    throw new Error(`The selected account must support ${currency}.`);
  }
  const file = formValue(form, 'file');
  if (!isFile(file)) throw new Error('Select an XLSX file.');

  let rows: Array<Rec & { date: string; fxRate?: string }>;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (service.host.readXtbWorkbook) {
      rows = await service.host.readXtbWorkbook(bytes, { accountCurrency: currency });
    } else {
      const { parseXtbXlsx } = await loadXtbReader();
      rows = parseXtbXlsx(bytes, { accountCurrency: currency });
    }
  } catch (error) {
    const message = error instanceof Error ? error.message : '';
    throw new Error(message !== '' ? message : XTB_UNREADABLE);
  }

  const rates = await historicalRatesForDates(
    service,
    document,
    currency,
    rows.map((row) => row.date),
  );
  // Only exchange rates were added: the request's own copy is written, without the lock. When
  // another write of the vault came first, the rates are not kept, but the preview stands: its
  // rows already carry them, and nothing of the user's is lost.
  try {
    await service.store.writeVault(document, false, { domains: ['fx'], source: 'import-fx' });
  } catch (error) {
    if (!isWriteConflict(error)) throw error;
  }
  return {
    accountId: account.id,
    account: account.name,
    currency,
    rows: rows.map((row) => ({ ...row, fxRate: row.fxRate ?? rates[row.date] ?? '' })),
  };
}

export const summaryRoutes: Route[] = [
  { method: 'GET', path: '/dashboard/summary', handler: dashboardSummary },
  {
    method: 'GET',
    path: '/account-history',
    handler: (context) => accountHistoryResponse(context.document, new URL(context.path, DUMMY_BASE), nowOf(context)),
  },
  { method: 'POST', path: '/transactions/import/xtb-xlsx-preview', handler: xtbPreview },
];
