import { describe, expect, it } from 'vitest';
import type { Rec } from '../document.ts';
import { createTestVault } from './testing.ts';

const NOW = '2026-03-10T12:00:00.000Z';
const SAVE = { shareWithAi: true, allowAiSuggestions: true, answers: { work: 'Job' }, note: 'Note' };

async function vault(profile?: Rec) {
  const v = await createTestVault();
  if (profile) {
    const document = await v.read();
    document.workspace.householdProfile = profile;
    await v.store.writeVault(document, false);
  }
  return v;
}

const storedProfile = async (v: Awaited<ReturnType<typeof vault>>) => (await v.read()).workspace.householdProfile;

describe('household profile routes', () => {
  it('reads the empty profile, saves a valid one, and refuses an invalid one with its code', async () => {
    const v = await vault();
    expect(await v.call('GET', '/household-profile')).toEqual({
      answers: {},
      note: '',
      shareWithAi: true,
      allowAiSuggestions: true,
      suggestions: [],
      updatedAt: null,
      canEdit: true,
    });
    const saved = await v.call('PUT', '/household-profile', { ...SAVE, answers: { work: ' Job\r\n', riskTolerance: 'GROWTH' } });
    expect(saved).toEqual({
      answers: { work: 'Job', riskTolerance: 'GROWTH' },
      note: 'Note',
      shareWithAi: true,
      allowAiSuggestions: true,
      suggestions: [],
      updatedAt: NOW,
      canEdit: true,
    });
    expect(v.writes.map((w) => w.meta.domains)).toEqual([['settings']]);
    const before = (await v.read()).updatedAt;
    await expect(v.call('PUT', '/household-profile', { ...SAVE, note: 'x'.repeat(6001) })).rejects.toMatchObject({
      message: 'HOUSEHOLD_PROFILE_TOO_LONG',
      code: 'HOUSEHOLD_PROFILE_TOO_LONG',
    });
    await expect(v.call('PUT', '/household-profile', { shareWithAi: 'yes' })).rejects.toThrow('INVALID_HOUSEHOLD_PROFILE');
    expect((await v.read()).updatedAt).toBe(before);
  });

  it('an AI suggestion waits for review; accepting it adds its text, dismissing an unknown one changes nothing', async () => {
    const v = await vault({ answers: { fireGoal: 'At 50' } });
    const added = await v.call('POST', '/household-profile/suggestions', {
      args: { target: 'fireGoal', text: 'Keep a part-time job', reason: 'Said in chat' },
      client: 'Desk AI',
    });
    expect(added).toEqual({
      ok: true,
      suggestion: {
        id: expect.stringMatching(/^[0-9a-f-]{36}$/),
        target: 'fireGoal',
        text: 'Keep a part-time job',
        reason: 'Said in chat',
        source: 'local-mcp',
        client: 'Desk AI',
        createdAt: NOW,
      },
    });
    expect((await storedProfile(v)).updatedAt).toBeNull();

    const untouched = await v.call('DELETE', '/household-profile/suggestions/nope');
    expect(untouched.suggestions).toHaveLength(1);
    const accepted = await v.call('POST', `/household-profile/suggestions/${encodeURIComponent(added.suggestion.id)}/accept`);
    expect(accepted).toMatchObject({ answers: { fireGoal: 'At 50\nKeep a part-time job' }, suggestions: [], updatedAt: NOW, canEdit: true });
    await expect(v.call('POST', `/household-profile/suggestions/${added.suggestion.id}/accept`)).rejects.toMatchObject({
      message: 'HOUSEHOLD_SUGGESTION_NOT_FOUND',
    });
  });

  it('identifiers are URL-decoded for accept and dismiss', async () => {
    const suggestion = { id: 'a b/c', target: 'note', text: 'Cats', reason: null, source: 'mcp', client: 'AI app', createdAt: NOW };
    const v = await vault({ suggestions: [suggestion, { ...suggestion, id: 'x%y' }] });
    expect((await v.call('DELETE', `/household-profile/suggestions/${encodeURIComponent('x%y')}`)).suggestions.map((s: Rec) => s.id)).toEqual(['a b/c']);
    expect(await v.call('POST', `/household-profile/suggestions/${encodeURIComponent('a b/c')}/accept`)).toMatchObject({ note: 'Cats', suggestions: [] });
  });

  it('refusals of AI writes are answered as data and leave the profile as it was', async () => {
    const v = await vault({ shareWithAi: true, allowAiSuggestions: false, answers: { work: 'Job' } });
    for (const path of ['/household-profile/suggestions', '/household-profile/answers']) {
      expect(await v.call('POST', path, { args: { target: 'work', text: 'More', answers: { members: 'Two' } } })).toEqual({
        ok: false,
        code: 'HOUSEHOLD_SUGGESTIONS_NOT_ALLOWED',
        error:
          'The user has not allowed AI to suggest household profile additions. Tell the user what to add instead; they can type it in Brannoway: Workspace setup → Household profile, or allow suggestions there.',
      });
    }
    expect(await storedProfile(v)).toEqual({ shareWithAi: true, allowAiSuggestions: false, answers: { work: 'Job' } });
    const open = await vault();
    expect(await open.call('POST', '/household-profile/suggestions', { args: 'not an object' })).toMatchObject({ ok: false, code: 'INVALID_ARGUMENTS' });
  });

  it('AI answers fill only open questions and report what was saved and skipped', async () => {
    const v = await vault({ answers: { work: 'Job' } });
    const report = await v.call('POST', '/household-profile/answers', { args: { answers: { work: 'Other', riskTolerance: ' growth ' }, note: 'Hello' } });
    expect(report).toEqual({
      ok: true,
      truncated: false,
      data: {
        status: 'SAVED',
        saved: ['riskTolerance', 'note'],
        skippedAlreadyAnswered: ['work'],
        stillUnanswered: ['fireGoal', 'members', 'plannedChanges', 'bigExpenses', 'drawdownReaction', 'safetyNet', 'inheritance', 'lifeAfterFire'],
        message:
          'The answers were saved in the household profile. Tell the user they can review or change them in Brannoway: Workspace setup → Household profile. Skipped questions already had an answer, which AI never overwrites; offer suggest_household_profile_update for additions instead.',
      },
    });
    expect(await storedProfile(v)).toMatchObject({ answers: { work: 'Job', riskTolerance: 'GROWTH' }, note: 'Hello', updatedAt: NOW });
  });

  it('a read-only vault shows the profile without edit rights and refuses every change', async () => {
    const v = await vault({ note: 'Kept' });
    v.store.setVaultReadOnly(v.workspaceId, true);
    expect(await v.call('GET', '/household-profile')).toMatchObject({ note: 'Kept', canEdit: false });
    await expect(v.call('POST', '/household-profile/answers', { args: { note: 'x' } })).rejects.toMatchObject({ code: 'WORKSPACE_READ_ONLY' });
    await expect(v.call('PUT', '/household-profile', SAVE)).rejects.toMatchObject({ code: 'WORKSPACE_READ_ONLY' });
  });

  it('answers a viewer that the profile cannot be changed, and refuses changes from a viewer', async () => {
    const v = await createTestVault({ role: 'VIEWER' });
    expect(await v.call('GET', '/household-profile')).toMatchObject({ canEdit: false });
    await expect(v.call('PUT', '/household-profile', SAVE)).rejects.toThrow();
    await expect(v.call('DELETE', '/household-profile/suggestions/any')).rejects.toThrow();
    expect((await v.read()).workspace.householdProfile).toBeUndefined();
  });
});
