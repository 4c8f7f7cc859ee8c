// The assets page in chromium on a PRIVATE and a CLOUD workspace: a position
// recorded in a currency the reference data does not list it in is flagged,
// its settlements are relabelled through the correction dialog, and the
// invitation to the asset structure analysis can be hidden on the server.

import { beforeAll, describe, expect, it } from 'vitest';
import { openDatabase } from '../../server/src/db/database.ts';
import { setFeature } from '../../server/src/features/environmentFeatures.ts';
import type { Mode, Setup } from './support/workspacePage';
import { workspaceBrowser } from './support/workspaceBrowser';

const env = workspaceBrowser();

beforeAll(() => {
  // The stand-in keeps its AI switches off; this environment offers the asset structure analysis.
  const db = openDatabase(`${env.standIn.dataDir}/data`);
  setFeature(db, 'AI_ASSET_STRUCTURE_ANALYSIS', true, Date.now());
  db.close();
});

async function brokerWith(setup: Setup, currencies: string[]) {
  const portfolio = await setup.data('POST', '/portfolios', { name: 'Main' });
  return setup.data('POST', '/accounts', { portfolioId: portfolio.id, name: 'Broker', kind: 'INVESTMENT', investmentAccountType: 'STANDARD', supportedCurrencies: currencies, liquidity: 'HIGH' });
}

describe('assets page', () => {
  it.each<Mode>(['PRIVATE', 'CLOUD'])('%s: a listing known only in another currency is corrected through the dialog', async (mode) => {
    const setup = await env.setUp(mode, `correction-${mode.toLowerCase()}@example.com`);
    const { page } = setup;
    const account = await brokerWith(setup, ['PLN', 'EUR']);
    // The reference data lists this Warsaw share in PLN only; the purchase was recorded in EUR.
    const buy = { accountId: account.id, type: 'BUY', currency: 'EUR', instrumentCurrency: 'EUR', exchangeCode: 'WSE', ticker: 'PKO', instrumentName: 'PKO BP', quantity: '2', unitPrice: '10', commission: '0', tradeFxRate: '1', fxRateToBase: '4.3' };
    await setup.data('POST', '/transactions', { ...buy, occurredAt: '2025-01-05T10:00:00.000Z' });
    await setup.data('POST', '/transactions', { ...buy, occurredAt: '2025-02-05T10:00:00.000Z', quantity: '1' });

    await page.goto(`${env.standIn.url}/papers/assets`);
    const mark = page.locator('button[data-listing-issue="WSE:PKO:EUR"]');
    await expect.poll(() => mark.count()).toBe(1);
    expect(await mark.innerText()).toBe('!');
    await mark.click();
    const dialog = page.getByRole('dialog');
    await expect.poll(() => dialog.getByText('Change settlement currency from EUR to PLN in 2 transactions.').count()).toBe(1);
    expect(await dialog.getByText('No matching Bossa catalogue entry.', { exact: false }).count()).toBe(1);
    const apply = dialog.getByRole('button', { name: 'Apply to affected settlements' });
    // A proposal from the price source alone needs the confirmation box.
    expect(await apply.isDisabled()).toBe(true);
    await dialog.getByRole('checkbox').check();
    // The apply answer carries the count the page reports; the stored trades below show what it did.
    const applied = mode === 'CLOUD' ? page.waitForResponse((response) => response.url().includes('/currency-correction/apply')) : null;
    await apply.click();
    if (applied) {
      const answer = await (await applied).json();
      expect(answer.data?.corrected ?? answer.corrected).toBe(2);
    }
    await expect.poll(() => dialog.count()).toBe(0);
    const trades = (await setup.data('GET', '/transactions')) as Array<{ ticker: string; currency: string; instrumentCurrency: string; cashAmount: string }>;
    const pko = trades.filter((trade) => trade.ticker === 'PKO');
    expect(pko.map((trade) => [trade.currency, trade.instrumentCurrency, trade.cashAmount]).sort()).toEqual([
      ['PLN', 'PLN', '-10'],
      ['PLN', 'PLN', '-20'],
    ]);
    // The reloaded page holds the position under its corrected listing, no longer flagged.
    await expect.poll(() => page.locator('[data-listing-issue]').count()).toBe(0);
    await expect.poll(() => page.locator('tr[data-holding="PKO"]').count()).toBe(1);
    await setup.context.close();
  });

  it('CLOUD: the asset structure invitation is hidden on the server', async () => {
    const setup = await env.setUp('CLOUD', 'invitation-cloud@example.com');
    const { page } = setup;
    const account = await brokerWith(setup, ['PLN']);
    await setup.data('POST', '/transactions', { accountId: account.id, type: 'DEPOSIT', occurredAt: '2025-01-02T09:00:00.000Z', currency: 'PLN', amount: '1000' });

    await page.goto(`${env.standIn.url}/papers/assets`);
    const invitation = page.getByTestId('assets-ai-invitation');
    await expect.poll(() => invitation.count()).toBe(1);
    expect(await invitation.getByRole('link', { name: 'Review AI settings' }).getAttribute('href')).toBe('/settings/ai');
    await invitation.getByRole('button', { name: 'Hide AI box' }).click();
    const flag = async () => {
      const reply = await fetch(`${env.standIn.url}/api/v1/workspaces`, { headers: { Authorization: `Bearer ${setup.token}` } });
      const list = (await reply.json()).data as Array<{ id: string; hideAiAssetAnalysisInvitation?: boolean }>;
      return list.find((workspace) => workspace.id === setup.workspaceId)?.hideAiAssetAnalysisInvitation;
    };
    await expect.poll(flag).toBe(true);
    await expect.poll(() => invitation.count()).toBe(0);
    await setup.context.close();
  });
});
