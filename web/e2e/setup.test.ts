// The workspace set-up page in chromium: asset-class order by drag and
// keyboard, colours, roles, and the workspace name.

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, signIn, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let vaultCode: string;

beforeAll(async () => {
  [standIn, browser, vaultCode] = await Promise.all([startStandIn(), launchBrowser({ testModules: true }), moduleText(new URL('./support/accountsVault.ts', import.meta.url))]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

/** The class names in the order the page shows them, and whether their handles take input. */
const shownClasses = (page: Page) =>
  page.evaluate(() => ({
    names: [...document.querySelectorAll('.setup-class-name')].map((e) => e.firstChild?.textContent ?? ''),
    enabled: [...document.querySelectorAll<HTMLButtonElement>('.setup-class-handle')].every((b) => !b.disabled),
  }));

const storedClasses = async (setup: Setup) => ((await setup.data('GET', '/asset-classes')) as Array<{ name: string; color?: string }>).map((c) => c.name);

/** Drags a class by its handle over a row (its lower half when `after`) and releases it there or outside the list. */
async function drag(page: Page, from: string, to: string, after: boolean, release: 'row' | 'outside') {
  const handle = page.getByRole('button', { name: new RegExp(`^Move ${from},`) });
  const start = (await handle.boundingBox())!;
  await page.mouse.move(start.x + start.width / 2, start.y + start.height / 2);
  await page.mouse.down();
  const row = (await page.locator('.setup-class').filter({ hasText: to }).boundingBox())!;
  await page.mouse.move(row.x + row.width / 2, row.y + row.height * (after ? 0.8 : 0.2), { steps: 6 });
  if (release === 'outside') await page.mouse.move(row.x + row.width / 2, 5, { steps: 4 });
  await page.mouse.up();
}

async function openCategories(setup: Setup) {
  await setup.data('POST', '/asset-classes', { name: 'Bonds' });
  await setup.data('POST', '/asset-classes', { name: 'Equities' });
  await setup.page.goto(`${standIn.url}/portfolios-accounts/categories`);
  await expect.poll(async () => (await shownClasses(setup.page)).names).toEqual(['Cash', 'Other', 'Bonds', 'Equities']);
}

describe('asset classes on the set-up page', () => {
  it('CLOUD: a drag released outside restores the order and sends nothing; a drop, a key press and a colour are saved', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', 'classes-cloud@example.com');
    const { page } = setup;
    const saves: string[] = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/asset-classes/configuration')) saves.push(request.method());
    });
    await openCategories(setup);

    await drag(page, 'Cash', 'Equities', true, 'outside');
    expect(await shownClasses(page)).toEqual({ names: ['Cash', 'Other', 'Bonds', 'Equities'], enabled: true });
    expect(saves).toEqual([]);

    await drag(page, 'Equities', 'Cash', false, 'row');
    await expect.poll(() => storedClasses(setup)).toEqual(['Equities', 'Cash', 'Other', 'Bonds']);
    expect(saves).toEqual(['PUT']);
    await expect.poll(() => shownClasses(page)).toEqual({ names: ['Equities', 'Cash', 'Other', 'Bonds'], enabled: true });

    await page.getByRole('button', { name: /^Move Bonds,/ }).press('ArrowUp');
    await expect.poll(() => storedClasses(setup)).toEqual(['Equities', 'Cash', 'Bonds', 'Other']);

    await page.getByRole('button', { name: 'Color for Bonds: Rose' }).click();
    await expect
      .poll(async () => ((await setup.data('GET', '/asset-classes')) as Array<{ name: string; color?: string }>).find((c) => c.name === 'Bonds')?.color)
      .toBe('rose');
    expect(await page.getByRole('button', { name: 'Color for Bonds: Rose' }).getAttribute('aria-pressed')).toBe('true');
    await setup.context.close();
  });

  it('PRIVATE: the vault refuses the order, and the page puts the list back as it was', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'PRIVATE', 'classes-private@example.com');
    const { page } = setup;
    await openCategories(setup);
    await drag(page, 'Other', 'Cash', false, 'row');
    // Right after the drop the new order shows with the handles locked; once refused, the old order is back.
    await expect.poll(() => shownClasses(page)).toEqual({ names: ['Cash', 'Other', 'Bonds', 'Equities'], enabled: true });
    expect(await storedClasses(setup)).toEqual(['Cash', 'Other', 'Bonds', 'Equities']);
    await setup.context.close();
  });
});

