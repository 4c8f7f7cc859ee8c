// Page-side client of the desktop program's command bridge.
//
// The desktop host injects `window.__TALLOWMERE_INTERNALS__` before any page
// script runs. Commands are same-origin POSTs to `/__ipc/<command>`; the host
// answers JSON, raw bytes, or a non-2xx status whose text body is the error
// (the promise rejects with exactly that text). Events arrive through the
// internals object's `emit`, called by the host with a JSON literal payload.

export interface DesktopInternals {
  readonly platform: string;
  readonly appName: string;
  readonly appVersion: string;
  readonly ipcPath: string;
  /** A local server of the program's own in place of the one on port 3000 (test builds only). */
  readonly serverOrigin?: string;
  emit(event: string, payload: unknown): void;
  listeners: Map<string, Set<(payload: unknown) => void>>;
}

declare global {
  interface Window {
    __TALLOWMERE_INTERNALS__?: DesktopInternals;
  }
}

function internals(): DesktopInternals | undefined {
  if (typeof window === 'undefined') return undefined;
  return window.__TALLOWMERE_INTERNALS__;
}

/** True inside the desktop program's web view. */
export function isDesktopApp(): boolean {
  return internals() !== undefined;
}

/**
 * The origin of the local server the program names for itself: a test build
 * started beside a server of its own. Undefined in every other build and in a
 * browser, where the build's own rule stands.
 */
export function desktopServerOrigin(): string | undefined {
  const origin = internals()?.serverOrigin;
  return typeof origin === 'string' && origin !== '' ? origin : undefined;
}

function requireInternals(): DesktopInternals {
  const found = internals();
  if (!found) throw new Error('The desktop command bridge is not available.');
  return found;
}

export interface InvokeOptions {
  headers?: Record<string, string>;
}

async function post(
  command: string,
  body: BodyInit,
  contentType: string,
  options?: InvokeOptions,
): Promise<Response> {
  const bridge = requireInternals();
  // Bodies must be strings or ArrayBuffers: the host cannot read Blob bodies.
  const response = await fetch(`${bridge.ipcPath}${encodeURIComponent(command)}`, {
    method: 'POST',
    headers: { ...(options?.headers ?? {}), 'Content-Type': contentType },
    body,
    cache: 'no-store',
  });
  if (!response.ok) {
    throw await response.text();
  }
  return response;
}

async function decode<T>(response: Response): Promise<T> {
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/octet-stream')) {
    return (await response.arrayBuffer()) as T;
  }
  const text = await response.text();
  return (text.length === 0 ? null : JSON.parse(text)) as T;
}

/**
 * Calls a native command with camelCase JSON arguments. Resolves to the
 * command's JSON result (null for nothing, an ArrayBuffer for raw answers);
 * rejects with the command's error text.
 */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  options?: InvokeOptions,
): Promise<T> {
  return decode<T>(await post(command, JSON.stringify(args), 'application/json', options));
}

/** Calls a command whose whole payload is raw bytes (headers carry the rest). */
export async function invokeRaw<T = unknown>(
  command: string,
  bytes: ArrayBuffer | Uint8Array,
  options?: InvokeOptions,
): Promise<T> {
  const buffer =
    bytes instanceof Uint8Array
      ? (bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer)
      : bytes;
  return decode<T>(await post(command, buffer, 'application/octet-stream', options));
}

export type UnlistenFn = () => void;

/** Subscribes to an application event emitted by native code. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): UnlistenFn {
  const bridge = requireInternals();
  let set = bridge.listeners.get(event);
  if (!set) {
    set = new Set();
    bridge.listeners.set(event, set);
  }
  const wrapped = handler as (payload: unknown) => void;
  set.add(wrapped);
  return () => {
    bridge.listeners.get(event)?.delete(wrapped);
  };
}

/** The running program's name and version, as the host reports them. */
export function appInfo(): { name: string; version: string } {
  const bridge = requireInternals();
  return { name: bridge.appName, version: bridge.appVersion };
}
