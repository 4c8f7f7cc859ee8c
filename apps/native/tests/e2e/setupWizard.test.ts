// The first-time set-up wizard in the desktop program, the one place it asks
// where the data is kept: the storage step offers its two choices as cards,
// every step's controls are fields of the kit (no browser month field for the
// birth month), and the card chosen is the storage of the workspace created.
import { KIT_OFFENDERS_SCRIPT } from '../../../../web/e2e/support/kitControls';
import { DESKTOP_PASSWORD, signInInPage, standInApi, stopDesktopRun } from './support/desktopUser';
import { untilInPage as until } from './support/pageScripts';
import { startStandIn, type StandIn } from './support/standIn';
import { startDriven, waitForApp, type Driven } from './support/webdriver';
import { freshHome, waitFor, type Home } from './support/env';

let standIn: StandIn | undefined;
let app: Driven | undefined;
let home: Home | undefined;

afterAll(() => stopDesktopRun(app, home, standIn));

/** The storage cards as shown: title, hint, choice, whether chosen, corner radius, and the box each takes. */
const STORAGE_CARDS = `
  const cards = [...document.querySelectorAll('.setup-storage-choice .setup-storage-card')];
  if (cards.length === 0) return false;
  const fieldset = document.querySelector('.setup-storage-choice');
  return {
    fieldsetBorder: getComputedStyle(fieldset).borderTopStyle,
    cards: cards.map((card) => {
      const title = card.querySelector('strong');
      const hint = card.querySelector('small');
      const box = card.getBoundingClientRect();
      return {
        title: title ? title.textContent : null,
        hint: hint ? hint.textContent : null,
        // The hint starts below the title: the two never run together on one line.
        hintBelowTitle: Boolean(title && hint && hint.getBoundingClientRect().top >= title.getBoundingClientRect().bottom - 1),
        choice: card.querySelector('input[type=radio]').value,
        selected: card.classList.contains('is-selected'),
        radius: parseFloat(getComputedStyle(card).borderTopLeftRadius),
        border: getComputedStyle(card).borderTopStyle,
        box: [box.left, box.top, box.right, box.bottom],
      };
    }),
  };`;

describe('first-time set-up in the desktop program', () => {
  test('the storage step shows two cards, every step uses kit fields, and the chosen card is the workspace made', async () => {
    standIn = await startStandIn();
    const email = `wizard-${Date.now()}@example.test`;
    const account = await standInApi('POST', '/auth/register', {
      displayName: 'Nora Lind', email, password: DESKTOP_PASSWORD, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB',
    });
    home = freshHome();
    app = await startDriven(undefined, home);
    const { session } = app;
    await waitForApp(session);
    await signInInPage(session, { email, password: DESKTOP_PASSWORD }, '/workspaces');

    const problems: Record<string, string[]> = {};
    const check = async (step: string) => {
      const found = await session.execute<string[]>(KIT_OFFENDERS_SCRIPT);
      if (found.length > 0) problems[step] = found;
    };
    const next = async (shown: string, ready: string) => {
      await until(session, `"Next" towards ${shown}`, `return __press('Next')`);
      await until(session, shown, ready);
    };

    await until(session, 'the name step', `return __fill('input[name=workspaceName]', 'Lind household')`);
    await check('name');
    await next('the currency step', `return document.querySelector('select[name=baseCurrency]') !== null`);
    await check('currency');
    await next('the storage step', `return document.querySelector('.setup-storage-choice') !== null`);

    const shown = (await until(session, 'the storage cards', STORAGE_CARDS)) as { fieldsetBorder: string; cards: Array<Record<string, unknown> & { box: number[] }> };
    expect(shown.fieldsetBorder).toBe('none');
    expect(shown.cards.map(({ box, ...card }) => card)).toEqual([
      {
        title: 'Private Vault', hint: 'Financial data is kept only in this app on this device. You can protect it with a password.',
        hintBelowTitle: true, choice: 'PRIVATE', selected: true, radius: 12, border: 'solid',
      },
      {
        title: 'Brannoway Cloud', hint: 'Data is stored in Brannoway Cloud and available on your other devices.',
        hintBelowTitle: true, choice: 'CLOUD', selected: false, radius: 12, border: 'solid',
      },
    ]);
    // Two separate boxes, side by side or one above the other.
    const [first, second] = shown.cards.map((card) => card.box);
    expect(second[0] >= first[2] || second[1] >= first[3]).toBe(true);
    await check('storage, Private Vault');

    await until(session, 'the cloud card chosen', `
      const card = document.querySelectorAll('.setup-storage-card')[1];
      if (!card.classList.contains('is-selected')) card.click();
      return card.classList.contains('is-selected') && !document.querySelectorAll('.setup-storage-card')[0].classList.contains('is-selected');`);
    await check('storage, Brannoway Cloud');

    await next('the portfolio step', `return __fill('input[name=portfolioName]', 'Long term')`);
    await check('portfolio');
    await next('the people step', `return document.querySelector('input[name=personName0]') !== null`);
    expect(await session.execute<number>(`return document.querySelectorAll('.ui-field .app-date-picker-month').length`)).toBe(1);
    await check('people');
    await next('the account step', `return __fill('input[name=accountName]', 'Brokerage')`);
    await check('account');
    expect(problems).toEqual({});

    await until(session, 'the set-up started', `return __press('Start using Brannoway')`);
    await waitFor('the dashboard', async () => (await session.execute<boolean>(`return location.pathname === '/dashboard'`)) || undefined);
    const workspaces = (await standInApi('GET', '/workspaces', undefined, account.accessToken)) as Array<{ name: string; storageMode: string }>;
    expect(workspaces.map((w) => [w.name, w.storageMode])).toEqual([['Lind household', 'CLOUD']]);
  });
});
