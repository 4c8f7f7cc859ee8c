import { describe, expect, it } from 'vitest';
import {
  acceptHouseholdSuggestion,
  addHouseholdSuggestion,
  applyHouseholdProfileUpdate,
  cleanHouseholdText,
  dismissHouseholdSuggestion,
  emptyHouseholdProfile,
  fillHouseholdAnswers,
  householdFillResult,
  householdProfileForAi,
  normalizeHouseholdProfile,
  shouldOfferQuestionnaire,
  validateHouseholdProfileUpdate,
  type HouseholdProfile,
} from './profile';

const NOW = '2026-03-10T12:00:00.000Z';

function profile(extra: Partial<HouseholdProfile> = {}): HouseholdProfile {
  return { ...emptyHouseholdProfile(), ...extra };
}

function suggestion(id: string, target = 'fireGoal', text = 'Retire at 50') {
  return { id, target, text, reason: null, source: 'local-mcp' as const, client: 'AI app', createdAt: NOW };
}

describe('cleanHouseholdText', () => {
  it.each([
    ['CR LF, four line feeds and a zero-width space', 'a\r\nb\n\n\n\nc\u200Bd', 'a\nb\n\nc' + 'd'],
    ['lone CR and control characters', ' x\ry\u0000\u0007\u007F\u000B ', 'x\ny'],
    ['direction marks between line feeds join a run', 'a\n\u202E\n\u2066\nb', 'a\n\nb'],
    ['tabs and single blank lines stay', 'a\tb\n\nc', 'a\tb\n\nc'],
    ['not text', 42, ''],
  ])('%s', (_name, input, expected) => {
    expect(cleanHouseholdText(input)).toBe(expected);
  });
});

describe('normalizeHouseholdProfile', () => {
  it('reads a non-object as the empty profile with both switches on', () => {
    for (const value of [null, 'x', [], 3]) expect(normalizeHouseholdProfile(value)).toEqual(emptyHouseholdProfile());
  });

  it('cleans answers, drops unknown keys and invalid risk values, and cuts to the limits', () => {
    const normalized = normalizeHouseholdProfile({
      answers: {
        fireGoal: 'Stop at 50\r\n\n\n\nkeep part-time\u200B',
        riskTolerance: 'balanced',
        work: 'x'.repeat(1200),
        members: '   ',
        pets: 'a cat',
      },
      note: 'n'.repeat(6100),
      updatedAt: 7,
    });
    expect(normalized.answers).toEqual({ fireGoal: 'Stop at 50\n\nkeep part-time', work: 'x'.repeat(1000) });
    expect(normalized.note).toHaveLength(6000);
    expect(normalized.updatedAt).toBeNull();
  });

  it.each([
    [{ shareWithAi: false, allowAiSuggestions: true }, false, false],
    [{ shareWithAi: true, allowAiSuggestions: 'yes' }, true, true],
    [{ shareWithAi: 'no', allowAiSuggestions: false }, true, false],
  ])('switches %j read as share %s, suggestions %s', (stored, share, allow) => {
    const normalized = normalizeHouseholdProfile(stored);
    expect([normalized.shareWithAi, normalized.allowAiSuggestions]).toEqual([share, allow]);
  });

  it('keeps valid suggestions only, at most ten, with their members repaired', () => {
    const stored = [
      { ...suggestion('web'), source: 'web', reason: '  ', client: '', createdAt: 5 },
      { ...suggestion('empty'), text: ' \u200B ' },
      { ...suggestion('risk'), target: 'riskTolerance' },
      { ...suggestion(''), text: 'no id' },
      { ...suggestion('long'), text: 't'.repeat(700), reason: 'r'.repeat(400), client: 'c'.repeat(90) },
      ...Array.from({ length: 10 }, (_, i) => suggestion(`s${i}`, 'note')),
    ];
    const normalized = normalizeHouseholdProfile({ suggestions: stored });
    expect(normalized.suggestions.map((s) => s.id)).toEqual(['web', 'long', 's0', 's1', 's2', 's3', 's4', 's5', 's6', 's7']);
    expect(normalized.suggestions[0]).toMatchObject({ source: 'mcp', reason: null, client: 'AI app', createdAt: '1970-01-01T00:00:00.000Z' });
    expect([normalized.suggestions[1].text.length, normalized.suggestions[1].reason?.length, normalized.suggestions[1].client.length]).toEqual([600, 300, 80]);
  });
});

