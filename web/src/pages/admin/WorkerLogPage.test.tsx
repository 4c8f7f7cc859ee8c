import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import WorkerLogPage from './WorkerLogPage';

const calls: Array<{ path: string; method: string }> = [];
let storageMode: 'PRIVATE' | 'CLOUD' = 'PRIVATE';

vi.mock('../../api/client', () => ({
  api: async (path: string, options: { method?: string } = {}) => {
    calls.push({ path, method: options.method ?? 'GET' });
    return path.startsWith('/worker-runs') ? [] : { accepted: true };
  },
}));
vi.mock('../../platform/selectedWorkspace', async (original) => ({
  ...(await original<object>()),
  useSelectedWorkspace: () => ({ id: 'w1', name: 'Home', storageMode, role: 'OWNER', fireAccess: true }),
}));

afterEach(() => {
  cleanup();
  calls.length = 0;
});

const show = () =>
  render(
    <I18nProvider initialLanguage="en">
      <MemoryRouter>
        <WorkerLogPage />
      </MemoryRouter>
    </I18nProvider>,
  );

describe('manual run on the worker log', () => {
  it.each([
    ['PRIVATE', true, 0],
    ['CLOUD', false, 1],
  ] as const)('%s workspace: "Run now" disabled %s, run requests sent %i', async (mode, disabled, posts) => {
    storageMode = mode;
    show();
    await waitFor(() => expect(calls.some((call) => call.path.startsWith('/worker-runs'))).toBe(true));
    const button = screen.getByRole('button', { name: 'Run now' }) as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    expect(screen.queryByText(/computes its valuation history on this device/) !== null).toBe(disabled);
    fireEvent.click(button);
    await waitFor(() => expect(calls.filter((call) => call.method === 'POST').length).toBe(posts));
  });
});
