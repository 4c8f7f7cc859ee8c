import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { data, fakeServer, json, resetClient } from '../../api/testing';
import { I18nProvider, useI18n } from '../../i18n/I18nProvider';
import { propertyView } from '../../vault/service/properties';
import { NetWorthPage } from './NetWorthPage';
import { InvestmentPropertiesPage, stepValue } from './InvestmentPropertiesPage';
import { WealthAssetsPage } from './WealthAssetsPage';

type Rec = Record<string, any>;

vi.mock('../../auth/AuthProvider', () => ({ useAuth: () => ({ session: { accessToken: 'token' } }) }));
vi.mock('../../platform/selectedWorkspace', async (original) => ({
  ...(await original<object>()),
  useSelectedWorkspace: () => ({ id: 'w1', name: 'Home', storageMode: 'CLOUD', role: 'OWNER', fireAccess: true }),
}));

beforeEach(resetClient);
afterEach(() => {
  cleanup();
  resetClient();
});

const show = (page: ReactElement, path = '/') =>
  render(
    <I18nProvider initialLanguage="en">
      <MemoryRouter initialEntries={[path]}>{page}</MemoryRouter>
    </I18nProvider>,
  );

/** A button that switches the page's language to Polish. */
function SwitchToPolish() {
  const { setLanguage } = useI18n();
  return <button onClick={() => setLanguage('pl')}>pl</button>;
}

const item = (id: string, group: string, valueBase: string, extra: Rec = {}) => ({
  id,
  name: id,
  group,
  effect: group === 'LIABILITIES' ? 'LIABILITY' : 'ASSET',
  liquidity: 'HIGH',
  includeInFire: true,
  ownerName: null,
  valueBase,
  currency: 'PLN',
  valuationSource: 'MANUAL',
  valuationDate: '2026-03-01',
  managementPath: '/balance-accounts',
  ...extra,
});

const NET_WORTH = {
  asOfDate: '2026-03-10',
  baseCurrency: 'PLN',
  items: [
    item('Broker', 'INVESTMENTS', '100000', { ownerName: 'Ala Nowak' }),
    item('Savings', 'CASH_AND_SAVINGS', '20000', { ownerName: 'Olek' }),
    item('Car', 'OTHER_ASSETS', '90000', { ownerName: 'Ala Nowak', liquidity: 'LOW', includeInFire: false, managementPath: '/wealth-assets' }),
    item('Car lease', 'LIABILITIES', '45000', { ownerName: 'Ala Nowak', liquidity: 'LOW', includeInFire: false }),
  ],
  totals: { assetsBase: '210000', liabilitiesBase: '45000', netWorthBase: '165000', liquidNetWorthBase: '120000', fireCapitalBase: '120000' },
};

const historyRow = (date: string, netWorthBase: number) => ({
  date,
  netWorthBase,
  investmentsBase: netWorthBase,
  cashAndSavingsBase: 0,
  realEstateBase: 0,
  otherAssetsBase: 0,
  liabilitiesBase: 0,
});

