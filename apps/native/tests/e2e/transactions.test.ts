// Transactions of a PRIVATE workspace in the desktop program: a deposit and a
// purchase are entered through the transaction form, the device's vault holds
// both, and the transaction list shows them with the filtered totals.
import { createVaultInPage, goInApp, registerWithPrivateWorkspace, signInInPage, stopDesktopRun, vaultCall, vaultModule } from './support/desktopUser';
import { untilInPage as until } from './support/pageScripts';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven } from './support/webdriver';
import { freshHome, type Home } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(() => stopDesktopRun(app, home, standIn));

describe('transactions in the desktop program', () => {
  test('a deposit and a purchase entered through the form are listed with their totals', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('transactions', 'Desktop Transactions');
    const { workspace } = user;
    const vaultCode = await vaultModule();

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    expect(await createVaultInPage(session, vaultCode, user)).toEqual({ ok: workspace.id });
    const portfolio = await vaultCall(session, vaultCode, workspace.id, 'POST', '/portfolios', { name: 'Main' });
    const broker = await vaultCall(session, vaultCode, workspace.id, 'POST', '/accounts', {
      portfolioId: portfolio.id, name: 'Brokerage', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'],
    });

    await signInInPage(session, user);

    // A deposit of 1,000 PLN.
    await goInApp(session, `/transactions/new?type=DEPOSIT&accountId=${broker.id}`);
    await until(session, 'the deposit form', `return document.querySelector('select[name=cashCurrency]')?.value === 'PLN' && __fill('input[name=amount]', '1000')`);
    await until(session, 'the deposit saved', `return __press('Save deposit')`);
    await until(session, 'the list after the deposit', `return location.pathname === '/transactions/transactions'`);

    // A purchase of 4 shares at 150 PLN with 5 PLN commission.
    await goInApp(session, `/transactions/new?type=BUY&accountId=${broker.id}`);
    await until(session, 'the exchange', `return __fill('select[name=exchange]', 'WSE')`);
    await until(
      session,
      'the purchase details',
      `return __fill('input[name=ticker]', 'CDR') && __fill('input[name=instrumentName]', 'CD PROJEKT') && __fill('select[name=paperCurrency]', 'PLN')
         && __fill('input[name=quantity]', '4') && __fill('input[name=unitPrice]', '150') && __fill('input[name=commission]', '5')`,
    );
    await until(session, 'the purchase saved', `return __press('Save buy')`);
    await until(session, 'the list after the purchase', `return location.pathname === '/transactions/transactions'`);

    // The device's vault holds both, and the list shows both with the total of the shown rows.
    const stored = await vaultCall(session, vaultCode, workspace.id, 'GET', '/transactions');
    // Both are dated today at noon, so their order in the answer is not fixed.
    expect(stored.map((t: any) => [t.type, t.cashAmount, t.ticker]).sort()).toEqual([
      ['BUY', '-605', 'CDR'],
      ['DEPOSIT', '1000', null],
    ]);
    const listed = await until(
      session,
      'both groups and the totals',
      `const groups = document.querySelectorAll('[data-testid=activity-group]');
       const totals = document.querySelector('[data-testid=activity-totals]')?.textContent ?? '';
       return groups.length === 2 && totals.includes('+395.00 PLN') ? { groups: [...groups].map((g) => g.textContent), totals } : false;`,
    );
    expect((listed as { groups: string[] }).groups.join(' | ')).toMatch(/CDR.*\| .*Deposit|Deposit.*\| .*CDR/s);
  });
});
