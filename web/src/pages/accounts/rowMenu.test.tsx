import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { HoldingsTable, placeRowMenu, RowMenu, type MenuItem } from './HoldingsTable';

afterEach(cleanup);

const rect = (left: number, top: number, width = 32, height = 32) => ({ left, top, width, height, right: left + width, bottom: top + height });
const viewport = { width: 400, height: 600 };

describe('row menu placement', () => {
  it.each([
    ['below a trigger with room beneath, right edges aligned', rect(300, 100), { width: 160, height: 120 }, { left: 172, top: 138, maxHeight: 584 }],
    ['above a trigger near the bottom', rect(300, 540), { width: 160, height: 120 }, { left: 172, top: 414, maxHeight: 584 }],
    ['kept 8 px from the left edge', rect(10, 100), { width: 160, height: 120 }, { left: 8, top: 138, maxHeight: 584 }],
    ['a menu taller than the window: capped and kept 8 px from the top', rect(300, 500), { width: 160, height: 900 }, { left: 172, top: 8, maxHeight: 584 }],
  ])('%s', (_name, anchor, size, spot) => expect(placeRowMenu(anchor, viewport, size)).toEqual(spot));
});

function Harness({ items }: { items: MenuItem[] }) {
  const [open, setOpen] = useState(false);
  return (
    <MemoryRouter>
      <I18nProvider>
        <p>outside</p>
        <RowMenu id="row" open={open} onToggle={setOpen} label="Actions" items={items} />
      </I18nProvider>
    </MemoryRouter>
  );
}

describe('row menu', () => {
  it('lists own-instrument actions under their heading, closes on Escape with focus back on the trigger, and on a press outside', () => {
    const onSelect = vi.fn();
    render(<Harness items={[{ label: 'Details', to: '/x' }, { label: 'Update valuation', group: 'Own instruments', onSelect }]} />);
    const trigger = screen.getByRole('button', { name: 'Actions' });
    fireEvent.click(trigger);
    expect(screen.getByRole('group', { name: 'Own instruments' }).textContent).toContain('Update valuation');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(trigger);

    fireEvent.click(trigger);
    fireEvent.pointerDown(screen.getByText('outside'));
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(trigger);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Update valuation' }));
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('is absent when no action exists', () => {
    render(<Harness items={[]} />);
    expect(screen.queryByRole('button', { name: 'Actions' })).toBeNull();
  });
});

describe('account usage matrix', () => {
  it('keeps the actions of a position beside the account columns; cash has none', () => {
    const rows = [
      { kind: 'PAPER', accountId: 'all-accounts', account: 'All accounts', instrumentId: 'i1', ticker: 'PKO', exchangeCode: 'WSE', name: 'PKO', currency: 'PLN', currentValueBase: '100' },
      { kind: 'CASH', accountId: 'all-accounts', account: 'All accounts', name: 'Cash · PLN', currency: 'PLN', currentValueBase: '50' },
    ];
    render(
      <MemoryRouter>
        <I18nProvider initialLanguage="en">
          <HoldingsTable
            rows={rows}
            currency="PLN"
            canEdit
            detailsPath={(row) => (row.instrumentId ? `/papers/instrument/${row.instrumentId}` : null)}
            tradePath={(row, side) => `/transactions/new?type=${side}&instrumentId=${row.instrumentId}`}
            usage={{ accounts: [{ id: 'a1', name: 'Broker' }], isUsed: () => true, emptyText: 'none', note: 'note', heldLabel: 'Held', notHeldLabel: 'Not held' }}
          />
        </I18nProvider>
      </MemoryRouter>,
    );
    const menus = screen.getAllByRole('button', { name: 'Actions' });
    expect(menus).toHaveLength(1);
    fireEvent.click(menus[0]);
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Details', 'Buy', 'Sell']);
  });
});
