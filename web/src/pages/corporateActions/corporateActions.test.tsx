import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { data, fakeServer, resetClient } from '../../api/testing';
import { I18nProvider } from '../../i18n/I18nProvider';
import { pickDate } from '../../ui/testSupport';
import { CorporateActionsPage } from './CorporateActionsPage';

type Rec = Record<string, any>;

let storageMode = 'CLOUD';
vi.mock('../../auth/AuthProvider', () => ({ useAuth: () => ({ session: { accessToken: 'token', mode: 'ONLINE', user: { id: 'u1', role: 'USER' } } }) }));
vi.mock('../../platform/selectedWorkspace', async (original) => ({
  ...(await original<object>()),
  useSelectedWorkspace: () => ({ id: 'w1', name: 'Home', storageMode, role: 'OWNER', fireAccess: true }),
}));

beforeEach(() => {
  resetClient();
  storageMode = 'CLOUD';
});
afterEach(() => {
  cleanup();
  resetClient();
});

const event = (id: string, extra: Rec): Rec => ({
  id,
  type: 'SPLIT',
  status: 'DETECTED',
  source: 'PROVIDER',
  sourceInstrumentId: 'WSE:CDR:PLN',
  sourceInstrument: { ticker: 'CDR', exchangeCode: 'WSE' },
  accountId: null,
  effectiveDate: '2026-06-15',
  paymentDate: null,
  ratioNumerator: '2',
  ratioDenominator: '1',
  auditEntries: [{ id: 'a1', operation: 'DETECTED', createdAt: '2026-06-16T08:00:00.000Z', actor: null, note: null }],
  ...extra,
});

const OPTIONS = {
  accounts: [{ id: 'acc', name: 'Broker' }],
  instruments: [
    { id: 'WSE:CDR:PLN', ticker: 'CDR', exchangeCode: 'WSE', name: 'CD Projekt', currency: 'PLN', assetClass: 'Stocks', category: 'STANDARD' },
    { id: 'WSE:PKO:PLN', ticker: 'PKO', exchangeCode: 'WSE', name: 'PKO BP', currency: 'PLN', assetClass: 'Stocks', category: 'STANDARD' },
    { id: 'PL_RETAIL:EDO0836:PLN', ticker: 'EDO0836', exchangeCode: 'PL_RETAIL', name: 'EDO', currency: 'PLN', assetClass: 'Bonds', category: 'RETAIL_TREASURY_BOND' },
    { id: 'CATALYST:CAT1:PLN', ticker: 'CAT1', exchangeCode: 'CATALYST', name: 'Corp bond', currency: 'PLN', assetClass: 'Bonds', category: 'LISTED_BOND', bondDataQuality: 'INCOMPLETE', bondDataQualityReason: 'Coupon missing.' },
  ],
};

function serve(events: Rec[]) {
  return fakeServer((request) => {
    if (request.path === '/corporate-actions' && request.method === 'GET') return data(events);
    if (request.path === '/corporate-actions/options') return data(OPTIONS);
    if (request.path.endsWith('/preview')) return data({ actionId: 'x', type: 'SPLIT', sourceInstrument: { ticker: 'CDR' }, effectiveDate: '2026-06-15', positions: [] });
    if (request.path === '/corporate-actions/retail-bond-redemption/prepare') return data({ preview: { settlementDate: '2026-11-03', amount: '1000.00', lots: [] } });
    return data({ id: 'x' });
  });
}

const show = () =>
  render(
    <I18nProvider initialLanguage="en">
      <CorporateActionsPage />
    </I18nProvider>,
  );
const bodyOf = (server: ReturnType<typeof serve>, method: string, path: string) => JSON.parse(String(server.seen.find((r) => r.method === method && r.path === path)!.body));

