// Loaded into a page by the statement-import tests: the page's Private Vault
// start-up, the API client, and one function that imports a universal
// template file the way the import page does (preview rows, identity answers
// of the server, evaluation, one commit).

import '../../src/vault/pageStart';
import { api } from '../../src/api/index';
import { setCurrentAccessToken } from '../../src/api/token';
import { selectWorkspace } from '../../src/platform/selectedWorkspace';
import {
  checkTemplateRows,
  commitImport,
  evaluateImportRow,
  identityKeyOf,
  isCashTicker,
  mapTemplateRows,
  splitTemplateCsv,
} from '../../src/imports/index';
import type { ImportAccount } from '../../src/imports/types';
import { validateInstrumentIdentity, type IdentityVerdict } from '../../src/market/identity';
import { vaultStore } from '../../src/vault/store';

export const store = vaultStore();
export { api };

export interface Session {
  token: string;
  workspace: { id: string; name: string; storageMode: 'CLOUD' | 'PRIVATE' };
}

/** Signs the page in and selects the workspace. */
export function enter(session: Session): void {
  setCurrentAccessToken(session.token);
  selectWorkspace(session.workspace.id, session.workspace.name, session.workspace.storageMode);
}

const ws = (workspaceId: string) => ({ headers: { 'Content-Type': 'application/json', 'X-Workspace-Id': workspaceId } });

/** A portfolio and a broker account of the selected workspace, made through the API client. */
export async function brokerAccount(workspaceId: string): Promise<ImportAccount> {
  const portfolio = await api<{ id: string }>('/portfolios', { method: 'POST', body: JSON.stringify({ name: 'Main' }), ...ws(workspaceId) });
  const account = await api<{ id: string; name: string; supportedCurrencies: string[] }>('/accounts', {
    method: 'POST',
    body: JSON.stringify({ name: 'Broker', portfolioId: portfolio.id, supportedCurrencies: ['PLN', 'USD'], investmentAccountType: 'STANDARD' }),
    ...ws(workspaceId),
  });
  return { id: account.id, name: account.name, currencies: account.supportedCurrencies };
}

/** Imports a template CSV into the account: what the import page does from the file to the commit. */
export async function importTemplate(workspaceId: string, account: ImportAccount, csv: string) {
  const split = splitTemplateCsv(csv);
  const checked = checkTemplateRows(split.rows);
  if (!checked.ok) throw new Error(checked.reason);
  const rows = mapTemplateRows(checked.dataRows, account, 'PLN');
  const answers = new Map<string, IdentityVerdict>();
  for (const row of rows) {
    if (isCashTicker(row.ticker)) continue;
    const key = identityKeyOf(row);
    if (answers.has(key)) continue;
    const local = validateInstrumentIdentity({ exchangeCode: row.exchangeCode, ticker: row.ticker, currency: row.currency });
    if (local.status !== 'UNCONFIRMED') continue;
    // The page asks the public validation path (never with the workspace header).
    const query = new URLSearchParams({ exchangeCode: row.exchangeCode, ticker: row.ticker, currency: row.currency });
    answers.set(key, await api<IdentityVerdict>(`/market-reference/instruments/validate?${query}`));
  }
  const evaluated = rows.map((row) => evaluateImportRow(row, { accounts: [account], identityAnswers: answers }));
  const outcome = await commitImport(evaluated, { workspaceId });
  return {
    status: outcome.status,
    message: 'message' in outcome ? outcome.message : null,
    errors: evaluated.flatMap((row) => row.errors),
  };
}

export async function transactions(workspaceId: string) {
  return api<Array<Record<string, unknown>>>('/transactions', ws(workspaceId));
}
