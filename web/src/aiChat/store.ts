// The AI chat store: conversations kept only in this browser, the question
// in flight, the dock's switches and the answers' proposals. One store per
// page; the dock and the session are its only callers.

import { api } from '../api/client';
import { storageGet, storageRemove, storageSet } from '../platform/storage/browserStorage';
import { SESSION_STATE_KEYS, SESSION_STATE_PREFIXES, WORKING_STATE_KEYS, WORKING_STATE_PREFIXES } from '../platform/storage/storageKeys';
import { onSignOutCleanup, removeAiChatKeys } from '../auth/signOutCleanup';
import { announceFireScenariosChanged } from '../fire/scenarioEvents';
import { queueScenarioCall } from '../fire/scenarioQueue';
import { playAnswerChime, resumeAnswerAudio } from './chime';

export const AI_CHAT_CONVERSATION_LIMIT = 30;
export const AI_CHAT_MESSAGE_LIMIT = 100;
export const AI_CHAT_TITLE_LIMIT = 80;
export const AI_CHAT_CARD_LIMIT = 3;
export const AI_CHAT_SENT_MESSAGES = 20;
export const AI_CHAT_QUESTION_LIMIT = 2000;
export const AI_CHAT_MENTION_INTERVAL_MS = 60_000;
const SUGGESTION_TEXT_LIMIT = 600;
const SUGGESTION_REASON_LIMIT = 300;

export type AiChatAvailability = 'idle' | 'private' | 'loading' | 'ready' | 'disabled' | 'unavailable';
export type AiChatLayout = 'bottom' | 'side';
export type ScenarioAction = 'create_fire_scenario' | 'update_fire_scenario' | 'delete_fire_scenario';
export type ProposalStatus = 'pending' | 'saving' | 'saved' | 'dismissed' | 'failed';
export type SuggestionStatus = 'pending' | 'saving' | 'accepted' | 'dismissed' | 'failed';

export interface ScenarioPreview {
  label?: unknown;
  assumptions?: unknown;
  fireDate?: unknown;
  monthsDifference?: unknown;
  issue?: unknown;
}

export interface ScenarioProposal {
  id: string;
  action: ScenarioAction;
  args: Record<string, unknown>;
  preview: Record<string, unknown> & { scenario?: ScenarioPreview };
  status: ProposalStatus;
  error?: string;
}

export interface ChatHouseholdSuggestion {
  id: string;
  target: string;
  text: string;
  reason: string | null;
  status: SuggestionStatus;
  error?: string;
}

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
  toolsUsed?: string[];
  proposals?: ScenarioProposal[];
  householdSuggestions?: ChatHouseholdSuggestion[];
}

export interface Conversation {
  id: string;
  title: string | null;
  titleEdited: boolean;
  createdAt: string;
  updatedAt: string;
  messages: ChatMessage[];
}

export interface ChatMention {
  kind: string;
  label: string;
  detail?: string;
}

export interface AiChatUsage {
  messagesToday: number;
  dailyLimit: number;
}

export interface AiChatState {
  workspaceId: string | null;
  open: boolean;
  layout: AiChatLayout;
  availability: AiChatAvailability;
  conversations: Conversation[];
  activeId: string | null;
  messages: ChatMessage[];
  pendingId: string | null;
  pending: boolean;
  error: string;
  retryDraft: string | null;
  usage: AiChatUsage | null;
  mentions: ChatMention[];
  sound: boolean;
  lastReply: { conversationId: string; at: number } | null;
}

const ACTIONS: readonly ScenarioAction[] = ['create_fire_scenario', 'update_fire_scenario', 'delete_fire_scenario'];
const STORED_PROPOSAL_STATUSES: readonly ProposalStatus[] = ['pending', 'saved', 'dismissed', 'failed'];
const STORED_SUGGESTION_STATUSES: readonly SuggestionStatus[] = ['pending', 'accepted', 'dismissed', 'failed'];

