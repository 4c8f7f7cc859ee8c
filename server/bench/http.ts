// Plain HTTP for the stand-in's benchmarks: JSON requests from a chosen local
// address (the loopback network answers from any 127.x address), so one
// client's flood and another client's request can be told apart.

import { request } from 'node:http';

export interface Sent {
  status: number;
  body: string;
}

export function send(base: string, method: string, path: string, init: { body?: unknown; from?: string; headers?: Record<string, string>; raw?: Buffer } = {}): Promise<Sent> {
  const url = new URL(`/api/v1${path}`, base);
  const payload = init.raw ?? (init.body === undefined ? undefined : Buffer.from(JSON.stringify(init.body)));
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: url.hostname,
        port: url.port,
        path: `${url.pathname}${url.search}`,
        method,
        localAddress: init.from,
        agent: false,
        headers: {
          ...(payload && !init.raw ? { 'Content-Type': 'application/json' } : {}),
          ...(payload ? { 'Content-Length': String(payload.length) } : {}),
          ...init.headers,
        },
      },
      (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (chunk: Buffer) => chunks.push(chunk));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, body: Buffer.concat(chunks).toString('utf8') }));
      },
    );
    req.on('error', reject);
    req.end(payload);
  });
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export async function timed(action: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await action();
  return performance.now() - start;
}
