// The dashboard of a PRIVATE workspace in the desktop program: the FIRE tile's
// projection runs in the FIRE session's module worker under the dashboard's
// own lane, and the run is recorded in the device's worker log.
import { createVaultInPage, FIRE_PLAN_SEED, registerWithPrivateWorkspace, signInInPage, stopDesktopRun, vaultModule } from './support/desktopUser';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven } from './support/webdriver';
import { freshHome, waitFor, type Home } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(() => stopDesktopRun(app, home, standIn));

describe('dashboard in the desktop program', () => {
  test('a PRIVATE dashboard\'s FIRE tile shows a date and logs the run as DASHBOARD_FIRE COMPLETE', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('dashboard', 'Desktop Fire');
    const { workspace } = user;

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    // The fixture goes into the device's vault through the page's local service.
    expect(await createVaultInPage(session, await vaultModule(), user, FIRE_PLAN_SEED)).toEqual({ ok: workspace.id });

    await signInInPage(session, user);
    // Signing in lands on the dashboard, whose default layout places the FIRE tile.
    const date = await waitFor('the FIRE tile\'s date', async () =>
      (await session.execute<string | null>(`return document.querySelector('[data-testid="dashboard-fire-date"]')?.textContent ?? null`)) ?? undefined);
    expect(date).toMatch(/^[A-Z][a-z]+ \d{4}$/);
    const runs = await session.execute<Array<{ kind: string; status: string }>>(
      `return JSON.parse(localStorage.getItem('tallowmere.private-vault-worker-log.' + arguments[0]) ?? '[]')`,
      workspace.id,
    );
    expect(runs).toEqual(expect.arrayContaining([expect.objectContaining({ kind: 'DASHBOARD_FIRE', status: 'COMPLETE' })]));
  });
});
