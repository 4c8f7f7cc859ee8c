import { act, cleanup, render, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { announceAiChatSetting, clearAiChatStorage, getAiChatState, initAiChat } from '../../aiChat/store';
import { data, fakeServer, json, makeToken, resetClient, type SeenRequest } from '../../api/testing';
import { I18nProvider } from '../../i18n/I18nProvider';
import { AiDock } from './AiDock';

const WS = 'ws-1';
const token = makeToken({ sub: 'u1', exp: 4102444800 });

beforeEach(() => {
  resetClient();
  clearAiChatStorage();
});
afterEach(() => {
  cleanup();
  initAiChat(null, false, null);
  resetClient();
});

function serve(chatEnabled: boolean) {
  return fakeServer(({ path }: SeenRequest) => {
    if (path === '/workspaces') return data([{ id: WS, name: 'Home', role: 'OWNER', storageMode: 'CLOUD', baseCurrency: 'PLN', aiAccountChatEnabled: chatEnabled }]);
    if (path === '/ai-chat/status') return chatEnabled ? data({ messagesToday: 0, dailyLimit: 20 }) : json(403, { error: { code: 'AI_CHAT_DISABLED', message: 'Off.' } });
    return json(404, { error: { code: 'NOT_FOUND', message: 'x' } });
  });
}

const show = () =>
  render(
    <I18nProvider initialLanguage="en">
      <MemoryRouter>
        <AiDock workspaceId={WS} privateVault={false} accessToken={token} role="OWNER" />
      </MemoryRouter>
    </I18nProvider>,
  );

const statusReads = (seen: SeenRequest[]) => seen.filter((request) => request.path === '/ai-chat/status').length;

describe('chat availability from the workspace switch', () => {
  it('with the chat off the dock is disabled without asking the server; switched on, it reads the status', async () => {
    const server = serve(false);
    show();
    await waitFor(() => expect(getAiChatState().availability).toBe('disabled'));
    expect(server.seen.some((request) => request.path === '/workspaces')).toBe(true);
    expect(statusReads(server.seen)).toBe(0);

    const next = serve(true);
    act(() => announceAiChatSetting(WS, true));
    await waitFor(() => expect(getAiChatState().availability).toBe('ready'));
    expect(statusReads(next.seen)).toBe(1);
  });

  it('with the chat on the status is read once', async () => {
    const server = serve(true);
    show();
    await waitFor(() => expect(getAiChatState().availability).toBe('ready'));
    expect(statusReads(server.seen)).toBe(1);
  });
});
