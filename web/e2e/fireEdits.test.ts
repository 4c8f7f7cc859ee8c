import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { call, registerAccount } from './support/api';
import { launchBrowser } from './support/browser';
import { cloudCall, goInApp, seedFire, signIn, type Call } from './support/fireFixture';
import { startStandIn, type RunningStandIn } from './support/standIn';

let standIn: RunningStandIn;
let browser: Browser;

beforeAll(async () => {
  [standIn, browser] = await Promise.all([startStandIn(), launchBrowser()]);
});

afterAll(async () => {
  await browser?.close();
  await standIn?.stop();
});

const freshEmail = (name: string) => `${name}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@example.com`;

/** A signed-in page on a seeded CLOUD workspace with a saved FIRE plan. */
async function firePage(name: string): Promise<{ page: Page; request: Call }> {
  const email = freshEmail(name);
  const owner = await registerAccount(standIn.url, email, name);
  const ws = (await call(standIn.url, 'POST', '/workspaces', { name: `${name} home`, baseCurrency: 'PLN', timezone: 'Europe/Warsaw' }, owner.accessToken)) as { id: string };
  const request = cloudCall(standIn.url, owner.accessToken, ws.id);
  await seedFire(request, ws.id);
  const page = await signIn(browser, standIn.url, email, { id: ws.id, storageMode: 'CLOUD' }, { width: 1440, height: 2400 });
  return { page, request };
}

const storedScenarios = async (request: Call) => (await request('GET', '/fire-plan')).scenarioSettings ?? {};
const valueField = (page: Page, id: string) => page.locator(`[data-scenario-id="${id}"] [data-testid="fire-scenario-value"]`).first();
const valueOf = async (page: Page, id: string) => Number((await valueField(page, id).inputValue()).replace(',', '.'));

async function openScenario(page: Page, id: string) {
  await goInApp(page, `/fire/scenarios?scenario=${id}`);
  await valueField(page, id).waitFor();
}

/** Clicks "+" of the open scenario's value and leaves at once by `leave`. */
async function plusThenLeave(page: Page, id: string, leave: () => Promise<unknown>) {
  await page.locator(`[data-scenario-id="${id}"] [data-testid="fire-scenario-editor"] .fire-spin-control button`).nth(1).click();
  await leave();
}

describe('FIRE scenario edits are kept', () => {
  it('typing a value stores the whole number; a change made just before leaving the view or reloading is stored', async () => {
    const { page, request } = await firePage('Tess');
    await openScenario(page, 'higher-contributions');
    const field = valueField(page, 'higher-contributions');
    await field.selectText();
    await field.pressSequentially('15');
    expect(await field.inputValue()).toBe('15');
    await expect.poll(async () => (await storedScenarios(request)).contributionIncreasePercent).toBe(15);

    // "+" on "Better return", then the "Overview" tab at once: the save still goes out.
    await openScenario(page, 'higher-return');
    const before = await valueOf(page, 'higher-return');
    await plusThenLeave(page, 'higher-return', () => page.getByRole('tab', { name: 'Overview' }).click());
    await expect.poll(async () => (await storedScenarios(request)).returnIncreasePoints).toBeCloseTo(before + 0.1, 6);
    await page.reload();
    await openScenario(page, 'higher-return');
    expect(await valueOf(page, 'higher-return')).toBeCloseTo(before + 0.1, 6);

    // "+" then a browser reload at once: the change is stored by the page that comes back, if not before.
    await plusThenLeave(page, 'higher-return', () => page.reload());
    await openScenario(page, 'higher-return');
    await expect.poll(async () => (await storedScenarios(request)).returnIncreasePoints).toBeCloseTo(before + 0.2, 6);
    expect(await valueOf(page, 'higher-return')).toBeCloseTo(before + 0.2, 6);
    await page.context().close();
  });

  it('the value display chosen in the configuration is saved with the plan', async () => {
    const { page, request } = await firePage('Vera');
    await goInApp(page, '/fire/configuration');
    const display = page.locator('[data-testid="fire-cfg-value-display"]');
    await display.waitFor();
    await display.getByRole('button', { name: 'Future nominal value' }).click();
    await page.locator('[data-testid="fire-save"]').click();
    await expect.poll(async () => (await request('GET', '/fire-plan')).valueDisplayMode).toBe('FUTURE_NOMINAL_VALUE');
    await page.reload();
    await display.waitFor();
    expect(await display.getByRole('button', { name: 'Future nominal value' }).getAttribute('aria-pressed')).toBe('true');
    await page.context().close();
  });
});

