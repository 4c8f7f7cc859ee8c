// The household tools of a paired AI application, and the short summary of
// the shared household profile that travels with the server's instructions
// and with the results of the financial tools. The profile rules themselves
// (sharing, suggestions, filling in) are the household profile module's and
// the local service's; this side only reads, calls and reshapes.

import {
  HOUSEHOLD_NOTICE,
  HOUSEHOLD_QUESTION_KEYS,
  HOUSEHOLD_QUESTIONNAIRE_INSTRUCTION,
  householdProfileForAi,
  householdSuggestionResult,
  normalizeHouseholdProfile,
  RISK_TOLERANCES,
  shouldOfferQuestionnaire,
  type HouseholdProfile,
  type HouseholdQuestionKey,
  type HouseholdSuggestion,
} from '../fire/household/profile';
import type { LocalToolResult, LocalWorkspaceToolsOptions } from './toolContext';

export const SUMMARY_BUDGET = 2400;
export const SUMMARY_ANSWER_LIMIT = 320;
export const SUMMARY_NOTE_LIMIT = 500;
const FULL_TEXT = 'Call get_household_profile for the full profile.';
const READ_ONLY_MESSAGE = 'This Private Vault is read-only, so the answers cannot be saved.';

/** The facts of the summary, in the order AI reads them. */
const SUMMARY_TOPICS: ReadonlyArray<[HouseholdQuestionKey, string]> = [
  ['riskTolerance', 'Risk tolerance'],
  ['drawdownReaction', 'Reaction to a 30% portfolio fall'],
  ['fireGoal', 'FIRE goal and timing'],
  ['plannedChanges', 'Planned life changes'],
  ['bigExpenses', 'Large expected expenses'],
  ['work', 'Work and income stability'],
  ['members', 'Household'],
  ['safetyNet', 'Safety net and pensions'],
  ['lifeAfterFire', 'Life after FIRE'],
  ['inheritance', 'Inheritance and family support'],
];

export interface HouseholdFact {
  topic: string;
  text: string;
}

export interface HouseholdProfileSummary {
  notice: string;
  updatedAt: string | null;
  facts: HouseholdFact[];
  truncated: boolean;
  fullText: string;
  questionnaire?: { unanswered: string[]; instruction: string };
}

/** One text on a single line, angle brackets replaced, cut to the limit with "…". */
function summaryText(text: string, limit: number): { text: string; cut: boolean } {
  const flat = text.replace(/\s+/g, ' ').replace(/</g, '‹').replace(/>/g, '›').trim();
  if (flat.length <= limit) return { text: flat, cut: false };
  return { text: `${flat.slice(0, limit - 1).trimEnd()}…`, cut: true };
}

/** The summary of a shared profile; null when the profile is not shared, or has no facts and no questionnaire offer. */
export function householdProfileSummary(profile: HouseholdProfile | null): HouseholdProfileSummary | null {
  if (!profile || !profile.shareWithAi) return null;
  const candidates: Array<{ topic: string; text: string; limit: number }> = [];
  for (const [key, topic] of SUMMARY_TOPICS) {
    const answer = profile.answers[key];
    if (answer === undefined) continue;
    const text = key === 'riskTolerance' ? (RISK_TOLERANCES.find((r) => r.value === answer)?.meaning ?? answer) : answer;
    candidates.push({ topic, text, limit: SUMMARY_ANSWER_LIMIT });
  }
  if (profile.note !== '') candidates.push({ topic: 'Note', text: profile.note, limit: SUMMARY_NOTE_LIMIT });

  const facts: HouseholdFact[] = [];
  let truncated = false;
  let used = 0;
  for (const candidate of candidates) {
    const { text, cut } = summaryText(candidate.text, candidate.limit);
    if (text === '') continue;
    if (cut) truncated = true;
    const cost = candidate.topic.length + text.length + 4;
    if (used + cost > SUMMARY_BUDGET) {
      truncated = true;
      continue;
    }
    used += cost;
    facts.push({ topic: candidate.topic, text });
  }
  const offer = shouldOfferQuestionnaire(profile);
  if (facts.length === 0 && !offer) return null;
  const summary: HouseholdProfileSummary = {
    notice: HOUSEHOLD_NOTICE,
    updatedAt: profile.updatedAt ? profile.updatedAt.slice(0, 10) : null,
    facts,
    truncated,
    fullText: FULL_TEXT,
  };
  if (offer) {
    summary.questionnaire = {
      unanswered: HOUSEHOLD_QUESTION_KEYS.filter((key) => profile.answers[key] === undefined),
      instruction: HOUSEHOLD_QUESTIONNAIRE_INSTRUCTION,
    };
  }
  return summary;
}

