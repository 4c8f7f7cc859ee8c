// The household profile of a Private Vault workspace (kept in the document's
// workspace record): read, save, AI suggestions and answers, accept and
// dismiss. The profile rules themselves are the household profile module's.

import {
  acceptHouseholdSuggestion,
  addHouseholdSuggestion,
  applyHouseholdProfileUpdate,
  dismissHouseholdSuggestion,
  fillHouseholdAnswers,
  householdFillResult,
  normalizeHouseholdProfile,
  validateHouseholdProfileUpdate,
  type HouseholdProfile,
} from '../../fire/household/profile.ts';
import type { Rec, VaultDocument } from '../document.ts';
import { VaultError } from '../errors.ts';
import { isoNow, newId } from './shared.ts';
import type { LocalService } from './types.ts';

const isPlainObject = (value: unknown): value is Rec => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The stored profile of the document, normalised. */
export function storedHouseholdProfile(document: Rec): HouseholdProfile {
  return normalizeHouseholdProfile(isPlainObject(document.workspace) ? document.workspace.householdProfile : undefined);
}

function store(document: Rec, profile: HouseholdProfile): void {
  if (!isPlainObject(document.workspace)) document.workspace = {};
  document.workspace.householdProfile = structuredClone(profile);
}

const withCanEdit = (profile: HouseholdProfile, canEdit: boolean) => ({ ...profile, canEdit });

function nowText(service: LocalService): string {
  return isoNow(service.host.now ? service.host.now() : Date.now());
}

/** A read-only vault and a member who may only view cannot change the profile. */
export function householdProfileResponse(service: LocalService, document: VaultDocument) {
  const canEdit = !service.store.isReadOnly(document.workspace.id) && service.host.vaultRole() !== 'VIEWER';
  return withCanEdit(storedHouseholdProfile(document), canEdit);
}

/** Saves the user's profile; a body that fails the checks fails with its code. */
export async function saveHouseholdProfile(service: LocalService, document: VaultDocument, body: unknown) {
  const checked = validateHouseholdProfileUpdate(body);
  if (!checked.ok) throw new VaultError(checked.code, checked.code);
  return service.mutatePrivateVault(document, (fresh) => {
    const profile = applyHouseholdProfileUpdate(storedHouseholdProfile(fresh), checked.value, nowText(service));
    store(fresh, profile);
    return withCanEdit(profile, true);
  });
}

const argsOf = (body: Rec): Rec => (isPlainObject(body.args) ? body.args : {});

/** An AI app's suggested addition: `ok` true with the suggestion, or the refusal as data. */
export function suggestHouseholdAddition(service: LocalService, document: VaultDocument, body: Rec) {
  return service.mutatePrivateVault(document, (fresh) => {
    const client = typeof body.client === 'string' ? body.client : 'AI app';
    // The server's chat marks its suggestions as its own; everything else came through the local connector.
    const source = body.source === 'chat' ? 'chat' : 'local-mcp';
    const result = addHouseholdSuggestion(storedHouseholdProfile(fresh), argsOf(body), { source, client }, newId(), nowText(service));
    if (!result.ok) return result;
    store(fresh, result.profile);
    return { ok: true as const, suggestion: result.suggestion };
  });
}

/** An AI app's answers to unanswered questions: the saved-answers report, or the refusal as data. */
export function fillHouseholdProfile(service: LocalService, document: VaultDocument, body: Rec) {
  return service.mutatePrivateVault(document, (fresh) => {
    const result = fillHouseholdAnswers(storedHouseholdProfile(fresh), argsOf(body), nowText(service));
    if (!result.ok) return result;
    store(fresh, result.profile);
    return householdFillResult(result.profile, result.saved, result.skipped);
  });
}

export function acceptSuggestion(service: LocalService, document: VaultDocument, suggestionId: string) {
  return service.mutatePrivateVault(document, (fresh) => {
    const result = acceptHouseholdSuggestion(storedHouseholdProfile(fresh), suggestionId, nowText(service));
    if (!result.ok) throw new VaultError(result.code, result.code);
    store(fresh, result.profile);
    return withCanEdit(result.profile, true);
  });
}

export function dismissSuggestion(service: LocalService, document: VaultDocument, suggestionId: string) {
  return service.mutatePrivateVault(document, (fresh) => {
    const profile = dismissHouseholdSuggestion(storedHouseholdProfile(fresh), suggestionId, nowText(service));
    store(fresh, profile);
    return withCanEdit(profile, true);
  });
}