const conversationsKey = (workspaceId: string) => `${WORKING_STATE_PREFIXES.aiChatConversations}${workspaceId}`;
const activeKey = (workspaceId: string) => `${SESSION_STATE_PREFIXES.aiChatActive}${workspaceId}`;
const legacyKey = (workspaceId: string) => `${SESSION_STATE_PREFIXES.aiChatLegacy}${workspaceId}`;

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function storedLayout(): AiChatLayout {
  return storageGet(WORKING_STATE_KEYS.aiChatLayout) === 'side' ? 'side' : 'bottom';
}

function storedSound(): boolean {
  return storageGet(WORKING_STATE_KEYS.aiChatSound) !== 'off';
}

function initialState(): AiChatState {
  return {
    workspaceId: null,
    open: false,
    layout: storedLayout(),
    availability: 'idle',
    conversations: [],
    activeId: null,
    messages: [],
    pendingId: null,
    pending: false,
    error: '',
    retryDraft: null,
    usage: null,
    mentions: [],
    sound: storedSound(),
    lastReply: null,
  };
}

let state: AiChatState = initialState();
let mentionsStartedAt = 0;
const listeners = new Set<() => void>();

export function getAiChatState(): AiChatState {
  return state;
}

export function subscribeAiChat(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The one update step: merge, keep the active id valid, derive, persist, notify. */
function update(change: Partial<AiChatState>, persist = true): void {
  const previous = state;
  const next: AiChatState = { ...state, ...change };
  if (next.activeId !== null && !next.conversations.some((c) => c.id === next.activeId)) next.activeId = null;
  next.messages = next.conversations.find((c) => c.id === next.activeId)?.messages ?? [];
  next.pending = next.pendingId !== null && next.pendingId === next.activeId;
  state = next;
  if (persist && next.workspaceId !== null) persistState(previous, next);
  for (const listener of [...listeners]) listener();
}

function persistState(previous: AiChatState, next: AiChatState): void {
  const workspaceId = next.workspaceId as string;
  storageSet(SESSION_STATE_KEYS.aiChatOpen, next.open ? '1' : '0', 'session');
  if (next.activeId !== null) storageSet(activeKey(workspaceId), next.activeId, 'session');
  else storageRemove(activeKey(workspaceId), 'session');
  if (previous.conversations === next.conversations && previous.workspaceId === next.workspaceId) return;
  writeConversations(workspaceId, next.conversations);
}

/** Writes the list; when the storage is full the oldest conversations are left out until it fits. */
function writeConversations(workspaceId: string, conversations: readonly Conversation[]): void {
  const key = conversationsKey(workspaceId);
  if (conversations.length === 0) {
    storageRemove(key);
    return;
  }
  let list = conversations.slice();
  for (;;) {
    if (storageSet(key, JSON.stringify(list))) return;
    if (list.length <= 1) return;
    list = list.slice(0, -1);
  }
}

// ---------------------------------------------------------------- reading stored conversations

function normalizeProposals(value: unknown): ScenarioProposal[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const kept: ScenarioProposal[] = [];
  for (const item of value) {
    if (!isRecord(item) || typeof item.id !== 'string' || !ACTIONS.includes(item.action as ScenarioAction)) continue;
    if (!isRecord(item.args) || !isRecord(item.preview)) continue;
    const status = STORED_PROPOSAL_STATUSES.includes(item.status as ProposalStatus) ? (item.status as ProposalStatus) : 'pending';
    const proposal: ScenarioProposal = { id: item.id, action: item.action as ScenarioAction, args: item.args, preview: item.preview, status };
    if (status === 'failed' && typeof item.error === 'string') proposal.error = item.error;
    kept.push(proposal);
    if (kept.length === AI_CHAT_CARD_LIMIT) break;
  }
  return kept.length > 0 ? kept : undefined;
}

function normalizeSuggestions(value: unknown): ChatHouseholdSuggestion[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const kept: ChatHouseholdSuggestion[] = [];
  for (const item of value) {
    if (!isRecord(item) || typeof item.id !== 'string' || typeof item.target !== 'string' || typeof item.text !== 'string') continue;
    const status = STORED_SUGGESTION_STATUSES.includes(item.status as SuggestionStatus) ? (item.status as SuggestionStatus) : 'pending';
    const suggestion: ChatHouseholdSuggestion = {
      id: item.id,
      target: item.target,
      text: item.text.slice(0, SUGGESTION_TEXT_LIMIT),
      reason: typeof item.reason === 'string' ? item.reason.slice(0, SUGGESTION_REASON_LIMIT) : null,
      status,
    };
    if (status === 'failed' && typeof item.error === 'string') suggestion.error = item.error;
    kept.push(suggestion);
    if (kept.length === AI_CHAT_CARD_LIMIT) break;
  }
  return kept.length > 0 ? kept : undefined;
}

function normalizeMessages(value: unknown[]): ChatMessage[] {
  const messages: ChatMessage[] = [];
  for (const item of value) {
    if (!isRecord(item) || (item.role !== 'user' && item.role !== 'assistant') || typeof item.content !== 'string') continue;
    if (item.toolsUsed !== undefined && !(Array.isArray(item.toolsUsed) && item.toolsUsed.every((tool) => typeof tool === 'string'))) continue;
    const message: ChatMessage = { role: item.role, content: item.content };
    if (item.toolsUsed !== undefined) message.toolsUsed = item.toolsUsed as string[];
    const proposals = normalizeProposals(item.proposals);
    if (proposals) message.proposals = proposals;
    const suggestions = normalizeSuggestions(item.householdSuggestions);
    if (suggestions) message.householdSuggestions = suggestions;
    messages.push(message);
  }
  return messages.slice(-AI_CHAT_MESSAGE_LIMIT);
}

function normalizeConversation(item: unknown): Conversation | null {
  if (!isRecord(item) || typeof item.id !== 'string' || typeof item.createdAt !== 'string' || typeof item.updatedAt !== 'string') return null;
  if (!(typeof item.title === 'string' || item.title === null) || !Array.isArray(item.messages)) return null;
  const messages = normalizeMessages(item.messages);
  if (messages.length === 0) return null;
  return {
    id: item.id,
    title: typeof item.title === 'string' ? item.title.slice(0, AI_CHAT_TITLE_LIMIT) : null,
    titleEdited: item.titleEdited === true,
    createdAt: item.createdAt,
    updatedAt: item.updatedAt,
    messages,
  };
}

const byUpdatedDescending = (a: Conversation, b: Conversation) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0);

