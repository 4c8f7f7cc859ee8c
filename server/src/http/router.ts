// A small method + path-pattern router. Patterns use ":name" segments.

import type { IncomingHttpHeaders, IncomingMessage } from 'node:http';
import { HttpError, badRequest } from './errors.ts';
import { serializeCookie, type CookieOptions } from './cookies.ts';

export type Answer =
  /** `text`, where given, is the JSON text of `data`, written as it is. */
  | { kind: 'json'; status: number; data: unknown; text?: string }
  | { kind: 'empty'; status: number }
  | { kind: 'redirect'; location: string }
  | { kind: 'raw'; status: number; contentType: string; body: string | Buffer; cacheControl?: string; headers?: Record<string, string> };

export const ok = (data: unknown): Answer => ({ kind: 'json', status: 200, data });
/** A 200 answer whose data arrives as JSON text (made on another thread): written as it is, parsed only when read. */
export function okText(text: string): Answer {
  let data: { value: unknown } | null = null;
  return {
    kind: 'json',
    status: 200,
    text,
    get data() {
      data ??= { value: JSON.parse(text) };
      return data.value;
    },
  };
}
export const created = (data: unknown): Answer => ({ kind: 'json', status: 201, data });
export const noContent = (): Answer => ({ kind: 'empty', status: 204 });
export const redirect = (location: string): Answer => ({ kind: 'redirect', location });
export const html = (body: string, status = 200): Answer => ({
  kind: 'raw',
  status,
  contentType: 'text/html; charset=utf-8',
  body,
  cacheControl: 'no-store',
});

export interface RequestContext {
  readonly req: IncomingMessage;
  readonly method: string;
  /** Path below the mount point, e.g. "/auth/login". */
  readonly path: string;
  readonly query: URLSearchParams;
  params: Record<string, string>;
  readonly headers: IncomingHttpHeaders;
  readonly cookies: Map<string, string>;
  /** The stand-in's own origin as the caller reached it. */
  readonly origin: string;
  readonly secure: boolean;
  /** The parsed JSON body; null when the body is empty. */
  json(): Promise<unknown>;
  /** The raw body bytes. */
  rawBody(): Promise<Buffer>;
  setCookie(name: string, value: string, options: CookieOptions): void;
  clearCookie(name: string, path: string): void;
  /** Per-request slots that features fill (for example the authenticated caller). */
  readonly locals: Map<string, unknown>;
  header(name: string): string | undefined;
}

export type Handler = (ctx: RequestContext) => Answer | Promise<Answer>;

interface Route {
  method: string;
  segments: string[];
  handler: Handler;
}

function splitPath(path: string): string[] {
  return path.split('/').filter((s) => s.length > 0);
}

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: string, handler: Handler): this {
    this.routes.push({ method: method.toUpperCase(), segments: splitPath(pattern), handler });
    return this;
  }
  get(pattern: string, handler: Handler) {
    return this.add('GET', pattern, handler);
  }
  post(pattern: string, handler: Handler) {
    return this.add('POST', pattern, handler);
  }
  put(pattern: string, handler: Handler) {
    return this.add('PUT', pattern, handler);
  }
  patch(pattern: string, handler: Handler) {
    return this.add('PATCH', pattern, handler);
  }
  delete(pattern: string, handler: Handler) {
    return this.add('DELETE', pattern, handler);
  }

  /**
   * Finds the route for a request. Static segments win over parameters, so
   * "/auth/oauth/native/exchange" is preferred over "/auth/oauth/:provider/start"-like shapes.
   */
  match(method: string, path: string): { handler: Handler; params: Record<string, string> } | 'method-not-allowed' | null {
    const parts = splitPath(path);
    let best: { route: Route; params: Record<string, string>; score: number } | null = null;
    let pathMatched = false;
    for (const route of this.routes) {
      if (route.segments.length !== parts.length) continue;
      const params: Record<string, string> = {};
      let score = 0;
      let matched = true;
      for (let i = 0; i < parts.length; i += 1) {
        const seg = route.segments[i];
        if (seg.startsWith(':')) {
          let value: string;
          try {
            value = decodeURIComponent(parts[i]);
          } catch {
            matched = false;
            break;
          }
          params[seg.slice(1)] = value;
        } else if (seg === parts[i]) {
          score += 1 << (parts.length - i);
        } else {
          matched = false;
          break;
        }
      }
      if (!matched) continue;
      pathMatched = true;
      if (route.method !== method) continue;
      if (!best || score > best.score) best = { route, params, score };
    }
    if (best) return { handler: best.route.handler, params: best.params };
    return pathMatched ? 'method-not-allowed' : null;
  }
}

