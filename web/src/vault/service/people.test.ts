import { describe, expect, it } from 'vitest';
import type { Rec } from '../document.ts';
import { createTestVault } from './testing.ts';

const T0 = '2026-03-01T09:00:00.000Z';
const account = (id: string, ownerPersonId: string | null, ownerName: string | null) => ({
  id,
  name: id,
  ownerName,
  ownerPersonId,
  portfolioId: 'pf1',
  supportedCurrencies: ['PLN'],
  kind: 'INVESTMENT',
  investmentAccountType: 'STANDARD',
  createdAt: T0,
});
const person = (id: string, name: string) => ({ id, name, birthMonth: '', hasEarlyRetirementRights: false, createdAt: T0, updatedAt: T0 });

describe('people routes', () => {
  it('lists with account counts, creates, renames owners and refuses to delete a person in use', async () => {
    const vault = await createTestVault({
      document: {
        portfolios: [{ id: 'pf1', name: 'Main', createdAt: T0 }],
        people: [person('p1', 'Zenon'), person('p2', 'Basia')],
        accounts: [account('a1', 'p1', 'Zenon'), account('a2', 'p1', 'Zenon')],
        balancePositions: [],
      },
    });
    const created = await vault.call('POST', '/workspaces/w1/people', { name: ' Adam ', birthMonth: '1990-01', hasEarlyRetirementRights: 'yes' });
    expect(created).toMatchObject({ name: 'Adam', birthMonth: '1990-01', hasEarlyRetirementRights: false, _count: { accounts: 0 } });
    expect((await vault.call('GET', '/workspaces/w1/people')).map((p: Rec) => [p.name, p._count.accounts])).toEqual([
      ['Adam', 0],
      ['Basia', 0],
      ['Zenon', 2],
    ]);
    const renamed = await vault.call('PATCH', '/workspaces/w1/people/p1', { name: 'Zenek', hasEarlyRetirementRights: true });
    expect(renamed).toMatchObject({ name: 'Zenek', birthMonth: '', hasEarlyRetirementRights: true, _count: { accounts: 2 } });
    expect((await vault.read()).accounts.map((a: Rec) => a.ownerName)).toEqual(['Zenek', 'Zenek']);
    expect(await vault.call('PATCH', '/workspaces/w1/people/nope', { name: 'X' }).catch((e: Error) => e.message)).toBe('Workspace person not found.');

    const refusal = 'Remove this person from accounts and the FIRE household first.';
    expect(await vault.call('DELETE', '/workspaces/w1/people/p1').catch((e: Error) => e.message)).toBe(refusal);
    const document = await vault.read();
    document.firePlan.householdPersonIds = ['p2'];
    await vault.store.writeVault(document, false);
    expect(await vault.call('DELETE', '/workspaces/w1/people/p2').catch((e: Error) => e.message)).toBe(refusal);
    expect(await vault.call('DELETE', `/workspaces/w1/people/${created.id}`)).toBeUndefined();
    expect((await vault.read()).people.map((p: Rec) => p.id)).toEqual(['p1', 'p2']);
    // Nothing missing: the repair answers at once without a write.
    const writes = vault.writes.length;
    expect(await vault.repairPrivateVaultPeople('w1', [person('p9', 'Extra')])).toEqual([]);
    expect(vault.writes.length).toBe(writes);
    await expect(vault.call('GET', '/workspaces/other/people')).rejects.toThrow('Private Vault does not support GET /workspaces/other/people.');
  });
});

describe('people kept in step with the server', () => {
  it('adds the household people the device lacks, gives a lone account its owner and tracks their server clean-up', async () => {
    const vault = await createTestVault({
      document: {
        portfolios: [{ id: 'pf1', name: 'Main', createdAt: T0 }],
        accounts: [{ ...account('a1', null, null), kind: 'BALANCE' }],
        balancePositions: [{ id: 'bp1', accountId: 'a1', name: 'Main balance', ownerName: null, type: 'BANK_ACCOUNT', effect: 'ASSET' }],
      },
    });
    const start = await vault.read();
    start.firePlan.householdPersonIds = ['s1', 's1', 's2'];
    await vault.store.writeVault(start, false);
    expect(await vault.missingPrivateVaultPersonIds('w1')).toEqual(['s1', 's2']);
    const server = [
      { id: 's1', name: ' Ewa ', birthMonth: '1980-02', hasEarlyRetirementRights: true, createdAt: T0, updatedAt: T0 },
      { id: 's2', name: '   ' },
      { id: 's3', name: 'Not in the household' },
    ];
    expect(await vault.repairPrivateVaultPeople('w1', server)).toEqual(['s1']);
    const document = await vault.read();
    expect(document.people).toEqual([{ id: 's1', name: 'Ewa', birthMonth: '1980-02', hasEarlyRetirementRights: true, createdAt: T0, updatedAt: T0 }]);
    expect(document.accounts[0]).toMatchObject({ ownerPersonId: 's1', ownerName: 'Ewa' });
    expect(document.balancePositions[0].ownerName).toBe('Ewa');
    expect(await vault.missingPrivateVaultPersonIds('w1')).toEqual(['s2']);
    expect(await vault.pendingPrivateVaultServerPersonCleanupIds('w1')).toEqual(['s1']);

    // An empty confirmation writes nothing.
    const writes = vault.writes.length;
    await vault.confirmPrivateVaultServerPersonCleanup('w1', []);
    expect(vault.writes.length).toBe(writes);
    await vault.confirmPrivateVaultServerPersonCleanup('w1', ['s1']);
    expect(await vault.pendingPrivateVaultServerPersonCleanupIds('w1')).toEqual([]);
  });
});