/** The stored conversations, normalised: newest first, at most 30. */
export function normalizeConversations(value: unknown): Conversation[] {
  if (!Array.isArray(value)) return [];
  const list: Conversation[] = [];
  for (const item of value) {
    const conversation = normalizeConversation(item);
    if (conversation) list.push(conversation);
  }
  return list.sort(byUpdatedDescending).slice(0, AI_CHAT_CONVERSATION_LIMIT);
}

/** The list with `conversation` saved into it: first, messages cut, duplicates removed, sorted, cut to 30. */
export function saveConversationInto(list: readonly Conversation[], conversation: Conversation): Conversation[] {
  const saved = { ...conversation, messages: conversation.messages.slice(-AI_CHAT_MESSAGE_LIMIT) };
  return [saved, ...list.filter((c) => c.id !== saved.id)].sort(byUpdatedDescending).slice(0, AI_CHAT_CONVERSATION_LIMIT);
}

function readConversations(workspaceId: string): Conversation[] {
  const text = storageGet(conversationsKey(workspaceId));
  if (text === null) return [];
  try {
    return normalizeConversations(JSON.parse(text));
  } catch {
    return [];
  }
}

function migrateLegacy(workspaceId: string, list: Conversation[], now: string): Conversation[] {
  const key = legacyKey(workspaceId);
  const text = storageGet(key, 'session');
  storageRemove(key, 'session');
  if (text === null) return list;
  try {
    const messages = JSON.parse(text);
    if (!Array.isArray(messages)) return list;
    const conversation = normalizeConversation({ id: `legacy-${workspaceId}`, title: null, createdAt: now, updatedAt: now, messages });
    return conversation ? saveConversationInto(list, conversation) : list;
  } catch {
    return list;
  }
}

