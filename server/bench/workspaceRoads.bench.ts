// The stand-in's GET roads of a large CLOUD workspace against a minimal one,
// and the minimal workspace's requests while the large one's summary is built.
//
// The large workspace is the benchmark workspace of the web interface (5,000
// transactions over 6 years by default), restored through POST
// "/workspace-backups/import" as a CLOUD workspace; the minimal one holds one
// portfolio, one account and one deposit. Both are read once on every road and
// left to settle (demands, change feed, history pass) before anything is timed.
//
// Part 1 prints, per road, the median time on each workspace and their ratio.
// Part 2 prints the median and slowest time of the minimal workspace's
// requests sent one after another while a summary of the large workspace is
// built, as ratios to the same requests on an idle stand-in.
// Run: cd server && node --import tsx bench/workspaceRoads.bench.ts [runs] [transactions] [years]

import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildBenchWorkspace } from '../../web/bench/vaultWorkspace.ts';
import { startStandIn } from '../src/app.ts';
import { BACKUP_FILE_FORMAT, workspaceBackupOf } from '../src/workspaces/backups.ts';
import { median, send, timed } from './http.ts';

const runs = Number(process.argv[2] ?? 5);
const transactions = Number(process.argv[3] ?? 5000);
const years = Number(process.argv[4] ?? 6);
const PASSWORD = 'correct horse battery staple';

const ROADS = ['/portfolios', '/accounts', '/transactions', '/papers', '/dashboard/summary', '/net-worth', '/account-history', '/fire-plan'];
const CHEAP = ['/support/tickets/unread-count', '/portfolios', '/accounts'];

const { document, nowMs } = buildBenchWorkspace({ transactions, years });
const started = Date.now();
const dataDir = mkdtempSync(join(tmpdir(), 'stand-in-bench-'));
// The stand-in's clock runs from the benchmark workspace's today.
const standIn = await startStandIn({ dataDir, host: '127.0.0.1', port: 0, log: () => {}, webDistDir: null, clock: { now: () => nowMs + (Date.now() - started) } });

const documentsDir = join(dataDir, 'workspace-documents');
/** Size and modification time of every stored workspace document. */
const storedState = () =>
  readdirSync(documentsDir)
    .filter((name) => name.endsWith('.json'))
    .map((name) => {
      const stat = statSync(join(documentsDir, name));
      return `${name}:${stat.size}:${stat.mtimeMs}`;
    })
    .sort()
    .join('|');

