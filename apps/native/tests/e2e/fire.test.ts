// The FIRE plan page of a PRIVATE workspace in the desktop program: the
// projection runs in the FIRE session's module worker, loaded from the
// program's own scheme, and is recorded in the device's worker log.
import { rmSync } from 'node:fs';
import { moduleText } from '../../../../web/e2e/support/moduleBundle';
import { standInApi } from './support/desktopUser';
import { startStandIn, type StandIn } from './support/standInPort3000';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';
import { waitFor } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;

afterAll(async () => {
  try {
    await app?.close();
  } catch {
    await new Promise((r) => setTimeout(r, 1_000));
    if (app) rmSync(app.home.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }
  await standIn?.stop();
});

const api = standInApi;

async function typeInto(session: Session, selector: string, text: string) {
  const element = await session.command<Record<string, string>>('POST', '/element', { using: 'css selector', value: selector });
  await session.command('POST', `/element/${Object.values(element)[0]}/value`, { text });
}

describe('FIRE plan in the desktop program', () => {
  test('a PRIVATE "/fire/plan" shows its date and logs the projection run as complete', async () => {
    standIn = await startStandIn();
    const email = `fire-${Date.now()}@example.test`;
    const password = 'correct horse battery staple';
    const account = await api('POST', '/auth/register', {
      displayName: 'Desktop Fire', email, password, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
    });
    const workspace = await api('POST', '/workspaces', { name: 'Desktop vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' }, account.accessToken);

    app = await startDriven();
    const { session } = app;
    await waitForApp(session);
    // The fixture goes into the device's vault through the page's local service.
    const seeded = await session.page<string>(
      `const url = URL.createObjectURL(new Blob([args[0]], { type: 'text/javascript' }));
       const vault = await import(url);
       URL.revokeObjectURL(url);
       const [ws, userId] = [args[1], args[2]];
       await vault.nativeVault.unlockNativeVault(userId, '');
       await vault.store.createPrivateVault({ ...ws, role: 'OWNER' });
       const call = (method, path, body) => vault.local.handlePrivateVaultApi(ws.id, path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
       const portfolio = await call('POST', '/portfolios', { name: 'Main' });
       const person = await call('POST', '/workspaces/' + ws.id + '/people', { name: 'Ala', birthMonth: '1985-04', hasEarlyRetirementRights: false });
       const acc = await call('POST', '/accounts', { portfolioId: portfolio.id, name: 'Brokerage', ownerPersonId: person.id, liquidity: 'HIGH',
         includeInFire: true, supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD' });
       await call('POST', '/transactions', { accountId: acc.id, type: 'DEPOSIT', occurredAt: '2026-02-02T08:00:00.000Z', currency: 'PLN', amount: '320000' });
       await call('PUT', '/fire-plan', { expectedAnnualReturn: '6', annualInflation: '2.5', safeWithdrawalRate: '4', desiredMonthlySpending: '7000',
         desiredMonthlySpendingBaseDate: '2026-01-01', projectionEndMonth: '2085-12', householdSize: 1, householdPersonIds: [person.id],
         includePropertyIncome: true, contributionPhases: [{ fromMonth: '2026-01', toMonth: '2045-12', monthlyAmount: '5000' }] });
       localStorage.setItem('tallowmere:last-selected-workspace', ws.id);
       localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'PRIVATE');
       return ws.id;`,
      await moduleText(new URL('../../../../web/e2e/support/vaultPage.ts', import.meta.url)),
      workspace,
      account.user.id,
    );
    expect(seeded).toEqual({ ok: workspace.id });

    await session.navigate('tallowmere-app://localhost/login');
    await waitFor('the sign-in form', async () => ((await session.execute<boolean>(`return !!document.querySelector('input[name=email]')`)) ? true : undefined));
    await typeInto(session, 'input[name=email]', email);
    await typeInto(session, 'input[name=password]', password);
    await session.execute(`document.querySelector('form button[type=submit]').click();`);
    await waitFor('the signed-in application', async () => {
      const path = await session.execute<string>('return location.pathname');
      return path === '/dashboard' ? path : undefined;
    });
    await session.execute(`window.history.pushState(null, '', '/fire/plan'); window.dispatchEvent(new PopStateEvent('popstate'));`);
    const date = await waitFor('the FIRE date', async () =>
      (await session.execute<string | null>(`return document.querySelector('[data-testid="fire-date"]')?.textContent ?? null`)) ?? undefined, 150_000);
    expect(date).toMatch(/^[A-Z][a-z]+ \d{4}$/);
    const runs = await session.execute<Array<{ kind: string; status: string }>>(
      `return JSON.parse(localStorage.getItem('tallowmere.private-vault-worker-log.' + arguments[0]) ?? '[]')`,
      workspace.id,
    );
    expect(runs).toEqual(expect.arrayContaining([expect.objectContaining({ kind: 'FIRE_PROJECTION', status: 'COMPLETE' })]));
  });
});