// ---------------------------------------------------------------- texts and titles

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** The title when set; else the first question, cut to 57 characters and "…" past 60. */
export function conversationDisplayTitle(conversation: Conversation): string {
  if (conversation.title) return conversation.title;
  const first = collapse(conversation.messages.find((m) => m.role === 'user')?.content ?? '');
  return first.length > 60 ? `${first.slice(0, 57).trimEnd()}…` : first;
}

/** "/" and the first path segment when it is a plain lower-case word; else nothing. */
export function chatScreen(pathname: string): string | undefined {
  const screen = `/${pathname.split('/')[1] ?? ''}`;
  return /^\/[a-z0-9_-]{1,60}$/.test(screen) ? screen : undefined;
}

function newConversationId(): string {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

const nowIso = () => new Date().toISOString();

function errorMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

const errorCode = (error: unknown) => (isRecord(error) && typeof error.code === 'string' ? error.code : null);

function workspaceCall<T>(workspaceId: string, path: string, token: string, init: RequestInit = {}): Promise<T> {
  const headers: Record<string, string> = { 'X-Workspace-Id': workspaceId };
  if (init.body !== undefined) headers['Content-Type'] = 'application/json';
  return api<T>(path, { ...init, headers, invalidate: false }, token);
}

// ---------------------------------------------------------------- operations

/** Said by the settings when the workspace's chat is switched on or off, so the dock follows without a reload. */
export const AI_CHAT_SETTING_CHANGED_EVENT = 'tallowmere:ai-chat-setting-changed';

export function announceAiChatSetting(workspaceId: string, enabled: boolean): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(AI_CHAT_SETTING_CHANGED_EVENT, { detail: { workspaceId, enabled } }));
}

/**
 * Loads a workspace's chat; a repeated call for the loaded workspace (a refreshed token) changes nothing.
 * `chatEnabled` is the workspace record's switch when known: off, the chat is disabled without asking
 * the server; switched on later, the status is read then.
 */
export function initAiChat(workspaceId: string | null, privateVault: boolean, accessToken: string | null, chatEnabled: boolean | null = null): void {
  if (workspaceId !== null && state.workspaceId === workspaceId && state.availability !== 'idle') {
    const switchedOn = chatEnabled === true && state.availability === 'disabled';
    const switchedOff = chatEnabled === false && state.availability !== 'disabled' && state.availability !== 'private';
    if (switchedOff) update({ availability: 'disabled', usage: null, mentions: [] });
    if (switchedOn && accessToken) {
      update({ availability: 'loading' });
      readStatus(workspaceId, accessToken);
    }
    return;
  }
  const now = nowIso();
  let conversations = workspaceId === null ? [] : readConversations(workspaceId);
  if (workspaceId !== null) conversations = migrateLegacy(workspaceId, conversations, now);
  const storedActive = workspaceId === null ? null : storageGet(activeKey(workspaceId), 'session');
  const activeId = storedActive !== null && conversations.some((c) => c.id === storedActive) ? storedActive : null;
  const open = storageGet(SESSION_STATE_KEYS.aiChatOpen, 'session') === '1';
  const off = chatEnabled === false && !privateVault && workspaceId !== null && Boolean(accessToken);
  const availability: AiChatAvailability = privateVault ? 'private' : off ? 'disabled' : workspaceId !== null && accessToken ? 'loading' : 'idle';
  mentionsStartedAt = 0;
  update({
    workspaceId,
    conversations,
    activeId,
    open,
    pendingId: null,
    error: '',
    retryDraft: null,
    usage: null,
    mentions: [],
    availability,
  });
  if (workspaceId !== null && workspaceId !== '' && !privateVault && accessToken) {
    // The store writes the normalised list back even when nothing changed in memory.
    writeConversations(workspaceId, conversations);
    if (!off) readStatus(workspaceId, accessToken);
  }
}