/** The profile context of the server's instructions; empty without a summary. */
export function householdProfileContext(summary: HouseholdProfileSummary | null): string {
  if (!summary) return '';
  const questionnaire = summary.questionnaire
    ? `\n\nUnanswered questionnaire questions: ${summary.questionnaire.unanswered.join(', ')}.\n${summary.questionnaire.instruction}`
    : '';
  if (summary.facts.length === 0) return `The user shares the household profile with AI, but it is not filled in yet.${questionnaire}`;
  const lines = [
    `Household profile shared by the user${summary.updatedAt ? ` (as of ${summary.updatedAt})` : ''}. ${summary.notice}`,
    `Use it in every answer about money. ${summary.fullText}`,
    '<household_profile>',
    ...summary.facts.map((fact) => `- ${fact.topic}: ${fact.text}`),
    '</household_profile>',
  ];
  return `${lines.join('\n')}${questionnaire}`;
}

// ---------------------------------------------------------------- the tools

type HouseholdRunner = (tools: { readonly options: LocalWorkspaceToolsOptions }, args: Record<string, unknown>) => Promise<LocalToolResult>;

const isRec = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

/** A refusal the local service answered as data: its message and code. */
function refusal(answer: unknown): LocalToolResult | null {
  if (!isRec(answer) || answer.ok !== false) return null;
  return { ok: false, error: typeof answer.error === 'string' ? answer.error : '', code: typeof answer.code === 'string' ? answer.code : null };
}

/** Saves answers through the local service; a read-only vault answers its own failure, anything else thrown propagates. */
async function saveAnswers(run: () => Promise<unknown>): Promise<{ answer: unknown } | LocalToolResult> {
  try {
    return { answer: await run() };
  } catch (error) {
    // The store's refusal carries the code; the router's refusal of a viewer's write has it as its message.
    const refused = isRec(error) && (error.code === 'WORKSPACE_READ_ONLY' || (error instanceof Error && error.message === 'WORKSPACE_READ_ONLY'));
    if (refused) return { ok: false, error: READ_ONLY_MESSAGE, code: 'WORKSPACE_READ_ONLY' };
    throw error;
  }
}

const getHouseholdProfile: HouseholdRunner = async (tools) => {
  const profile = normalizeHouseholdProfile(await tools.options.read('/household-profile'));
  const answer = householdProfileForAi(profile);
  return answer.ok ? { ok: true, data: answer.data, truncated: false } : { ok: false, error: answer.error, code: answer.code };
};

const suggestHouseholdProfileUpdate: HouseholdRunner = async (tools, args) => {
  // Any failure to save a suggestion, a read-only vault included, is the household failure.
  const answer = await tools.options.suggestHouseholdProfile(args);
  const refused = refusal(answer);
  if (refused) return refused;
  const suggestion = isRec(answer) ? answer.suggestion : null;
  if (!isRec(suggestion)) throw new Error('The suggestion was not saved.');
  return { ok: true, data: householdSuggestionResult(suggestion as unknown as HouseholdSuggestion).data, truncated: false };
};

const fillHouseholdProfile: HouseholdRunner = async (tools, args) => {
  const result = await saveAnswers(() => tools.options.fillHouseholdProfile(args));
  if (!('answer' in result)) return result;
  const refused = refusal(result.answer);
  if (refused) return refused;
  if (!isRec(result.answer) || result.answer.ok !== true || !isRec(result.answer.data)) throw new Error('The answers were not saved.');
  return { ok: true, data: result.answer.data, truncated: false };
};

/** Runners of the household tools; each answers its own tool result. */
export const HOUSEHOLD_RUNNERS: Readonly<Record<string, HouseholdRunner>> = {
  get_household_profile: getHouseholdProfile,
  suggest_household_profile_update: suggestHouseholdProfileUpdate,
  fill_household_profile: fillHouseholdProfile,
};
