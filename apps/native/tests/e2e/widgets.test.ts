// The widget extension's own window under Xvfb with a private XDG home: the
// fallback without a snapshot, the snapshot that the program writes through
// the widgets plugin (driven here by tallowmere-probe) shown at once, the
// fallback again after clearing, and the deep link a click opens.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { freshHome, programPath, start, waitFor, type Child, type Home } from './support/env';
import { visibleWindows } from './support/x11';

const run = promisify(execFile);
const buildDir = resolve(dirname(programPath), '..');
const widgetsPath = join(buildDir, 'widgets/TallowmereWidgets');
const probePath = join(buildDir, 'app/tallowmere-probe');

// The theme's light colours and the result colours (the window follows the
// desktop's scheme; this session states none, so it is light).
const ACCENT = [0xeb, 0x70, 0x49];
const LIGHT_BACKGROUND = [0xff, 0xfd, 0xf9];
const DARK_BACKGROUND = [0x12, 0x1f, 0x2f];
const TRACK = [0xef, 0xe9, 0xdf];
const RED = [0xff, 0x3b, 0x30];

let home: Home | undefined;
const running: Child[] = [];
// Helpers fed through their standard input (the probe, the stand-in portal).
const helpers: ChildProcess[] = [];

afterEach(async () => {
  for (const helper of helpers.splice(0)) {
    helper.stdin?.end();
    if (helper.exitCode === null && helper.signalCode === null) {
      const gone = new Promise((r) => helper.once('exit', r));
      helper.kill('SIGTERM');
      await gone;
    }
  }
  for (const child of running.splice(0)) await child.stop();
  await home?.remove();
  home = undefined;
});

