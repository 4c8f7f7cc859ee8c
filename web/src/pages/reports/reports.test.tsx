import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { data, fakeServer, resetClient } from '../../api/testing';
import { I18nProvider } from '../../i18n/I18nProvider';
import { defaultSettings } from '../../reports/settings';
import { ReportingConfigurationPage, ReportingPage } from './ReportsPages';

vi.mock('../../auth/AuthProvider', () => ({ useAuth: () => ({ session: { accessToken: 'token', mode: 'ONLINE', user: { id: 'u1', role: 'ADMIN' } } }) }));
vi.mock('../../platform/selectedWorkspace', async (original) => ({
  ...(await original<object>()),
  useSelectedWorkspace: () => ({ id: 'w1', name: 'Home', storageMode: 'CLOUD', role: 'OWNER', fireAccess: true }),
}));

beforeEach(resetClient);
afterEach(() => {
  cleanup();
  resetClient();
});

const SETTINGS = {
  ...defaultSettings('en', null),
  currency: 'PLN',
  timezone: 'Europe/Warsaw',
  recipients: [{ userId: 'u1', displayName: 'Ada Admin', email: 'ada@example.com' }],
};

const report = (id: string, status: string, minutesAgo: number) => ({
  id,
  reportType: 'MONTHLY',
  month: `2026-${id}`,
  language: 'en',
  source: 'MANUAL',
  status,
  updatedAt: new Date(Date.now() - minutesAgo * 60_000).toISOString(),
  deliveredAt: null,
  deliveryErrorCode: null,
});

const show = (page: 'reports' | 'configuration') =>
  render(<I18nProvider initialLanguage="en">{page === 'reports' ? <ReportingPage /> : <ReportingConfigurationPage />}</I18nProvider>);

describe('reporting pages', () => {
  it('offers a retry for a failed report and one generating for 16 minutes, not for one generating for 5 or a ready one', async () => {
    fakeServer((request) => {
      if (request.path === '/reports/settings') return data(SETTINGS);
      if (request.path === '/reports') return data([report('10', 'GENERATING', 16), report('11', 'GENERATING', 5), report('09', 'READY', 60), report('08', 'FAILED', 1)]);
      return data(null);
    });
    show('reports');
    const archive = await screen.findByTestId('report-archive');
    const item = (id: string) => archive.querySelector(`[data-report-id="${id}"]`) as HTMLElement;
    expect(within(item('10')).getByRole('button', { name: 'Retry generation' })).toBeTruthy();
    expect(within(item('11')).queryByRole('button', { name: 'Retry generation' })).toBeNull();
    expect(within(item('09')).queryByRole('button', { name: 'Retry generation' })).toBeNull();
    expect(within(item('09')).getByRole('button', { name: 'Download PDF' })).toBeTruthy();
    expect(within(item('08')).getByRole('button', { name: 'Retry generation' })).toBeTruthy();
    expect(screen.getByText(/Currency: PLN/)).toBeTruthy();
  });

  it('keeps "Save settings" disabled while the weekly schedule has no recipient', async () => {
    const server = fakeServer((request) => {
      if (request.path === '/reports/settings' && request.method === 'PUT') return data({ ...SETTINGS, ...JSON.parse(String(request.body)) });
      if (request.path === '/reports/settings') return data({ ...SETTINGS, recipientUserIds: [] });
      return data([]);
    });
    show('configuration');
    const save = (await screen.findByRole('button', { name: 'Save settings' })) as HTMLButtonElement;
    expect(save.disabled).toBe(false);
    fireEvent.click(screen.getAllByRole('switch', { name: 'Weekly report' })[0]);
    expect(save.disabled).toBe(true);
    expect(screen.getByText('Select a recipient before enabling email delivery.')).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: /Ada Admin/ }));
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    await waitFor(() => expect(server.paths()).toContain('PUT /reports/settings'));
    const sent = JSON.parse(String(server.seen.find((r) => r.method === 'PUT')!.body));
    expect([sent.weeklyEnabled, sent.recipientUserIds]).toEqual([true, ['u1']]);
  });
});
