// The household profile of a PRIVATE workspace in the desktop program: answers
// saved on the card are still there after a restart.
import { createVaultInPage, goInApp, registerWithPrivateWorkspace, signInInPage, stopDesktopRun, vaultCall, vaultModule } from './support/desktopUser';
import { untilInPage as until } from './support/pageScripts';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';
import { freshHome, waitFor, type Home } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(() => stopDesktopRun(app, home, standIn));

async function openCard(session: Session) {
  await goInApp(session, '/portfolios-accounts/household');
  await until(session, 'the household card', `return !!document.querySelector('textarea[name=fireGoal]')`);
}

function storedProfile(session: Session, vaultCode: string, workspaceId: string) {
  return vaultCall(session, vaultCode, workspaceId, 'GET', '/household-profile');
}

describe('household profile in the desktop program', () => {
  test('answers saved on the card survive a restart', async () => {
    standIn = await startStandIn();
    const user = await registerWithPrivateWorkspace('household', 'Desktop Household');
    const { workspace } = user;
    const vaultCode = await vaultModule();

    home = freshHome();
    app = await startDriven(undefined, home);
    let { session } = app;
    await waitForApp(session);
    const created = await createVaultInPage(session, vaultCode, user);
    expect(created).toEqual({ ok: workspace.id });
    await signInInPage(session, user);
    await openCard(session);
    await until(session, 'the filled answers', `return __fill('textarea[name=fireGoal]', 'Stop full-time work at 50.') && __fill('textarea[name=note]', 'We prefer index funds.')`);
    await until(session, 'the saved profile', `return __press('Save profile')`);
    await waitFor('the stored profile', async () => ((await storedProfile(session, vaultCode, workspace.id)).answers?.fireGoal ? true : undefined));

    await app.close({ keepHome: true });
    app = await startDriven(undefined, home);
    session = app.session;
    await waitForApp(session);
    await signInInPage(session, user);
    await openCard(session);
    await until(session, 'the answers after a restart', `return document.querySelector('textarea[name=fireGoal]').value === 'Stop full-time work at 50.'`);
    const profile = await storedProfile(session, vaultCode, workspace.id);
    expect([profile.answers.fireGoal, profile.note]).toEqual(['Stop full-time work at 50.', 'We prefer index funds.']);
  });
});
