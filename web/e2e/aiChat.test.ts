// The AI dock and the household profile card in chromium, over the stand-in's
// scripted assistant: what an answer shows and saves, the daily limit, the
// switched-off chat, sign-out, and the card on both roads.

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call } from './support/api';
import { launchBrowser } from './support/browser';
import { moduleText } from './support/moduleBundle';
import { startStandIn, type RunningStandIn } from './support/standIn';
import { setUp, type Mode, type Setup } from './support/workspacePage';

let standIn: RunningStandIn;
let browser: Browser;
let vaultCode: string;

beforeAll(async () => {
  [standIn, browser, vaultCode] = await Promise.all([
    startStandIn(['--environment-feature', 'AI_ACCOUNT_CHAT=on', '--ai-chat-daily-limit', '3']),
    launchBrowser({ testModules: true }),
    moduleText(new URL('./support/accountsVault.ts', import.meta.url)),
  ]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

let created = 0;
/** A fresh address per run (a retried test registers again). */
const email = (name: string) => `${name}-${Date.now().toString(36)}-${(created += 1)}@example.com`;

/** A workspace with one account, so that the application frame is ready. */
async function withAccount(setup: Setup): Promise<Setup> {
  const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
  await setup.data('POST', '/accounts', { portfolioId: portfolio.id, kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH', name: 'Broker' });
  return setup;
}

const enableChat = (setup: Setup) =>
  call(standIn.url, 'PATCH', `/workspaces/${setup.workspaceId}/ai-account-chat-settings`, { enabled: true, consentVersion: '2025-01' }, setup.token);

async function ask(page: Page, question: string, answers: number) {
  const field = page.getByRole('textbox', { name: 'Your question' });
  await field.fill(question);
  await field.press('Enter');
  await expect.poll(() => page.locator('.ai-message.is-assistant').count()).toBe(answers);
}

const lastAnswer = (page: Page) => page.locator('.ai-message.is-assistant').last();

describe('the AI dock on an online workspace', () => {
  it('answers from the data, saves a scenario and a profile addition, stops at the daily limit and forgets conversations at sign-out', async () => {
    const setup = await withAccount(await setUp(standIn, browser, vaultCode, 'CLOUD', email('dock')));
    const { page } = setup;
    await enableChat(setup);
    await setup.data('PUT', '/household-profile', { answers: {}, note: '', shareWithAi: true, allowAiSuggestions: true });
    await page.goto(`${standIn.url}/accounts`);
    await page.getByRole('button', { name: 'Ask AI' }).click();
    await expect.poll(() => page.getByText('What would you like to know?').isVisible()).toBe(true);

    await ask(page, 'What is my net worth?', 1);
    const netWorth = await setup.data('GET', '/net-worth');
    const answer = await lastAnswer(page).innerText();
    expect(answer).toContain(`${new Intl.NumberFormat('en-GB', { minimumFractionDigits: 2 }).format(Number(netWorth.totals.netWorthBase))} PLN`);
    expect(answer).toMatch(/Data used\s+Net worth/);
    expect(await page.locator('.ai-dock-usage').innerText()).toBe('1/3 today');

    await ask(page, 'Propose a scenario', 2);
    await page.evaluate(() => {
      (window as unknown as { scenarioEvents: unknown[] }).scenarioEvents = [];
      window.addEventListener('tallowmere:fire-scenarios-changed', (event) => (window as unknown as { scenarioEvents: unknown[] }).scenarioEvents.push((event as CustomEvent).detail));
    });
    await lastAnswer(page).getByRole('button', { name: 'Save scenario' }).click();
    await expect.poll(() => lastAnswer(page).locator('[data-proposal-status]').getAttribute('data-proposal-status')).toBe('saved');
    const plan = await setup.data('GET', '/fire-plan');
    expect(plan.scenarioSettings.customIncomeScenarios.map((s: { label: string; createdBy?: { kind: string } }) => [s.label, s.createdBy?.kind])).toEqual([['Return −1 pp', 'ai']]);
    expect(await page.evaluate(() => (window as unknown as { scenarioEvents: unknown[] }).scenarioEvents)).toEqual([{ workspaceId: setup.workspaceId }]);

    await ask(page, 'Note this for my household profile', 3);
    await lastAnswer(page).getByRole('button', { name: 'Add to profile' }).click();
    await expect.poll(() => lastAnswer(page).locator('[data-suggestion-status]').getAttribute('data-suggestion-status')).toBe('accepted');
    expect((await setup.data('GET', '/household-profile')).answers.safetyNet).toBe('We want to keep six months of expenses in cash.');
    await lastAnswer(page).getByRole('link', { name: 'Open household profile' }).click();
    await expect.poll(() => page.locator('textarea[name=safetyNet]').inputValue()).toBe('We want to keep six months of expenses in cash.');

    expect(await page.locator('.ai-dock-usage').innerText()).toBe('3/3 today');
    expect(await page.getByRole('textbox', { name: 'Your question' }).isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'New conversation' }).click();
    expect(await page.locator('.ai-dock-example').evaluateAll((buttons) => buttons.map((b) => (b as HTMLButtonElement).disabled))).toEqual([true, true, true, true]);

    await page.getByRole('button', { name: 'Dock to the right, full height' }).click();
    await page.getByRole('button', { name: 'Sound when an answer arrives' }).click();
    await page.getByRole('button', { name: 'Minimize chat' }).click();
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.waitForURL((url) => url.pathname.startsWith('/login'));
    const kept = await page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith('tallowmere:ai-chat:')).sort());
    expect(kept).toEqual(['tallowmere:ai-chat:layout', 'tallowmere:ai-chat:sound']);
    await setup.context.close();
  });

  it('drops an answer that arrives after a switch to another workspace', async () => {
    const setup = await withAccount(await setUp(standIn, browser, vaultCode, 'CLOUD', email('dock-switch')));
    const { page } = setup;
    await enableChat(setup);
    const other = await call(standIn.url, 'POST', '/workspaces', { name: 'Second home', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, setup.token);
    const otherData = (method: string, path: string, body?: unknown) =>
      fetch(`${standIn.url}/api/v1${path}`, {
        method,
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${setup.token}`, 'X-Workspace-Id': other.id },
        body: JSON.stringify(body),
      }).then(async (reply) => (await reply.json()).data);
    const portfolio = await otherData('POST', '/portfolios', { name: 'Other' });
    await otherData('POST', '/accounts', { portfolioId: portfolio.id, kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'], liquidity: 'HIGH', name: 'Other broker' });
    await call(standIn.url, 'PATCH', `/workspaces/${other.id}/ai-account-chat-settings`, { enabled: true, consentVersion: '2025-01' }, setup.token);

    // The first question's answer is held back until the other workspace is selected.
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/api/v1/ai-chat/messages', async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(`${standIn.url}/accounts`);
    await page.getByRole('button', { name: 'Ask AI' }).click();
    const field = page.getByRole('textbox', { name: 'Your question' });
    await field.fill('What is my net worth?');
    await field.press('Enter');
    await expect.poll(() => page.locator('.ai-dock-waiting').count()).toBe(1);

    await page.evaluate(() => {
      window.history.pushState(null, '', '/workspaces');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.locator(`[data-workspace-id="${other.id}"]`).getByRole('button', { name: 'Select workspace' }).click();
    await page.waitForURL((url) => url.pathname === '/dashboard');
    const answered = page.waitForResponse((response) => response.url().includes('/ai-chat/messages'));
    release();
    await (await answered).finished();
    await page.unroute('**/api/v1/ai-chat/messages');

    // A question in the other workspace is answered there alone.
    await expect.poll(() => field.isEnabled()).toBe(true);
    await ask(page, 'Hello', 1);
    expect(await page.locator('.ai-message').count()).toBe(2);
    const stored = await page.evaluate((id) => JSON.parse(localStorage.getItem(`tallowmere:ai-chat:conversations:${id}`) ?? '[]'), setup.workspaceId);
    expect(stored.map((c: { messages: Array<{ role: string }> }) => c.messages.map((m) => m.role))).toEqual([['user']]);
    await setup.context.close();
  });

  it('asks for the chat to be switched on while it is off', async () => {
    const setup = await withAccount(await setUp(standIn, browser, vaultCode, 'CLOUD', email('dock-off')));
    await setup.page.goto(`${standIn.url}/accounts`);
    await setup.page.getByRole('button', { name: 'Ask AI' }).click();
    await expect.poll(() => setup.page.getByText('Enable AI chat to start').isVisible()).toBe(true);
    expect(await setup.page.getByRole('textbox', { name: 'Your question' }).count()).toBe(0);
    await setup.context.close();
  });

  it('typesets formulas under the page’s own style policy', async () => {
    const address = email('dock-math');
    const setup = await withAccount(await setUp(standIn, browser, vaultCode, 'CLOUD', address));
    await enableChat(setup);
    const context = await browser.newContext({ bypassCSP: false });
    const errors: string[] = [];
    const page = await context.newPage();
    page.on('console', (message) => {
      // The refresh before signing in answers 401 by design.
      if (message.type() === 'error' && !message.text().includes('401 (Unauthorized)')) errors.push(message.text());
    });
    await page.goto(`${standIn.url}/login`);
    await page.fill('input[name="email"]', address);
    await page.fill('input[name="password"]', 'correct horse battery staple');
    await page.click('button[type="submit"]');
    await page.waitForURL((url) => !url.pathname.startsWith('/login') && url.pathname !== '/app');
    await page.evaluate((id) => {
      localStorage.setItem('tallowmere:last-selected-workspace', id);
      localStorage.setItem('tallowmere:last-selected-workspace-storage-mode', 'CLOUD');
    }, setup.workspaceId);
    await page.goto(`${standIn.url}/accounts`);
    await page.getByRole('button', { name: 'Ask AI' }).click();
    await ask(page, 'Show me a table and a formula', 1);
    await expect.poll(() => lastAnswer(page).locator('.ai-answer-formula .katex-display').count()).toBe(1);
    expect(await lastAnswer(page).locator('table th').allInnerTexts()).toEqual(['Item', 'Value']);
    expect(await lastAnswer(page).locator('.ai-answer-math .katex').count()).toBe(2);
    expect(await lastAnswer(page).innerText()).not.toContain('$');
    expect(errors).toEqual([]);
    await context.close();
    await setup.context.close();
  });
});

describe.each(['CLOUD', 'PRIVATE'] as Mode[])('the household profile card (%s)', (mode) => {
  it('keeps unsaved edits through an accept, refuses a too-long addition and drops pending suggestions when suggestions are switched off', async () => {
    const setup = await withAccount(await setUp(standIn, browser, vaultCode, mode, email(`household-${mode.toLowerCase()}`)));
    const { page } = setup;
    await setup.data('PUT', '/household-profile', { answers: { work: 'x'.repeat(990) }, note: '', shareWithAi: true, allowAiSuggestions: true });
    const suggest = (target: string, text: string) => setup.data('POST', '/household-profile/suggestions', { args: { target, text, reason: null } });
    await suggest('work', 'y'.repeat(20));
    await suggest('note', 'We rent our flat.');
    await suggest('safetyNet', 'Six months in cash.');

    await page.goto(`${standIn.url}/portfolios-accounts/household`);
    const fireGoal = page.getByRole('textbox', { name: 'What is your FIRE goal and when do you want to reach it?' });
    await expect.poll(() => fireGoal.isVisible()).toBe(true);
    await fireGoal.fill('At 50, part-time after.');
    const suggestion = (text: string) => page.locator('.household-suggestion').filter({ hasText: text });

    await suggestion('y'.repeat(20)).getByRole('button', { name: 'Add to profile' }).click();
    await expect.poll(() => page.getByRole('alert').innerText()).toBe('The text is too long: an answer can have at most 1000 characters and the note at most 6000.');
    expect((await setup.data('GET', '/household-profile')).answers.work).toBe('x'.repeat(990));

    await suggestion('We rent our flat.').getByRole('button', { name: 'Add to profile' }).click();
    await expect.poll(async () => (await setup.data('GET', '/household-profile')).note).toBe('We rent our flat.');
    expect(await fireGoal.inputValue()).toBe('At 50, part-time after.');
    expect(await page.getByRole('textbox', { name: 'Free note' }).inputValue()).toBe('We rent our flat.');

    await page.getByText('Let AI suggest additions', { exact: true }).click();
    await page.getByRole('button', { name: 'Save profile' }).click();
    await expect.poll(async () => (await setup.data('GET', '/household-profile')).suggestions.length).toBe(0);
    const stored = await setup.data('GET', '/household-profile');
    expect([stored.answers.fireGoal, stored.allowAiSuggestions]).toEqual(['At 50, part-time after.', false]);
    expect(await page.locator('.household-suggestion').count()).toBe(0);
    await setup.context.close();
  });
});
