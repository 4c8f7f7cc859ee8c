import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { data, fakeServer, json, makeToken, resetClient, type SeenRequest } from '../api/testing';
import { fireScenariosChangedEvent } from '../fire/scenarioEvents';
import {
  chatScreen,
  clearAiChatStorage,
  confirmScenarioProposal,
  conversationDisplayTitle,
  getAiChatState,
  initAiChat,
  normalizeConversations,
  renameConversation,
  resolveHouseholdSuggestion,
  saveConversationInto,
  sendAiChatMessage,
  setAiChatLayout,
  setAiChatSound,
  type Conversation,
} from './store';

const WS = 'ws-1';
const token = makeToken({ sub: 'u1', exp: 4102444800 });
const CONVERSATIONS = `tallowmere:ai-chat:conversations:${WS}`;

const conversation = (id: string, updatedAt: string, messages = 1): Conversation => ({
  id,
  title: null,
  titleEdited: false,
  createdAt: updatedAt,
  updatedAt,
  messages: Array.from({ length: messages }, (_, i) => ({ role: i % 2 === 0 ? ('user' as const) : ('assistant' as const), content: `m${i}` })),
});

type Handler = (request: SeenRequest) => Response | Promise<Response>;

function serve(messages: Handler, other: Handler = () => json(404, { error: { code: 'NOT_FOUND', message: 'x' } })) {
  return fakeServer((request) => {
    if (request.path === '/ai-chat/status') return data({ messagesToday: 1, dailyLimit: 20 });
    if (request.path === '/ai-chat/messages') return messages(request);
    return other(request);
  });
}

async function ready(): Promise<void> {
  initAiChat(WS, false, token);
  await vi.waitFor(() => expect(getAiChatState().availability).toBe('ready'));
}

const send = (text: string) => sendAiChatMessage(text, { accessToken: token, language: 'en', screen: '/fire', fallbackError: 'fallback' });

beforeEach(() => {
  resetClient();
  clearAiChatStorage();
});
afterEach(() => vi.unstubAllGlobals());

describe('stored conversations', () => {
  it('keeps thirty newest conversations and the newest hundred messages, and reads back proposals and suggestions', () => {
    const many = Array.from({ length: 31 }, (_, i) => conversation(`c${i}`, `2026-01-${String(i + 1).padStart(2, '0')}T00:00:00.000Z`));
    const list = many.reduce<Conversation[]>((acc, c) => saveConversationInto(acc, c), []);
    expect(list).toHaveLength(30);
    expect(list.some((c) => c.id === 'c0')).toBe(false);
    expect(saveConversationInto([], conversation('long', '2026-01-01T00:00:00.000Z', 101))[0].messages[0].content).toBe('m1');

    const proposal = (id: string, status: string) => ({ id, action: 'create_fire_scenario', args: {}, preview: {}, status });
    const stored = normalizeConversations([
      {
        ...conversation('p', '2026-02-01T00:00:00.000Z'),
        titleEdited: 'yes',
        messages: [
          { role: 'assistant', content: 'a', proposals: [proposal('1', 'saving'), proposal('2', 'saved'), proposal('3', 'odd'), proposal('4', 'pending')] },
          { role: 'system', content: 'dropped' },
          { role: 'assistant', content: 'b', householdSuggestions: [{ id: 's', target: 'note', text: 'x'.repeat(700), reason: 5, status: 'saving' }] },
        ],
      },
      { id: 'empty', title: null, createdAt: 'a', updatedAt: 'a', messages: [{ role: 'system', content: 'x' }] },
      'junk',
    ]);
    expect(stored).toHaveLength(1);
    expect(stored[0].titleEdited).toBe(false);
    expect(stored[0].messages).toHaveLength(2);
    expect(stored[0].messages[0].proposals?.map((p) => `${p.id}:${p.status}`)).toEqual(['1:pending', '2:saved', '3:pending']);
    expect(stored[0].messages[1].householdSuggestions?.[0]).toMatchObject({ text: 'x'.repeat(600), reason: null, status: 'pending' });
    expect(normalizeConversations({})).toEqual([]);
  });

  it('migrates the older session key once and writes the normalised list back', async () => {
    serve(() => data({}));
    sessionStorage.setItem(`tallowmere:ai-chat:${WS}`, JSON.stringify([{ role: 'user', content: 'old question' }]));
    localStorage.setItem(CONVERSATIONS, JSON.stringify([conversation('c1', '2020-01-01T00:00:00.000Z'), 'junk']));
    await ready();
    expect(sessionStorage.getItem(`tallowmere:ai-chat:${WS}`)).toBeNull();
    const written = JSON.parse(localStorage.getItem(CONVERSATIONS) ?? '[]') as Conversation[];
    expect(written.map((c) => c.id)).toEqual([`legacy-${WS}`, 'c1']);
  });

  it('drops the oldest conversations when the storage is full, keeping them in memory', async () => {
    serve(() => data({ answer: 'ok' }));
    localStorage.setItem(CONVERSATIONS, JSON.stringify([conversation('old', '2020-01-01T00:00:00.000Z'), conversation('older', '2019-01-01T00:00:00.000Z')]));
    await ready();
    const original = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === CONVERSATIONS && (JSON.parse(value) as unknown[]).length > 2) throw new DOMException('full', 'QuotaExceededError');
      original.call(this, key, value);
    });
    await send('new question');
    expect(getAiChatState().conversations).toHaveLength(3);
    const written = JSON.parse(localStorage.getItem(CONVERSATIONS) ?? '[]') as Conversation[];
    expect(written.map((c) => c.id)).toEqual([getAiChatState().activeId, 'old']);
  });
});