describe('FIRE views', () => {
  it('the timeline filters by year and jumps to a FIRE row past the first 120 months; the date history draws a compact chart in a narrow window', async () => {
    const { page, request } = await firePage('Wren');
    await request('POST', '/account-history/recalculate');
    await goInApp(page, '/fire/timeline');
    await page.locator('[data-testid="fire-timeline"]').waitFor();
    await page.getByRole('button', { name: 'All months' }).click();
    const fireRow = page.locator('[data-timeline-kind="fire"]');
    const table = page.locator('.fire-timeline-table').first();
    const bodyRows = table.locator('tbody tr');
    await expect.poll(() => bodyRows.count()).toBe(120);
    const firstPage = 120;
    expect(await fireRow.count()).toBe(0);
    await page.getByRole('button', { name: 'To FIRE date ↓' }).click();
    await expect.poll(() => fireRow.count()).toBe(1);
    await expect.poll(() => fireRow.evaluate((el) => {
      const box = el.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight;
    })).toBe(true);

    // One year of months; "All years" brings back the paged list.
    const year = page.locator('[data-testid="fire-timeline-year"]');
    const years = await year.locator('option').evaluateAll((options) => options.map((o) => (o as HTMLOptionElement).value));
    expect(years[0]).toBe('all');
    await year.selectOption(years[3]);
    const labels = () => table.locator('tbody tr th').allTextContents();
    await expect.poll(async () => {
      const shown = await labels();
      return shown.length >= 12 && shown.length < firstPage && shown.every((label) => label.includes(years[3]));
    }).toBe(true);
    await year.selectOption('all');
    await expect.poll(async () => (await labels()).some((label) => !label.includes(years[3]))).toBe(true);

    // The date history at 400 pixels: the compact drawing, with text at a readable size.
    await goInApp(page, '/fire/fire-history');
    await page.locator('[data-testid="fire-history-table"]').waitFor();
    const chart = page.locator('[data-testid="fire-history-chart"]');
    expect(await chart.getAttribute('data-layout')).toBe('wide');
    await page.setViewportSize({ width: 400, height: 900 });
    await expect.poll(() => chart.getAttribute('data-layout')).toBe('compact');
    const tickHeights = await chart.locator('.fire-history-tick').evaluateAll((ticks) => ticks.map((t) => t.getBoundingClientRect().height));
    expect(tickHeights.length).toBeGreaterThan(0);
    expect(tickHeights.length).toBeLessThanOrEqual(4);
    expect(Math.min(...tickHeights)).toBeGreaterThanOrEqual(10);
    await page.context().close();
  });
});

