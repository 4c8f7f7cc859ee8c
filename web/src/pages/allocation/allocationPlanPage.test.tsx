import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import type { AllocationPlan } from './model';

let plan: AllocationPlan | null = null;
vi.mock('../../api/useApiResource', () => ({
  useApiResource: () => ({ data: plan, loading: false, refreshing: false, backgroundRefreshing: false, error: null, reload: () => {}, reloadBackground: () => {}, setData: () => {} }),
}));
const calls: Array<{ path: string; body: unknown; invalidate: unknown }> = [];
let answerOf: (path: string, body: unknown) => Promise<unknown> = () => Promise.reject(new Error('no answer'));
vi.mock('../../api/client', async (original) => ({
  ...(await original<object>()),
  api: (path: string, init: { body?: string; invalidate?: unknown }) => {
    const body = init.body ? JSON.parse(init.body) : undefined;
    calls.push({ path, body, invalidate: init.invalidate });
    return answerOf(path, body);
  },
}));
vi.mock('../../auth/AuthProvider', async (original) => ({ ...(await original<object>()), useAuth: () => ({ session: { accessToken: 't', user: { id: 'u1' } } }) }));
vi.mock('../../platform/selectedWorkspace', async (original) => ({ ...(await original<object>()), useSelectedWorkspace: () => ({ id: 'w1', storageMode: 'CLOUD', role: 'OWNER' }) }));

let featureOn = true;
vi.mock('../../app/EnvironmentFeaturesProvider', async (original) => ({ ...(await original<object>()), useEnvironmentFeatures: () => ({ ready: true, isEnabled: (key: string) => featureOn && key === 'ALLOCATION_PLAN' }) }));

const { AllocationPlanPage, AllocationPlanRoute } = await import('./AllocationPlanPage');

afterEach(() => {
  cleanup();
  plan = null;
  calls.length = 0;
  window.localStorage.clear();
});

function fixture(): AllocationPlan {
  return {
    baseCurrency: 'PLN',
    structure: {
      groups: [
        { id: 'g1', name: 'Equities', instrumentIds: ['A'], purchases: [{ instrumentId: 'A', percent: '100.00' }] },
        { id: 'g2', name: 'Bonds', instrumentIds: ['B'], purchases: [{ instrumentId: 'B', percent: '100.00' }] },
      ],
      splits: [],
      scopes: [{ id: 'global', name: 'Whole portfolio', accountIds: [], targets: [{ groupId: 'g1', targetPercent: '60.00' }, { groupId: 'g2', targetPercent: '40.00' }] }],
      includeNewInstrumentsAccountIds: ['a1'],
    },
    holdings: [
      { kind: 'PAPER', accountId: 'a1', instrumentId: 'A', currency: 'PLN', currentValueBase: 600 },
      { kind: 'PAPER', accountId: 'a1', instrumentId: 'B', currency: 'PLN', currentValueBase: 400 },
      { kind: 'CASH', accountId: 'a1', instrumentId: null, currency: 'PLN', cashAmount: 500, currentValueBase: 500 },
    ],
    options: {
      accounts: [{ id: 'a1', name: 'Broker', portfolio: 'Main', supportedCurrencies: ['PLN'], currencyConversionEnabled: false, fractionalSharesEnabled: false }],
      instruments: [{ id: 'A', ticker: 'AAA', name: 'Equity fund', currency: 'PLN' }, { id: 'B', ticker: 'BBB', name: 'Bond fund', currency: 'PLN' }],
    },
  };
}

function mount(tab: 'groups' | 'shopping') {
  return render(
    <MemoryRouter initialEntries={[`/allocation-plan/${tab}`]}>
      <I18nProvider>
        <AllocationPlanPage tab={tab} workspaceId="w1" canEdit />
      </I18nProvider>
    </MemoryRouter>,
  );
}