describe('asking', () => {
  it('sends the screen, the title request and the last twenty messages, and keeps a hand-given title', async () => {
    const server = serve(() => data({ answer: 'Your net worth is 10.', toolsUsed: ['get_net_worth'], title: 'Generated', usage: { messagesToday: 2, dailyLimit: 20 } }));
    await ready();
    await send('  What is my net worth?  ');
    let state = getAiChatState();
    expect(state.messages.map((m) => m.content)).toEqual(['What is my net worth?', 'Your net worth is 10.']);
    expect(state.conversations[0].title).toBe('Generated');
    expect(state.usage).toEqual({ messagesToday: 2, dailyLimit: 20 });
    const first = JSON.parse(String(server.seen.find((r) => r.path === '/ai-chat/messages')?.body));
    expect(first).toEqual({ language: 'en', screen: '/fire', generateTitle: true, messages: [{ role: 'user', content: 'What is my net worth?' }] });
    expect(server.seen.find((r) => r.path === '/ai-chat/messages')?.headers.get('X-Workspace-Id')).toBe(WS);

    renameConversation(state.activeId as string, '  My   own\ttitle ');
    await send('And now?');
    state = getAiChatState();
    expect(state.conversations[0]).toMatchObject({ title: 'My own title', titleEdited: true });
    const second = JSON.parse(String(server.seen.filter((r) => r.path === '/ai-chat/messages')[1].body));
    expect(second.generateTitle).toBe(false);
    expect(second.messages).toHaveLength(3);
  });

  it('takes a failed first question back out, removing its conversation, and hands the text back', async () => {
    serve(() => json(429, { error: { code: 'AI_CHAT_DAILY_LIMIT_REACHED', message: 'The daily AI chat message limit for this workspace has been reached. Try again tomorrow.' } }));
    await ready();
    await send('Question');
    const state = getAiChatState();
    expect(state.conversations).toEqual([]);
    expect(state.activeId).toBeNull();
    expect(state.retryDraft).toBe('Question');
    expect(state.error).toMatch(/limit/);
    expect(state.usage).toEqual({ messagesToday: 1, dailyLimit: 20 });
  });

  it('turns the chat off when the server says it is disabled', async () => {
    serve(() => json(403, { error: { code: 'AI_CHAT_DISABLED', message: 'AI chat is disabled.' } }));
    await ready();
    await send('Question');
    expect(getAiChatState().availability).toBe('disabled');
  });

  it('drops an answer that arrives after a workspace change', async () => {
    let answer: (response: Response) => void = () => undefined;
    serve(() => new Promise<Response>((resolve) => (answer = resolve)));
    await ready();
    const sending = send('Question');
    await vi.waitFor(() => expect(getAiChatState().pendingId).not.toBeNull());
    initAiChat('ws-2', false, token);
    answer(data({ answer: 'late' }));
    await sending;
    expect(getAiChatState().workspaceId).toBe('ws-2');
    expect(JSON.stringify(getAiChatState().conversations)).not.toContain('late');
  });

  it.each([
    ['/fire/plan', '/fire'],
    ['/settings/ai', '/settings'],
    ['/', undefined],
    ['/Fire', undefined],
    ['/a.b/c', undefined],
  ])('screen of %s', (path, screen) => expect(chatScreen(path)).toBe(screen));

  it('shows the first question as the title, cut past sixty characters', () => {
    const long = conversation('x', '2026-01-01T00:00:00.000Z');
    long.messages[0].content = `  ${'word '.repeat(20)}`;
    expect(conversationDisplayTitle(long)).toBe(`${'word '.repeat(11)}wo…`);
    long.messages[0].content = `${'word '.repeat(11)}    x`;
    expect(conversationDisplayTitle(long)).toBe(`${'word '.repeat(11)}x`);
  });
});