describe('FIRE date history', () => {
  it('while the history waits: the last table with "Updating history…" under the queued notice, whose "Recalculate now" brings the new one; no notice in the shared view', async () => {
    const { page, request } = await firePage('Uma');
    await request('POST', '/account-history/recalculate');
    await goInApp(page, '/fire/fire-history');
    const table = page.locator('[data-testid="fire-history-table"]');
    await table.waitFor();
    const updating = page.locator('[data-testid="fire-history-updating"]');
    const notice = page.locator('.recalc-banner');
    expect(await notice.count()).toBe(0);

    // A new write: the server queues the valuation history again; the page reloads its data meanwhile.
    await request('POST', '/transactions', { accountId: (await request('GET', '/accounts'))[0].id, type: 'DEPOSIT', occurredAt: '2026-03-02T08:00:00.000Z', currency: 'PLN', amount: '1000' });
    const workspaceId = await page.evaluate(() => localStorage.getItem('tallowmere:last-selected-workspace'));
    await page.evaluate((id) => window.dispatchEvent(new CustomEvent('tallowmere:fire-scenarios-changed', { detail: { workspaceId: id } })), workspaceId);
    await expect.poll(async () => (await updating.count()) === 1 && (await table.count()) === 1).toBe(true);

    // The notice heads the view: queued from the changed day, when it runs, and the button.
    await expect.poll(() => notice.count()).toBe(1);
    const text = await notice.innerText();
    expect(text).toContain('History update queued');
    expect(text).toContain('Valuation history from 2 Mar 2026 onward needs updating.');
    expect(text).toMatch(/Scheduled after .+ if no more changes are made\./);
    const top = async (locator: typeof notice) => (await locator.boundingBox())!.y;
    expect(await top(notice)).toBeLessThan(await top(updating));
    expect(await top(updating)).toBeLessThan(await top(table));

    // The shared view of the same plan shows the wait without the notice.
    const { publicSlug } = await request('PATCH', `/workspaces/${workspaceId}/public-access`, { isPublic: true, accounts: true, fire: true, history: true, transactions: false });
    const visitor = await (await browser.newContext({ viewport: { width: 1440, height: 2400 } })).newPage();
    await visitor.goto(`${standIn.url}/public/${publicSlug}/fire/fire-history`);
    await expect.poll(() => visitor.getByText('Updating history…').count(), { timeout: 90_000 }).toBe(1);
    expect(await visitor.locator('.recalc-banner').count()).toBe(0);
    await visitor.context().close();

    await page.getByRole('button', { name: 'Recalculate now' }).click();
    await expect.poll(async () => (await updating.count()) === 0 && (await notice.count()) === 0 && (await table.count()) === 1, { timeout: 60_000 }).toBe(true);
    await page.context().close();
  });

  it('shows "Recalculating…" while the date history computes, and drops it once the history is there', async () => {
    const { page, request } = await firePage('Vera');
    await request('POST', '/account-history/recalculate');
    // The session worker finishes a date history only once the test lets it: its last message waits for "release".
    let workerLoads = 0;
    await page.route('**/assets/fireWorker-*.js', async (route) => {
      workerLoads += 1;
      const answer = await route.fetch();
      // Every answer of a date-history task, its end included, waits for "release".
      const hold = `{
        const post = self.postMessage.bind(self);
        const held = [];
        const holding = new Set();
        let released = false;
        const channel = new BroadcastChannel('fire-history-hold');
        channel.onmessage = (event) => {
          if (event.data !== 'release') return;
          released = true;
          held.splice(0).forEach((m) => post(m));
        };
        // A worker started after the release (a superseded history task ends its worker) asks whether it came already.
        channel.postMessage('started');
        self.postMessage = (reply, ...rest) => {
          const type = reply && reply.message && reply.message.type;
          if (!released && reply && (holding.has(reply.id) || (typeof type === 'string' && type.startsWith('HISTORY_')))) {
            holding.add(reply.id);
            held.push(reply);
          } else post(reply, ...rest);
        };
      }\n`;
      await route.fulfill({ response: answer, body: hold + (await answer.text()) });
    });
    await page.clock.install();
    await page.reload();
    await goInApp(page, '/fire/plan');
    // The entry panel waits for the held history until its 20 seconds are over.
    await page.locator('[data-testid="fire-entry-progress"]').waitFor({ timeout: 90_000 });
    await page.clock.fastForward(21_000);
    await page.locator('[data-testid="fire-page"]').waitFor({ timeout: 90_000 });
    // The plan and its variants are calculated first, so what follows computes the history alone.
    const busy = page.locator('.fire-busy[role="status"]', { hasText: 'Recalculating…' });
    await expect.poll(async () => {
      await page.clock.runFor(700);
      return busy.count();
    }, { timeout: 60_000 }).toBe(0);
    await goInApp(page, '/fire/fire-history');
    const progress = page.locator('[data-testid="fire-history-progress"]');
    await progress.waitFor({ timeout: 90_000 });
    expect(workerLoads).toBeGreaterThan(0);
    expect(await progress.textContent()).toMatch(/ 0\/\d+$/);
    await page.clock.runFor(700);
    await expect.poll(() => busy.count(), { timeout: 30_000 }).toBe(1);

    // The release stays in force: a history task replaced by a fresh one runs in a new worker, which is released at its start.
    await page.evaluate(() => {
      const channel = new BroadcastChannel('fire-history-hold');
      channel.onmessage = (event) => { if (event.data === 'started') channel.postMessage('release'); };
      channel.postMessage('release');
      (window as unknown as { fireHistoryRelease: BroadcastChannel }).fireHistoryRelease = channel;
    });
    await page.locator('[data-testid="fire-history-table"]').waitFor({ timeout: 90_000 });
    await page.clock.runFor(700);
    await expect.poll(() => busy.count(), { timeout: 30_000 }).toBe(0);
    await page.context().close();
  }, 180_000);
});

