// The statement import preview in Chromium: the time from choosing a universal template
// of 5,000 deposits until its preview stands in the page (status line, rows, two frames
// painted), against the same for 50 deposits, as a ratio. Given a second build of the web
// interface (an earlier checkout's web/dist), the same figures of that build are printed
// beside, from its own stand-in, in the same run.
// Needs web/dist (vite build). Run: node bench/run-ts.mjs bench/importPreview.bench.ts [baseline dist] [rounds]

import type { Browser, Page } from 'playwright-core';
import { launchBrowser } from '../e2e/support/browser';
import { startStandIn, type RunningStandIn } from '../e2e/support/standIn';
import { setUp, type Setup } from '../e2e/support/workspacePage';
import { median } from './measure';

const SIZES = [50, 5000] as const;

function deposits(count: number): string {
  const lines = ['Data,Rodzaj,Giełda,Ticker,Waluta,Liczba,Cena jednostkowa,Kwota operacji,Prowizja,Kurs do PLN,Suma w PLN,Komentarz'];
  for (let row = 1; row <= count; row += 1) {
    const date = new Date(Date.UTC(2010, 0, 1) + row * 86_400_000).toISOString().slice(0, 10);
    lines.push(`${date},DEPOSIT,,,PLN,,,${100 + row},,1,,deposit ${row}`);
  }
  return lines.join('\n');
}

interface Build {
  name: string;
  standIn: RunningStandIn;
  setup: Setup;
  accountId: string;
}

async function prepare(name: string, browser: Browser, standIn: RunningStandIn): Promise<Build> {
  const setup = await setUp(standIn, browser, '', 'CLOUD', `preview-bench-${name}@example.com`);
  // A page still busy with a long preview answers slowly.
  setup.page.setDefaultTimeout(300_000);
  setup.page.setDefaultNavigationTimeout(300_000);
  const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
  const account = await setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: ['PLN'] });
  return { name, standIn, setup, accountId: account.id };
}

/** Milliseconds from choosing the file to the preview standing in the page. */
async function previewTime(build: Build, count: number): Promise<number> {
  const page: Page = build.setup.page;
  await page.goto(`${build.standIn.url}/transactions/import`);
  await page.locator('button.import-card[data-source="universal"]').click();
  await page.locator('select[name="importAccount"]').selectOption(build.accountId);
  const file = { name: `deposits-${count}.csv`, mimeType: 'text/csv', buffer: Buffer.from(deposits(count)) };
  const started = performance.now();
  await page.locator('input[name="importFile"]').setInputFiles(file);
  const ready = `${count} rows are ready for validation. Check the preview before importing.`;
  await page.waitForFunction(
    (text) => document.querySelector('[data-testid="import-status"]')?.textContent === text && document.querySelector('[data-testid="import-row"]') !== null,
    ready,
    { polling: 'raf', timeout: 300_000 },
  );
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return performance.now() - started;
}

export async function main(args: readonly string[] = []): Promise<number> {
  const baselineDist = args[0] && args[0] !== '-' ? args[0] : null;
  const rounds = Number(args[1] ?? 3);
  const browser = await launchBrowser();
  const standIns: RunningStandIn[] = [];
  try {
    const builds: Build[] = [];
    const current = await startStandIn();
    standIns.push(current);
    builds.push(await prepare('this', browser, current));
    if (baselineDist) {
      const baseline = await startStandIn(['--web-dist', baselineDist]);
      standIns.push(baseline);
      builds.push(await prepare('baseline', browser, baseline));
    }
    const times = new Map<string, number[]>();
    for (let round = 0; round <= rounds; round += 1) {
      for (const build of builds) {
        for (const count of SIZES) {
          const ms = await previewTime(build, count);
          // The first round warms the page's code and the browser's caches.
          if (round > 0) times.set(`${build.name}:${count}`, [...(times.get(`${build.name}:${count}`) ?? []), ms]);
        }
      }
    }
    for (const build of builds) {
      const small = median(times.get(`${build.name}:${SIZES[0]}`)!);
      const large = median(times.get(`${build.name}:${SIZES[1]}`)!);
      console.log(`${build.name} build: ${SIZES[0]} rows ${small.toFixed(0)} ms, ${SIZES[1]} rows ${large.toFixed(0)} ms, ratio ${(large / small).toFixed(1)}x`);
    }
    return 0;
  } finally {
    await browser.close();
    for (const standIn of standIns) await standIn.stop();
  }
}
