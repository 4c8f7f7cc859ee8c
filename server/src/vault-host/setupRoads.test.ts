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

describe('a balance position with history', () => {
  for (const [name, open] of roads) {
    test(`${name}: goes with its snapshots only when asked to, and never while it finances a property`, async () => {
      const road = await open();
      const portfolio = await road.call('POST', '/portfolios', { name: `Everyday ${name}` });
      const account = await road.call('POST', '/accounts', { portfolioId: portfolio.id, name: `Bank ${name}`, kind: 'BALANCE', supportedCurrencies: ['PLN', 'EUR'] });
      const base = `/accounts/${account.id}/balance-positions`;
      const card = await road.call('POST', base, { name: 'Card', type: 'CREDIT_CARD', effect: 'LIABILITY', creditLimit: '5000' });
      for (const [currency, amount] of [['PLN', '300'], ['EUR', '40']]) {
        await road.call('POST', `/accounts/${account.id}/balance-snapshots`, { positionId: card.id, effectiveDate: '2026-11-20', currency, amount, fxRateToBase: currency === 'EUR' ? '4.3' : undefined });
      }
      const cardSnapshots = async () => ((await road.call('GET', `/accounts/${account.id}/balance-snapshots`)) as Rec[]).filter((s) => s.positionId === card.id).length;
      assert.equal(await cardSnapshots(), 2);

      await road.seed({ properties: [{ id: 'pr1', name: 'Flat', financing: [{ id: 'f1', positionId: card.id, allocationPercent: '100', createdAt: '2026-11-02T09:00:00.000Z' }] }] });
      assert.deepEqual(await refusal(road, 'DELETE', `${base}/${card.id}?withHistory=true`), { message: 'Detach this loan from its properties before deleting it.', code: null });
      await road.seed({ properties: [] });
      assert.deepEqual(await refusal(road, 'DELETE', `${base}/${card.id}`), { message: 'Remove this position’s balance history before deleting it.', code: null });
      assert.equal(await cardSnapshots(), 2);

      assert.equal(await refusal(road, 'DELETE', `${base}/${card.id}?withHistory=true`), 'accepted');
      assert.deepEqual(((await road.call('GET', base)) as Rec[]).map((p) => p.name), ['Main balance']);
      assert.equal(await cardSnapshots(), 0);
    });
  }
});
