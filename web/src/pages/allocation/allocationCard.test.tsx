import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import type { AllocationPlan } from './model';

let plan: AllocationPlan | null = null;
let failure: unknown = null;
vi.mock('../../api/useApiResource', () => ({
  useApiResource: () => ({ data: plan, loading: false, refreshing: false, backgroundRefreshing: false, error: failure, reload: () => {}, reloadBackground: () => {}, setData: () => {} }),
}));

const { AllocationCard } = await import('./AllocationCard');

afterEach(() => {
  cleanup();
  plan = null;
  failure = null;
});

function mount() {
  render(
    <MemoryRouter>
      <I18nProvider>
        <AllocationCard workspaceId="w1" token="t" />
      </I18nProvider>
    </MemoryRouter>,
  );
}

const base = (targets: Array<[string, string]>): AllocationPlan => ({
  baseCurrency: 'PLN',
  structure: {
    groups: [{ id: 'g1', name: 'Equities', instrumentIds: ['A'] }, { id: 'g2', name: 'Bonds', instrumentIds: ['B'] }, { id: 'g3', name: 'Gold', instrumentIds: [] }],
    scopes: [
      { id: 'other', name: 'IKE', accountIds: ['a1'], targets: [] },
      { id: 'global', name: 'Whole portfolio', accountIds: [], targets: targets.map(([groupId, targetPercent]) => ({ groupId, targetPercent })) },
    ],
  },
  holdings: [
    { kind: 'PAPER', accountId: 'a1', instrumentId: 'A', currentValueBase: 700 },
    { kind: 'PAPER', accountId: 'a1', instrumentId: 'B', currentValueBase: 300 },
    { kind: 'PAPER', accountId: 'a1', instrumentId: 'C', currentValueBase: 50 },
  ],
  options: { accounts: [], instruments: [] },
});

describe('Allocation vs target card', () => {
  it('lists the whole-portfolio groups with a value or target and their states', () => {
    plan = base([['g1', '60.00'], ['g2', '40.00'], ['g3', '0.00']]);
    mount();
    const rows = [...document.querySelectorAll('.alloc-card-rows li')].map((li) => [li.getAttribute('data-group'), li.querySelector('.alloc-card-state')?.textContent]);
    expect(rows).toEqual([
      ['Equities', 'Overweight · target 60.00%'],
      ['Bonds', 'Underweight · target 40.00%'],
    ]);
    expect(screen.getByText(/invested value assigned to plan groups: 1,000.00 PLN\. Outside the plan: 50.00 PLN/)).toBeTruthy();
  });

  it('asks for groups without them and offers a retry after a failed load', () => {
    plan = { ...base([]), structure: { groups: [], scopes: [{ id: 'global', name: 'W', accountIds: [], targets: [] }] } };
    mount();
    expect(screen.getByText('Configure groups and targets in the allocation plan.')).toBeTruthy();
    cleanup();
    plan = null;
    failure = new TypeError('offline');
    mount();
    expect(screen.getByText('The saved allocation plan could not be loaded.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
  });
});
