// A Private Vault's report in the desktop program: written by the page, saved
// by the host into the Downloads folder, and a second one under a free name
// instead of over the first.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createVaultInPage, goInApp, registerWithPrivateWorkspace, signInInPage, stopDesktopRun, vaultModule } from './support/desktopUser';
import { untilInPage } from './support/pageScripts';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven, type Session } from './support/webdriver';
import { freshHome, waitFor, type Home } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(() => stopDesktopRun(app, home, standIn));

const UNCHECK = `
  window.__uncheck = (text) => {
    const label = [...document.querySelectorAll('.reports-contents label')].find((l) => l.textContent.trim() === text);
    const box = label && label.querySelector('input[type=checkbox]');
    if (!box) return false;
    if (box.checked) box.click();
    return !box.checked;
  };`;

async function until(session: Session, what: string, script: string, ...args: unknown[]) {
  return untilInPage(session, what, `${UNCHECK} ${script}`, ...args);
}

const previousMonth = () => {
  const now = new Date();
  return new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() - 1, 1)).toISOString().slice(0, 7);
};

describe('reports in the desktop program', () => {
  test('a Private Vault report lands in Downloads and a second one beside it', async () => {
    const email = `reports-${Date.now()}@example.test`;
    standIn = await startStandIn(['--admin-email', email]);
    const user = await registerWithPrivateWorkspace('reports', 'Desktop Reports', { email });
    // A configured administrator address holds the role once confirmed.
    await standIn.confirmAddress(email);
    const vaultCode = await vaultModule();

    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    expect(await createVaultInPage(session, vaultCode, user)).toEqual({ ok: user.workspace.id });

    await signInInPage(session, user);
    await goInApp(session, '/reports');
    await until(session, 'the local report card', `return document.body.innerText.includes('Manual reports only') && __uncheck('Investment portfolio') && __uncheck('Net worth')`);

    const downloads = join(home.dir, 'Downloads');
    const first = join(downloads, `Brannoway-${previousMonth()}.pdf`);
    const second = join(downloads, `Brannoway-${previousMonth()} (1).pdf`);
    const complete = (file: string) => (existsSync(file) && readFileSync(file).toString('latin1').endsWith('%%EOF') ? true : undefined);
    await until(session, 'the generate button', `return __press('Generate PDF')`);
    await waitFor('the first report in Downloads', () => complete(first), undefined, 200);
    const info = execFileSync('pdfinfo', [first], { encoding: 'utf8' });
    expect(info).toMatch(/Pages:\s+1\n/);
    expect(info).toMatch(/Page size:\s+595\.28 x 841\.89 pts \(A4\)/);
    const firstBytes = readFileSync(first);

    await until(session, 'the generate button again', `return __press('Generate PDF')`);
    await waitFor('the second report beside the first', () => complete(second), undefined, 200);
    expect(execFileSync('pdfinfo', [second], { encoding: 'utf8' })).toMatch(/Pages:\s+1\n/);
    expect(readFileSync(first).equals(firstBytes)).toBe(true);
  });
});
