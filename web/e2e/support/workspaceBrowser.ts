// The common frame of the workspace-page browser tests: one stand-in and one
// chromium per test file, started before its tests and stopped after them,
// and a signed-in owner with a fresh workspace of either mode on request.

import type { Browser } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { launchBrowser } from './browser';
import { moduleText } from './moduleBundle';
import { startStandIn, type RunningStandIn } from './standIn';
import { setUp, type Mode, type Setup } from './workspacePage';

export interface WorkspaceBrowser {
  readonly standIn: RunningStandIn;
  readonly browser: Browser;
  /** A signed-in owner with an empty workspace of the mode, selected in a new page. */
  setUp(mode: Mode, email: string, baseCurrency?: string): Promise<Setup>;
}

/** Registers the file's start and stop hooks; the members are ready inside the tests. */
export function workspaceBrowser(): WorkspaceBrowser {
  let standIn: RunningStandIn | undefined;
  let browser: Browser | undefined;
  let vaultCode = '';
  beforeAll(async () => {
    [standIn, browser, vaultCode] = await Promise.all([startStandIn(), launchBrowser({ testModules: true }), moduleText(new URL('./accountsVault.ts', import.meta.url))]);
  });
  afterAll(async () => {
    await browser?.close();
    await standIn?.stop();
  });
  const ready = <T>(value: T | undefined): T => {
    if (value === undefined) throw new Error('The browser test frame is used before its start hook ran.');
    return value;
  };
  return {
    get standIn() {
      return ready(standIn);
    },
    get browser() {
      return ready(browser);
    },
    setUp: (mode, email, baseCurrency) => setUp(ready(standIn), ready(browser), vaultCode, mode, email, baseCurrency),
  };
}
