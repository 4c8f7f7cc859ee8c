// Other requests while an XTB preview reads a workbook of many tiny cells:
// the time of a data request during the preview against the same request on
// an idle stand-in, as a ratio.
// Run: cd server && node --import tsx bench/preview.bench.ts [cells]

import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startStandIn } from '../src/app.ts';
import { median, send, timed } from './http.ts';

const { zipSync, strToU8 } = createRequire(new URL('../../web/package.json', import.meta.url))('fflate') as typeof import('../../web/node_modules/fflate');

const cells = Number(process.argv[2] ?? 400_000);
const PASSWORD = 'correct horse battery staple';

/** A workbook whose one sheet holds `count` cells, one per row, packed small. */
function manyCells(count: number): Uint8Array {
  const rows: string[] = [];
  for (let r = 1; r <= count; r += 1) rows.push(`<row r="${r}"><c r="A${r}"><v>1</v></c></row>`);
  const sheet = `<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${rows.join('')}</sheetData></worksheet>`;
  const main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
  const rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  return zipSync(
    {
      '[Content_Types].xml': strToU8(`<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>`),
      '_rels/.rels': strToU8(`<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>`),
      'xl/workbook.xml': strToU8(`<?xml version="1.0"?><workbook xmlns="${main}" xmlns:r="${rel}"><sheets><sheet name="Closed Positions" sheetId="1" r:id="rId1"/></sheets></workbook>`),
      'xl/_rels/workbook.xml.rels': strToU8(`<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>`),
      'xl/worksheets/sheet1.xml': strToU8(sheet),
    },
    { level: 9 },
  );
}

const dataDir = mkdtempSync(join(tmpdir(), 'stand-in-bench-'));
const standIn = await startStandIn({ dataDir, host: '127.0.0.1', port: 0, log: () => {}, webDistDir: null });
try {
  const base = standIn.url;
  const made = await send(base, 'POST', '/auth/register', {
    body: { displayName: 'Bench', email: 'bench@example.com', password: PASSWORD, privacyPolicyAccepted: true, termsAccepted: true, language: 'en', client: 'WEB' },
  });
  const token = JSON.parse(made.body).data.accessToken as string;
  const auth = { Authorization: `Bearer ${token}` };
  const workspace = JSON.parse((await send(base, 'POST', '/workspaces', { body: { name: 'Bench', baseCurrency: 'PLN', timezone: 'UTC' }, headers: auth })).body).data.id as string;
  const headers = { ...auth, 'X-Workspace-Id': workspace };
  const portfolio = JSON.parse((await send(base, 'POST', '/portfolios', { body: { name: 'Main' }, headers })).body).data.id as string;
  const account = JSON.parse((await send(base, 'POST', '/accounts', { body: { name: 'XTB', portfolioId: portfolio, kind: 'INVESTMENT', supportedCurrencies: ['PLN'] }, headers })).body).data.id as string;

  const workbook = manyCells(cells);
  const request = async () => {
    const reply = await send(base, 'GET', '/portfolios', { headers });
    if (reply.status !== 200) throw new Error(`portfolios: ${reply.status}`);
  };
  const idle: number[] = [];
  for (let i = 0; i < 5; i += 1) idle.push(await timed(request));

  const form = new FormData();
  form.append('file', new Blob([workbook as Uint8Array<ArrayBuffer>]), 'xtb.xlsx');
  form.append('accountId', account);
  form.append('currency', 'PLN');
  const body = new Response(form);
  const raw = Buffer.from(await body.arrayBuffer());
  const previewStart = performance.now();
  let finished = false;
  const preview = send(base, 'POST', '/transactions/import/xtb-xlsx-preview', { raw, headers: { ...headers, 'Content-Type': body.headers.get('content-type')! } }).finally(() => {
    finished = true;
  });
  // Requests one after another for as long as the preview runs; the slowest is what a user waits.
  const during: number[] = [];
  while (!finished) during.push(await timed(request));
  const answer = await preview;
  const previewMs = performance.now() - previewStart;

  const idleMs = median(idle);
  const worst = Math.max(...during);
  console.log(`workbook: ${cells} cells, ${(workbook.length / 1024).toFixed(0)} KB packed; preview answered ${answer.status} after ${previewMs.toFixed(0)} ms`);
  console.log(`data request, idle:                   ${idleMs.toFixed(1)} ms`);
  console.log(`slowest data request during preview:  ${worst.toFixed(1)} ms = ${(worst / idleMs).toFixed(1)}x idle (${during.length} requests)`);
} finally {
  await standIn.close();
  rmSync(dataDir, { recursive: true, force: true });
}