describe('proposals and suggestions', () => {
  it('saves a scenario proposal, announces it, and counts a vanished suggestion as dismissed', async () => {
    const server = serve(
      () =>
        data({
          answer: 'Here is a scenario.',
          proposals: [{ id: 'p1', action: 'create_fire_scenario', args: { label: 'Early' }, preview: { scenario: { label: 'Early' } } }],
          householdSuggestions: [{ id: 's/1', target: 'note', text: 'We rent.', reason: null }],
        }),
      (request) =>
        request.path === '/ai-chat/fire-scenarios'
          ? data(null)
          : json(404, { error: { code: 'HOUSEHOLD_SUGGESTION_NOT_FOUND', message: 'The suggestion no longer exists.' } }),
    );
    await ready();
    await send('Plan early FIRE');
    const events: unknown[] = [];
    const listener = (event: Event) => events.push((event as CustomEvent).detail);
    window.addEventListener(fireScenariosChangedEvent, listener);
    await confirmScenarioProposal('p1', token, 'fallback');
    await resolveHouseholdSuggestion('s/1', true, token, 'fallback');
    window.removeEventListener(fireScenariosChangedEvent, listener);
    const reply = getAiChatState().messages[1];
    expect(reply.proposals?.[0].status).toBe('saved');
    expect(reply.householdSuggestions?.[0]).toEqual({ id: 's/1', target: 'note', text: 'We rent.', reason: null, status: 'dismissed' });
    expect(events).toEqual([{ workspaceId: WS }]);
    expect(JSON.parse(String(server.seen.find((r) => r.path === '/ai-chat/fire-scenarios')?.body))).toEqual({ action: 'create_fire_scenario', args: { label: 'Early' } });
    expect(server.paths()).toContain('POST /household-profile/suggestions/s%2F1/accept');
  });
});

describe('sign-out', () => {
  it('removes conversations but keeps layout and sound', async () => {
    serve(() => data({ answer: 'ok' }));
    await ready();
    setAiChatLayout('side');
    setAiChatSound(false);
    await send('Question');
    expect(localStorage.getItem(CONVERSATIONS)).not.toBeNull();
    clearAiChatStorage();
    expect(localStorage.getItem(CONVERSATIONS)).toBeNull();
    expect(localStorage.getItem('tallowmere:ai-chat:layout')).toBe('side');
    expect(localStorage.getItem('tallowmere:ai-chat:sound')).toBe('off');
    expect(getAiChatState()).toMatchObject({ workspaceId: null, availability: 'idle', conversations: [], layout: 'side', sound: false });
  });
});
