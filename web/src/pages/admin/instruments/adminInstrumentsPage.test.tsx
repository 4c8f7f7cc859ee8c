import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../../i18n/I18nProvider';
import { clearDate, offersDay, pickDate } from '../../../ui/testSupport';
import type { RegistryListing } from './instrumentRegistryRules';

const sent: Array<{ path: string; method: string; body: any }> = [];
let listings: RegistryListing[] = [];
vi.mock('../../../api/client', async (original) => ({
  ...(await original<object>()),
  api: async (path: string, init?: { method?: string; body?: string }) => {
    const body = init?.body ? JSON.parse(init.body) : null;
    sent.push({ path, method: init?.method ?? 'GET', body });
    if (path === '/admin/instruments') return listings;
    const saved = listings.find((l) => path.includes(encodeURIComponent(l.id)))!;
    return { ...saved, eodThrough: body.through };
  },
}));
vi.mock('../AdminFrame', () => ({ AdminHeader: () => null, AdminOnly: ({ children }: { children: unknown }) => children }));

const { default: AdminInstrumentsPage } = await import('./AdminInstrumentsPage');

afterEach(() => {
  cleanup();
  sent.length = 0;
  // A page shown in Polish keeps that language for the next one.
  localStorage.removeItem('tallowmere:language');
});

const listing = (ticker: string, patch: Partial<RegistryListing> = {}): RegistryListing => ({
  id: `lst_${ticker}`, exchangeCode: 'WSE', ticker, name: `${ticker} SA`, isin: null, currency: 'PLN', category: 'STANDARD', quoteUnit: null,
  syncEnabled: true, diagnostics: ['MATCH'], demands: [{ dataKind: 'EOD', status: 'READY' }], requestedFrom: null, requestedThrough: '2026-12-16',
  eodThrough: null, syncDecisions: [], ...patch,
});

async function show(language?: 'pl') {
  await act(async () => {
    render(
      <I18nProvider initialLanguage={language}>
        <MemoryRouter initialEntries={['/admin/external-data/instruments']}>
          <Routes>
            <Route path="/admin/external-data/instruments" element={<AdminInstrumentsPage />} />
          </Routes>
        </MemoryRouter>
      </I18nProvider>,
    );
  });
}

describe('instrument registry page', () => {
  it('keeps only wrong mappings of synchronised listings suspicious, and "NO_METADATA" without the warning style', async () => {
    listings = [listing('PKO', { diagnostics: ['NO_METADATA'] }), listing('PZU', { diagnostics: ['CURRENCY_MISMATCH'] }), listing('KGH', { diagnostics: ['CURRENCY_MISMATCH'], syncEnabled: false })];
    await show();
    expect(screen.getByText(/^1 listings have suspicious identity mappings/)).toBeTruthy();
    const pko = document.querySelector('tr[data-ticker="PKO"]')!;
    expect(pko.querySelector('.registry-warning')).toBeNull();
    expect(document.querySelector('tr[data-ticker="PZU"] .registry-warning')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show suspicious instruments' }));
    expect([...document.querySelectorAll('tbody tr')].map((r) => r.getAttribute('data-ticker'))).toEqual(['PZU']);
    expect(document.activeElement?.textContent).toBe('WSE:PZU');
  });

  it('names each listing category in the page language, in the rows and in the category filter', async () => {
    listings = [listing('PKO'), listing('BTC', { exchangeCode: 'CRYPTO', category: 'CRYPTO_SPOT' }), listing('EDO0136', { category: 'RETAIL_TREASURY_BOND' })];
    await show('pl');
    const badge = (ticker: string) => document.querySelector(`tr[data-ticker="${ticker}"] .ui-badge`)?.textContent;
    expect([badge('PKO'), badge('BTC'), badge('EDO0136')]).toEqual(['Standardowy', 'Kryptowaluta spot', 'Obligacja skarbowa detaliczna']);
    const filter = screen.getByRole('combobox', { name: 'Kategoria' });
    expect([...filter.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['Wszystkie', 'Kryptowaluta spot', 'Obligacja skarbowa detaliczna', 'Standardowy']);
  });

  it('writes the EOD range in the console date format', async () => {
    listings = [listing('PKO', { requestedFrom: '2025-11-13', requestedThrough: '2026-12-16' }), listing('PZU', { eodThrough: '2026-01-10' })];
    await show('pl');
    const cells = (ticker: string) => [...document.querySelectorAll(`tr[data-ticker="${ticker}"] td`)].map((c) => c.textContent?.replace(/\u00a0/g, ' '));
    expect(cells('PKO')).toContain('13 lis 2025');
    expect(cells('PKO')).toContain('16 gru 2026');
    expect(cells('PZU').some((c) => c?.startsWith('10 sty 2026'))).toBe(true);
    expect(document.querySelector('tbody')!.textContent).not.toMatch(/\d{4}-\d{2}-\d{2}/);
  });

  it('offers no end date after today and refuses a short reason; clearing the date sends null', async () => {
    listings = [listing('PKO', { eodThrough: '2026-01-10' })];
    await show();
    fireEvent.click(screen.getByRole('button', { name: '10 Jan 2026' }));
    const dialog = within(screen.getByRole('dialog'));
    const save = dialog.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    const date = dialog.getByRole('textbox', { name: /^Last EOD date \(inclusive\)/ });
    const local = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    const now = new Date();
    expect(offersDay(date, local(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1)))).toBe(false);
    expect(offersDay(date, local(now))).toBe(true);
    pickDate(date, '2026-01-05');
    expect((date as HTMLInputElement).value).toBe('05 January 2026');
    clearDate(date);
    expect((date as HTMLInputElement).value).toBe('');
    fireEvent.change(dialog.getByLabelText(/^Reason/), { target: { value: ' abcd ' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(dialog.getByLabelText(/^Reason/), { target: { value: 'Trades again' } });
    await act(async () => {
      fireEvent.click(save);
    });
    expect(sent.filter((s) => s.method === 'PATCH')).toEqual([{ path: '/admin/instruments/lst_PKO/eod-end', method: 'PATCH', body: { through: null, reason: 'Trades again' } }]);
    expect(document.querySelector('tr[data-ticker="PKO"]')!.textContent).not.toContain('Manual limit');
  });
});
