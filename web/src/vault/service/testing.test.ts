import { describe, expect, it } from 'vitest';
import { createTestVault } from './testing.ts';

describe('test vault', () => {
  it('stores laid-over members and counts public requests', async () => {
    const vault = await createTestVault({ document: { cashAssetClass: 'Money' }, publicRequest: () => ({ hello: 1 }) });
    expect((await vault.read()).cashAssetClass).toBe('Money');
    expect(await vault.host.networkRequest('/market-reference/fx?base=EUR&quote=PLN')).toMatchObject({ status: 200 });
    expect(vault.publicCalls).toEqual(['GET /market-reference/fx?base=EUR&quote=PLN']);
    await expect(vault.call('GET', '/no-such-path')).rejects.toThrow('Private Vault does not support GET /no-such-path.');
  });
});
