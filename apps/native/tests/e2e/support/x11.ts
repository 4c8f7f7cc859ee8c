// Reading windows back from the X server (xdotool, xwininfo, xprop).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { SETTLE_MS } from './env';

const run = promisify(execFile);

async function text(command: string, args: string[]): Promise<string> {
  try {
    const { stdout } = await run(command, args, { timeout: SETTLE_MS });
    return stdout;
  } catch (error) {
    // xdotool search exits 1 when nothing matches.
    const e = error as { code?: number; stdout?: string };
    if (e.code === 1 && typeof e.stdout === 'string') return e.stdout;
    throw error;
  }
}

/** Visible top-level windows whose name is exactly `name` (optionally of one process). */
export async function visibleWindows(name: string, pid?: number): Promise<string[]> {
  const args = ['search', '--onlyvisible'];
  if (pid !== undefined) args.push('--pid', String(pid));
  args.push('--name', `^${name}$`);
  return (await text('xdotool', args)).split('\n').filter(Boolean);
}

export async function geometry(id: string): Promise<{ width: number; height: number }> {
  const out = await text('xwininfo', ['-id', id]);
  const width = Number(/Width:\s+(\d+)/.exec(out)?.[1]);
  const height = Number(/Height:\s+(\d+)/.exec(out)?.[1]);
  return { width, height };
}

export async function minimumSize(id: string): Promise<{ width: number; height: number } | undefined> {
  const out = await text('xprop', ['-id', id, 'WM_NORMAL_HINTS']);
  const m = /minimum size: (\d+) by (\d+)/.exec(out);
  return m ? { width: Number(m[1]), height: Number(m[2]) } : undefined;
}

export async function windowName(id: string): Promise<string> {
  return (await text('xdotool', ['getwindowname', id])).trim();
}

/** The window holding the keyboard focus. */
export async function focusedWindow(): Promise<string> {
  return (await text('xdotool', ['getwindowfocus', '-f'])).trim();
}

export async function rootWindow(): Promise<string> {
  const out = await text('xwininfo', ['-root']);
  return String(Number(/Window id: (0x[0-9a-f]+)/.exec(out)?.[1]));
}

export async function focusWindow(id: string): Promise<void> {
  await text('xdotool', ['windowfocus', '--sync', id]);
}