describe('instrument events page', () => {
  it('shows a Private Vault the two texts and asks for nothing', async () => {
    storageMode = 'PRIVATE';
    const server = serve([]);
    show();
    expect(screen.getByText('Automatic events are currently available for Cloud Sync workspaces.')).toBeTruthy();
    expect(screen.getByText(/Private Vault does not send the portfolio to the server/)).toBeTruthy();
    expect(server.seen).toEqual([]);
  });

  it('offers "Complete details" for a detected dividend without a withholding tax rate, "Preview" otherwise', async () => {
    serve([
      event('d1', { type: 'DIVIDEND', sourceInstrument: { ticker: 'PKO', exchangeCode: 'WSE' }, paymentDate: '2026-09-03', grossAmountPerUnit: '2', withholdingTaxRate: null }),
      event('s1', {}),
    ]);
    show();
    const dividend = await screen.findByRole('article', { name: 'Dividend and withholding tax PKO' });
    expect(within(dividend).getByRole('button', { name: 'Complete details' })).toBeTruthy();
    expect(within(dividend).queryByRole('button', { name: 'Preview' })).toBeNull();
    const split = screen.getByRole('article', { name: 'Share split CDR' });
    expect(within(split).getByRole('button', { name: 'Preview' })).toBeTruthy();
  });

  it('refuses a correction without a reason of three characters', async () => {
    const server = serve([event('s1', { status: 'APPLIED' })]);
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Correct' }));
    const dialog = await screen.findByRole('dialog');
    const save = within(dialog).getByRole('button', { name: 'Save and show preview' }) as HTMLButtonElement;
    fireEvent.change(within(dialog).getByLabelText('Correction reason'), { target: { value: 'ab' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText('Correction reason'), { target: { value: 'Broker note' } });
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    await waitFor(() => expect(server.paths()).toContain('POST /corporate-actions/s1/correct'));
    expect(bodyOf(server, 'POST', '/corporate-actions/s1/correct')).toMatchObject({ reason: 'Broker note', type: 'SPLIT', ratioNumerator: '2' });
  });

  it('saves zero-coupon terms as "0", 12 and 0 whatever was typed before', async () => {
    const server = serve([]);
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Complete terms' }));
    const dialog = await screen.findByRole('dialog');
    pickDate(within(dialog).getByRole('textbox', { name: 'Issue date' }), '2026-01-01');
    pickDate(within(dialog).getByRole('textbox', { name: 'Redemption date' }), '2029-01-01');
    fireEvent.change(within(dialog).getByLabelText('Face value'), { target: { value: '1000' } });
    fireEvent.change(within(dialog).getByLabelText('Annual coupon (e.g. 0.065)'), { target: { value: '0.07' } });
    fireEvent.change(within(dialog).getByLabelText('Coupon every how many months'), { target: { value: '3' } });
    fireEvent.change(within(dialog).getByLabelText('Record date — days before payment'), { target: { value: '5' } });
    fireEvent.change(within(dialog).getByLabelText('Interest rate type'), { target: { value: 'ZERO_COUPON' } });
    expect(within(dialog).queryByRole('button', { name: '+ Add terms change' })).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    const path = '/instruments/CATALYST%3ACAT1%3APLN/fixed-income';
    await waitFor(() => expect(server.paths()).toContain(`PATCH ${path}`));
    expect(bodyOf(server, 'PATCH', path)).toMatchObject({
      interestType: 'ZERO_COUPON',
      couponRate: '0',
      couponFrequencyMonths: 12,
      recordDateOffsetDays: 0,
      terms: [{ effectiveFrom: '2026-01-01', annualCouponRate: '0', couponFrequencyMonths: 12, recordDateOffsetDays: 0 }],
    });
  });

  it('sends no quantity for an early redemption with a blank number of bonds', async () => {
    const server = serve([]);
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Early bond redemption' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText('Bond series'), { target: { value: 'PL_RETAIL:EDO0836:PLN' } });
    fireEvent.change(within(dialog).getByLabelText('Account'), { target: { value: 'acc' } });
    pickDate(within(dialog).getByRole('textbox', { name: 'Instruction date' }), '2026-11-02');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Calculate and show preview' }));
    await screen.findByTestId('redemption-preview');
    const body = bodyOf(server, 'POST', '/corporate-actions/retail-bond-redemption/prepare');
    expect(body).toEqual({ instrumentId: 'PL_RETAIL:EDO0836:PLN', accountId: 'acc', requestDate: '2026-11-02' });
  });
});