function readStatus(workspaceId: string, accessToken: string): void {
  workspaceCall<{ messagesToday?: unknown; dailyLimit?: unknown }>(workspaceId, '/ai-chat/status', accessToken).then(
    (answer) => {
      if (state.workspaceId !== workspaceId) return;
      update({ availability: 'ready', usage: usageOf(answer) });
    },
    (error) => {
      if (state.workspaceId !== workspaceId) return;
      const code = errorCode(error);
      update({ availability: code === 'AI_UNAVAILABLE_FOR_PRIVATE_VAULT' ? 'private' : code === 'AI_CHAT_DISABLED' ? 'disabled' : 'unavailable' });
    },
  );
}

function usageOf(answer: unknown): AiChatUsage | null {
  if (!isRecord(answer)) return null;
  const messagesToday = Number(answer.messagesToday);
  const dailyLimit = Number(answer.dailyLimit);
  return Number.isFinite(messagesToday) && Number.isFinite(dailyLimit) ? { messagesToday, dailyLimit } : null;
}

/** Fetches the mention list at most once a minute while the chat is ready. */
export function refreshAiChatMentions(accessToken: string | null): void {
  const workspaceId = state.workspaceId;
  if (workspaceId === null || state.availability !== 'ready' || !accessToken) return;
  const now = Date.now();
  if (mentionsStartedAt !== 0 && now - mentionsStartedAt < AI_CHAT_MENTION_INTERVAL_MS) return;
  mentionsStartedAt = now;
  workspaceCall<{ items?: unknown }>(workspaceId, '/ai-chat/mentions', accessToken).then(
    (answer) => {
      if (state.workspaceId !== workspaceId) return;
      const items = Array.isArray(answer?.items)
        ? answer.items.filter((item): item is ChatMention => isRecord(item) && typeof item.label === 'string' && typeof item.kind === 'string')
        : [];
      update({ mentions: items });
    },
    () => {
      mentionsStartedAt = 0;
    },
  );
}

export interface SendOptions {
  accessToken: string | null;
  language: string;
  screen?: string;
  fallbackError: string;
}

function withConversation(id: string, change: (conversation: Conversation) => Conversation | null): Conversation[] {
  const list: Conversation[] = [];
  for (const conversation of state.conversations) {
    if (conversation.id !== id) list.push(conversation);
    else {
      const changed = change(conversation);
      if (changed) list.push(changed);
    }
  }
  return list;
}

export async function sendAiChatMessage(text: string, options: SendOptions): Promise<void> {
  const question = text.trim();
  const workspaceId = state.workspaceId;
  if (question === '' || state.pendingId !== null || workspaceId === null || state.availability !== 'ready') return;
  const now = nowIso();
  const active = state.conversations.find((c) => c.id === state.activeId);
  const conversation: Conversation = active
    ? { ...active, updatedAt: now, messages: [...active.messages, { role: 'user', content: question }] }
    : { id: newConversationId(), title: null, titleEdited: false, createdAt: now, updatedAt: now, messages: [{ role: 'user', content: question }] };
  if (state.sound) resumeAnswerAudio();
  const id = conversation.id;
  update({ conversations: saveConversationInto(state.conversations, conversation), activeId: id, pendingId: id, error: '', retryDraft: null });
  const saved = state.conversations.find((c) => c.id === id) ?? conversation;
  const body = {
    language: options.language,
    ...(options.screen ? { screen: options.screen } : {}),
    generateTitle: saved.title === null && !saved.titleEdited,
    messages: saved.messages.slice(-AI_CHAT_SENT_MESSAGES).map((m) => ({ role: m.role, content: m.content })),
  };
  try {
    if (!options.accessToken) throw new Error(options.fallbackError);
    const answer = await workspaceCall<Record<string, unknown>>(workspaceId, '/ai-chat/messages', options.accessToken, {
      method: 'POST',
      body: JSON.stringify(body),
    });
    if (state.workspaceId !== workspaceId) return;
    const reply = answerMessage(answer);
    const at = Date.now();
    const conversations = withConversation(id, (c) => ({
      ...c,
      title: c.titleEdited ? c.title : typeof answer?.title === 'string' && answer.title.trim() !== '' ? answer.title.slice(0, AI_CHAT_TITLE_LIMIT) : c.title,
      updatedAt: nowIso(),
      messages: [...c.messages, reply].slice(-AI_CHAT_MESSAGE_LIMIT),
    }));
    update({
      conversations: conversations.sort(byUpdatedDescending),
      pendingId: null,
      usage: usageOf(answer?.usage) ?? state.usage,
      lastReply: { conversationId: id, at },
    });
    if (state.sound) playAnswerChime();
  } catch (error) {
    if (state.workspaceId !== workspaceId) return;
    const conversations = withConversation(id, (c) => {
      const messages = c.messages.slice(0, -1);
      return messages.length > 0 ? { ...c, messages } : null;
    });
    update({
      conversations,
      pendingId: null,
      retryDraft: state.activeId === id ? question : state.retryDraft,
      error: errorMessage(error, options.fallbackError),
      ...(errorCode(error) === 'AI_CHAT_DISABLED' ? { availability: 'disabled' as const } : {}),
    });
  }
}

