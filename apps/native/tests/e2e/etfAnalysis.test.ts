// The ETF look-through of a PRIVATE workspace in the desktop program: the
// held fund's exposures appear on "/etf-analysis/structure", and "Fetch and
// recalculate" runs to its end.
import { createVaultInPage, goInApp, registerWithPrivateWorkspace, signInInPage, stopDesktopRun, untilHistoryCalculated, vaultModule } from './support/desktopUser';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';
import { freshHome, waitFor, type Home } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(() => stopDesktopRun(app, home, standIn));

async function until<T>(session: Session, what: string, script: string, ...args: unknown[]): Promise<T> {
  return waitFor(what, async () => ((await session.execute<T>(script, ...args)) || undefined)) as Promise<T>;
}

describe('ETF analysis in the desktop program', () => {
  test('the look-through shows the held fund, and "Fetch and recalculate" finishes', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('etf', 'Desktop ETF');
    const vaultCode = await vaultModule();

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    // A vault holding one catalogue ETF, its history calculated, made through the page's local service.
    const created = await createVaultInPage(session, vaultCode, user,
      `const portfolio = await call('POST', '/portfolios', { name: 'Main' });
       const account = await call('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN', 'USD'], liquidity: 'HIGH' });
       await call('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2026-01-02T09:00:00.000Z', currency: 'USD', amount: '5000' });
       await call('POST', '/transactions', { accountId: account.id, type: 'BUY', occurredAt: '2026-01-05T10:00:00.000Z', currency: 'USD', ticker: 'CSPX', exchangeCode: 'LON', instrumentCurrency: 'USD', instrumentName: 'iShares Core S&P 500 UCITS ETF USD (Acc)', quantity: '2', unitPrice: '500', commission: '0' });
       await call('POST', '/account-history/recalculate', {});`,
    );
    expect(created).toEqual({ ok: user.workspace.id });
    await untilHistoryCalculated(session);

    await signInInPage(session, user);

    await goInApp(session, '/etf-analysis/structure');
    // The fresh vault has the fund but not its composition: the page offers to fetch it.
    await until(session, 'the offer to fetch the composition', `return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Fetch and recalculate' && !b.disabled)`);
    await session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Fetch and recalculate').click();`);
    try {
      await until(session, 'the look-through of the held fund', `return document.querySelectorAll('[data-card=countries] li').length > 0 && !!document.querySelector('[data-testid=etf-funds] tr[data-ticker=CSPX]') && !document.body.textContent.includes('Fetching and recalculating…')`);
    } catch (error) {
      const shown = await session.execute<string>(`return (document.querySelector('.etf-page')?.innerText ?? document.body.innerText).slice(0, 1500)`);
      throw new Error(`${String(error)}\n${shown}`);
    }
    expect(await session.execute<boolean>(`return !!document.querySelector('.etf-error')`)).toBe(false);
  });
});