describe('validateHouseholdProfileUpdate', () => {
  const base = { shareWithAi: true, allowAiSuggestions: true };
  it.each([
    ['not an object', [], 'INVALID_HOUSEHOLD_PROFILE', 'The household profile is invalid.'],
    ['switch missing', { shareWithAi: true }, 'INVALID_HOUSEHOLD_PROFILE', 'The AI sharing settings are invalid.'],
    ['answers a list', { ...base, answers: [] }, 'INVALID_HOUSEHOLD_PROFILE', 'The answers are invalid.'],
    ['unknown question', { ...base, answers: { pets: 'cat' } }, 'INVALID_HOUSEHOLD_PROFILE', 'Unknown question pets.'],
    ['answer a number', { ...base, answers: { work: 3 } }, 'INVALID_HOUSEHOLD_PROFILE', 'The answers are invalid.'],
    ['risk word', { ...base, answers: { riskTolerance: 'growth' } }, 'INVALID_HOUSEHOLD_PROFILE', 'The risk tolerance is invalid.'],
    ['answer too long', { ...base, answers: { work: 'x'.repeat(1001) } }, 'HOUSEHOLD_PROFILE_TOO_LONG', 'An answer can have at most 1000 characters.'],
    ['note a number', { ...base, note: 1 }, 'INVALID_HOUSEHOLD_PROFILE', 'The note is invalid.'],
    ['note too long', { ...base, note: 'x'.repeat(6001) }, 'HOUSEHOLD_PROFILE_TOO_LONG', 'The note can have at most 6000 characters.'],
  ])('%s', (_name, body, code, error) => {
    expect(validateHouseholdProfileUpdate(body)).toEqual({ ok: false, code, error });
  });

  it('answers the cleaned value; blank and null answers are left out, and suggestions follow sharing', () => {
    const result = validateHouseholdProfileUpdate({
      shareWithAi: false,
      allowAiSuggestions: true,
      answers: { work: ' Job \r\n', members: null, fireGoal: '  ', riskTolerance: 'GROWTH' },
      note: ' a\u200Bb ',
    });
    expect(result).toEqual({
      ok: true,
      value: { answers: { work: 'Job', riskTolerance: 'GROWTH' }, note: 'ab', shareWithAi: false, allowAiSuggestions: false },
    });
  });

  it('a cleaned answer of exactly the limit passes (the limit counts after clean-up)', () => {
    expect(validateHouseholdProfileUpdate({ ...base, answers: { work: ` ${'x'.repeat(1000)} \u200B` } }).ok).toBe(true);
  });
});

describe('profile changes', () => {
  it('saving with suggestions switched off drops the pending suggestions', () => {
    const current = profile({ suggestions: [suggestion('a')] });
    const kept = applyHouseholdProfileUpdate(current, { answers: {}, note: '', shareWithAi: true, allowAiSuggestions: true }, NOW);
    const dropped = applyHouseholdProfileUpdate(current, { answers: {}, note: '', shareWithAi: true, allowAiSuggestions: false }, NOW);
    expect([kept.suggestions.length, dropped.suggestions.length, dropped.updatedAt]).toEqual([1, 0, NOW]);
  });

  it('accepting appends on a new line, or fails when the target would pass its limit and changes nothing', () => {
    const current = profile({ answers: { fireGoal: 'x'.repeat(990) }, suggestions: [suggestion('a', 'fireGoal', 'y'.repeat(20)), suggestion('b', 'note', 'More')] });
    expect(acceptHouseholdSuggestion(current, 'a', NOW)).toEqual({
      ok: false,
      code: 'HOUSEHOLD_PROFILE_TOO_LONG',
      error: 'The text would be longer than 1000 characters.',
    });
    expect(current.suggestions).toHaveLength(2);
    const accepted = acceptHouseholdSuggestion({ ...current, note: 'First' }, 'b', NOW);
    expect(accepted.ok && [accepted.profile.note, accepted.profile.suggestions.map((s) => s.id), accepted.profile.updatedAt]).toEqual(['First\nMore', ['a'], NOW]);
    const alone = acceptHouseholdSuggestion(profile({ suggestions: [suggestion('c', 'work', 'Stable job')] }), 'c', NOW);
    expect(alone.ok && alone.profile.answers).toEqual({ work: 'Stable job' });
    expect(acceptHouseholdSuggestion(current, 'gone', NOW)).toMatchObject({ ok: false, code: 'HOUSEHOLD_SUGGESTION_NOT_FOUND', error: 'The suggestion no longer exists.' });
  });

  it('dismissing removes the suggestion; an unknown id leaves the profile as it is', () => {
    const current = profile({ suggestions: [suggestion('a')] });
    expect(dismissHouseholdSuggestion(current, 'a', NOW)).toMatchObject({ suggestions: [], updatedAt: NOW });
    expect(dismissHouseholdSuggestion(current, 'zzz', NOW)).toBe(current);
  });
});

