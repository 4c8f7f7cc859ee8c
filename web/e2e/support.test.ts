// Support in the browser: the form pre-filled from the help search, consent
// before files are shared, the conversation between a customer and an
// administrator with the unread counts, reopening, the roadmap, and the
// warning when files could not be scanned.

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, confirmAddress, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { goInApp, signedInPage } from './support/appPage';
import { startStandIn, type RunningStandIn } from './support/standIn';

const PNG = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a3a1c0a80000000049454e44ae426082', 'hex');

let standIn: RunningStandIn;
let browser: Browser;
let customer: Page;
let admin: Page;
let customerToken: string;

async function createByApi(subject: string, message: string) {
  const form = new FormData();
  form.append('category', 'BUG');
  form.append('subject', subject);
  form.append('message', message);
  const reply = await fetch(`${standIn.url}/api/v1/support/tickets`, { method: 'POST', headers: { Authorization: `Bearer ${customerToken}` }, body: form });
  expect(reply.status).toBe(201);
  return (await reply.json()).data as { id: string; number: number };
}

const serverTickets = () => call(standIn.url, 'GET', '/support/tickets', undefined, customerToken) as Promise<{ id: string; subject: string; status: string }[]>;
const serverTicket = (id: string) => call(standIn.url, 'GET', `/support/tickets/${id}`, undefined, customerToken);
const unreadBadge = (page: Page) => page.locator('#application-sidebar a[href="/support"] .nav-badge');

