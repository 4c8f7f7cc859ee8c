// The program as a user starts it: a real unique application on the session
// bus (no WebDriver, which needs a non-unique one).
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { exitWithin, freshHome, programPath, start, waitFor, type Child, type Home } from './support/env';
import { startStandIn, type StandIn } from './support/standIn';
import { focusWindow, focusedWindow, rootWindow, visibleWindows } from './support/x11';

let home: Home | undefined;
const running: Child[] = [];
// The page's compatibility gate reads the release manifest of this file's stand-in.
let standIn: StandIn | undefined;

beforeAll(async () => {
  standIn = await startStandIn();
});

afterAll(async () => {
  await standIn?.stop();
});

afterEach(async () => {
  for (const child of running.splice(0)) await child.stop();
  await home?.remove();
  home = undefined;
});

function launch(args: string[] = []): Child {
  const child = start(programPath, args, home!.env);
  running.push(child);
  return child;
}

describe('single instance', () => {
  test('a second launch hands over its arguments and exits, the first window comes to the front', async () => {
    home = freshHome();
    const first = launch();
    const pid = first.process.pid!;
    const [window] = await waitFor('the first window', async () => {
      const found = await visibleWindows('Brannoway', pid);
      return found.length === 1 ? found : undefined;
    });
    expect(existsSync(join(home.dataDir, 'tallowmere-private-vault.sqlite3'))).toBe(true);

    // Take the focus away, then launch again as a deep link would.
    await focusWindow(await rootWindow());
    expect(await focusedWindow()).not.toBe(window);
    const second = launch(['tallowmere://widget/fire']);
    expect(await exitWithin(second)).toBe(0);

    expect(await visibleWindows('Brannoway')).toEqual([window]);
    await waitFor('the first window to take the focus', async () =>
      (await focusedWindow()) === window ? true : undefined,
    );
    expect(first.process.exitCode).toBeNull();
    expect(first.stderr()).not.toMatch(/Failed to/);
    expect(second.stdout() + second.stderr()).toBe('');
  });
});

describe('start-up', () => {
  test('a database path that cannot be opened stops start-up with the set-up failure', async () => {
    home = freshHome();
    mkdirSync(join(home.dataDir, 'tallowmere-private-vault.sqlite3'), { recursive: true });
    const program = launch();
    expect(await exitWithin(program)).toBe(101);
    const lines = program.stderr().split('\n').filter((line) => line.startsWith('Failed to setup app: '));
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(/^Failed to setup app: error encountered during setup hook: .+/);
  });
});