function answerMessage(answer: Record<string, unknown> | undefined): ChatMessage {
  const message: ChatMessage = { role: 'assistant', content: typeof answer?.answer === 'string' ? answer.answer : '' };
  if (Array.isArray(answer?.toolsUsed)) message.toolsUsed = answer.toolsUsed.filter((tool): tool is string => typeof tool === 'string');
  const proposals = Array.isArray(answer?.proposals)
    ? normalizeProposals(answer.proposals.map((p) => (isRecord(p) ? { ...p, status: 'pending' } : p)))
    : undefined;
  if (proposals) message.proposals = proposals;
  const suggestions = Array.isArray(answer?.householdSuggestions)
    ? normalizeSuggestions(answer.householdSuggestions.map((s) => (isRecord(s) ? { ...s, status: 'pending' } : s)))
    : undefined;
  if (suggestions) message.householdSuggestions = suggestions;
  return message;
}

/** Clears the active conversation: the next question opens a new one. */
export function startNewConversation(): void {
  update({ activeId: null, error: '', retryDraft: null });
}

export function openConversation(id: string): void {
  if (!state.conversations.some((c) => c.id === id)) return;
  update({ activeId: id, error: '', retryDraft: null });
}

export function renameConversation(id: string, title: string): void {
  const cleaned = collapse(title).slice(0, AI_CHAT_TITLE_LIMIT).trim();
  if (cleaned === '' || !state.conversations.some((c) => c.id === id)) return;
  update({ conversations: withConversation(id, (c) => ({ ...c, title: cleaned, titleEdited: true })) });
}

export function deleteConversation(id: string): void {
  if (state.pendingId === id || !state.conversations.some((c) => c.id === id)) return;
  const wasActive = state.activeId === id;
  update({ conversations: state.conversations.filter((c) => c.id !== id), ...(wasActive ? { activeId: null, error: '', retryDraft: null } : {}) });
}

/** Hands the failed question to the composer once. */
export function takeRetryDraft(): string | null {
  const draft = state.retryDraft;
  if (draft !== null) update({ retryDraft: null });
  return draft;
}

function changeProposal(id: string, change: Partial<ScenarioProposal>): void {
  update({
    conversations: state.conversations.map((c) =>
      c.messages.some((m) => m.proposals?.some((p) => p.id === id))
        ? { ...c, messages: c.messages.map((m) => (m.proposals?.some((p) => p.id === id) ? { ...m, proposals: m.proposals.map((p) => (p.id === id ? withoutEmptyError({ ...p, ...change }) : p)) } : m)) }
        : c,
    ),
  });
}

function changeSuggestion(id: string, change: Partial<ChatHouseholdSuggestion>): void {
  update({
    conversations: state.conversations.map((c) =>
      c.messages.some((m) => m.householdSuggestions?.some((s) => s.id === id))
        ? {
            ...c,
            messages: c.messages.map((m) =>
              m.householdSuggestions?.some((s) => s.id === id)
                ? { ...m, householdSuggestions: m.householdSuggestions.map((s) => (s.id === id ? withoutEmptyError({ ...s, ...change }) : s)) }
                : m,
            ),
          }
        : c,
    ),
  });
}

