import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { OkiPanel, okiYears } from './OkiPanel';

let answer: unknown = null;
let role = 'OWNER';
vi.mock('../../api/useApiResource', () => ({ useApiResource: () => ({ data: answer, loading: false, error: null, reload: () => {} }) }));
vi.mock('../../platform/selectedWorkspace', async (original) => ({ ...(await original<object>()), useSelectedWorkspace: () => ({ id: 'w1', role }) }));

afterEach(cleanup);

const person = (ownerId: string, ownerName: string | null, issues: string[]) => ({
  ownerId, ownerName, issues, savings: 20000, investment: 50000, other: 10000, savingsExemption: 20000, investmentExemption: 50000,
  taxableBase: issues.length ? null : 10000, estimatedTax: issues.length ? null : 85, accounts: [],
});

const ANSWER = {
  settings: { accounts: [], instruments: [] },
  accounts: [{ id: 'a1', name: 'OKI brokerage', ownerName: 'Anna' }],
  instruments: [{ id: 'GPW:EDO:PLN', ticker: 'EDO', name: 'Bond', category: 'RETAIL_TREASURY_BOND', currency: 'PLN' }],
  report: { year: 2027, through: '2026-12-16', provisional: true, people: [person('p1', 'Anna', []), person('p2', null, ['OWNER'])] },
};

const show = () =>
  render(
    <I18nProvider initialLanguage="en">
      <OkiPanel workspaceId="w1" token="t" />
    </I18nProvider>,
  );

describe('OKI panel', () => {
  it('offers only 2027 before 2028, then each year up to the current one', () => {
    expect(okiYears(2026)).toEqual([2027]);
    expect(okiYears(2029)).toEqual([2027, 2028, 2029]);
  });

  it('stays hidden without OKI accounts', () => {
    answer = { ...ANSWER, accounts: [] };
    const { container } = show();
    expect(container.textContent).toBe('');
  });

  it('shows each person, dashes for one with issues, the start note, and the default categories; a viewer cannot save', () => {
    answer = ANSWER;
    show();
    expect(screen.getByText(/OKI taxation starts in 2027/)).toBeTruthy();
    const rows = screen.getAllByRole('row').slice(1).map((row) => row.textContent);
    expect(rows[0]).toContain('70,000.00 PLN');
    expect(rows[1]).toContain('Unassigned owner');
    expect(rows[1]).toContain('Assign an account owner.');
    expect((screen.getByLabelText('EDO · Bond') as HTMLSelectElement).value).toBe('SAVINGS');
    expect(screen.getByRole('button', { name: 'Save changes' })).toBeTruthy();
    cleanup();
    role = 'VIEWER';
    show();
    expect(screen.queryByRole('button', { name: 'Save changes' })).toBeNull();
    expect(screen.getByLabelText('EDO · Bond').matches(':disabled')).toBe(true);
  });
});