describe('net-worth page', () => {
  it('recomputes totals for an owner and reloads the history for that owner; a financed asset’s liability is listed once', async () => {
    const server = fakeServer((request) => {
      if (request.path === '/net-worth') return data(NET_WORTH);
      if (request.path.startsWith('/net-worth/history')) return data({ baseCurrency: 'PLN', rows: [historyRow('2026-03-01', 1), historyRow('2026-03-10', 2)] });
      return data(null);
    });
    show(<NetWorthPage />, '/net-worth');
    const equation = await screen.findByTestId('net-worth-equation');
    expect(equation.textContent).toBe('Total assets 210,000.00 PLN − Liabilities 45,000.00 PLN');
    const sheet = screen.getByTestId('balance-sheet');
    expect(within(sheet).getAllByText('Car lease')).toHaveLength(1);
    expect(sheet.querySelector('tfoot')!.textContent).toContain('165,000.00 PLN');

    fireEvent.click(screen.getByRole('button', { name: 'Ala Nowak' }));
    await waitFor(() => expect(server.paths()).toContain('GET /net-worth/history?owner=Ala%20Nowak'));
    expect(screen.getByTestId('net-worth-equation').textContent).toBe('Total assets 190,000.00 PLN − Liabilities 45,000.00 PLN');
    const liquidity = screen.getByTestId('net-worth-liquidity').textContent;
    // Net worth 145,000; liquid 100,000 (the broker only); FIRE capital 100,000.
    expect(liquidity).toContain('Net worth145,000.00 PLN');
    expect(liquidity).toContain('− components outside liquid net worth45,000.00 PLN');
    expect(liquidity).toMatch(/Liquid net assets.*100,000\.00 PLN/);
    expect(liquidity).toMatch(/Capital working toward FIRE.*100,000\.00 PLN$/);
    expect(within(screen.getByTestId('balance-sheet')).getAllByTitle('Ala Nowak').map((cell) => cell.textContent)).toEqual(['AN', 'AN', 'AN']);
    expect(within(screen.getByTestId('balance-sheet')).queryByText('Savings')).toBeNull();
  });

  it('the history page keeps the last row of each quarter', async () => {
    fakeServer((request) =>
      request.path === '/net-worth/history'
        ? data({ baseCurrency: 'PLN', rows: [historyRow('2025-01-31', 100), historyRow('2025-02-28', 120), historyRow('2025-03-31', 130)] })
        : data(null),
    );
    show(<NetWorthPage />, '/net-worth/history');
    fireEvent.click(await screen.findByRole('button', { name: 'Quarterly' }));
    const table = await screen.findByTestId('history-table');
    const rows = within(table).getAllByRole('row').slice(1);
    expect(rows.map((r) => r.querySelector('th')!.textContent)).toEqual(['Q1 2025']);
    expect(rows[0].textContent).toContain('130.00 PLN');
  });
});

const asset = (id: string, extra: Rec = {}): Rec => ({
  id,
  name: id,
  type: 'VEHICLE',
  currency: 'PLN',
  holdingType: 'OWNED',
  ownershipPercent: '100',
  liquidity: 'LOW',
  includeInFire: false,
  ownedValueBase: '10000',
  valuationDate: '2026-01-01',
  valuations: [{ id: `${id}-v1`, effectiveDate: '2026-01-01', value: '10000', valueBase: '10000' }],
  ...extra,
});