describe('addHouseholdSuggestion', () => {
  const origin = { source: 'local-mcp' as const, client: ' Claude\u200B ' };
  const args = { target: 'bigExpenses', text: ' A car in 2027 ', reason: '' };
  it.each([
    ['not shared', profile({ shareWithAi: false, allowAiSuggestions: false }), args, 'HOUSEHOLD_PROFILE_NOT_SHARED'],
    ['suggestions off', profile({ allowAiSuggestions: false }), args, 'HOUSEHOLD_SUGGESTIONS_NOT_ALLOWED'],
    ['ten pending', profile({ suggestions: Array.from({ length: 10 }, (_, i) => suggestion(`s${i}`)) }), args, 'HOUSEHOLD_SUGGESTIONS_LIMIT'],
    ['risk is no target', profile(), { ...args, target: 'riskTolerance' }, 'INVALID_ARGUMENTS'],
    ['blank text', profile(), { ...args, text: '\u200B ' }, 'INVALID_ARGUMENTS'],
    ['text too long', profile(), { ...args, text: 'x'.repeat(601) }, 'INVALID_ARGUMENTS'],
    ['reason too long', profile(), { ...args, reason: 'x'.repeat(301) }, 'INVALID_ARGUMENTS'],
  ])('%s is refused', (_name, current, input, code) => {
    expect(addHouseholdSuggestion(current, input, origin, 'id1', NOW)).toMatchObject({ ok: false, code });
  });

  it('names every target when the target is wrong, and the limit with its count', () => {
    expect(addHouseholdSuggestion(profile(), { ...args, target: 'x' }, origin, 'id', NOW)).toMatchObject({
      error: 'target must be one of: fireGoal, members, work, plannedChanges, bigExpenses, drawdownReaction, safetyNet, inheritance, lifeAfterFire, note.',
    });
    const full = profile({ suggestions: Array.from({ length: 10 }, (_, i) => suggestion(`s${i}`)) });
    expect(addHouseholdSuggestion(full, args, origin, 'id', NOW)).toMatchObject({
      error: "10 suggestions already wait for the user's review. Ask the user to review them in Brannoway first.",
    });
  });

  it('appends the cleaned suggestion and leaves the profile date alone', () => {
    const result = addHouseholdSuggestion(profile({ updatedAt: '2025-01-01T00:00:00.000Z' }), args, origin, 'id1', NOW);
    expect(result).toMatchObject({
      ok: true,
      suggestion: { id: 'id1', target: 'bigExpenses', text: 'A car in 2027', reason: null, source: 'local-mcp', client: 'Claude', createdAt: NOW },
    });
    expect(result.ok && [result.profile.suggestions.length, result.profile.updatedAt]).toEqual([1, '2025-01-01T00:00:00.000Z']);
  });
});

