// The household's people in the local service: the list with account counts,
// and the changes that keep account owner names in step.

import type { Rec } from '../document.ts';
import { byName, list, records, text, trimmed } from './fields.ts';
import { newId } from './shared.ts';

function withCount(document: Rec, person: Rec): Rec {
  return { ...person, _count: { accounts: records(document.accounts).filter((a) => a.ownerPersonId === person.id).length } };
}

export function peopleResponse(document: Rec): Rec[] {
  return records(document.people)
    .map((person) => withCount(document, person))
    .sort(byName);
}

export function createPerson(document: Rec, body: Rec, now: string): Rec {
  const person = {
    id: newId(),
    name: trimmed(body.name),
    birthMonth: text(body.birthMonth),
    hasEarlyRetirementRights: body.hasEarlyRetirementRights === true,
    createdAt: now,
    updatedAt: now,
  };
  list(document, 'people').push(person);
  return { ...person, _count: { accounts: 0 } };
}

export function updatePerson(document: Rec, personId: string, body: Rec, now: string): Rec {
  const person = records(document.people).find((p) => p.id === personId);
  if (!person) throw new Error('Workspace person not found.');
  person.name = trimmed(body.name);
  person.birthMonth = text(body.birthMonth);
  person.hasEarlyRetirementRights = body.hasEarlyRetirementRights === true;
  person.updatedAt = now;
  for (const account of records(document.accounts)) {
    if (account.ownerPersonId === personId) account.ownerName = person.name;
  }
  return withCount(document, person);
}

export function deletePerson(document: Rec, personId: string): void {
  const household: unknown[] = Array.isArray(document.firePlan?.householdPersonIds) ? document.firePlan.householdPersonIds : [];
  if (records(document.accounts).some((a) => a.ownerPersonId === personId) || household.includes(personId)) {
    throw new Error('Remove this person from accounts and the FIRE household first.');
  }
  document.people = list(document, 'people').filter((p) => !(p && p.id === personId));
}
