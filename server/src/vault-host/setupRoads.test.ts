// Asset classes and balance positions of a new workspace, alike on the page
// road (PRIVATE) and the CLOUD road: built-in classes stay, and a position
// goes with its history only when the request asks for it.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { Client, Harness } from '../testing/harness.ts';
import { cloudRoad, pageRoad, refusal, startRoads, type Road } from '../testing/roads.ts';

type Rec = Record<string, any>;

let h: Harness;
let owner: Client;
let cloudId: string;

before(async () => {
  ({ h, owner, cloudId } = await startRoads('setup-roads@example.com'));
});
after(() => h.stop());

const roads: Array<[string, () => Promise<Road>]> = [
  ['page', () => pageRoad(h)],
  ['CLOUD', async () => cloudRoad(h, owner, cloudId)],
];

describe('built-in asset classes', () => {
  for (const [name, open] of roads) {
    test(`${name}: "Cash" and "Other" of a new workspace cannot be deleted; a class of the user's can`, async () => {
      const road = await open();
      const classes = async () => ((await road.call('GET', '/asset-classes')) as Rec[]).map((c) => c.name);
      const fresh = (await road.call('GET', '/asset-classes')) as Rec[];
      // A new workspace gives both classes fresh ids, not their names.
      assert.ok(fresh.every((c) => c.id !== c.name));
      const idOf = (className: string) => fresh.find((c) => c.name === className)!.id;
      for (const builtIn of ['Other', 'Cash']) {
        assert.deepEqual(await refusal(road, 'DELETE', `/asset-classes/${idOf(builtIn)}`), { message: 'Built-in asset classes cannot be removed.', code: 'ASSET_CLASS_BUILT_IN' });
      }
      const bonds = await road.call('POST', '/asset-classes', { name: 'Bonds' });
      assert.deepEqual(await classes(), ['Cash', 'Other', 'Bonds']);
      assert.equal(await refusal(road, 'DELETE', `/asset-classes/${bonds.id}`), 'accepted');
      assert.deepEqual(await classes(), ['Cash', 'Other']);
    });
  }
});
