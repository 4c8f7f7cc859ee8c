// The FIRE plan page of a PRIVATE workspace in the desktop program: the
// projection runs in the FIRE session's module worker, loaded from the
// program's own scheme, and is recorded in the device's worker log.
import { createVaultInPage, FIRE_PLAN_SEED, goInApp, registerWithPrivateWorkspace, signInInPage, stopDesktopRun, vaultModule } from './support/desktopUser';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven } from './support/webdriver';
import { freshHome, waitFor, type Home } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(() => stopDesktopRun(app, home, standIn));

describe('FIRE plan in the desktop program', () => {
  test('a PRIVATE "/fire/plan" shows its date and logs the projection run as complete', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('fire', 'Desktop Fire');
    const { workspace } = user;

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    // The fixture goes into the device's vault through the page's local service.
    expect(await createVaultInPage(session, await vaultModule(), user, FIRE_PLAN_SEED)).toEqual({ ok: workspace.id });

    await signInInPage(session, user);
    await goInApp(session, '/fire/plan');
    const date = await waitFor('the FIRE date', async () =>
      (await session.execute<string | null>(`return document.querySelector('[data-testid="fire-date"]')?.textContent ?? null`)) ?? undefined);
    expect(date).toMatch(/^[A-Z][a-z]+ \d{4}$/);
    const runs = await session.execute<Array<{ kind: string; status: string }>>(
      `return JSON.parse(localStorage.getItem('tallowmere.private-vault-worker-log.' + arguments[0]) ?? '[]')`,
      workspace.id,
    );
    expect(runs).toEqual(expect.arrayContaining([expect.objectContaining({ kind: 'FIRE_PROJECTION', status: 'COMPLETE' })]));
  });
});