try {
  const base = standIn.url;
  const made = await send(base, 'POST', '/auth/register', {
    body: { displayName: 'Bench', email: 'bench@example.com', password: PASSWORD, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB' },
  });
  const auth = { Authorization: `Bearer ${JSON.parse(made.body).data.accessToken as string}` };
  const call = async (workspace: string | null, method: string, path: string, body?: unknown) => {
    const reply = await send(base, method, path, { body, headers: workspace ? { ...auth, 'X-Workspace-Id': workspace } : auth });
    if (reply.status >= 300) throw new Error(`${method} ${path}: ${reply.status} ${reply.body.slice(0, 300)}`);
    return reply.body === '' ? undefined : JSON.parse(reply.body).data;
  };
  /** A GET timed to its answer's last byte (the answer is not parsed here, so the client's own work stays out of the figures). */
  const get = async (workspace: string | null, path: string) => {
    const reply = await send(base, 'GET', path, { headers: workspace ? { ...auth, 'X-Workspace-Id': workspace } : auth });
    if (reply.status !== 200) throw new Error(`GET ${path}: ${reply.status} ${reply.body.slice(0, 300)}`);
  };

  const minimal = (await call(null, 'POST', '/workspaces', { name: 'Minimal', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).id as string;
  const portfolio = (await call(minimal, 'POST', '/portfolios', { name: 'Main' })).id as string;
  const account = (await call(minimal, 'POST', '/accounts', { name: 'Broker', portfolioId: portfolio, kind: 'INVESTMENT', supportedCurrencies: ['PLN'] })).id as string;
  await call(minimal, 'POST', '/transactions', { accountId: account, type: 'DEPOSIT', occurredAt: '2026-03-02T10:00:00.000Z', currency: 'PLN', cashAmount: '10000', fxRateToBase: '1' });

  const backup = JSON.stringify({ format: BACKUP_FILE_FORMAT, exportedAt: new Date(nowMs).toISOString(), ...workspaceBackupOf(document, document.workspace) });
  const form = new FormData();
  form.append('file', new Blob([backup]), 'large.tallowbk');
  const upload = new Response(form);
  const restored = await send(base, 'POST', '/workspace-backups/import', {
    raw: Buffer.from(await upload.arrayBuffer()),
    headers: { ...auth, 'Content-Type': upload.headers.get('content-type')! },
  });
  if (restored.status !== 201) throw new Error(`import: ${restored.status} ${restored.body.slice(0, 300)}`);
  const large = JSON.parse(restored.body).data.id as string;

  // Every road once on each workspace, then until nothing stored changes for three seconds.
  const settleStart = performance.now();
  let state = '';
  for (;;) {
    for (const workspace of [minimal, large]) for (const path of ROADS) await get(workspace, path);
    const now = storedState();
    if (now === state) break;
    state = now;
    await new Promise((resolve) => setTimeout(resolve, 3000));
  }
  const largeFile = readdirSync(documentsDir).map((name) => statSync(join(documentsDir, name)).size).sort((a, b) => b - a)[0];
  console.log(`large workspace: ${transactions} transactions over ${years} years, ${(backup.length / 1048576).toFixed(1)} MiB backup, ${(largeFile / 1048576).toFixed(1)} MiB stored; settled after ${((performance.now() - settleStart) / 1000).toFixed(1)} s`);

  // ---------------------------------------------------------------- part 1: GET roads, large against minimal
  const report: Record<string, Record<string, number>> = { roads: {}, whileSummary: {} };
  console.log(`\nGET roads (median of ${runs}): minimal, large, large / minimal`);
  for (const path of ROADS) {
    const times: Record<string, number[]> = { minimal: [], large: [] };
    for (let i = 0; i < runs; i += 1) {
      times.minimal.push(await timed(() => get(minimal, path)));
      times.large.push(await timed(() => get(large, path)));
    }
    const [small, big] = [median(times.minimal), median(times.large)];
    report.roads[path] = Number((big / small).toFixed(2));
    console.log(`${path.padEnd(22)} ${small.toFixed(1).padStart(8)} ms ${big.toFixed(1).padStart(9)} ms ${(big / small).toFixed(1).padStart(7)}x`);
  }

  // ---------------------------------------------------------------- part 2: the minimal workspace while the large summary is built
  console.log(`\nminimal workspace's requests while the large workspace's summary is built (${runs} summaries)`);
  for (const path of CHEAP) {
    const workspace = path.startsWith('/support/') ? null : minimal;
    const idle: number[] = [];
    for (let i = 0; i < runs * 3; i += 1) idle.push(await timed(() => get(workspace, path)));
    const during: number[] = [];
    let summaryMs = 0;
    for (let i = 0; i < runs; i += 1) {
      let finished = false;
      const summaryStart = performance.now();
      const summary = get(large, '/dashboard/summary').finally(() => {
        finished = true;
        summaryMs += performance.now() - summaryStart;
      });
      while (!finished) during.push(await timed(() => get(workspace, path)));
      await summary;
    }
    const idleMs = median(idle);
    const typical = median(during);
    const worst = Math.max(...during);
    report.whileSummary[path] = Number((typical / idleMs).toFixed(2));
    console.log(
      `${path.padEnd(31)} idle ${idleMs.toFixed(1).padStart(6)} ms; during ${typical.toFixed(1).padStart(7)} ms = ${(typical / idleMs).toFixed(1)}x, slowest ${worst.toFixed(1)} ms = ${(worst / idleMs).toFixed(1)}x (${during.length} requests, summary ${(summaryMs / runs).toFixed(0)} ms)`,
    );
  }
  console.log(`\n${JSON.stringify(report)}`);
} finally {
  await standIn.close();
  rmSync(dataDir, { recursive: true, force: true });
}