function withoutEmptyError<T extends { error?: string }>(value: T): T {
  if (value.error === undefined || value.error !== '') return value;
  const copy = { ...value };
  delete copy.error;
  return copy;
}

function findProposal(id: string): ScenarioProposal | undefined {
  for (const c of state.conversations) for (const m of c.messages) for (const p of m.proposals ?? []) if (p.id === id) return p;
  return undefined;
}

function findSuggestion(id: string): ChatHouseholdSuggestion | undefined {
  for (const c of state.conversations) for (const m of c.messages) for (const s of m.householdSuggestions ?? []) if (s.id === id) return s;
  return undefined;
}

export async function confirmScenarioProposal(id: string, accessToken: string | null, fallbackError: string): Promise<void> {
  const proposal = findProposal(id);
  const workspaceId = state.workspaceId;
  if (!proposal || workspaceId === null || (proposal.status !== 'pending' && proposal.status !== 'failed')) return;
  changeProposal(id, { status: 'saving', error: '' });
  try {
    if (!accessToken) throw new Error(fallbackError);
    // In the same queue as the FIRE page's saves, so that a page save never carries settings read before this write.
    await queueScenarioCall(workspaceId, () => workspaceCall(workspaceId, '/ai-chat/fire-scenarios', accessToken, {
      method: 'POST',
      body: JSON.stringify({ action: proposal.action, args: proposal.args }),
    }));
    if (state.workspaceId !== workspaceId) return;
    changeProposal(id, { status: 'saved' });
    announceFireScenariosChanged(workspaceId);
  } catch (error) {
    if (state.workspaceId !== workspaceId) return;
    changeProposal(id, { status: 'failed', error: errorMessage(error, fallbackError) });
  }
}

export function dismissScenarioProposal(id: string): void {
  const proposal = findProposal(id);
  if (!proposal || (proposal.status !== 'pending' && proposal.status !== 'failed')) return;
  changeProposal(id, { status: 'dismissed', error: '' });
}

export async function resolveHouseholdSuggestion(id: string, accept: boolean, accessToken: string | null, fallbackError: string): Promise<void> {
  const suggestion = findSuggestion(id);
  const workspaceId = state.workspaceId;
  if (!suggestion || workspaceId === null || (suggestion.status !== 'pending' && suggestion.status !== 'failed')) return;
  changeSuggestion(id, { status: 'saving', error: '' });
  const path = `/household-profile/suggestions/${encodeURIComponent(id)}`;
  try {
    if (!accessToken) throw new Error(fallbackError);
    await workspaceCall(workspaceId, accept ? `${path}/accept` : path, accessToken, { method: accept ? 'POST' : 'DELETE' });
    if (state.workspaceId !== workspaceId) return;
    changeSuggestion(id, { status: accept ? 'accepted' : 'dismissed' });
  } catch (error) {
    if (state.workspaceId !== workspaceId) return;
    if (errorCode(error) === 'HOUSEHOLD_SUGGESTION_NOT_FOUND') changeSuggestion(id, { status: 'dismissed', error: '' });
    else changeSuggestion(id, { status: 'failed', error: errorMessage(error, fallbackError) });
  }
}

// ---------------------------------------------------------------- dock switches

export function setAiChatOpen(open: boolean): void {
  if (state.open !== open) update({ open });
}

export function setAiChatLayout(layout: AiChatLayout): void {
  storageSet(WORKING_STATE_KEYS.aiChatLayout, layout);
  update({ layout });
}

export function setAiChatSound(sound: boolean): void {
  storageSet(WORKING_STATE_KEYS.aiChatSound, sound ? 'on' : 'off');
  if (sound) resumeAnswerAudio();
  update({ sound });
}

/** After sign-out and account deletion: every chat key except layout and sound goes, and the store forgets everything. */
export function clearAiChatStorage(): void {
  removeAiChatKeys();
  mentionsStartedAt = 0;
  state = { ...initialState() };
  for (const listener of [...listeners]) listener();
}

onSignOutCleanup(clearAiChatStorage);
