// The stand-in's CLOUD road reads a workspace's stored file once per revision:
// a GET of an unchanged document parses no whole file, a write is checked and
// stored without parsing the file, and a file replaced behind the stand-in's
// back is read again.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import type { Client, Harness } from '../testing/harness.ts';
import { cloudRoad, startRoads, type Road } from '../testing/roads.ts';

let h: Harness;
let owner: Client;
let cloudId: string;
let road: Road;

before(async () => {
  ({ h, owner, cloudId } = await startRoads('kept-document@example.com'));
  road = cloudRoad(h, owner, cloudId);
});
after(() => h.stop());

const folder = () => join(h.dataDir, 'workspace-documents');
const storedFile = () => {
  const names = readdirSync(folder()).filter((name) => name.endsWith('.json'));
  assert.equal(names.length, 1);
  return join(folder(), names[0]);
};

/** How many times the requests parse a text at least as long as the smallest stored file seen while they ran. */
async function wholeFileParses(requests: () => Promise<unknown>): Promise<number> {
  const smallest = () => readFileSync(storedFile(), 'utf8').length;
  const least = smallest();
  const parse = JSON.parse;
  let count = 0;
  JSON.parse = function (text: string, reviver?: (this: unknown, key: string, value: unknown) => unknown) {
    if (typeof text === 'string' && text.length >= least && text.startsWith('{"') && text.includes(`"id":"${cloudId}"`)) count += 1;
    return parse(text, reviver);
  } as typeof JSON.parse;
  try {
    await requests();
  } finally {
    JSON.parse = parse;
  }
  return count;
}

describe('the kept document on the CLOUD road', () => {
  test('GETs of an unchanged document parse no whole file; a write stores its text unparsed; a replaced file is read once', async () => {
    await road.call('GET', '/portfolios');
    await road.seed({
      portfolios: [{ id: 'pf1', name: 'Main', createdAt: '2026-11-02T09:00:00.000Z' }],
      // Enough members that a whole-file parse cannot pass for a request body or an answer.
      people: Array.from({ length: 200 }, (_, i) => ({ id: `pe${i}`, name: `Person ${i}`, createdAt: '2026-11-02T09:00:00.000Z', updatedAt: '2026-11-02T09:00:00.000Z' })),
    });
    // The seed wrote behind the stand-in's back: the next request reads the file, once.
    assert.equal(await wholeFileParses(() => road.call('GET', '/portfolios')), 1);

    const reads = await wholeFileParses(async () => {
      for (const path of ['/portfolios', '/accounts', '/transactions', '/papers', '/properties', '/worker-runs']) await road.call('GET', path);
    });
    assert.equal(reads, 0);

    const written = await wholeFileParses(async () => {
      await road.call('POST', '/portfolios', { name: 'Second' });
      assert.deepEqual((await road.call('GET', '/portfolios')).map((p: { name: string }) => p.name).sort(), ['Main', 'Second']);
    });
    assert.equal(written, 0);

    // Another writer replaces the file: it is read again, once, and its content is served.
    const replaced = JSON.parse(readFileSync(storedFile(), 'utf8'));
    replaced.portfolios[0].name = 'Renamed';
    replaced.updatedAt = new Date(Date.parse(replaced.updatedAt) + 1000).toISOString();
    writeFileSync(storedFile(), JSON.stringify(replaced));
    const again = await wholeFileParses(async () => {
      assert.deepEqual((await road.call('GET', '/portfolios')).map((p: { name: string }) => p.name).sort(), ['Renamed', 'Second']);
      await road.call('GET', '/accounts');
    });
    assert.equal(again, 1);
  });
});
