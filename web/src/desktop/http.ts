// The page's server requests inside the desktop program: a fetch made by the
// program's HTTP-request plugin (which admits only its allowed URLs and keeps
// the cookies), answered as an ordinary Response.

import { invoke } from './native';

interface FetchSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

async function requestBytes(body: BodyInit | null | undefined): Promise<number[] | null> {
  if (body === undefined || body === null) return null;
  const buffer = await new Response(body).arrayBuffer();
  return Array.from(new Uint8Array(buffer));
}

/** fetch() through the desktop program's HTTP-request plugin. */
export async function desktopHttpFetch(input: string | URL | Request, init: RequestInit = {}): Promise<Response> {
  const request = input instanceof Request ? input : null;
  const url = request ? request.url : String(input);
  const method = (init.method ?? request?.method ?? 'GET').toUpperCase();
  const headers = new Headers(init.headers ?? request?.headers ?? undefined);
  const signal = init.signal ?? request?.signal ?? null;
  let body = init.body;
  if (body === undefined && request && method !== 'GET' && method !== 'HEAD') body = await request.arrayBuffer();
  const data = await requestBytes(body);
  if (data !== null && !headers.has('content-type') && typeof body === 'string') {
    headers.set('content-type', 'text/plain;charset=UTF-8');
  }
  if (signal?.aborted) throw abortError(signal);

  const rid = await invoke<number>('plugin:http|fetch', {
    clientConfig: { method, url, headers: Array.from(headers.entries()), data },
  });
  const cancel = () => {
    void invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
  };
  signal?.addEventListener('abort', cancel, { once: true });
  let answer: FetchSendAnswer;
  try {
    answer = await invoke<FetchSendAnswer>('plugin:http|fetch_send', { rid });
  } catch (error) {
    if (signal?.aborted) throw abortError(signal);
    throw new TypeError(typeof error === 'string' ? error : String(error));
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
  if (signal?.aborted) {
    void invoke('plugin:http|fetch_cancel_body', { rid: answer.rid }).catch(() => undefined);
    throw abortError(signal);
  }
  const bytes = await invoke<ArrayBuffer>('plugin:http|fetch_read_body', { rid: answer.rid });
  const nullBody = method === 'HEAD' || NULL_BODY_STATUSES.has(answer.status);
  // The Response constructor takes 200 to 599 only.
  const status = answer.status >= 200 && answer.status <= 599 ? answer.status : 502;
  const response = new Response(nullBody ? null : bytes, {
    status,
    statusText: answer.statusText,
    headers: answer.headers,
  });
  Object.defineProperty(response, 'url', { value: answer.url });
  return response;
}