interface Timeline {
  kind: string;
  family: string;
  entries: { date: string; snapshot: { workspaceName: string } | null }[];
  reloadAfter: string;
}
interface Placed {
  kind: string;
  family: string;
  preview: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

function reports<T>(child: Child, prefix: string): T[] {
  return child
    .stdout()
    .split('\n')
    .filter((line) => line.startsWith(`${prefix} `))
    .map((line) => JSON.parse(line.slice(prefix.length + 1)) as T);
}

const WIDGETS = ['FireProgressWidget/small', 'FireProgressWidget/medium', 'PeriodResultsWidget/small', 'PeriodResultsWidget/medium'];

/** Waits until every placed widget has built a timeline after `after` lines whose entry matches. */
async function timelinesAfter(child: Child, after: number, matches: (t: Timeline) => boolean, what: string) {
  return waitFor(what, () => {
    const seen = new Set(
      reports<Timeline>(child, 'timeline')
        .slice(after)
        .filter(matches)
        .map((t) => `${t.kind}/${t.family}`),
    );
    return WIDGETS.every((w) => seen.has(w)) ? true : undefined;
  });
}

/** The window's pixels, read back from the X server. */
async function screenshot(id: string) {
  const { stdout } = await run('xwd', ['-silent', '-id', id], { encoding: 'buffer', maxBuffer: 64 << 20 });
  const headerSize = stdout.readUInt32BE(0);
  const byteOrder = stdout.readUInt32BE(28);
  const bitsPerPixel = stdout.readUInt32BE(44);
  const bytesPerLine = stdout.readUInt32BE(48);
  const colours = stdout.readUInt32BE(76);
  const width = stdout.readUInt32BE(16);
  const height = stdout.readUInt32BE(20);
  expect(bitsPerPixel).toBe(32);
  const data = stdout.subarray(headerSize + colours * 12);
  return {
    width,
    height,
    pixel(x: number, y: number): number[] {
      const i = y * bytesPerLine + x * 4;
      return byteOrder === 0 ? [data[i + 2], data[i + 1], data[i]] : [data[i + 1], data[i + 2], data[i + 3]];
    },
  };
}

type Shot = Awaited<ReturnType<typeof screenshot>>;

/** How many pixels of `colour` lie inside the widget's rectangle. */
function count(shot: Shot, where: Placed, colour: number[]): number {
  let n = 0;
  for (let y = where.y; y < where.y + where.height; y++)
    for (let x = where.x; x < where.x + where.width; x++) {
      const p = shot.pixel(x, y);
      if (p.every((v, i) => Math.abs(v - colour[i]) <= 2)) n++;
    }
  return n;
}

/** What the FIRE and period widgets show, judged by their colours. */
function looks(shot: Shot, placed: Placed[]) {
  const fire = placed.find((p) => p.kind === 'FireProgressWidget' && p.family === 'small' && !p.preview)!;
  const period = placed.find((p) => p.kind === 'PeriodResultsWidget' && p.family === 'small' && !p.preview)!;
  // The ring shows a long accent arc over its track; the fallback has only
  // the header's small accent square. Red marks a loss in the period widget.
  return {
    ring: count(shot, fire, ACCENT) > 500 && count(shot, fire, TRACK) > 100,
    fallback: count(shot, fire, ACCENT) < 150 && count(shot, fire, TRACK) === 0,
    loss: count(shot, period, RED) > 20,
  };
}

/** The probe writes the widget container it is given, as the program writes its own. */
function startProbe(env: NodeJS.ProcessEnv, dataDir: string, container: string) {
  const child = spawn(probePath, ['--data-dir', dataDir, '--app-group-dir', container], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  helpers.push(child);
  let out = '';
  let err = '';
  child.stdout!.on('data', (d) => (out += d));
  child.stderr!.on('data', (d) => (err += d));
  let answered = 0;
  return {
    child,
    async call(request: unknown): Promise<unknown> {
      child.stdin!.write(`${JSON.stringify(request)}\n`);
      const index = answered++;
      return waitFor(`the probe's answer (${err})`, () => {
        const answers = out.split('\n').filter((l) => l.startsWith('{"ok"'));
        return answers.length > index ? JSON.parse(answers[index]) : undefined;
      });
    },
  };
}

const snapshot = {
  version: 1,
  generatedAt: new Date(Math.floor(Date.now() / 1000) * 1000).toISOString().replace('.000Z', 'Z'),
  locale: 'pl',
  workspaceName: 'Nasz dom',
  labels: {
    shortTitle: 'Do FIRE', longTitle: 'Postęp do FIRE', fireDate: 'Data FIRE', capitalOf: 'Kapitał {capital} z {target}',
    unconfigured: 'Ustaw cel FIRE, a pokażemy, ile Ci brakuje.', setUp: 'Ustaw', reached: 'Masz liczbę FIRE',
    beyondHorizon: 'Poza horyzontem planu', asOf: 'stan na {date}',
  },
  fire: {
    status: 'ready', percent: 61, percentText: '61%', dateShort: 'wrz 2041', dateLong: 'wrzesień 2041',
    remaining: 'za 14 lat 10 mies.', capitalText: '1,57 mln zł', targetText: '2,57 mln zł',
  },
  periods: {
    title: 'Wynik w okresach', asOfDay: '2026-11-11', currency: 'PLN',
    rows: [{ key: 'today', label: 'Dziś', valueText: '−1 028,76 zł', percentText: '−1,57%', tone: -1 }],
  },
};

describe('widget extension window', () => {
  test('shows the fallback, follows the snapshot at once, and a click opens the deep link', async () => {
    home = freshHome();
    const env: NodeJS.ProcessEnv = { ...home.env, LANGUAGE: 'en' };
    // A handler of the test's own for tallowmere: links, recording each link.
    const got = join(home.dir, 'links.txt');
    const handler = join(home.dir, 'link-handler.sh');
    writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${got}'\n`);
    chmodSync(handler, 0o755);
    const apps = join(env.XDG_DATA_HOME!, 'applications');
    mkdirSync(apps, { recursive: true });
    writeFileSync(
      join(apps, 'test-links.desktop'),
      `[Desktop Entry]\nType=Application\nName=Links\nExec=${handler} %u\nMimeType=x-scheme-handler/tallowmere;\n`,
    );
    writeFileSync(join(env.XDG_CONFIG_HOME!, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/tallowmere=test-links.desktop\n');

    const widgets = start(widgetsPath, [], env);
    running.push(widgets);
    await timelinesAfter(widgets, 0, (t) => t.entries.length === 1 && t.entries[0].snapshot === null, 'the first timelines');
    const [id] = await waitFor('the window', async () => {
      const found = await visibleWindows('Brannoway', widgets.process.pid);
      return found.length > 0 ? found : undefined;
    });
    const placed = await waitFor('every widget drawn', () => {
      const all = reports<Placed>(widgets, 'placed');
      return all.length >= 6 ? all : undefined;
    });

    // No snapshot: the placed widgets show the fallback, the gallery the sample.
    const fallback = await waitFor('the fallback on screen', async () => {
      const shot = await screenshot(id);
      const view = looks(shot, placed);
      return view.fallback && !view.loss ? shot : undefined;
    });
    const previewFire = placed.find((p) => p.preview && p.kind === 'FireProgressWidget')!;
    expect(count(fallback, previewFire, ACCENT)).toBeGreaterThan(500);

    // The program writes a snapshot (creating the container): shown at once.
    const container = join(env.XDG_DATA_HOME!, 'BRANNOWAY.com.brannoway.app');
    expect(existsSync(container)).toBe(false);
    const p = startProbe(env, join(home.dir, 'probe-data'), container);
    let before = reports(widgets, 'timeline').length;
    expect(await p.call({ cmd: 'plugin:widgets|set_snapshot', args: { snapshot } })).toEqual({ ok: true, value: null });
    await timelinesAfter(widgets, before, (t) => t.entries[0].snapshot?.workspaceName === 'Nasz dom', 'timelines with the snapshot');
    await waitFor('the snapshot on screen', async () => {
      const view = looks(await screenshot(id), placed);
      return view.ring && view.loss ? true : undefined;
    });
    const latest = reports<Timeline>(widgets, 'timeline').at(-1)!;
    expect(Date.parse(latest.reloadAfter) - Date.parse(latest.entries[0].date)).toBe(6 * 3600 * 1000);

    // Clearing: the fallback again.
    before = reports(widgets, 'timeline').length;
    expect(await p.call({ cmd: 'plugin:widgets|clear_snapshot' })).toEqual({ ok: true, value: null });
    await timelinesAfter(widgets, before, (t) => t.entries[0].snapshot === null, 'timelines without a snapshot');
    await waitFor('the fallback on screen again', async () => {
      const view = looks(await screenshot(id), placed);
      return view.fallback && !view.loss ? true : undefined;
    });

    // A click anywhere on a widget opens its deep link.
    const click = async (where: Placed, x: number, y: number) => {
      await run('xdotool', ['mousemove', '--window', id, String(where.x + x), String(where.y + y), 'click', '1']);
    };
    const links = () => (existsSync(got) ? readFileSync(got, 'utf8').split('\n').filter(Boolean) : []);
    const fireMedium = placed.find((w) => w.kind === 'FireProgressWidget' && w.family === 'medium' && !w.preview)!;
    const periodSmall = placed.find((w) => w.kind === 'PeriodResultsWidget' && w.family === 'small' && !w.preview)!;
    await click(fireMedium, 40, fireMedium.height - 30);
    await waitFor('the FIRE link', () => (links().length === 1 ? true : undefined));
    await click(periodSmall, periodSmall.width / 2, periodSmall.height / 2);
    await waitFor('the dashboard link', () => (links().length === 2 ? true : undefined));
    expect(links()).toEqual(['tallowmere://widget/fire', 'tallowmere://widget/dashboard']);
    // The gallery's previews are not links.
    await click(previewFire, previewFire.width / 2, previewFire.height / 2);
    await click(periodSmall, 20, 20);
    await waitFor('the second dashboard link', () => (links().length >= 3 ? true : undefined));
    expect(links()).toEqual(['tallowmere://widget/fire', 'tallowmere://widget/dashboard', 'tallowmere://widget/dashboard']);
  });
});

describe('widget moments on the wall clock', () => {
  test('the staleness badge and the reload follow the wall clock, not the time the host has run', async () => {
    home = freshHome();
    // The host's wall clock is moved through this file; its tick is short so that the test need not wait.
    const offsetFile = join(home.dir, 'clock-offset');
    writeFileSync(offsetFile, '0');
    const env: NodeJS.ProcessEnv = { ...home.env, LANGUAGE: 'en', TALLOWMERE_WIDGET_CLOCK_OFFSET_FILE: offsetFile, TALLOWMERE_WIDGET_TICK_MS: '200' };
    const widgets = start(widgetsPath, [], env);
    running.push(widgets);
    await timelinesAfter(widgets, 0, (t) => t.entries[0].snapshot === null, 'the first timelines');

    // A snapshot made 35 hours and 50 minutes ago: stale ten minutes from now, well before the six-hour reload.
    const made = new Date(Math.floor(Date.now() / 1000) * 1000 - (35 * 60 + 50) * 60_000).toISOString().replace('.000Z', 'Z');
    const container = join(env.XDG_DATA_HOME!, 'BRANNOWAY.com.brannoway.app');
    const p = startProbe(env, join(home.dir, 'probe-data'), container);
    let before = reports(widgets, 'timeline').length;
    expect(await p.call({ cmd: 'plugin:widgets|set_snapshot', args: { snapshot: { ...snapshot, generatedAt: made } } })).toEqual({ ok: true, value: null });
    await timelinesAfter(widgets, before, (t) => t.entries[0].snapshot?.workspaceName === 'Nasz dom', 'timelines with the snapshot');
    const badges = () => reports<{ family: string; badge: string }>(widgets, 'badge').filter((b) => b.family === 'small');
    await waitFor('the widget drawn without a badge', () => (badges().at(-1)?.badge === '' ? true : undefined));

    // Twenty minutes later on the wall clock, with no time passing for the host: the badge at the next tick, no new timeline.
    before = reports(widgets, 'timeline').length;
    writeFileSync(offsetFile, String(20 * 60));
    await waitFor('the badge', () => (badges().at(-1)?.badge.startsWith('stan na') ? true : undefined));
    expect(reports(widgets, 'timeline').length).toBe(before);

    // Past the reload date: a new timeline at the next tick, dated on the moved clock.
    const latest = reports<Timeline>(widgets, 'timeline').at(-1)!;
    writeFileSync(offsetFile, String(7 * 3600));
    await timelinesAfter(widgets, before, (t) => Date.parse(t.entries[0].date) >= Date.parse(latest.reloadAfter), 'timelines after the reload date');
  });
});

// A stand-in for the desktop's settings portal on the session bus: answers
// the appearance setting with the scheme given on the command line, and sends
// the change signal for every number read from its standard input.
const FAKE_PORTAL = `
import sys
from gi.repository import Gio, GLib
XML = """<node><interface name="org.freedesktop.portal.Settings">
<method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
<signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>"""
scheme = [int(sys.argv[1])]
loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def call(conn, sender, path, iface, method, params, invocation):
    ns, key = params.unpack()
    if (ns, key) == ("org.freedesktop.appearance", "color-scheme"):
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("u", scheme[0]),)))
    else:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "not found")
bus.register_object("/org/freedesktop/portal/desktop", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)
def line(channel, condition):
    text = channel.readline()
    if not text:
        loop.quit()
        return False
    scheme[0] = int(text)
    bus.emit_signal(None, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
                    GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme", GLib.Variant("u", scheme[0]))))
    bus.flush_sync(None)
    print("sent", scheme[0], flush=True)
    return True
GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, line)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: print("ready", flush=True), lambda *a: loop.quit())
loop.run()
`;

describe('colour scheme of the widget window', () => {
  test("follows GTK's dark setting, unless the desktop's appearance setting says otherwise, and its changes", async () => {
    home = freshHome();
    const env: NodeJS.ProcessEnv = { ...home.env, LANGUAGE: 'en' };
    mkdirSync(join(env.XDG_CONFIG_HOME!, 'gtk-3.0'), { recursive: true });
    writeFileSync(join(env.XDG_CONFIG_HOME!, 'gtk-3.0/settings.ini'), '[Settings]\ngtk-application-prefer-dark-theme=1\n');

    const background = async (child: Child) => {
      const [id] = await waitFor('the window', async () => {
        const found = await visibleWindows('Brannoway', child.process.pid);
        return found.length > 0 ? found : undefined;
      });
      const fire = await waitFor('the FIRE widget drawn', () =>
        reports<Placed>(child, 'placed').find((p) => p.kind === 'FireProgressWidget' && p.family === 'medium'),
      );
      return async () => (await screenshot(id)).pixel(fire.x + fire.width - 30, fire.y + fire.height - 30);
    };
    const near = (a: number[], b: number[]) => a.every((v, i) => Math.abs(v - b[i]) <= 2);

    // No portal on this bus: GTK's setting says dark.
    const first = start(widgetsPath, [], env);
    running.push(first);
    const firstPixel = await background(first);
    await waitFor('the dark background', async () => (near(await firstPixel(), DARK_BACKGROUND) ? true : undefined));
    await first.stop();

    // The desktop prefers light: that wins; then it switches to dark.
    const script = join(home.dir, 'portal.py');
    writeFileSync(script, FAKE_PORTAL);
    const portal = spawn('/usr/bin/python3', [script, '2'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    helpers.push(portal);
    let said = '';
    portal.stdout!.on('data', (d) => (said += d));
    await waitFor('the stand-in portal', () => (said.includes('ready') ? true : undefined));
    const second = start(widgetsPath, [], env);
    running.push(second);
    const secondPixel = await background(second);
    await waitFor('the light background', async () => (near(await secondPixel(), LIGHT_BACKGROUND) ? true : undefined));
    portal.stdin!.write('1\n');
    await waitFor('the dark background after the change', async () =>
      near(await secondPixel(), DARK_BACKGROUND) ? true : undefined,
    );
  });
});
