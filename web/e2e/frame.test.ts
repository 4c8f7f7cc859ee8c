import type { Browser, Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, confirmAddress, PASSWORD, registerAccount, totp } from './support/api';
import { launchBrowser } from './support/browser';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;

beforeAll(async () => {
  standIn = await startStandIn();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

const pathOf = (page: Page) => new URL(page.url()).pathname + new URL(page.url()).search;
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

async function signedInPage(email: string): Promise<Page> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${standIn.url}/login`);
  await page.fill('input[name="email"]', email);
  await page.fill('input[name="password"]', PASSWORD);
  await page.click('button[type="submit"]');
  await page.waitForURL((url) => !url.pathname.startsWith('/login') && url.pathname !== '/app');
  return page;
}

/** Navigates inside the application (no page load), as a link would. */
async function goInApp(page: Page, path: string) {
  await page.evaluate((p) => {
    window.history.pushState(null, '', p);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

/** A call of a workspace data path, with the workspace header. */
async function dataCall(method: string, path: string, body: unknown, token: string, workspaceId: string) {
  const reply = await fetch(`${standIn.url}/api/v1${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, 'X-Workspace-Id': workspaceId },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await reply.text();
  if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text}`);
  return text ? JSON.parse(text).data : null;
}

/** Gives the workspace a portfolio and an account, so that its navigation is complete. */
async function readyWorkspace(token: string, workspaceId: string) {
  const portfolio = await dataCall('POST', '/portfolios', { name: 'Main' }, token, workspaceId);
  const person = await dataCall('POST', `/workspaces/${workspaceId}/people`, { name: 'Owner', birthMonth: '1980-01', hasEarlyRetirementRights: false }, token, workspaceId);
  return dataCall('POST', '/accounts', {
    portfolioId: portfolio.id, name: 'Brokerage', ownerPersonId: person.id, liquidity: 'HIGH', includeInFire: true,
    supportedCurrencies: ['PLN'], kind: 'INVESTMENT', investmentAccountType: 'STANDARD',
  }, token, workspaceId) as Promise<{ id: string }>;
}

async function workspace(token: string, name: string, storageMode = 'CLOUD') {
  return call(standIn.url, 'POST', '/workspaces', { name, baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode }, token) as Promise<{ id: string }>;
}

describe('start-up and redirects', () => {
  it('redirects replace the history entry; /app opens the workspaces page without a workspace', async () => {
    await registerAccount(standIn.url, 'rita@example.com');
    const page = await signedInPage('rita@example.com');
    await page.waitForURL(/\/workspaces$/);
    expect(await stored(page, 'tallowmere:last-selected-workspace')).toBeNull();
    const before = await page.evaluate(() => history.length);

    await goInApp(page, '/no/such/page');
    await page.waitForURL(/\/workspaces$/);
    await goInApp(page, '/settings?tab=security');
    await page.waitForURL(/\/settings\/security$/);
    await goInApp(page, '/portfolios-accounts?tab=sharing&x=1');
    await page.waitForURL(/\/portfolios-accounts\/sharing\?x=1$/);
    await goInApp(page, '/settings/ai');
    await page.waitForURL(/\/settings\/appearance$/);
    await goInApp(page, '/settings/household');
    await page.waitForURL(/\/portfolios-accounts\/household$/);
    // Each in-app navigation pushed exactly one entry; every redirect replaced its own.
    expect(await page.evaluate(() => history.length)).toBe(before + 5);

    const fresh = await (await browser.newContext()).newPage();
    await fresh.goto(`${standIn.url}/dashboard`);
    await fresh.waitForURL(/\/login$/);
    await page.context().close();
    await fresh.context().close();
  });

  it('/app picks the stored workspace, else the first CLOUD one', async () => {
    const { accessToken } = await registerAccount(standIn.url, 'sam@example.com');
    const zeta = await workspace(accessToken, 'Zeta');
    const alpha = await workspace(accessToken, 'Alpha');
    await workspace(accessToken, 'Aardvark vault', 'PRIVATE');
    const page = await signedInPage('sam@example.com');
    await page.waitForURL(/\/dashboard$/);
    expect(await stored(page, 'tallowmere:last-selected-workspace')).toBe(alpha.id);
    await expect.poll(() => page.title()).toBe('Brannoway | Alpha');

    await page.evaluate((id) => localStorage.setItem('tallowmere:last-selected-workspace', id), zeta.id);
    await page.goto(`${standIn.url}/app`);
    await page.waitForURL(/\/dashboard$/);
    expect(await stored(page, 'tallowmere:last-selected-workspace')).toBe(zeta.id);
    expect(await stored(page, 'tallowmere:last-selected-workspace-role')).toBe('OWNER');
    await page.context().close();
  });
});

describe('roles and navigation', () => {
  it('a VIEWER has no editor navigation and cannot open editor pages', async () => {
    const owner = await registerAccount(standIn.url, 'olga@example.com');
    await confirmAddress(standIn.url, standIn.outbox('olga@example.com'));
    const shared = await workspace(owner.accessToken, 'Shared home');
    await readyWorkspace(owner.accessToken, shared.id);
    const { invitationPath } = await call(standIn.url, 'POST', `/workspaces/${shared.id}/invitations`, { email: 'vic@example.com', role: 'VIEWER', canAccessFire: false, language: 'en' }, owner.accessToken);
    const viewer = await registerAccount(standIn.url, 'vic@example.com');
    await call(standIn.url, 'POST', `/workspaces/invitations/${invitationPath.split('/').pop()}/accept`, undefined, viewer.accessToken);

    const page = await signedInPage('vic@example.com');
    await page.waitForURL(/\/dashboard$/);
    expect(await stored(page, 'tallowmere:last-selected-workspace-role')).toBe('VIEWER');
    const sidebar = page.locator('#application-sidebar');
    await expect.poll(() => sidebar.getByText('Dashboard').count()).toBeGreaterThan(0);
    for (const label of ['Add transaction', 'Import transactions', 'Enter balance', 'Plan configuration', 'Workspace configuration']) {
      expect(await sidebar.getByText(label, { exact: true }).count()).toBe(0);
    }
    await goInApp(page, '/portfolios-accounts/sharing');
    await page.waitForURL(/\/dashboard$/);

    // The owner sees the editor entries whose pages are built.
    const ownerPage = await signedInPage('olga@example.com');
    await ownerPage.waitForURL(/\/dashboard$/);
    await expect.poll(() => ownerPage.locator('#application-sidebar').getByText('Workspace configuration', { exact: true }).count()).toBe(1);
    await page.context().close();
    await ownerPage.context().close();
  });

  it("the palette's pages are the navigation's entries", async () => {
    const { accessToken } = await registerAccount(standIn.url, 'pia@example.com');
    const { id } = await workspace(accessToken, 'Palette');
    await readyWorkspace(accessToken, id);
    const page = await signedInPage('pia@example.com');
    await page.waitForURL(/\/dashboard$/);
    const sidebar = page.locator('#application-sidebar nav a[href]:not([aria-disabled])');
    await expect.poll(() => page.locator('[data-nav-id="workspace-configuration"]:not([aria-disabled])').count()).toBe(1);
    // One page per address; where a group's label links to the same address as
    // one of its items (listed after it), the item's label names the page.
    const byHref = new Map<string, string>();
    for (const [href, label] of await sidebar.evaluateAll((links) => links.map((link) => [link.getAttribute('href')!, (link as HTMLElement).dataset.label!] as const))) {
      byHref.set(href, label);
    }
    const navigation = [...byHref].map(([href, label]) => `${href} ${label}`);
    await page.locator('body').click({ position: { x: 600, y: 300 } });
    await page.keyboard.press('Control+k');
    const items = page.locator('.command-palette-item[data-command-id^="page:"]');
    await expect.poll(() => items.count()).toBeGreaterThan(0);
    // Every group shown whole: a long group shows its first entries and a "show more" button.
    while ((await page.locator('.command-palette-more').count()) > 0) await page.locator('.command-palette-more').first().click();
    const palette = await items.evaluateAll((buttons) =>
      buttons.map((button) => `${button.getAttribute('data-command-id')!.slice('page:'.length)} ${button.querySelector('.command-palette-label')!.textContent}`),
    );
    // Action pages (such as entering a balance) lead the list; the rest keep the navigation's order.
    // The accounts page brings its account-limits tab into the palette as a page of its own.
    const limits = navigation.some((entry) => entry.startsWith('/accounts ')) ? ['/accounts/limits Account limits'] : [];
    expect([...palette].sort()).toEqual([...navigation, ...limits].sort());
    expect(palette.map((entry) => entry.split(' ')[0])).toEqual(expect.arrayContaining(['/dashboard', '/portfolios-accounts/management', '/settings']));
    await page.context().close();
  });
});

describe('workspaces page', () => {
  it('the wizard checks its entries first, then creates everything in order and updates the FIRE plan', async () => {
    const { accessToken: token } = await registerAccount(standIn.url, 'wendy@example.com', 'Wendy Stone');
    const page = await signedInPage('wendy@example.com');
    await page.waitForURL(/\/workspaces$/);
    // The wizard talks to the real paths; its requests are recorded on the way.
    const recorded: string[] = [];
    let firePut: Record<string, unknown> | null = null;
    page.on('request', (request) => {
      const url = new URL(request.url());
      const path = url.pathname.replace('/api/v1', '');
      if (!/^\/(workspaces|portfolios|accounts|fire-plan)/.test(path) || path === url.pathname) return;
      if (request.method() === 'GET' && (path !== '/fire-plan' || url.search !== '')) return;
      recorded.push(`${request.method()} ${path.replace(/^\/workspaces\/[^/]+\//, '/workspaces/ID/').replace(/^\/accounts\/[^/]+\//, '/accounts/ID/')}`);
      if (request.method() === 'PUT') firePut = request.postDataJSON();
    });
    await page.fill('input[name="workspaceName"]', 'Stone family');
    await page.getByRole('button', { name: 'Next' }).click();
    await page.selectOption('select[name="timezone"]', 'Europe/Berlin');
    expect(await page.inputValue('select[name="baseCurrency"]')).toBe('EUR');
    await page.getByRole('button', { name: 'Next' }).click();
    await page.fill('input[name="portfolioName"]', 'Long term');
    await page.getByRole('button', { name: 'Next' }).click();
    expect(await page.inputValue('input[name="personName0"]')).toBe('Wendy Stone');
    await page.getByRole('button', { name: 'Add person' }).click();
    await page.getByRole('button', { name: 'Next' }).click();
    await page.fill('input[name="accountName"]', 'Savings');
    // The second person has no name yet: nothing is sent.
    await page.getByRole('button', { name: 'Start using Brannoway' }).click();
    await expect.poll(() => page.getByText('Enter a name of at most 120 characters for every person.').count()).toBe(1);
    expect(recorded).toEqual([]);
    await page.getByRole('button', { name: '4. People' }).click();
    await page.fill('input[name="personName1"]', 'Tom Stone');
    await page.getByRole('button', { name: '5. Account' }).click();
    await page.selectOption('select[name="accountKind"]', 'BALANCE');
    await page.selectOption('select[name="balanceType"]', 'CREDIT_CARD');
    expect(await page.inputValue('select[name="effect"]')).toBe('LIABILITY');
    await page.getByRole('button', { name: 'Start using Brannoway' }).click();
    await page.waitForURL(/\/dashboard$/);
    expect(recorded).toEqual([
      'POST /workspaces',
      'POST /portfolios',
      'POST /workspaces/ID/people',
      'POST /workspaces/ID/people',
      'POST /accounts',
      'POST /accounts/ID/balance-positions',
      'GET /fire-plan',
      'PUT /fire-plan',
    ]);
    // What the server now holds: the people, the liability account and the household of the plan.
    const id = (await stored(page, 'tallowmere:last-selected-workspace'))!;
    const people = (await dataCall('GET', `/workspaces/${id}/people`, undefined, token, id)) as { id: string; name: string }[];
    expect(people.map((person) => person.name).sort()).toEqual(['Tom Stone', 'Wendy Stone']);
    const accounts = (await dataCall('GET', '/accounts', undefined, token, id)) as { name: string; kind: string; portfolio: string }[];
    expect(accounts.map((account) => [account.name, account.kind, account.portfolio])).toEqual([['Savings', 'BALANCE', 'Long term']]);
    const plan = (await dataCall('GET', '/fire-plan', undefined, token, id)) as Record<string, unknown>;
    expect(firePut).toMatchObject({ householdSize: 2, expectedAnnualReturn: plan.expectedAnnualReturn });
    expect(plan.householdSize).toBe(2);
    expect([...(plan.householdPersonIds as string[])].sort()).toEqual(people.map((person) => person.id).sort());
    expect(await stored(page, 'tallowmere:last-selected-workspace-name')).toBe('Stone family');
    await page.context().close();
  });

  it('removal needs the exact typed name and refuses paste', async () => {
    const { accessToken } = await registerAccount(standIn.url, 'remy@example.com');
    await workspace(accessToken, 'Keep me');
    await workspace(accessToken, 'Old Books');
    const page = await signedInPage('remy@example.com');
    await page.waitForURL(/\/dashboard$/);
    await goInApp(page, '/workspaces');
    const card = page.locator('.workspace-card-item', { hasText: 'Old Books' });
    await card.getByRole('button', { name: 'Remove' }).click();
    const field = page.locator('input[name="workspaceName"]');
    const confirm = page.getByRole('button', { name: 'Remove permanently' });
    await field.focus();
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'Old Books');
      document.querySelector('input[name="workspaceName"]')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    expect(await field.inputValue()).toBe('');
    await expect.poll(() => page.getByText('Pasting is disabled. Capitalization must match.').count()).toBe(1);
    await field.pressSequentially('old books');
    expect(await confirm.isDisabled()).toBe(true);
    await field.fill('');
    await field.pressSequentially('Old Books');
    expect(await confirm.isDisabled()).toBe(false);
    await confirm.click();
    await expect.poll(() => page.locator('.workspace-card-item').allTextContents()).toHaveLength(1);
    const left = (await call(standIn.url, 'GET', '/workspaces', undefined, accessToken)) as { name: string }[];
    expect(left.map((w) => w.name)).toEqual(['Keep me']);
    await page.context().close();
  });
});

