import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { AccountLimitsPage } from './Limits';

// The page's reads answered from a table; a write of settings updates the table as the store would.
let answers: Record<string, unknown> = {};
let failures: Record<string, Error> = {};
const puts: Array<Record<string, unknown>> = [];

vi.mock('../../api/useApiResource', () => ({
  useApiResource: (path: string, options?: { enabled?: boolean }) => {
    const [, bump] = useState(0);
    const enabled = options?.enabled !== false;
    return {
      data: enabled && !failures[path] ? (answers[path] ?? null) : null,
      error: enabled ? (failures[path] ?? null) : null,
      loading: false,
      reload: () => bump((n) => n + 1),
      setData: (next: unknown) => {
        answers[path] = typeof next === 'function' ? (next as (v: unknown) => unknown)(answers[path]) : next;
        bump((n) => n + 1);
      },
    };
  },
}));
vi.mock('../../auth/AuthProvider', () => ({ useAuth: () => ({ session: { accessToken: 'token' } }) }));
vi.mock('../../platform/selectedWorkspace', async (original) => ({ ...(await original<object>()), useSelectedWorkspace: () => ({ id: 'w1', role: 'OWNER' }) }));
vi.mock('./shared', async (original) => ({
  ...(await original<object>()),
  workspaceCall: async (_workspace: string, method: string, path: string, body: Record<string, unknown>) => {
    if (method !== 'PUT' || path !== '/retirement-contributions/settings') throw new Error(`unexpected ${method} ${path}`);
    puts.push(body);
    const current = answers['/retirement-contributions/settings'] as { settings: Array<Record<string, unknown>> };
    const kept = current.settings.filter((s) => !(s.year === body.year && s.ownerKey === body.ownerKey && s.accountType === body.accountType));
    const next = { ...current, settings: [...kept, body] };
    answers['/retirement-contributions/settings'] = next;
    return next;
  },
}));

const IKZE = { id: 'a1', name: 'My IKZE', kind: 'INVESTMENT', investmentAccountType: 'IKZE', ownerName: 'Anna', ownerPersonId: 'p1', ownerPerson: { id: 'p1', name: 'Anna', birthMonth: null } };

beforeEach(() => {
  answers = {
    '/accounts': [IKZE],
    '/retirement-contributions/settings': { timezone: 'Europe/Warsaw', baseCurrency: 'PLN', settings: [], rules: [] },
    '/transactions': [{ id: 't1', type: 'DEPOSIT', accountId: 'a1', occurredAt: '2026-03-01T12:00:00.000Z', currency: 'PLN', cashAmount: '100', fxRateToBase: '1' }],
    '/fire-plan/rules': { limitRules: [] },
  };
  failures = {};
  puts.length = 0;
});
afterEach(cleanup);

const show = () =>
  render(
    <MemoryRouter>
      <I18nProvider initialLanguage="en">
        <AccountLimitsPage />
      </I18nProvider>
    </MemoryRouter>,
  );

const chooseYear = (year: number) => fireEvent.change(screen.getByRole('combobox', { name: 'Limit year' }), { target: { value: String(year) } });
const checkedVariant = () => screen.getAllByRole('radio').find((r) => (r as HTMLInputElement).checked)?.getAttribute('value');

describe('IKZE variant of a year', () => {
  it('starts from the shown year’s own setting, never from another year’s choice', async () => {
    show();
    chooseYear(2026);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Save variant for 2026' })).toBeTruthy());
    fireEvent.click(screen.getByRole('radio', { name: 'Self-employed' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save variant for 2026' }));
    await waitFor(() => expect(puts).toHaveLength(1));
    expect(puts[0]).toMatchObject({ year: 2026, variant: 'BUSINESS' });

    chooseYear(2024);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Save variant for 2024' })).toBeTruthy());
    expect(checkedVariant()).toBe('INHERIT');
    fireEvent.click(screen.getByRole('button', { name: 'Save variant for 2024' }));
    await waitFor(() => expect(puts).toHaveLength(2));
    expect(puts[1]).toMatchObject({ year: 2024, variant: 'INHERIT' });

    // Before self-employment variants existed: only the default choices, one of them checked.
    chooseYear(2020);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Save variant for 2020' })).toBeTruthy());
    expect(screen.getAllByRole('radio').map((r) => r.getAttribute('value'))).toEqual(['INHERIT', 'DEFAULT']);
    expect(checkedVariant()).toBe('INHERIT');

    // Back in 2026 the stored choice is shown again.
    chooseYear(2026);
    await waitFor(() => expect(checkedVariant()).toBe('BUSINESS'));
  });
});

describe('limits page states', () => {
  it('shows a failed account load with "Try again" and no empty state, then the card once the load succeeds', async () => {
    failures['/accounts'] = new Error('offline');
    show();
    expect(screen.getByText(/Could not load contributions or limit settings/)).toBeTruthy();
    expect(screen.queryByText('No IKE or IKZE accounts')).toBeNull();
    delete failures['/accounts'];
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Limit year' })).toBeTruthy());
    expect(screen.queryByText(/Could not load contributions/)).toBeNull();
  });

  it('shows the empty state only when the accounts loaded and none is a retirement account', () => {
    answers['/accounts'] = [{ ...IKZE, investmentAccountType: 'STANDARD' }];
    show();
    expect(screen.getByText('No IKE or IKZE accounts')).toBeTruthy();
  });
});
