// Valuations and the order of other wealth assets on both roads: the local
// service of a PRIVATE workspace and the stand-in's CLOUD workspace.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import type { Client, Harness } from '../testing/harness.ts';
import { cloudRoad, pageRoad, refusal, startRoads, type Road } from '../testing/roads.ts';

type Rec = Record<string, any>;

let h: Harness;
let owner: Client;
let cloudId: string;

before(async () => {
  ({ h, owner, cloudId } = await startRoads('wealth-roads@example.com'));
});
after(() => h.stop());

const asset = (name: string, extra: Rec = {}) => ({
  name,
  type: 'VEHICLE',
  currency: 'PLN',
  ownershipPercent: '100',
  holdingType: 'OWNED',
  liquidity: 'LOW',
  valuationDate: '2026-11-01',
  value: '50000',
  ...extra,
});

async function drive(road: Road): Promise<Rec> {
  const first = await road.call('POST', '/wealth-assets', asset('Car'));
  const car = first.assets[0];
  await road.call('POST', '/wealth-assets', asset('Boat', { currency: 'EUR', fxRateToBase: '4.25', value: '1000' }));
  await road.call('POST', '/wealth-assets', asset('Bike', { holdingType: 'RENTED', recurringCost: '1200', costFrequency: 'YEARLY', valuationDate: null, value: null }));

  const onlyOne = await refusal(road, 'DELETE', `/wealth-assets/${car.id}/valuations/${car.valuations[0].id}`);
  // Same date: the value is replaced and the valuation keeps its id.
  const replaced = await road.call('POST', `/wealth-assets/${car.id}/valuations`, { valuationDate: '2026-11-01', value: '48000' });
  const added = await road.call('POST', `/wealth-assets/${car.id}/valuations`, { valuationDate: '2026-11-20', value: '47000.555' });
  const refusals = [
    await refusal(road, 'POST', `/wealth-assets/${car.id}/valuations`, { valuationDate: '2026-12-02', value: '1' }),
    await refusal(road, 'POST', `/wealth-assets/${car.id}/valuations`, { valuationDate: '2026-11-02', value: '-1' }),
    await refusal(road, 'POST', `/wealth-assets/${added.assets[2].id}/valuations`, { valuationDate: '2026-11-02', value: '1' }),
    await refusal(road, 'POST', '/wealth-assets/nope/valuations', { valuationDate: '2026-11-02', value: '1' }),
    await refusal(road, 'PUT', '/wealth-assets/order', { assetIds: ['nope'] }),
  ];
  const ids = added.assets.map((a: Rec) => a.id);
  const reordered = await road.call('PUT', '/wealth-assets/order', { assetIds: [ids[2], ids[0], ids[1]] });
  const read = await road.call('GET', '/wealth-assets');
  return { onlyOne, replaced, added, refusals, reordered, read, carId: car.id, firstValuationId: car.valuations[0].id };
}

describe('wealth asset valuations and order on both roads', () => {
  test('a same-date valuation replaces the day, the only valuation stays, the order is kept', async () => {
    for (const road of [await pageRoad(h), cloudRoad(h, owner, cloudId)]) {
      const r = await drive(road);
      assert.deepEqual(r.onlyOne, { message: 'An owned asset must retain one valuation.', code: null });
      const car = (list: Rec) => list.assets.find((a: Rec) => a.id === r.carId);
      assert.deepEqual(car(r.replaced).valuations.map((v: Rec) => [v.id, v.effectiveDate, v.value, v.valueBase]), [
        [r.firstValuationId, '2026-11-01', '48000', '48000'],
      ]);
      assert.deepEqual(car(r.added).valuations.map((v: Rec) => [v.effectiveDate, v.value]), [
        ['2026-11-20', '47000.56'],
        ['2026-11-01', '48000'],
      ]);
      assert.equal(car(r.added).currentValue, '47000.56');
      assert.deepEqual(r.refusals.map((x: Rec) => x.message), [
        'Select a valid valuation date that is not in the future.',
        'Asset value cannot be negative.',
        'Only an unsold owned asset can be valued.',
        'Asset not found.',
        'Asset not found.',
      ]);
      assert.deepEqual(r.reordered.assets.map((a: Rec) => a.name), ['Bike', 'Car', 'Boat']);
      assert.deepEqual(r.read.assets.map((a: Rec) => a.name), ['Bike', 'Car', 'Boat']);
      // The foreign asset kept its own rate.
      assert.equal(r.read.assets[2].valuations[0].valueBase, '4250');
    }
  });
});