beforeAll(async () => {
  standIn = await startStandIn(['--admin-email', 'boss@example.com']);
  browser = await launchBrowser();
  customerToken = (await registerAccount(standIn.url, 'anna@example.com', 'Anna Nowak')).accessToken;
  const adminToken = (await registerAccount(standIn.url, 'boss@example.com', 'Support Desk')).accessToken;
  await confirmAddress(standIn.url, standIn.outbox('boss@example.com'));
  for (const token of [customerToken, adminToken]) {
    await call(standIn.url, 'POST', '/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, token);
  }
  customer = await signedInPage(browser, standIn.url, 'anna@example.com', { viewport: { width: 1440, height: 1000 } });
  admin = await signedInPage(browser, standIn.url, 'boss@example.com', { viewport: { width: 1440, height: 1000 } });
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

describe('support', () => {
  it('opens the form pre-filled from "q", asks consent before sharing a screenshot, and sends the ticket', async () => {
    await customer.goto(`${standIn.url}/support?q=XTB%20%20%20import`);
    const subject = customer.getByLabel('Subject');
    await expect.poll(() => subject.inputValue()).toBe('XTB import');
    expect(await customer.getByLabel('Category').inputValue()).toBe('QUESTION');
    await customer.getByLabel('Message', { exact: true }).fill('My XTB statement is refused.');
    const send = customer.getByRole('button', { name: 'Send ticket' });
    expect(await send.isEnabled()).toBe(true);

    await customer.getByLabel('Select a screenshot').setInputFiles({ name: 'xtb.png', mimeType: 'image/png', buffer: PNG });
    expect(await send.isDisabled()).toBe(true);
    await customer.getByLabel('Confirm sharing “xtb.png”').check();
    expect(await send.isEnabled()).toBe(true);
    await send.click();

    await customer.getByRole('heading', { name: 'XTB import' }).waitFor();
    const [ticket] = await serverTickets();
    expect(ticket?.subject).toBe('XTB import');
    const detail = await serverTicket(ticket!.id);
    expect(detail.attachments.map((a: { filename: string }) => a.filename)).toEqual(['xtb.png']);
    expect(detail.clientPlatform).toBe('WEB');
    expect(detail.appVersion).toBe('0.1.246');
  });

  it('an administrator answers; the customer’s count goes 0 → 1 → 0; a reply to a closed ticket reopens it', async () => {
    await goInApp(customer, '/workspaces');
    await goInApp(customer, '/support');
    await customer.getByRole('button', { name: /XTB import/ }).waitFor();
    expect(await unreadBadge(customer).count()).toBe(0);

    await admin.goto(`${standIn.url}/support/queue`);
    await admin.getByRole('button', { name: /XTB import/ }).click();
    await admin.getByText('anna@example.com').first().waitFor();
    await admin.getByLabel('Reply to customer').fill('Please send the statement as CSV.');
    await admin.getByRole('button', { name: 'Send reply' }).click();
    await admin.locator('.support-message-body', { hasText: 'Please send the statement as CSV.' }).waitFor();

    // A route change reads the counts again.
    await goInApp(customer, '/workspaces');
    await goInApp(customer, '/support');
    await expect.poll(() => unreadBadge(customer).textContent()).toBe('1');
    await customer.getByRole('button', { name: /XTB import/ }).click();
    await customer.getByText('Brannoway support').waitFor();
    await expect.poll(() => unreadBadge(customer).count()).toBe(0);

    await customer.getByRole('button', { name: 'Close ticket' }).click();
    const reopen = customer.getByLabel('Send a new message to reopen this ticket');
    await reopen.fill('It happens again after the update.');
    await customer.getByRole('button', { name: 'Send reply' }).click();
    await customer.locator('.support-thread .support-status-awaiting_admin').waitFor();
    const [ticket] = await serverTickets();
    expect(ticket?.status).toBe('AWAITING_ADMIN');
  });

  it('REJECTED unticks publishing; a published ticket shows in its roadmap column', async () => {
    const { number } = await createByApi('Dark mode charts', 'Please add dark charts.');
    await admin.goto(`${standIn.url}/support/queue`);
    await admin.getByRole('button', { name: new RegExp(`#${number} · Dark mode charts`) }).click();
    const status = admin.locator('.support-workflow select');
    const publish = admin.getByLabel(/Publish on the roadmap/);
    await status.selectOption('ACCEPTED');
    await publish.check();
    expect(await admin.getByLabel('Public roadmap title').inputValue()).toBe('Dark mode charts');
    await status.selectOption('REJECTED');
    expect(await publish.isChecked()).toBe(false);
    expect(await publish.isDisabled()).toBe(true);

    await status.selectOption('IN_PROGRESS');
    await publish.check();
    await admin.getByLabel('Release version (optional)').fill('0.1.250');
    await admin.getByRole('button', { name: 'Save status' }).click();
    await admin.locator('.support-thread .support-status-in_progress').waitFor();

    await customer.goto(`${standIn.url}/support`);
    await customer.getByRole('tab', { name: 'Roadmap' }).click();
    const card = customer.locator('.support-roadmap-column[data-status="IN_PROGRESS"] .support-roadmap-card');
    await card.waitFor();
    expect(await card.textContent()).toContain('Dark mode charts');
    expect(await card.textContent()).toContain('0.1.250');
    expect(await customer.locator('.support-roadmap-column[data-status="ACCEPTED"]').textContent()).toContain('Nothing here yet.');
  });

  it('shows 139 characters and "…" of a long last message', async () => {
    const long = `${'Lorem ipsum dolor sit amet '.repeat(8)}`.slice(0, 200);
    expect(long.length).toBe(200);
    await createByApi('Long message', long);
    await customer.goto(`${standIn.url}/support`);
    const cell = customer.locator('tr', { hasText: 'Long message' }).locator('.support-last-message');
    await cell.waitFor();
    expect(await cell.textContent()).toBe(`${long.slice(0, 139)}…`);
  });

  it('warns when the scanner is unavailable: the ticket is created without its files', async () => {
    writeFileSync(join(standIn.dataDir, 'data', 'support-scanner-unavailable'), '');
    await customer.goto(`${standIn.url}/support`);
    await customer.getByRole('button', { name: 'New ticket' }).click();
    await customer.getByLabel('Subject').fill('Scanner down');
    await customer.getByLabel('Message', { exact: true }).fill('With a picture.');
    await customer.getByLabel('Select a screenshot').setInputFiles({ name: 'shot.png', mimeType: 'image/png', buffer: PNG });
    await customer.getByLabel('Confirm sharing “shot.png”').check();
    await customer.getByRole('button', { name: 'Send ticket' }).click();
    await customer
      .getByText('The ticket was created, but optional files were not attached because secure file scanning is temporarily unavailable.')
      .waitFor();
    const ticket = (await serverTickets()).find((t) => t.subject === 'Scanner down');
    expect((await serverTicket(ticket!.id)).attachments).toEqual([]);
  });
});