describe('fillHouseholdAnswers', () => {
  it.each([
    ['a list of answers', { answers: [] }, 'answers must be an object keyed by question.'],
    ['an unknown question', { answers: { pets: 'cat' } }, 'Unknown question pets. Use: fireGoal, members, work, plannedChanges, bigExpenses, riskTolerance, drawdownReaction, safetyNet, inheritance, lifeAfterFire.'],
    ['a number', { answers: { work: 1 } }, 'The answer to work must be text or null.'],
    ['a risk word of its own', { answers: { riskTolerance: 'bold' } }, 'riskTolerance must be one of: CAUTIOUS, BALANCED, GROWTH, AGGRESSIVE.'],
    ['a long answer', { answers: { work: 'x'.repeat(1001) } }, 'The answer to work can have at most 1000 characters.'],
    ['a note that is no text', { note: 3 }, 'note must be text or null.'],
    ['a long note', { note: 'x'.repeat(6001) }, 'note can have at most 6000 characters.'],
    ['nothing usable', { answers: { work: null, members: '  ' }, note: null }, 'Give at least one answer or the note.'],
  ])('refuses %s', (_name, args, error) => {
    expect(fillHouseholdAnswers(profile(), args, NOW)).toEqual({ ok: false, code: 'INVALID_ARGUMENTS', error });
  });

  it.each([' Balanced ', 'BALANCED', 'balanced', 'bAlAnCeD'])('reads %j as BALANCED', (word) => {
    const result = fillHouseholdAnswers(profile(), { answers: { riskTolerance: word } }, NOW);
    expect(result.ok && result.profile.answers.riskTolerance).toBe('BALANCED');
  });

  it('saves only unanswered questions and an empty note, and reports the rest as skipped', () => {
    const current = profile({ answers: { work: 'Job' }, note: 'Mine' });
    const result = fillHouseholdAnswers(current, { answers: { work: 'Other', fireGoal: 'At 50' }, note: 'AI note' }, NOW);
    expect(result.ok && [result.profile.answers, result.profile.note, result.saved, result.skipped, result.profile.updatedAt]).toEqual([
      { fireGoal: 'At 50', work: 'Job' },
      'Mine',
      ['fireGoal'],
      ['work', 'note'],
      NOW,
    ]);
    const nothing = fillHouseholdAnswers(current, { answers: { work: 'Other' } }, NOW);
    expect(nothing.ok && nothing.profile).toBe(current);
    expect(nothing.ok && householdFillResult(nothing.profile, nothing.saved, nothing.skipped).data).toMatchObject({
      status: 'NOTHING_SAVED',
      skippedAlreadyAnswered: ['work'],
      message:
        'Nothing was saved. Skipped questions already had an answer, which AI never overwrites; offer suggest_household_profile_update for additions instead.',
    });
  });

  it('is refused while sharing or suggestions are off', () => {
    expect(fillHouseholdAnswers(profile({ shareWithAi: false, allowAiSuggestions: false }), { note: 'x' }, NOW)).toMatchObject({ code: 'HOUSEHOLD_PROFILE_NOT_SHARED' });
    expect(fillHouseholdAnswers(profile({ allowAiSuggestions: false }), { note: 'x' }, NOW)).toMatchObject({ code: 'HOUSEHOLD_SUGGESTIONS_NOT_ALLOWED' });
  });
});

describe('the profile for AI', () => {
  it('shows answered questions with the risk meaning word, and offers the questionnaire while it is unfinished', () => {
    const current = profile({ answers: { riskTolerance: 'GROWTH', work: 'Job' }, updatedAt: NOW, suggestions: [suggestion('a')] });
    const answer = householdProfileForAi(current);
    expect(answer.ok && answer.data).toMatchObject({
      updatedAt: '2026-03-10',
      empty: false,
      answers: [
        { question: 'What is the work situation and how stable are the incomes?', answer: 'Job' },
        { question: 'Attitude to investment risk (cautious, balanced, growth or aggressive).', answer: 'growth' },
      ],
      freeNote: null,
      pendingSuggestions: 1,
      offerQuestionnaire: true,
    });
    expect(householdProfileForAi(profile({ shareWithAi: false }))).toMatchObject({ ok: false, code: 'HOUSEHOLD_PROFILE_NOT_SHARED' });
  });

  it.each([
    ['risk and three others answered', { riskTolerance: 'GROWTH', work: 'a', members: 'b', fireGoal: 'c' }, true, true],
    ['five answered without risk', { work: 'a', members: 'b', fireGoal: 'c', safetyNet: 'd', inheritance: 'e' }, true, true],
    ['risk and four others answered', { riskTolerance: 'GROWTH', work: 'a', members: 'b', fireGoal: 'c', safetyNet: 'd' }, true, false],
    ['nothing answered, suggestions off', {}, false, false],
  ])('offer with %s', (_name, answers, allow, offer) => {
    expect(shouldOfferQuestionnaire(profile({ answers, allowAiSuggestions: allow }))).toBe(offer);
  });
});
