import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { AccountDialog } from './AccountDialog';
import { AddAccountPage, EditAccountPage } from './EditorPages';
import type { Account } from './model';

let stored: Account[] = [];
const list = (data: unknown[]) => ({ list: data, loading: false, error: null, workspaceId: 'w1', token: 't', headers: { 'X-Workspace-Id': 'w1' }, reload: () => {} });
vi.mock('../../workspaces/hooks', async (original) => ({
  ...(await original<object>()),
  useWorkspaceAccounts: () => list(stored),
  useWorkspacePortfolios: () => list([{ id: 'p1', name: 'Main' }]),
  useWorkspacePeople: () => list([]),
}));
vi.mock('../../api/useApiResource', () => ({ useApiResource: () => ({ data: null, error: null, loading: false, reload: () => {}, setData: () => {} }) }));
vi.mock('./shared', async (original) => ({
  ...(await original<object>()),
  useWorkspaceRecord: () => ({ record: null, baseCurrency: 'PLN', cashAssetClass: 'Cash', reload: () => {} }),
  workspaceCall: () => Promise.resolve({ id: 'a1' }),
}));

afterEach(cleanup);

const account = (investmentAccountType: string): Account => ({
  id: 'a1', name: 'Broker', kind: 'INVESTMENT', investmentAccountType, portfolioId: 'p1', ownerPersonId: null, ownerName: null,
  supportedCurrencies: ['PLN'], usedCurrencies: [],
});

const NOTE = 'An existing account cannot become a crypto spot account. Add a new crypto account instead.';

const inLanguage = (node: React.ReactNode) => render(<I18nProvider initialLanguage="en">{node}</I18nProvider>);

const editors: Record<string, (stored: Account | null) => void> = {
  dialog: (existing) =>
    inLanguage(
      <AccountDialog account={existing} portfolioId="p1" portfolios={[{ id: 'p1', name: 'Main' }]} people={[]} baseCurrency="PLN" workspaceId="w1" token="t" onClose={() => {}} onSaved={() => {}} />,
    ),
  page: (existing) => {
    stored = existing ? [existing] : [];
    inLanguage(
      <MemoryRouter initialEntries={[existing ? '/accounts/a1/edit' : '/accounts/new']}>
        <Routes>
          <Route path="/accounts/new" element={<AddAccountPage />} />
          <Route path="/accounts/:accountId/edit" element={<EditAccountPage />} />
        </Routes>
      </MemoryRouter>,
    );
  },
};

const cryptoOption = () => screen.getByRole('option', { name: 'Crypto spot account' }) as HTMLOptionElement;

describe('crypto spot type in both account editors', () => {
  it.each([
    ['dialog', 'STANDARD', true],
    ['dialog', 'CRYPTO', false],
    ['dialog', null, false],
    ['page', 'STANDARD', true],
    ['page', 'CRYPTO', false],
    ['page', null, false],
  ] as const)('%s, stored type %s: crypto option disabled %s', (editor, type, locked) => {
    editors[editor](type === null ? null : account(type));
    expect(cryptoOption().disabled).toBe(locked);
    expect(screen.queryByText(NOTE) !== null).toBe(locked);
  });
});
