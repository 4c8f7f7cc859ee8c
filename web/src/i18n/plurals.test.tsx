import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from './I18nProvider';
import { pluralKey } from './plural';
import { translate } from './translate';
import type { Language } from '../platform/languages';

vi.mock('../auth/AuthProvider', () => ({ useAuth: () => ({ session: { accessToken: 'token-1', user: { id: 'user-1' } } }) }));
vi.mock('../api/readCache', async (original) => ({
  ...(await original<object>()),
  apiCached: async (path: string) =>
    path === '/workspaces' ? [{ id: 'w1', name: 'Dom', baseCurrency: 'PLN', timezone: 'Europe/Warsaw', storageMode: 'CLOUD', role: 'OWNER' }] : [],
}));

afterEach(cleanup);

describe('counted texts', () => {
  it.each<[Language, 'activity.sales' | 'activity.ordersShort' | 'fire.contributionPeriods', number, string]>([
    ['pl', 'activity.sales', 1, '1 sprzedaż'],
    ['pl', 'activity.sales', 2, '2 sprzedaże'],
    ['pl', 'activity.sales', 5, '5 sprzedaży'],
    ['pl', 'activity.sales', 22, '22 sprzedaże'],
    ['pl', 'activity.ordersShort', 1, '1 zlecenie'],
    ['pl', 'activity.ordersShort', 2, '2 zlecenia'],
    ['pl', 'activity.ordersShort', 5, '5 zleceń'],
    ['en', 'activity.sales', 1, '1 sale'],
    ['en', 'activity.sales', 3, '3 sales'],
    ['en', 'fire.contributionPeriods', 1, '1 contribution period'],
    ['en', 'fire.contributionPeriods', 2, '2 contribution periods'],
    ['de', 'fire.contributionPeriods', 1, '1 Einzahlungszeitraum'],
  ])('%s %s %i reads "%s"', (language, base, count, expected) => {
    expect(translate(language, pluralKey(base, language, count), { count, value1: count })).toBe(expected);
  });
});

describe('workspace cards', () => {
  it('name the role in the interface language', async () => {
    const { WorkspacesPage } = await import('../workspaces/WorkspacesPage');
    render(
      <I18nProvider initialLanguage="pl">
        <MemoryRouter>
          <WorkspacesPage />
        </MemoryRouter>
      </I18nProvider>,
    );
    expect((await screen.findByText('właściciel')).className).toBe('workspace-role');
  });
});