describe('FIRE scenario drag', () => {
  /** Drags `fromId` to the window's bottom edge, waits there until `toId` has scrolled into view, and drops it on `toId`'s lower edge. */
  async function dragPastTheWindow(page: Page, fromId: string, toId: string) {
    const handle = page.locator(`[data-scenario-id="${fromId}"] .fire-drag-handle`).first();
    const from = (await handle.boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 + 10, { steps: 2 });
    const height = page.viewportSize()!.height;
    await page.mouse.move(from.x + from.width / 2, height - 8, { steps: 6 });
    const target = page.locator(`[data-scenario-id="${toId}"] .fire-scenario-main`).first();
    await expect.poll(async () => {
      const box = await target.boundingBox();
      return box !== null && box.y + box.height < height - 70 && box.y > 0;
    }).toBe(true);
    const to = (await target.boundingBox())!;
    await page.mouse.move(to.x + to.width / 2, to.y + to.height * 0.9, { steps: 4 });
    await page.mouse.up();
  }

  it.each([
    ['moves slide for 160 ms', 'no-preference', [160]],
    ['no slide with reduced motion', 'reduce', []],
  ] as const)('a drag into a list taller than the window scrolls it and stores the order; %s', async (_name, motion, durations) => {
    const { page, request } = await firePage(motion === 'reduce' ? 'Yara' : 'Xena');
    await page.setViewportSize({ width: 1200, height: 640 });
    await page.emulateMedia({ reducedMotion: motion });
    // Every row animation the page starts, kept for the test to read.
    await page.addInitScript(() => {
      const seen: number[] = [];
      (window as unknown as { moveDurations: number[] }).moveDurations = seen;
      const animate = Element.prototype.animate;
      Element.prototype.animate = function (this: Element, frames, options) {
        if (this instanceof HTMLElement && this.dataset.scenarioId) seen.push(typeof options === 'number' ? options : Number(options?.duration));
        return animate.call(this, frames, options);
      };
    });
    await page.reload();
    await goInApp(page, '/fire/scenarios');
    await page.locator('[data-testid="fire-scenarios-view"]').waitFor();
    await page.getByRole('button', { name: 'Custom order' }).click();
    const ids = await page.locator('.fire-scenario-list > [data-scenario-id]').evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.scenarioId as string));
    expect(await page.evaluate(() => document.querySelector('.fire-scenario-list')!.getBoundingClientRect().height > window.innerHeight)).toBe(true);
    const [first, last] = [ids[0], ids.at(-1)!];
    await dragPastTheWindow(page, first, last);
    await expect.poll(async () => {
      const order: string[] = (await storedScenarios(request)).scenarioOrder ?? [];
      return order.indexOf(first) === order.indexOf(last) + 1;
    }).toBe(true);
    const seen = await page.evaluate(() => (window as unknown as { moveDurations: number[] }).moveDurations);
    expect([...new Set(seen)]).toEqual(durations);
    await page.context().close();
  });
});

describe('FIRE entry panel', () => {
  it('lists its five steps and gives way once the scenarios and the date history are calculated', async () => {
    const { page, request } = await firePage('Zora');
    await request('POST', '/account-history/recalculate');
    // Every description the panel shows, kept for the test to read.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { entrySteps: string[] }).entrySteps = seen;
      const record = (node: Node | null) => {
        const element = node && (node.nodeType === Node.ELEMENT_NODE ? node as Element : node.parentElement);
        const panel = element?.closest('[data-testid="fire-entry-progress"]') ?? element?.querySelector('[data-testid="fire-entry-progress"]') ?? null;
        const text = panel?.querySelector('p')?.textContent ?? null;
        if (text && seen.at(-1) !== text) seen.push(text);
      };
      new MutationObserver((records) => {
        for (const r of records) {
          record(r.target);
          r.addedNodes.forEach(record);
          r.removedNodes.forEach(record);
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    // The page's clock stands still, so the panel can give way only once its steps are done, however slow the machine.
    await page.clock.setFixedTime(new Date());
    await goInApp(page, '/fire/plan');
    await page.locator('[data-testid="fire-page"]').waitFor();
    const seen = await page.evaluate(() => (window as unknown as { entrySteps: string[] }).entrySteps);
    expect(seen.length).toBeGreaterThan(0);
    const ticked = seen.map((text) => {
      const parts = text.split(' · ');
      expect(parts.map((part) => part.replace(/^✓ /, ''))).toEqual(['Data', 'FIRE plan', 'Scenarios', 'Timeline', 'FIRE date history']);
      return parts.filter((part) => part.startsWith('✓ ')).map((part) => part.slice(2));
    });
    // Steps tick one after another and stay ticked; the plan is ticked while the scenarios still compute.
    ticked.forEach((now, index) => {
      if (index > 0) expect(now).toEqual(expect.arrayContaining(ticked[index - 1]));
    });
    expect(ticked.some((now) => now.includes('Data') && now.includes('FIRE plan') && !now.includes('Scenarios'))).toBe(true);

    // The scenarios and the date history were calculated while the panel showed: their views come without a calculation.
    await page.evaluate(() => {
      const seen = { calculating: false };
      (window as unknown as { viewsSeen: typeof seen }).viewsSeen = seen;
      new MutationObserver(() => {
        if (document.querySelector('[data-testid="fire-history-progress"]')) seen.calculating = true;
        const changes = [...document.querySelectorAll('.fire-scenario-change')].map((cell) => cell.textContent ?? '');
        if (changes.some((text) => text === 'Calculating…')) seen.calculating = true;
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await goInApp(page, '/fire/scenarios');
    await page.locator('[data-testid="fire-scenarios-view"]').waitFor({ timeout: 90_000 });
    await goInApp(page, '/fire/fire-history');
    await page.locator('[data-testid="fire-history-table"]').waitFor({ timeout: 90_000 });
    expect(await page.evaluate(() => (window as unknown as { viewsSeen: { calculating: boolean } }).viewsSeen.calculating)).toBe(false);
    await page.context().close();
  });
});
