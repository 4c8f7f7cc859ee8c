// The history pages of a PRIVATE workspace in the desktop program: the
// diagnostics panel saves its archive through the program's command into the
// Downloads folder, and the history analysis runs in its worker loaded from
// the application's own scheme.
import { execFileSync } from 'node:child_process';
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

const daysAgo = (days: number) => new Date(Date.now() - days * 86_400_000).toISOString().slice(0, 10);

describe('history pages in the desktop program', () => {
  test('the diagnostics archive is saved through the command and the analysis worker runs from the app scheme', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('history', 'Desktop History');
    const vaultCode = await vaultModule();

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    // A vault with one deposit and its history calculated, made through the page's local service.
    const created = await createVaultInPage(session, vaultCode, user,
      `const portfolio = await call('POST', '/portfolios', { name: 'Main' });
       const account = await call('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH' });
       await call('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '${daysAgo(20)}T09:00:00.000Z', currency: 'PLN', amount: '1000' });
       await call('POST', '/account-history/recalculate', {});`,
    );
    expect(created).toEqual({ ok: user.workspace.id });
    await untilHistoryCalculated(session);

    await signInInPage(session, user);

    await goInApp(session, '/history/table');
    await until(session, 'the diagnostics panel', `const panel = document.querySelector('[data-testid=history-diagnostics]'); if (!panel) return false; if (!panel.open) panel.querySelector('summary').click(); return true;`);
    await until(
      session,
      'the enabled download button',
      `return [...document.querySelectorAll('[data-testid=history-diagnostics] button')].some((b) => b.textContent.trim() === 'Download diagnostic log (ZIP)' && !b.disabled);`,
    );
    await session.execute(`[...document.querySelectorAll('[data-testid=history-diagnostics] button')].find((b) => b.textContent.trim() === 'Download diagnostic log (ZIP)').click();`);
    const status = await until<string>(session, 'the saved status', `const s = document.querySelector('[data-testid=history-diagnostics-status]')?.textContent ?? ''; return s.startsWith('Report saved:') ? s : false;`);
    const path = status.slice('Report saved:'.length).trim();
    expect(path.endsWith('.zip')).toBe(true);
    // The archive's entry names as an independent zip reader lists them.
    const entries = execFileSync('/usr/bin/python3', ['-c', 'import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))', path], { encoding: 'utf8' }).trim().split('\n');
    expect(entries).toContain('summary.json');
    expect(entries).toContain('README.txt');

    await goInApp(session, '/benchmarks/analysis');
    await until(session, 'the analysis result', `return (document.querySelector('[data-testid=closing-value]')?.textContent ?? '').includes('1,000.00')`);
    const run = await session.execute<{ protocol: string; entries: Array<{ kind: string; status: string }> }>(
      `return { protocol: location.protocol, entries: JSON.parse(localStorage.getItem('tallowmere.private-vault-worker-log.' + arguments[0]) || '[]').map((e) => ({ kind: e.kind, status: e.status })) };`,
      user.workspace.id,
    );
    expect(run.protocol).toBe('tallowmere-app:');
    expect(run.entries).toContainEqual({ kind: 'PORTFOLIO_ANALYSIS', status: 'COMPLETE' });
  });
});