describe('AllocationPlanPage', () => {
  it('saves an equalised plan once and shows it saved; an invalid target is not sent', async () => {
    plan = fixture();
    answerOf = (_path, body) => Promise.resolve({ ...fixture(), structure: body });
    mount('groups');
    expect(screen.getByText('Saved automatically')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Equalize targets' }));
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].path).toBe('/allocation-plan/structure');
    expect((calls[0].body as AllocationPlan['structure']).scopes[0].targets.map((target) => target.targetPercent)).toEqual(['50.00', '50.00']);
    await waitFor(() => expect(screen.getByText('Saved automatically')).toBeTruthy());

    fireEvent.change(screen.getByLabelText('Target for Equities'), { target: { value: '70' } });
    expect(screen.getByText('Changes not saved')).toBeTruthy();
    expect(screen.getByText(/Plan targets and purchase splits must total 100%/)).toBeTruthy();
    expect(calls).toHaveLength(1);
  });

  it('shows the failed save with its message and resends on "Try again"', async () => {
    plan = fixture();
    let fail = true;
    answerOf = (_path, body) => (fail ? Promise.reject(new Error('Vault locked.')) : Promise.resolve({ ...fixture(), structure: body }));
    mount('groups');
    fireEvent.click(screen.getByRole('button', { name: 'Equalize targets' }));
    await waitFor(() => expect(screen.getByText(/Changes could not be saved automatically. Try again. Vault locked./)).toBeTruthy());
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(screen.getByText('Saved automatically')).toBeTruthy());
    expect(calls.map((call) => call.path)).toEqual(['/allocation-plan/structure', '/allocation-plan/structure']);
  });

  it('moves a group with the arrow keys on its handle, keeps the focus on it and saves the new order', async () => {
    plan = fixture();
    answerOf = (_path, body) => Promise.resolve({ ...fixture(), structure: body });
    mount('groups');
    const handle = screen.getByRole('button', { name: /^Reorder Equities: position 1 of 2/ });
    fireEvent.keyDown(handle, { key: 'ArrowUp' });
    fireEvent.keyDown(handle, { key: 'ArrowDown' });
    await waitFor(() => expect(calls).toHaveLength(1));
    expect((calls[0].body as AllocationPlan['structure']).groups.map((group) => group.id)).toEqual(['g2', 'g1']);
    const moved = screen.getByRole('button', { name: /^Reorder Equities: position 2 of 2/ });
    expect(document.activeElement).toBe(moved);
    fireEvent.keyDown(moved, { key: 'ArrowDown' });
    await waitFor(() => expect(screen.getByText('Saved automatically')).toBeTruthy());
    expect(calls).toHaveLength(1);
  });

  it('edits a group in a sheet on a phone: the stepper, a typed target and the position are saved', async () => {
    const wide = window.matchMedia;
    window.matchMedia = ((query: string) => ({ matches: query.includes('max-width: 720px'), media: query, addEventListener: () => {}, removeEventListener: () => {} })) as unknown as typeof window.matchMedia;
    try {
      plan = fixture();
      answerOf = (_path, body) => Promise.resolve({ ...fixture(), structure: body });
      mount('groups');
      expect(screen.queryByLabelText('Target for Equities')).toBeNull();
      fireEvent.click(screen.getByRole('button', { name: 'Edit group Equities' }));
      const sheet = screen.getByRole('dialog');
      fireEvent.click(within(sheet).getByRole('button', { name: 'Increase target of Equities by 0.5 pp' }));
      expect((within(sheet).getByLabelText('Target for Equities') as HTMLInputElement).value).toBe('60.50');
      expect(screen.getByText('Changes not saved')).toBeTruthy();
      fireEvent.click(within(sheet).getByRole('button', { name: 'Move down' }));
      expect(within(sheet).getByText('Position 2 of 2')).toBeTruthy();
      fireEvent.click(within(sheet).getByRole('button', { name: 'Done' }));
      expect(screen.queryByRole('dialog')).toBeNull();

      fireEvent.click(screen.getByRole('button', { name: 'Edit group Bonds' }));
      fireEvent.change(within(screen.getByRole('dialog')).getByLabelText('Target for Bonds'), { target: { value: '39,5' } });
      await waitFor(() => expect(calls).toHaveLength(1));
      const saved = calls[0].body as AllocationPlan['structure'];
      expect(saved.groups.map((group) => group.id)).toEqual(['g2', 'g1']);
      expect(saved.scopes[0].targets).toEqual([{ groupId: 'g2', targetPercent: '39.5' }, { groupId: 'g1', targetPercent: '60.50' }]);
    } finally {
      window.matchMedia = wide;
    }
  });

  it('sends a typed budget normalised and shows the purchases with the deposit line', async () => {
    plan = fixture();
    answerOf = () => Promise.resolve({
      currency: 'PLN', fractionalShares: false, unallocatedAmount: 0.5, cashAfterPurchases: 0.5, requiredDeposit: 500.5, blockedGroupIds: [],
      allocations: [{ groupId: 'g2', instrumentId: 'B', amount: 1000, quantity: 10, estimatedCost: 1000, exposures: [{ groupId: 'g2', percent: 100, resultingPercent: 56.1 }] }],
    });
    mount('shopping');
    fireEvent.change(screen.getByLabelText('Budget'), { target: { value: '1 000,50' } });
    expect(screen.getByText(/Planned additional deposit: 500.50 PLN/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Suggest purchases' }));
    await waitFor(() => expect(screen.getByText('BBB · Bond fund', { selector: 'td' })).toBeTruthy());
    expect(calls).toEqual([{ path: '/allocation-plan/shopping', invalidate: false, body: { scopeId: 'global', accountId: 'a1', currency: 'PLN', amount: '1000.50', allowCurrencyConversion: false, fractionalShares: false } }]);
    expect(screen.getByText('Cash after deposit and purchases')).toBeTruthy();
    // A later setting change drops the shown answer.
    fireEvent.change(screen.getByLabelText('Budget'), { target: { value: '10' } });
    expect(screen.queryByText('BBB · Bond fund', { selector: 'td' })).toBeNull();
  });

  it('blocks the shopping list with the first reason and remembers the account settings per workspace', () => {
    plan = fixture();
    plan.structure.groups.forEach((group) => delete group.purchases);
    mount('shopping');
    expect(screen.getByText(/No instruments are marked for buying/)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Suggest purchases' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Currency'), { target: { value: 'PLN' } });
    expect(JSON.parse(window.localStorage.getItem('tallowmere:allocation-shopping:w1') ?? '{}')).toEqual({ accountId: 'a1', currencies: { a1: 'PLN' } });
  });
});

describe('AllocationPlanRoute', () => {
  it('replaces an unknown tab with the groups tab keeping query and hash, and leaves for the dashboard without the feature', () => {
    let where = '';
    function Where() {
      const location = useLocation();
      where = `${location.pathname}${location.search}${location.hash}`;
      return null;
    }
    const at = (entry: string) => render(
      <MemoryRouter initialEntries={[entry]}>
        <I18nProvider>
          <Routes>
            <Route path="/allocation-plan/:tab?" element={<><AllocationPlanRoute /><Where /></>} />
            <Route path="*" element={<Where />} />
          </Routes>
        </I18nProvider>
      </MemoryRouter>,
    );
    plan = fixture();
    at('/allocation-plan/other?x=1#top');
    expect(where).toBe('/allocation-plan/groups?x=1#top');
    expect(screen.getByRole('heading', { name: 'Allocation plan' })).toBeTruthy();
    cleanup();
    featureOn = false;
    at('/allocation-plan/shopping');
    expect(where).toBe('/dashboard');
    featureOn = true;
  });
});