describe.each(['CLOUD', 'PRIVATE'] as const)('built-in asset classes of a new workspace (%s)', (mode) => {
  it('offers no removal of Cash and Other, while a class of the user\'s goes', async () => {
    const setup = await setUp(standIn, browser, vaultCode, mode, `builtin-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    await openCategories(setup);
    const removals = page.locator('.setup-class-list').getByRole('button', { name: /^Remove / });
    await expect.poll(() => removals.evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label')))).toEqual(['Remove Bonds', 'Remove Equities']);
    await page.getByRole('button', { name: 'Remove Bonds' }).click();
    await expect.poll(() => storedClasses(setup)).toEqual(['Cash', 'Other', 'Equities']);
    await setup.context.close();
  });
});

describe('people, roles and the workspace name', () => {
  it('an owner renames the workspace; an EDITOR sees people without buttons and no workspace-settings card', async () => {
    const setup = await setUp(standIn, browser, vaultCode, 'CLOUD', 'names-owner@example.com', 'PLN', true);
    const { page } = setup;
    await setup.data('POST', `/workspaces/${setup.workspaceId}/people`, { name: 'Ola Kowalska', birthMonth: '1990-02', hasEarlyRetirementRights: false });

    await page.goto(`${standIn.url}/portfolios-accounts/workspace-settings`);
    const name = page.getByLabel('Name', { exact: true });
    await expect.poll(() => name.inputValue()).toBe('CLOUD home');
    await name.fill('Kowalski family');
    await page.getByRole('button', { name: 'Save changes' }).first().click();
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tallowmere:last-selected-workspace-name'))).toBe('Kowalski family');
    const records = (await call(standIn.url, 'GET', '/workspaces', undefined, setup.token)) as Array<{ id: string; name: string }>;
    expect(records.find((w) => w.id === setup.workspaceId)?.name).toBe('Kowalski family');

    await page.goto(`${standIn.url}/portfolios-accounts/people`);
    await expect.poll(() => page.getByText('Ola Kowalska').count()).toBe(1);
    // A fresh page load reads the registry again and keeps the new name.
    expect(await page.evaluate(() => localStorage.getItem('tallowmere:last-selected-workspace-name'))).toBe('Kowalski family');
    expect(await page.getByRole('button', { name: '+ Add person' }).count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Edit Ola Kowalska' }).count()).toBe(1);

    const { invitationPath } = await call(
      standIn.url,
      'POST',
      `/workspaces/${setup.workspaceId}/invitations`,
      { email: 'names-editor@example.com', role: 'EDITOR', canAccessFire: false, language: 'en' },
      setup.token,
    );
    const editor = await registerAccount(standIn.url, 'names-editor@example.com');
    await call(standIn.url, 'POST', `/workspaces/invitations/${invitationPath.split('/').pop()}/accept`, undefined, editor.accessToken);
    const context = await browser.newContext();
    const editorPage = await signIn(standIn, context, 'names-editor@example.com');
    await editorPage.goto(`${standIn.url}/portfolios-accounts/people`);
    await expect.poll(() => editorPage.getByText('Ola Kowalska').count()).toBe(1);
    expect(await editorPage.getByRole('button', { name: /Add person|Edit Ola/ }).count()).toBe(0);
    await editorPage.goto(`${standIn.url}/portfolios-accounts/workspace-settings`);
    await expect.poll(() => editorPage.getByRole('heading', { name: 'Workspace setup' }).count()).toBe(1);
    expect(await editorPage.getByRole('heading', { name: 'Workspace name' }).count()).toBe(0);
    await context.close();
    await setup.context.close();
  });
});
