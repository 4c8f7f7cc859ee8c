// The PRIVATE workspace that the MCP tool tests read: two people, an
// investment account and an IKE holding one custom-valued security, three
// balance accounts, 45 transactions of several types (three of them
// adjustments), a property, a car and a shared household profile. It is built
// through the local service, as the pages build it; the adjustments, which no
// form creates, are written into the stored document.

type Call = (method: string, path: string, body?: unknown) => Promise<any>;
type Patch = (change: (document: Record<string, any>) => void) => Promise<void>;

/** Custom prices: 12 + 8 units of FAMX at 61.25 are worth 1225. */
export const MCP_FIXTURE = {
  sharedTicker: 'FAMX',
  sharedValue: 1225,
  ikeDeposit2027: '2026-12-31T23:30:00.000Z',
  householdAnswer: 'Retire at 50 <early> and travel > stay',
  nonAdjustmentTransactions: 42,
};

export async function seedMcpWorkspace(call: Call, patch: Patch, workspaceId: string): Promise<void> {
  const portfolio = await call('POST', '/portfolios', { name: 'Main' });
  const ala = await call('POST', `/workspaces/${workspaceId}/people`, { name: 'Ala', birthMonth: '1990-05', hasEarlyRetirementRights: false });
  await call('POST', `/workspaces/${workspaceId}/people`, { name: 'Bartek', birthMonth: '1992-11', hasEarlyRetirementRights: true });
  const investment = (name: string, type: string) =>
    call('POST', '/accounts', { portfolioId: portfolio.id, name, ownerPersonId: ala.id, kind: 'INVESTMENT', investmentAccountType: type, supportedCurrencies: ['PLN'] });
  const broker = await investment('Brokerage account', 'STANDARD');
  const ike = await investment('IKE Ala', 'IKE');
  for (const [name, amount] of [['Savings account', '15000'], ['Current account', '3200.5'], ['Travel account', '800']]) {
    const account = await call('POST', '/accounts', { portfolioId: portfolio.id, name, kind: 'BALANCE', balanceType: 'BANK_ACCOUNT', balanceEffect: 'ASSET', supportedCurrencies: ['PLN'] });
    await call('POST', `/accounts/${account.id}/balance-snapshots`, { effectiveDate: '2026-11-30', currency: 'PLN', amount });
  }

  const add = (accountId: string, type: string, occurredAt: string, extra: Record<string, unknown>) =>
    call('POST', '/transactions', { accountId, type, occurredAt, currency: 'PLN', ...extra });
  const trade = (accountId: string, type: string, day: string, ticker: string, quantity: string, unitPrice: string) =>
    add(accountId, type, `${day}T10:00:00.000Z`, { ticker, exchangeCode: 'CUSTOM', instrumentCurrency: 'PLN', quantity, unitPrice, commission: '0' });
  // 42 transactions through the forms: 29 in the brokerage account, 4 in the IKE, then 9 deposits of 2025.
  await add(broker.id, 'DEPOSIT', '2026-01-05T09:00:00.000Z', { amount: '20000' });
  for (let month = 2; month <= 11; month += 1) await add(broker.id, 'DEPOSIT', `2026-${String(month).padStart(2, '0')}-03T09:00:00.000Z`, { amount: '1000' });
  await trade(broker.id, 'BUY', '2026-02-10', 'FAMX', '12', '50');
  await trade(broker.id, 'BUY', '2026-02-11', 'GLDX', '5', '100');
  await trade(broker.id, 'SELL', '2026-05-12', 'GLDX', '2', '110');
  for (const month of ['03', '06', '09', '11']) {
    await add(broker.id, 'DIVIDEND', `2026-${month}-15T10:00:00.000Z`, { amount: '12', ticker: 'FAMX', exchangeCode: 'CUSTOM' });
    await add(broker.id, 'INTEREST', `2026-${month}-16T10:00:00.000Z`, { amount: '3.5' });
    await add(broker.id, 'COST', `2026-${month}-17T10:00:00.000Z`, { amount: '7' });
  }
  for (const month of ['04', '08', '10']) await add(broker.id, 'WITHDRAWAL', `2026-${month}-20T10:00:00.000Z`, { amount: '300' });
  await add(ike.id, 'DEPOSIT', '2026-03-02T09:00:00.000Z', { amount: '5000' });
  await add(ike.id, 'DEPOSIT', '2026-06-01T09:00:00.000Z', { amount: '2000' });
  await add(ike.id, 'DEPOSIT', MCP_FIXTURE.ikeDeposit2027, { amount: '500' });
  await trade(ike.id, 'BUY', '2026-03-05', 'FAMX', '8', '50');
  for (let month = 4; month <= 12; month += 1) await add(broker.id, 'DEPOSIT', `2025-${String(month).padStart(2, '0')}-03T09:00:00.000Z`, { amount: '1000' });

  await call('PATCH', '/instruments/CUSTOM%3AFAMX%3APLN', { name: 'Family Fund', assetClass: 'Equities', customValuationDate: '2026-12-01', customValuationPrice: '61.25' });
  await call('PATCH', '/instruments/CUSTOM%3AGLDX%3APLN', { name: 'Gold Trust', assetClass: 'Commodities', customValuationDate: '2026-12-01', customValuationPrice: '120' });

  await call('POST', '/properties', {
    name: 'Riverside flat', currentValue: '500000', valuationDate: '2026-03-01', monthlyNetRent: '2000', occupancyMonths: 11,
    costs: [{ name: 'Administration', category: 'ADMINISTRATION', amount: '600', frequency: 'QUARTERLY' }],
  });
  await call('POST', '/wealth-assets', { name: 'Car', type: 'VEHICLE', currency: 'PLN', ownershipPercent: '100', holdingType: 'OWNED', valuationDate: '2026-03-01', value: '30000' });
  await call('PUT', '/household-profile', {
    answers: { fireGoal: MCP_FIXTURE.householdAnswer, members: 'Ala and Bartek, one child' },
    note: '',
    shareWithAi: true,
    allowAiSuggestions: true,
  });

  // Adjustments come from outside the forms (corrections of imported records).
  await patch((document) => {
    for (const [index, day] of ['2026-04-30', '2026-07-31', '2026-10-30'].entries()) {
      document.transactions.push({
        id: `adjustment-${index + 1}`, accountId: broker.id, type: 'ADJUSTMENT', occurredAt: `${day}T12:00:00.000Z`, createdAt: `${day}T12:00:00.000Z`,
        currency: 'PLN', cashAmount: '0.01', fxRateToBase: '1', tradeFxRate: '1', commission: null, quantity: null, unitPrice: null, comment: 'rounding',
        ticker: null, exchangeCode: null, instrumentCurrency: null,
      });
    }
  });
}
