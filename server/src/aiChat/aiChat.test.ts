// The stand-in's AI assistant: who may use it, its limits, and that what it
// cites or stores goes through the workspace's own data.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { AI_CONSENT_DISCLOSURE_VERSION } from '../sharing/store.ts';
import { Client, confirmEmail, register, startHarnessAtOwnOrigin, type Harness } from '../testing/harness.ts';

describe('stand-in AI chat', () => {
  let h: Harness;
  let owner: Client;
  let cloudId: string;
  let privateId: string;
  const headers = () => ({ 'X-Workspace-Id': cloudId });

  before(async () => {
    h = await startHarnessAtOwnOrigin({ environmentFeatures: { AI_ACCOUNT_CHAT: true }, aiChatDailyLimit: 3 });
    owner = new Client(h.standIn.url);
    await register(owner, 'chat-owner@example.com');
    await confirmEmail(h, 'chat-owner@example.com');
    cloudId = (await owner.post('/workspaces', { name: 'Household', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
    privateId = (await owner.post('/workspaces', { name: 'Vault', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'PRIVATE' })).body.data.id;
  });
  after(() => h.stop());

  const ask = (content: string, generateTitle = false) =>
    owner.call('POST', '/ai-chat/messages', { headers: headers(), body: { language: 'en', generateTitle, messages: [{ role: 'user', content }] } });

  test('refuses a private workspace, a switched-off chat, strangers and a missing workspace', async () => {
    assert.equal((await owner.call('GET', '/ai-chat/status', { headers: { 'X-Workspace-Id': privateId } })).body.error.code, 'AI_UNAVAILABLE_FOR_PRIVATE_VAULT');
    assert.equal((await owner.call('GET', '/ai-chat/status', { headers: headers() })).body.error.code, 'AI_CHAT_DISABLED');
    const stranger = new Client(h.standIn.url);
    await register(stranger, 'chat-stranger@example.com');
    assert.equal((await stranger.call('GET', '/ai-chat/status', { headers: headers() })).status, 403);
    assert.equal((await owner.call('GET', '/ai-chat/status')).status, 400);
    const enabled = await owner.call('PATCH', `/workspaces/${cloudId}/ai-account-chat-settings`, { body: { enabled: true, consentVersion: AI_CONSENT_DISCLOSURE_VERSION } });
    assert.equal(enabled.status, 200);
    assert.deepEqual((await owner.call('GET', '/ai-chat/status', { headers: headers() })).body.data, { messagesToday: 0, dailyLimit: 3 });

    const portfolio = (await owner.call('POST', '/portfolios', { headers: headers(), body: { name: 'Emerytura' } })).body.data;
    await owner.call('POST', '/accounts', {
      headers: headers(),
      body: { portfolioId: portfolio.id, kind: 'INVESTMENT', investmentAccountType: 'IKE', supportedCurrencies: ['PLN', 'EUR'], liquidity: 'HIGH', name: 'IKE mBank' },
    });
    assert.deepEqual((await owner.call('GET', '/ai-chat/mentions', { headers: headers() })).body.data.items, [
      { kind: 'portfolio', label: 'Emerytura' },
      { kind: 'account', label: 'IKE mBank', detail: 'Emerytura · PLN, EUR' },
    ]);
  });

  test('answers the net worth from the workspace data, titles the conversation and counts the day', async () => {
    const reply = await ask('What is my net worth?', true);
    assert.equal(reply.status, 200);
    assert.deepEqual(reply.body.data.toolsUsed, ['get_net_worth']);
    const netWorth = (await owner.call('GET', '/net-worth', { headers: headers() })).body.data;
    assert.ok(reply.body.data.answer.includes(`${new Intl.NumberFormat('en-GB', { minimumFractionDigits: 2 }).format(Number(netWorth.totals.netWorthBase))} PLN`));
    assert.equal(reply.body.data.title, 'What is my net worth?');
    assert.deepEqual(reply.body.data.usage, { messagesToday: 1, dailyLimit: 3 });
    assert.equal((await ask('x'.repeat(2001))).body.error.code, 'AI_CHAT_MESSAGE_TOO_LONG');
  });

  test('stores a household suggestion from the chat and saves a proposed scenario marked as made by AI', async () => {
    await owner.call('PUT', '/household-profile', { headers: headers(), body: { answers: {}, note: '', shareWithAi: true, allowAiSuggestions: true } });
    const suggestion = (await ask('Note this for my household profile')).body.data.householdSuggestions[0];
    const profile = (await owner.call('GET', '/household-profile', { headers: headers() })).body.data;
    assert.equal(profile.suggestions[0].id, suggestion.id);
    assert.equal(profile.suggestions[0].source, 'chat');

    const proposal = (await ask('Propose a scenario')).body.data.proposals[0];
    assert.equal(proposal.action, 'create_fire_scenario');
    assert.equal((await ask('One more')).body.error.code, 'AI_CHAT_DAILY_LIMIT_REACHED');
    // Saved twice (a reload while saving shows it pending again), at once and later: one scenario, the same reference.
    const save = () => owner.call('POST', '/ai-chat/fire-scenarios', { headers: headers(), body: { action: proposal.action, args: proposal.args } });
    const [saved, concurrent] = await Promise.all([save(), save()]);
    const again = await save();
    assert.deepEqual([saved.status, concurrent.status, again.status], [200, 200, 200]);
    assert.equal(typeof saved.body.data.aiScenarioRef, 'string');
    assert.deepEqual([concurrent.body.data, again.body.data], [saved.body.data, saved.body.data]);
    const plan = (await owner.call('GET', '/fire-plan', { headers: headers() })).body.data;
    const matching = plan.scenarioSettings.customIncomeScenarios.filter((s: { label: string }) => s.label === proposal.args.label);
    assert.equal(matching.length, 1);
    const stored = matching[0];
    assert.deepEqual([stored.scenarioType, stored.scenarioValue, stored.createdBy.kind, stored.createdBy.source], ['lower-return', 1, 'ai', 'chat']);
    const bad = await owner.call('POST', '/ai-chat/fire-scenarios', { headers: headers(), body: { action: 'delete_fire_scenario', args: { scenarioRef: 'higher-return' } } });
    assert.equal(bad.body.error.code, 'NOT_CREATED_BY_AI');
  });

  test('a viewer can read but not change: no profile edits, no suggestion, no saved scenario', async () => {
    const id = (await owner.post('/workspaces', { name: 'Shared', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
    const shared = { 'X-Workspace-Id': id };
    await owner.call('PATCH', `/workspaces/${id}/ai-account-chat-settings`, { body: { enabled: true, consentVersion: AI_CONSENT_DISCLOSURE_VERSION } });
    const invitation = await owner.post(`/workspaces/${id}/invitations`, { email: 'chat-viewer@example.com', role: 'VIEWER', canAccessFire: true });
    const viewer = new Client(h.standIn.url);
    await register(viewer, 'chat-viewer@example.com');
    assert.equal((await viewer.post(`/workspaces/invitations/${invitation.body.data.invitationPath.split('/').pop()}/accept`)).status, 200);

    assert.equal((await owner.call('GET', '/household-profile', { headers: shared })).body.data.canEdit, true);
    assert.equal((await viewer.call('GET', '/household-profile', { headers: shared })).body.data.canEdit, false);
    const refused = await viewer.call('PUT', '/household-profile', { headers: shared, body: { answers: { work: 'x' }, note: '', shareWithAi: true, allowAiSuggestions: true } });
    assert.equal(refused.status, 403);

    const reply = (await viewer.call('POST', '/ai-chat/messages', { headers: shared, body: { language: 'en', messages: [{ role: 'user', content: 'Note this for my household profile' }] } })).body.data;
    assert.equal(reply.householdSuggestions, undefined);
    assert.match(reply.answer, /Nothing was noted/);
    const proposal = (await viewer.call('POST', '/ai-chat/messages', { headers: shared, body: { language: 'en', messages: [{ role: 'user', content: 'Propose a scenario' }] } })).body.data.proposals[0];
    const save = await viewer.call('POST', '/ai-chat/fire-scenarios', { headers: shared, body: { action: proposal.action, args: proposal.args } });
    assert.equal(save.body.error.code, 'WORKSPACE_READ_ONLY');

    // The owner with suggestions switched off is told so, in the question's language, and nothing waits in the profile.
    await owner.call('PUT', '/household-profile', { headers: shared, body: { answers: {}, note: '', shareWithAi: true, allowAiSuggestions: false } });
    const off = (await owner.call('POST', '/ai-chat/messages', { headers: shared, body: { language: 'pl', messages: [{ role: 'user', content: 'Zanotuj to w profilu gospodarstwa' }] } })).body.data;
    assert.equal(off.householdSuggestions, undefined);
    assert.match(off.answer, /^AI nie może sugerować uzupełnień[\s\S]*Nic nie zostało zanotowane/);
    assert.deepEqual((await owner.call('GET', '/household-profile', { headers: shared })).body.data.suggestions, []);
  });

  test('an editor without FIRE access gets no scenario proposal and changes no scenario through the chat', async () => {
    const id = (await owner.post('/workspaces', { name: 'No FIRE', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
    const shared = { 'X-Workspace-Id': id };
    await owner.call('PATCH', `/workspaces/${id}/ai-account-chat-settings`, { body: { enabled: true, consentVersion: AI_CONSENT_DISCLOSURE_VERSION } });
    const invitation = await owner.post(`/workspaces/${id}/invitations`, { email: 'chat-nofire@example.com', role: 'EDITOR', canAccessFire: false });
    const editor = new Client(h.standIn.url);
    await register(editor, 'chat-nofire@example.com');
    assert.equal((await editor.post(`/workspaces/invitations/${invitation.body.data.invitationPath.split('/').pop()}/accept`)).status, 200);
    assert.equal((await editor.call('GET', '/fire-plan', { headers: shared })).status, 403);

    const reply = await editor.call('POST', '/ai-chat/messages', { headers: shared, body: { language: 'en', messages: [{ role: 'user', content: 'Propose a scenario' }] } });
    assert.equal(reply.status, 200);
    assert.equal(reply.body.data.proposals, undefined);
    const args = { label: 'Sneaky', changes: [{ type: 'RETURN', value: -1 }] };
    for (const [action, body] of [['create_fire_scenario', args], ['delete_fire_scenario', { scenarioRef: 'higher-return' }]] as const) {
      const refused = await editor.call('POST', '/ai-chat/fire-scenarios', { headers: shared, body: { action, args: body } });
      assert.deepEqual([refused.status, refused.body.error.code], [403, 'WORKSPACE_ACCESS_DENIED'], action);
    }
    const plan = (await owner.call('GET', '/fire-plan', { headers: shared })).body.data;
    assert.equal((plan.scenarioSettings?.customIncomeScenarios ?? []).some((s: { label: string }) => s.label === 'Sneaky'), false);
    // The owner, with FIRE access, still gets the proposal.
    const own = await owner.call('POST', '/ai-chat/messages', { headers: shared, body: { language: 'en', messages: [{ role: 'user', content: 'Propose a scenario' }] } });
    assert.equal(own.body.data.proposals[0].action, 'create_fire_scenario');
  });

  test('questions sent side by side are counted before their replies: no more are answered than the day allows', async () => {
    const id = (await owner.post('/workspaces', { name: 'Busy', baseCurrency: 'PLN', timezone: 'Europe/Warsaw' })).body.data.id;
    const busy = { 'X-Workspace-Id': id };
    await owner.call('PATCH', `/workspaces/${id}/ai-account-chat-settings`, { body: { enabled: true, consentVersion: AI_CONSENT_DISCLOSURE_VERSION } });
    const replies = await Promise.all(
      Array.from({ length: 10 }, () =>
        owner.call('POST', '/ai-chat/messages', { headers: busy, body: { language: 'en', messages: [{ role: 'user', content: 'What is my net worth?' }] } }),
      ),
    );
    const statuses = replies.map((r) => r.status).sort();
    assert.deepEqual(statuses, [200, 200, 200, 429, 429, 429, 429, 429, 429, 429]);
    assert.ok(replies.filter((r) => r.status === 429).every((r) => r.body.error.code === 'AI_CHAT_DAILY_LIMIT_REACHED'));
    assert.deepEqual((await owner.call('GET', '/ai-chat/status', { headers: busy })).body.data, { messagesToday: 3, dailyLimit: 3 });
  });
});
