import { describe, expect, it } from 'vitest';
import { createLocalMcpRequestHandler, localMcpSupported, type LocalMcpBridgeServices, type LocalMcpRequestEvent } from './bridge';
import { handleLocalMcpMessage, type LocalMcpRequestContext } from './dispatcher';
import { LocalWorkspaceTools, type LocalWorkspaceToolsOptions } from './executor';

const PAYLOAD: LocalMcpRequestEvent = {
  requestId: '7-AAAAAAAAAAAAAAAA',
  clientId: 'client-1',
  clientName: 'Desk AI',
  userId: 'user-1',
  workspaceId: 'ws-1',
  unlocked: true,
  allowScenarioWrite: false,
  body: '',
};

function services(parts: Partial<LocalMcpBridgeServices> = {}, settings: unknown = {}) {
  const requests: Array<[string, string, { method: string; body?: string }]> = [];
  const responses: Array<Parameters<LocalMcpBridgeServices['respond']>[0]> = [];
  const announced: string[] = [];
  const options: LocalWorkspaceToolsOptions[] = [];
  const value: LocalMcpBridgeServices = {
    version: '1.2.3',
    handleMessage: handleLocalMcpMessage,
    createTools: (o) => {
      options.push(o);
      return new LocalWorkspaceTools(o);
    },
    request: async (workspaceId, path, init) => {
      requests.push([workspaceId, path, init]);
      return path === '/retirement-contributions/settings' ? settings : { saved: true };
    },
    readAccountSettings: async () => ({ displayName: 'Ann' }),
    respond: async (args) => {
      responses.push(args);
    },
    announceScenariosChanged: (id) => announced.push(id),
    language: () => 'pl',
    now: () => new Date('2026-03-10T12:00:00Z'),
    ...parts,
  };
  return { value, requests, responses, announced, options };
}

const body = (message: unknown) => JSON.stringify(message);

describe('one relayed request', () => {
  it('answers with the dispatcher result and the tool reports, over an executor for the payload workspace', async () => {
    const s = services({}, { baseCurrency: 'EUR', timezone: 'Europe/Berlin' });
    await createLocalMcpRequestHandler(s.value)({
      ...PAYLOAD,
      body: body({ jsonrpc: '2.0', id: 3, method: 'tools/call', params: { name: 'get_corporate_actions', arguments: {} } }),
    });
    expect(s.responses).toHaveLength(1);
    const [answer] = s.responses;
    expect(answer).toMatchObject({ requestId: PAYLOAD.requestId, clientId: 'client-1', toolEvents: [{ tool: 'get_corporate_actions', ok: false, code: 'NOT_IN_PRIVATE_VAULT' }] });
    expect(JSON.parse(answer.response as string)).toMatchObject({ id: 3, result: { isError: true } });
    expect(s.options[0]).toMatchObject({ workspaceId: 'ws-1', baseCurrency: 'EUR', timezone: 'Europe/Berlin', clientName: 'Desk AI', language: 'pl', now: new Date('2026-03-10T12:00:00Z') });
    expect(s.options[0].writeScenarioSettings).toBeUndefined();
    expect(s.requests).toEqual([['ws-1', '/retirement-contributions/settings', { method: 'GET' }]]);
    expect(s.announced).toEqual([]);
  });

  it('builds executor options with the fallbacks and the local service writes', async () => {
    const s = services({}, null);
    let tools: LocalWorkspaceTools | undefined;
    const handle = createLocalMcpRequestHandler({
      ...s.value,
      handleMessage: async (_message, context: LocalMcpRequestContext) => {
        tools = await context.tools();
        return null;
      },
    });
    await handle({ ...PAYLOAD, clientName: '', body: '{}' });
    expect(s.options[0]).toMatchObject({ baseCurrency: 'PLN', timezone: 'Europe/Warsaw' });
    await tools?.options.read('/accounts');
    await tools?.options.suggestHouseholdProfile({ target: 'note', text: 'x' });
    await tools?.options.fillHouseholdProfile({ answers: {} });
    await tools?.options.readAccountSettings?.();
    expect(s.requests.slice(1)).toEqual([
      ['ws-1', '/accounts', { method: 'GET' }],
      ['ws-1', '/household-profile/suggestions', { method: 'POST', body: '{"args":{"target":"note","text":"x"},"client":"AI app"}' }],
      ['ws-1', '/household-profile/answers', { method: 'POST', body: '{"args":{"answers":{}}}' }],
    ]);
    // Nothing to answer: the native side gets null.
    expect(s.responses).toEqual([{ requestId: PAYLOAD.requestId, clientId: 'client-1', response: null, toolEvents: [] }]);
  });

  it('announces changed scenarios only after a scenario write succeeded', async () => {
    const write = async (_message: unknown, context: LocalMcpRequestContext) => {
      const tools = await context.tools();
      await tools.options.writeScenarioSettings?.({ scenarioOrder: [] }).catch(() => undefined);
      return null;
    };
    const ok = services();
    await createLocalMcpRequestHandler({ ...ok.value, handleMessage: write })({ ...PAYLOAD, allowScenarioWrite: true, body: '{}' });
    expect(ok.requests[1]).toEqual(['ws-1', '/fire-plan/scenarios', { method: 'PUT', body: '{"scenarioSettings":{"scenarioOrder":[]}}' }]);
    expect(ok.announced).toEqual(['ws-1']);

    const failing = services({
      request: async (_w, path) => {
        if (path === '/fire-plan/scenarios') throw new Error('WORKSPACE_READ_ONLY');
        return {};
      },
    });
    await createLocalMcpRequestHandler({ ...failing.value, handleMessage: write })({ ...PAYLOAD, allowScenarioWrite: true, body: '{}' });
    expect(failing.announced).toEqual([]);
    expect(failing.responses).toHaveLength(1);
  });

  it('answers an unreadable body with the internal error of id null, and survives a failed answer', async () => {
    const s = services();
    await createLocalMcpRequestHandler(s.value)({ ...PAYLOAD, body: '{"jsonrpc":' });
    expect(s.responses[0].response).toBe('{"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error"}}');

    const rejecting = services({ respond: async () => Promise.reject(new Error('LOCAL_MCP_STATE')) });
    await expect(createLocalMcpRequestHandler(rejecting.value)({ ...PAYLOAD, body: '{"jsonrpc":"2.0","id":1,"method":"ping"}' })).resolves.toBeUndefined();
  });

  it('reports no connector outside the desktop program', async () => {
    expect(await localMcpSupported('user-1')).toBeNull();
  });
});