describe('account security', () => {
  it('two-factor set-up shows the recovery codes once', async () => {
    await registerAccount(standIn.url, 'tess@example.com');
    const page = await signedInPage('tess@example.com');
    await goInApp(page, '/settings/security');
    await page.getByRole('button', { name: 'Set up 2FA' }).click();
    await page.getByText('Enter the setup key manually').click();
    const secret = (await page.locator('.two-factor-secret').textContent())!.trim();
    await page.fill('input[name="code"]', totp(secret));
    await page.getByRole('button', { name: 'Enable 2FA' }).click();
    const codes = page.locator('[data-testid="recovery-codes"] code');
    await expect.poll(() => codes.count()).toBe(10);
    await expect.poll(() => page.getByText('10 recovery codes remaining', { exact: false }).count()).toBe(1);
    await page.getByRole('button', { name: 'I saved these codes' }).click();
    expect(await page.locator('[data-testid="recovery-codes"]').count()).toBe(0);
    await page.reload();
    await expect.poll(() => page.getByText('Enabled', { exact: true }).count()).toBe(1);
    expect(await page.locator('[data-testid="recovery-codes"]').count()).toBe(0);
    await page.context().close();
  });

  it('deletes the account in four steps', async () => {
    const { accessToken } = await registerAccount(standIn.url, 'dora@example.com');
    await workspace(accessToken, 'Dora home');
    const page = await signedInPage('dora@example.com');
    await page.waitForURL(/\/dashboard$/);
    await goInApp(page, '/settings/security');
    await page.getByRole('button', { name: 'Delete account' }).click();
    await expect.poll(() => page.getByRole('heading', { name: 'Review what will be deleted' }).count()).toBe(1);
    await expect.poll(() => page.locator('.account-deletion-dialog li').allTextContents()).toEqual(['Dora home']);
    await page.getByRole('button', { name: 'Continue to identity check' }).click();
    await page.fill('input[name="deletionPassword"]', PASSWORD);
    await page.getByRole('button', { name: 'Verify identity' }).click();
    await expect.poll(() => page.getByRole('heading', { name: 'Final confirmation' }).count()).toBe(1);
    const remove = page.getByRole('button', { name: 'Delete Brannoway account permanently' });
    await page.fill('input[name="deletionEmail"]', '  DORA@example.com ');
    expect(await remove.isDisabled()).toBe(true);
    await page.check('input[name="deletionUnderstood"]');
    expect(await remove.isDisabled()).toBe(false);
    await remove.click();
    await page.waitForURL(/\/login\?accountDeleted=1$/);
    await expect.poll(() => page.getByText('Your Brannoway account and its cloud data have been deleted.').count()).toBe(1);
    const login = await fetch(`${standIn.url}/api/v1/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'dora@example.com', password: PASSWORD, client: 'WEB' }),
    });
    expect(login.status).toBe(401);
    await page.context().close();
  });
});

describe('languages', () => {
  it('the frame shows Polish, German and French texts', async () => {
    await registerAccount(standIn.url, 'lena@example.com');
    const page = await signedInPage('lena@example.com');
    await page.waitForURL(/\/workspaces$/);
    for (const [lang, text] of [
      ['pl', 'Skonfiguruj pierwszą przestrzeń'],
      ['de', 'Ersten Arbeitsbereich einrichten'],
      ['fr', 'Configurez votre premier espace'],
    ] as const) {
      await page.evaluate((l) => localStorage.setItem('tallowmere:language', l), lang);
      await page.goto(`${standIn.url}/workspaces?lang=${lang}`);
      await expect.poll(() => page.getByRole('heading', { name: text }).count()).toBe(1);
    }
    await page.context().close();
  });
});
