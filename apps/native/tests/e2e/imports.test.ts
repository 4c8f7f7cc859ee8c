// A statement import into a PRIVATE workspace in the desktop program: an XTB workbook is read
// on the device, previewed with its day-before rates and accepted on the import page, and the
// transactions are still in the device's vault after a restart.
import { readFileSync } from 'node:fs';
import { createVaultInPage, goInApp, registerWithPrivateWorkspace, signInInPage, stopDesktopRun, vaultCall, vaultModule } from './support/desktopUser';
import { untilInPage as until } from './support/pageScripts';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';
import { freshHome, type Home } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(() => stopDesktopRun(app, home, standIn));

/** The transactions the workspace's vault holds, read through the page's local service. */
async function transactions(session: Session, vaultCode: string, workspaceId: string): Promise<string[]> {
  const list: Array<{ occurredAt: string; type: string; ticker: string | null; currency: string }> = await vaultCall(session, vaultCode, workspaceId, 'GET', '/transactions');
  return list.map((t) => [t.occurredAt.slice(0, 10), t.type, t.ticker ?? 'cash', t.currency].join(' ')).sort();
}

describe('statement import in the desktop program', () => {
  test('an XTB workbook imported into a PRIVATE vault survives a restart', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('imports', 'Desktop Imports');
    const { workspace } = user;
    const vaultCode = await vaultModule();
    const workbook = readFileSync(new URL('../../../../web/e2e/fixtures/xtb-usd.xlsx', import.meta.url)).toString('base64');

    home = freshHome();
    app = await startDriven(undefined, home);
    let { session } = app;
    await waitForApp(session);
    const accountId = await createVaultInPage(session, vaultCode, user,
      `const portfolio = await call('POST', '/portfolios', { name: 'Main' });
       const created = await call('POST', '/accounts', { portfolioId: portfolio.id, name: 'XTB', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['USD'] });
       return created.id;`,
    );
    if (!('ok' in accountId)) throw new Error(`cannot prepare the vault: ${String(accountId.error)}`);
    await signInInPage(session, user);

    await goInApp(session, '/transactions/import');
    await until(session, 'the XTB source', `const card = document.querySelector('button.import-card[data-source="xtbXlsx"]'); card?.click(); return !!card`);
    await until(
      session,
      'the destination account',
      `const select = document.querySelector('select[name=importAccount]');
       if (!select || ![...select.options].some((o) => o.value === arguments[0])) return false;
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[0]);
       select.dispatchEvent(new Event('change', { bubbles: true }));
       return true;`,
      accountId.ok,
    );
    // One supported currency is chosen with the account, so the file can be given at once.
    await until(
      session,
      'the open drop zone',
      `const input = document.querySelector('input[name=importFile]');
       if (!input || input.disabled) return false;
       const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const files = new DataTransfer();
       files.items.add(new File([bytes], 'xtb-usd.xlsx', { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' }));
       input.files = files.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));
       return true;`,
      workbook,
    );
    // The status line is thrown while it says something else, so that a failure shows it.
    await until(
      session,
      'the preview',
      `const text = document.querySelector('[data-testid=import-status]')?.textContent ?? '';
       if (text === '4 XTB transactions are ready to import into XTB.') return true;
       throw new Error(text + ' | ' + [...document.querySelectorAll('[data-testid=row-status]')].map((cell) => cell.textContent).join(' | '));`,
    );
    await until(session, 'the accepted import', `return __press('Accept import')`);
    await until(session, 'the transaction list', `return location.pathname === '/transactions/transactions'`);
    const expected = ['2025-03-04 DEPOSIT cash USD', '2025-03-05 BUY AAPL USD', '2025-03-12 COST cash USD', '2025-03-12 DIVIDEND cash USD'];
    expect(await transactions(session, vaultCode, workspace.id)).toEqual(expected);

    // The same home again: the device's vault still holds the imported rows.
    await app.close({ keepHome: true });
    app = await startDriven(undefined, home);
    session = app.session;
    await waitForApp(session);
    await signInInPage(session, user);
    expect(await transactions(session, vaultCode, workspace.id)).toEqual(expected);
  });
});