export function makeCookieSetter(list: string[], secure: boolean) {
  return {
    setCookie(name: string, value: string, options: CookieOptions) {
      list.push(serializeCookie(name, value, { ...options, secure: options.secure ?? secure }));
    },
    clearCookie(name: string, path: string) {
      list.push(serializeCookie(name, '', { path, maxAgeSeconds: 0, secure }));
    },
  };
}

/** The request's body; past `limit` bytes it stops reading and refuses with 413 and `tooLarge`. */
export function readBody(req: IncomingMessage, limit: number, tooLarge = 'The request body is too large.'): Promise<Buffer> {
  // An announced size past the limit is refused before any of the body is read.
  if (Number(req.headers['content-length'] ?? 0) > limit) return Promise.reject(new HttpError(413, 'PAYLOAD_TOO_LARGE', tooLarge));
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let failed = false;
    req.on('data', (chunk: Buffer) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(new HttpError(413, 'PAYLOAD_TOO_LARGE', tooLarge));
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (!failed) resolve(Buffer.concat(chunks));
    });
    req.on('error', (error) => {
      if (failed) return;
      failed = true;
      reject((error as NodeJS.ErrnoException).code === 'ECONNRESET' || error.message === 'aborted' ? new ClientAbort() : error);
    });
  });
}

/** True for "application/json", with or without parameters such as a charset. */
export function isJsonMediaType(contentType: string | undefined): boolean {
  if (!contentType) return false;
  return contentType.split(';')[0]!.trim().toLowerCase() === 'application/json';
}

/**
 * The JSON body of a request. A body sent under any other media type is
 * refused: a page of another site can post "text/plain" or form bodies
 * without asking, but never "application/json".
 */
export function parseJsonBody(buffer: Buffer, contentType?: string): unknown {
  if (buffer.length === 0) return null;
  if (!isJsonMediaType(contentType)) {
    throw new HttpError(415, 'UNSUPPORTED_MEDIA_TYPE', 'Send the request body as application/json.');
  }
  const text = buffer.toString('utf8');
  refuseDeepJson(text);
  try {
    return JSON.parse(text);
  } catch {
    throw badRequest('The request body is not valid JSON.', 'INVALID_JSON');
  }
}

/** The deepest nesting of arrays and objects a request body may have. */
export const MAX_JSON_DEPTH = 128;

/** Whether JSON text nests arrays and objects deeper than `max` (brackets inside strings do not count). */
export function jsonNestsDeeper(text: string, max = MAX_JSON_DEPTH): boolean {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i += 1; // backslash: the next character is escaped
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      depth += 1;
      if (depth > max) return true;
    } else if (c === 0x5d || c === 0x7d) {
      depth -= 1;
    }
  }
  return false;
}

/** Refuses JSON text nested deeper than the code reading it can follow. */
export function refuseDeepJson(text: string): void {
  if (jsonNestsDeeper(text)) throw badRequest('The request body is nested too deeply.', 'INVALID_JSON');
}

/** The request's body ended before it was complete: the client went away. */
export class ClientAbort extends Error {
  constructor() {
    super('the client cut the request body off');
  }
}

export { HttpError };
