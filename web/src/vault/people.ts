// Household people the FIRE plan names but the device lacks, and people
// removed on the device that the server registration still lists.

import type { Rec } from './document.ts';
import type { LocalService } from './service/types.ts';

const isRecord = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);

function missingIds(document: Rec): string[] {
  const people = new Set((Array.isArray(document.people) ? document.people : []).filter(isRecord).map((p) => p.id));
  const listed: unknown[] = Array.isArray(document.firePlan?.householdPersonIds) ? document.firePlan.householdPersonIds : [];
  return [...new Set(listed.filter((id): id is string => typeof id === 'string' && !people.has(id)))];
}

export function peopleFunctions(service: LocalService) {
  const store = service.store;
  return {
    async missingPrivateVaultPersonIds(workspaceId: string): Promise<string[]> {
      return missingIds(await store.readVault(workspaceId));
    },
    async repairPrivateVaultPeople(workspaceId: string, serverPeople: unknown[]): Promise<string[]> {
      const document = await store.readVault(workspaceId);
      if (missingIds(document).length === 0) return [];
      return service.mutatePrivateVault(document, (fresh) => {
        const missing = new Set(missingIds(fresh));
        const people: Rec[] = Array.isArray(fresh.people) ? fresh.people : (fresh.people = []);
        const now = new Date(store.host.now ? store.host.now() : Date.now()).toISOString();
        const added: string[] = [];
        for (const person of serverPeople) {
          if (!isRecord(person) || typeof person.id !== 'string' || !missing.has(person.id)) continue;
          const name = typeof person.name === 'string' ? person.name.trim() : '';
          if (name === '' || people.some((p) => p.id === person.id)) continue;
          people.push({
            id: person.id,
            name,
            birthMonth: person.birthMonth ?? null,
            hasEarlyRetirementRights: person.hasEarlyRetirementRights === true,
            createdAt: typeof person.createdAt === 'string' ? person.createdAt : now,
            updatedAt: typeof person.updatedAt === 'string' ? person.updatedAt : now,
          });
          added.push(person.id);
        }
        const pending: string[] = Array.isArray(fresh.pendingServerPersonCleanupIds) ? fresh.pendingServerPersonCleanupIds : [];
        fresh.pendingServerPersonCleanupIds = [...new Set([...pending, ...added])];
        const accounts: Rec[] = Array.isArray(fresh.accounts) ? fresh.accounts : [];
        if (added.length > 0 && people.length === 1 && accounts.length === 1 && !accounts[0].ownerPersonId) {
          accounts[0].ownerPersonId = people[0].id;
          accounts[0].ownerName = people[0].name;
          for (const position of Array.isArray(fresh.balancePositions) ? fresh.balancePositions : []) {
            if (isRecord(position) && position.accountId === accounts[0].id) position.ownerName = people[0].name;
          }
        }
        return added;
      });
    },
    async pendingPrivateVaultServerPersonCleanupIds(workspaceId: string): Promise<string[]> {
      const document = await store.readVault(workspaceId);
      return Array.isArray(document.pendingServerPersonCleanupIds) ? [...document.pendingServerPersonCleanupIds] : [];
    },
    async confirmPrivateVaultServerPersonCleanup(workspaceId: string, ids: string[]): Promise<void> {
      if (ids.length === 0) return;
      const document = await store.readVault(workspaceId);
      const done = new Set(ids);
      await service.mutatePrivateVault(document, (fresh) => {
        const pending: unknown[] = Array.isArray(fresh.pendingServerPersonCleanupIds) ? fresh.pendingServerPersonCleanupIds : [];
        fresh.pendingServerPersonCleanupIds = pending.filter((id) => typeof id !== 'string' || !done.has(id));
      });
    },
  };
}