describe('other-assets page', () => {
  it('shows a rented item’s monthly cost outside net worth, and moves it to the history once its contract ended', async () => {
    let rentedEnd: string | null = null;
    fakeServer((request) => {
      if (request.path === '/wealth-assets') {
        return data({
          baseCurrency: 'PLN',
          assets: [asset('Car'), asset('Flat in Lisbon', { holdingType: 'RENTED', currency: 'EUR', recurringCost: '1200', costFrequency: 'YEARLY', costEndDate: rentedEnd, ownedValueBase: '0', valuations: [] })],
        });
      }
      if (request.path === '/accounts') return data([]);
      return data(null);
    });
    show(<WealthAssetsPage />);
    const costSection = await screen.findByRole('region', { name: 'Cost only, outside net worth' });
    expect(within(costSection).getByTestId('monthly-cost').textContent).toBe('100.00 EUR / month');
    const netWorthSection = screen.getByRole('region', { name: 'In net worth' });
    expect(within(netWorthSection).queryByText('Flat in Lisbon')).toBeNull();
    expect(screen.getByText('10,000.00 PLN', { selector: '.wealth-section-head strong' })).toBeTruthy();
    cleanup();

    resetClient();
    rentedEnd = '2020-01-31';
    fakeServer((request) =>
      request.path === '/wealth-assets'
        ? data({ baseCurrency: 'PLN', assets: [asset('Car'), asset('Flat in Lisbon', { holdingType: 'RENTED', currency: 'EUR', recurringCost: '1200', costFrequency: 'YEARLY', costEndDate: rentedEnd, valuations: [] })] })
        : data([]),
    );
    show(<WealthAssetsPage />);
    await screen.findByText('Car');
    expect(screen.queryByText('Flat in Lisbon')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Sold and ended' }));
    const card = await screen.findByRole('article', { name: 'Flat in Lisbon' });
    expect(card.textContent).toContain('Contract ended');
    expect(screen.queryByText('Car')).toBeNull();
  });

  it('keeps the only valuation, and rolls a failed reorder back', async () => {
    const server = fakeServer((request) => {
      if (request.method === 'PUT' && request.path === '/wealth-assets/order') return json(500, { error: { code: 'X', message: 'Disk full.' } });
      if (request.path === '/wealth-assets') return data({ baseCurrency: 'PLN', assets: [asset('Car'), asset('Boat'), asset('Watch')] });
      return data([]);
    });
    show(<WealthAssetsPage />);
    await screen.findByText('Car');
    const names = () => screen.getAllByTestId('asset-card').map((c) => c.getAttribute('aria-label'));
    expect(names()).toEqual(['Car', 'Boat', 'Watch']);

    fireEvent.click(within(screen.getByRole('article', { name: 'Car' })).getByRole('button', { name: /Valuation history \(1\)/ }));
    const dialog = await screen.findByRole('dialog');
    expect((within(within(dialog).getByTestId('valuations')).getByRole('button', { name: 'Remove' }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(dialog).getByText('Add a new valuation before removing the only existing one.', { selector: 'p' })).toBeTruthy();
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Change order' }));
    fireEvent.keyDown(screen.getByRole('article', { name: 'Car' }), { key: 'ArrowRight', altKey: true });
    await waitFor(() => expect(server.paths()).toContain('PUT /wealth-assets/order'));
    const sent = JSON.parse(String(server.seen.find((r) => r.method === 'PUT')!.body));
    expect(sent).toEqual({ assetIds: ['Boat', 'Car', 'Watch'] });
    await waitFor(() => expect(names()).toEqual(['Car', 'Boat', 'Watch']));
  });

  it('shows a load failure in the language switched to while it shows, without reading again', async () => {
    const server = fakeServer(() => Promise.reject(new TypeError('Failed to fetch')));
    show(
      <>
        <SwitchToPolish />
        <WealthAssetsPage />
      </>,
    );
    await screen.findByText('Unable to load other assets.', { exact: false });
    const reads = server.seen.length;
    fireEvent.click(screen.getByRole('button', { name: 'pl' }));
    await screen.findByText('Nie udało się wczytać innych aktywów.', { exact: false });
    expect(screen.queryByText('Unable to load other assets.', { exact: false })).toBeNull();
    expect(server.seen.length).toBe(reads);
  });
});

describe('investment-properties page', () => {
  it('breaks a mixed property’s net rent down by occupancy and rental share', async () => {
    const document = { workspace: { baseCurrency: 'PLN' } };
    const mixed = propertyView(
      document,
      { id: 'p1', name: 'Townhouse', currentValue: '800000', valuationDate: '2026-01-01', useMode: 'MIXED', rentalSharePercent: '40', monthlyNetRent: '2000', occupancyMonths: 10, includeEquityInFire: false },
      Date.parse('2026-03-10T12:00:00Z'),
    );
    fakeServer((request) => {
      if (request.path === '/properties') return data([mixed]);
      if (request.path === '/workspaces') return data([{ id: 'w1', name: 'Home', baseCurrency: 'PLN', storageMode: 'CLOUD', role: 'OWNER' }]);
      return data([]);
    });
    show(<InvestmentPropertiesPage />);
    const card = await screen.findByRole('article', { name: 'Townhouse' });
    expect(within(card).getByTestId('net-rental-income').textContent).toBe('666.67 PLN');
    expect(within(card).getByTestId('rent-breakdown').textContent).toContain('2,000.00 PLN × 10/12 × 40%');
    expect(within(card).getByText('Mixed · 40% rental')).toBeTruthy();
  });
});

describe('property editor steppers', () => {
  it.each([
    ['ownership with Shift stops at 100', '95', 1, true, { step: 1, shiftStep: 10, min: 1, max: 100 }, '100'],
    ['value with Shift', '300000', 1, true, { step: 10_000, shiftStep: 100_000, min: 1 }, '400000'],
    ['a change keeps one decimal', '1.2', 1, true, { step: 0.1, shiftStep: 1, min: -100, max: 100, decimals: 1 }, '2.2'],
    ['a change steps by a tenth', '0.3', -1, false, { step: 0.1, shiftStep: 1, min: -100, max: 100, decimals: 1 }, '0.2'],
    ['rent stops at 0', '50', -1, false, { step: 100, shiftStep: 1_000, min: 0 }, '0'],
    ['occupancy with Shift stops at 12', '11', 1, true, { step: 1, shiftStep: 2, min: 0, max: 12 }, '12'],
  ] as const)('%s', (_label, value, direction, shift, rule, expected) => {
    expect(stepValue(value, direction, shift, rule)).toBe(expected);
  });
});
