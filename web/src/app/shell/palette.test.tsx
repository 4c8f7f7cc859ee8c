import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';

const reads: string[] = [];
vi.mock('../../api/readCache', () => ({
  apiCached: vi.fn(async (path: string) => {
    reads.push(path);
    if (path === '/accounts') return [{ id: 'a1', name: 'Brokerage', kind: 'INVESTMENT', portfolio: 'Main' }];
    return [{ kind: 'PAPER', instrumentId: 'GPW:ZBF:PLN', name: 'Złoty Bond Fund', ticker: 'ZBF', exchangeCode: 'GPW' }];
  }),
}));
const { CommandPalette } = await import('./CommandPalette');

afterEach(() => {
  cleanup();
  reads.length = 0;
});

const links = [
  { href: '/dashboard', label: 'Dashboard' },
  { href: '/papers', label: 'Assets' },
  { href: '/accounts', label: 'Accounts' },
];

function open(registered: readonly string[]) {
  render(
    <MemoryRouter>
      <I18nProvider initialLanguage="en">
        <CommandPalette
          onClose={() => {}}
          workspaceId="w1"
          token="token"
          basePath=""
          links={links}
          isRegistered={(href) => registered.some((prefix) => href === prefix || href.startsWith(`${prefix}/`))}
        />
      </I18nProvider>
    </MemoryRouter>,
  );
}

/** Every command offered at opening (the first four show until "Show more" reveals the rest). */
const commandIds = () => {
  const more = document.querySelector<HTMLButtonElement>('.command-palette-more');
  if (more) fireEvent.click(more);
  return [...document.querySelectorAll('[data-command-id]')].map((item) => item.getAttribute('data-command-id'));
};

describe('command palette and the route table', () => {
  it('offers accounts, instruments and account limits only while their pages are registered', async () => {
    open(['/dashboard', '/papers', '/accounts']);
    await waitFor(() => expect(commandIds()).toContain('instrument:GPW:ZBF:PLN'));
    expect(commandIds()).toEqual(['privacy', 'page:/dashboard', 'page:/papers', 'page:/accounts', 'page:/accounts/limits', 'account:a1', 'instrument:GPW:ZBF:PLN']);
    expect(reads.sort()).toEqual(['/accounts', '/papers']);
    cleanup();
    reads.length = 0;

    open(['/dashboard']);
    expect(screen.getByRole('option', { name: /^Dashboard/ })).toBeTruthy();
    expect(commandIds()).toEqual(['privacy', 'page:/dashboard', 'page:/papers', 'page:/accounts']);
    expect(reads).toEqual([]);
  });
});
