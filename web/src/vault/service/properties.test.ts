import { describe, expect, it } from 'vitest';
import type { Rec } from '../document.ts';
import { estimateLoanOutstanding } from './properties.ts';
import { createTestVault } from './testing.ts';

// The test vault's clock: 2026-03-10 12:00 UTC (Warsaw: the same day).
const NOW = Date.parse('2026-03-10T12:00:00.000Z');

const loan = (overrides: Rec = {}): Rec => ({
  currency: 'PLN',
  paymentAmount: '1000',
  paymentFrequency: 'MONTHLY',
  annualInterestRate: '6',
  startDate: '2020-01-01',
  maturityDate: '2027-03-11',
  ...overrides,
});

describe('estimateLoanOutstanding', () => {
  it.each([
    // 12 months and a day left: 13 monthly payments at 0.5 % a month.
    ['13 payments at 6 %', loan(), 12556.15],
    ['capped by a smaller original principal', loan({ originalPrincipal: '10000' }), 10000],
    ['a larger original principal leaves the estimate', loan({ originalPrincipal: '50000' }), 12556.15],
    // 9 months and the maturity day itself: 10 months, ceil(10 / 3) = 4 quarterly payments, no interest.
    ['quarterly without interest', loan({ paymentAmount: '3000', paymentFrequency: 'QUARTERLY', annualInterestRate: '0', maturityDate: '2026-12-10' }), 12000],
    ['yearly: ceil(22 / 12) = 2 payments at 10 %', loan({ paymentAmount: '1100', paymentFrequency: 'YEARLY', annualInterestRate: '10', maturityDate: '2028-01-05' }), 1909.09],
    ['maturing today: one payment left', loan({ annualInterestRate: '0', maturityDate: '2026-03-10' }), 1000],
    ['matured yesterday', loan({ maturityDate: '2026-03-09' }), 0],
  ])('%s', (_name, profile, expected) => {
    expect(estimateLoanOutstanding(profile, NOW)).toBeCloseTo(expected, 2);
  });

  it.each([
    ['no maturity date', loan({ maturityDate: null })],
    ['an unreadable maturity date', loan({ maturityDate: '2027-02-30' })],
    ['a zero payment', loan({ paymentAmount: '0' })],
    ['no profile', null],
  ])('has no estimate with %s', (_name, profile) => {
    expect(estimateLoanOutstanding(profile, NOW)).toBeNull();
  });
});

const BANK_ACCOUNT = { id: 'bank', name: 'Bank', kind: 'BALANCE', portfolioId: null, supportedCurrencies: ['PLN', 'EUR'] };
const mortgage = (id: string, profile: Rec | null = loan({ paymentAmount: '2000', maturityDate: '2040-01-01' })) => ({
  id,
  accountId: 'bank',
  name: `Mortgage ${id}`,
  type: 'MORTGAGE',
  effect: 'LIABILITY',
  loanProfile: profile,
  includeInFire: true,
});

async function wealthVault(extra: Rec = {}) {
  return createTestVault({
    now: NOW,
    document: {
      accounts: [BANK_ACCOUNT],
      balancePositions: [
        mortgage('m1'),
        mortgage('m2'),
        { id: 'cash', accountId: 'bank', name: 'Current account', type: 'BANK_ACCOUNT', effect: 'ASSET', loanProfile: null },
        { id: 'lease', accountId: 'bank', name: 'Car lease', type: 'OTHER', effect: 'LIABILITY', loanProfile: null },
      ],
      balanceSnapshots: [
        { id: 's1', accountId: 'bank', positionId: 'm1', effectiveDate: '2026-02-28', currency: 'PLN', amount: '200000', fxRateToBase: '1', amountBase: '200000', source: 'MANUAL' },
        { id: 's0', accountId: 'bank', positionId: 'm1', effectiveDate: '2025-12-31', currency: 'PLN', amount: '210000', fxRateToBase: '1', amountBase: '210000', source: 'MANUAL' },
        { id: 's2', accountId: 'bank', positionId: 'lease', effectiveDate: '2026-03-01', currency: 'PLN', amount: '24000', fxRateToBase: '1', amountBase: '24000', source: 'MANUAL' },
      ],
      ...extra,
    },
    publicRequest: (path) => {
      if (path.startsWith('/market-reference/fx?')) {
        const day = new URL(path, 'https://x.invalid').searchParams.get('from');
        return [{ effectiveDate: day, sourceEffectiveDate: day, rate: '4', source: 'NBP', quality: 'VERIFIED' }];
      }
      return {};
    },
  });
}

/** A MIXED flat: half of it let for 10 months, two live costs and one that has ended, half of a mortgage. */
const MIXED_FLAT = {
  name: ' Riverside flat ',
  ownerName: ' Anna ',
  ownershipPercent: '50',
  currentValue: '500000',
  valuationDate: '2026-03-01',
  annualValueChange: '2',
  monthlyNetRent: '4000',
  annualRentChange: '0',
  occupancyMonths: 10,
  useMode: 'MIXED',
  rentalSharePercent: '50',
  includeEquityInFire: true,
  costs: [
    { name: 'Administration', category: 'ADMINISTRATION', amount: '600', frequency: 'QUARTERLY' },
    { name: 'Insurance', category: 'INSURANCE', amount: '1200', frequency: 'YEARLY', rentalMonthsOnly: true },
    { name: 'Old fee', amount: '50', frequency: 'MONTHLY', endDate: '2026-01-31' },
  ],
  financing: [{ positionId: 'm1', allocationPercent: '50' }],
};

describe('properties', () => {
  it('computes a MIXED property’s income, costs, debt service and yields', async () => {
    const vault = await wealthVault();
    const created = await vault.call('POST', '/properties', MIXED_FLAT);
    const [view] = await vault.call('GET', '/properties');
    expect(view).toEqual(created);
    // Rent 4,000 × 10/12 occupancy × 50 % share = 1,666.67 a month.
    // Costs: 600 quarterly = 200; 1,200 yearly in rented months only = 100 × 10/12 = 83.33; the ended fee counts nothing.
    // Mortgage: half of the 200,000 balance; half of the 2,000 instalment, of which 100,000 × 6 % / 12 = 500 interest.
    expect(view).toMatchObject({
      name: 'Riverside flat',
      ownerName: 'Anna',
      type: 'OTHER',
      currentMonthlyCosts: '283.33',
      currentMonthlyOperatingIncome: '1383.33',
      currentMonthlyDebtService: '1000',
      currentMonthlyCashFlow: '383.33',
      outstandingDebtBase: '100000',
      ownedValueBase: '250000',
      equityBase: '150000',
      next12RentalIncome: '20000',
      next12Costs: '3400',
      next12OperatingIncome: '16600',
      next12DebtService: '12000',
      next12NetIncome: '4600',
      annualNetIncome: '16600',
      annualNetYield: '3.32',
      scheduledNetYield: '3.32',
      occupiedMonthsNext12: 10,
      occupancyRateNext12: '83.33',
      vacantMonths: [],
      estimatedValues: { 5: '552040.4', 10: '609497.21', 20: '742973.7' },
      estimatedMonthlyRents: { 5: '4000', 10: '4000', 20: '4000' },
    });
    expect(view.recurringCosts.map((c: Rec) => [c.name, c.monthlyEquivalent, c.active])).toEqual([
      ['Administration', '200', true],
      ['Insurance', '83.33', true],
      ['Old fee', '50', false],
    ]);
    expect(view.financing).toEqual([
      expect.objectContaining({
        positionId: 'm1',
        positionName: 'Mortgage m1',
        accountId: 'bank',
        accountName: 'Bank',
        allocationPercent: '50',
        outstandingBalanceBase: '100000',
        monthlyPaymentBase: '1000',
        monthlyInterestBase: '500',
        monthlyPrincipalBase: '500',
      }),
    ]);
  });

  it('gives an owner-occupied property no rental income and no rented-months costs; a rising rent compounds monthly', async () => {
    const vault = await wealthVault();
    const home = await vault.call('POST', '/properties', { ...MIXED_FLAT, useMode: 'OWNER_OCCUPIED', financing: [], currentValue: null });
    expect(home).toMatchObject({
      currentMonthlyOperatingIncome: '-200',
      currentMonthlyCosts: '200',
      next12RentalIncome: '0',
      ownedValueBase: null,
      equityBase: null,
      annualNetYield: null,
      valuationDate: null,
      estimatedValues: { 5: null, 10: null, 20: null },
    });
    expect(home.recurringCosts[1].monthlyEquivalent).toBe('0');
    // 1,000 a month at 12 % a year: the sum of 1.12^(k/12) for k = 0..11 is 12.6465…
    const let_ = await vault.call('POST', '/properties', { name: 'Studio', monthlyNetRent: '1000', annualRentChange: '12', occupancyMonths: 12 });
    expect(let_).toMatchObject({ useMode: 'INVESTMENT', rentalSharePercent: '100', next12RentalIncome: '12646.5', currentMonthlyOperatingIncome: '1000' });
  });

  it('estimates the outstanding balance of a base-currency loan without a snapshot', async () => {
    const vault = await wealthVault();
    const view = await vault.call('POST', '/properties', { name: 'Flat', currentValue: '300000', financing: [{ positionId: 'm2', allocationPercent: 100 }] });
    // 2,000 a month at 6 % until 2040-01-01: 166 payments left.
    const expected = (2000 * (1 - Math.pow(1.005, -166))) / 0.005;
    expect(Number(view.outstandingDebtBase)).toBeCloseTo(expected, 2);
    expect(view.financing[0].allocationPercent).toBe('100');
  });

  it.each([
    ['a loan named twice', [{ positionId: 'm1', allocationPercent: '10' }, { positionId: 'm1', allocationPercent: '10' }], 'Each loan can be linked to a property only once.'],
    ['a position that is not a loan', [{ positionId: 'cash', allocationPercent: '10' }], 'Select a configured loan or mortgage.'],
    ['an unknown position', [{ positionId: 'nope', allocationPercent: '10' }], 'Select a configured loan or mortgage.'],
    ['a zero allocation', [{ positionId: 'm1', allocationPercent: '0' }], 'Loan allocation must be greater than zero and no more than 100%.'],
    ['an allocation above 100', [{ positionId: 'm1', allocationPercent: '100.01' }], 'Loan allocation must be greater than zero and no more than 100%.'],
  ])('refuses %s and writes nothing', async (_name, financing, message) => {
    const vault = await wealthVault();
    await expect(vault.call('POST', '/properties', { name: 'Flat', financing })).rejects.toThrow(message);
    expect((await vault.read()).properties).toEqual([]);
    expect(vault.writes.filter((w) => w.meta.source === 'mutation')).toEqual([]);
  });

  it('keeps one loan within 100 % across properties and assets, counted exactly', async () => {
    const vault = await wealthVault();
    const first = await vault.call('POST', '/properties', { name: 'A', financing: [{ positionId: 'm1', allocationPercent: '60' }] });
    await expect(vault.call('POST', '/properties', { name: 'B', financing: [{ positionId: 'm1', allocationPercent: '60' }] })).rejects.toThrow(
      'A liability cannot be allocated above 100% across assets and properties.',
    );
    // Editing the first property leaves its own share out of the total.
    await vault.call('PATCH', `/properties/${first.id}`, { name: 'A', financing: [{ positionId: 'm1', allocationPercent: '100' }] });
    await vault.call('PATCH', `/properties/${first.id}`, { name: 'A', financing: [{ positionId: 'm1', allocationPercent: '33.3' }] });
    await vault.call('POST', '/properties', { name: 'B', financing: [{ positionId: 'm1', allocationPercent: '33.3' }] });
    // 33.3 + 33.3 + 33.4 is exactly 100.
    await vault.call('POST', '/properties', { name: 'C', financing: [{ positionId: 'm1', allocationPercent: '33.4' }] });
    await expect(
      vault.call('POST', '/wealth-assets', {
        name: 'Boat', type: 'VEHICLE', currency: 'PLN', ownershipPercent: '100', holdingType: 'FINANCED',
        valuationDate: '2026-03-01', value: '1000', financing: [{ positionId: 'm1', allocationPercent: '0.001' }],
      }),
    ).rejects.toThrow('A liability cannot be allocated above 100% across assets and properties.');
  });

  it('edits, reorders and deletes properties; deleting a type clears it', async () => {
    const vault = await wealthVault();
    const type = await vault.call('POST', '/properties/types', { name: ' LOFT ' });
    expect(type).toEqual({ id: expect.any(String), name: 'LOFT' });
    await expect(vault.call('POST', '/properties/types', { name: '  ' })).rejects.toThrow('Property type name is required.');
    const a = await vault.call('POST', '/properties', { ...MIXED_FLAT, propertyTypeId: type.id });
    const b = await vault.call('POST', '/properties', { name: 'B' });
    expect(a.type).toBe('LOFT');
    expect([a.position, b.position]).toEqual([0, 1]);

    const edited = await vault.call('PATCH', `/properties/${a.id}`, { ...MIXED_FLAT, name: ' Renamed ', currentValue: '600000', valuationDate: undefined, costs: [] });
    expect(edited).toMatchObject({ name: ' Renamed ', currentValue: '600000', valuationDate: '2026-03-01', recurringCosts: [], propertyTypeId: null, ownershipPercent: '50' });
    expect(edited.financing[0].id).not.toBe(a.financing[0].id);

    const ordered = await vault.call('PUT', '/properties/order', { propertyIds: [b.id, a.id] });
    expect(ordered.map((p: Rec) => p.id)).toEqual([b.id, a.id]);

    await vault.call('PATCH', `/properties/${a.id}`, { ...MIXED_FLAT, propertyTypeId: type.id });
    expect(await vault.call('DELETE', `/properties/types/${type.id}`)).toEqual({ id: type.id });
    const views = await vault.call('GET', '/properties');
    expect(views.find((p: Rec) => p.id === a.id)).toMatchObject({ propertyTypeId: null, type: 'OTHER' });

    expect(await vault.call('DELETE', `/properties/${a.id}`)).toBeUndefined();
    expect((await vault.call('GET', '/properties')).map((p: Rec) => p.id)).toEqual([b.id]);
    await expect(vault.call('PATCH', '/properties/missing', { name: 'X' })).rejects.toThrow('Property not found.');
  });
});

const ASSET = {
  name: ' Painting ',
  type: 'ART',
  currency: 'usd',
  ownerName: 'Anna',
  ownershipPercent: '50',
  holdingType: 'OWNED',
  includeInFire: true,
  valuationDate: '2026-03-05',
  value: '10000',
};

describe('wealth assets', () => {
  it('values an owned asset with the fetched rate of its date, replaces a valuation of the same date and sells it', async () => {
    const vault = await wealthVault();
    const created = await vault.call('POST', '/wealth-assets', ASSET);
    expect(created).toMatchObject({ baseCurrency: 'PLN', totalValueBase: '20000', fireValueBase: '20000' });
    const [asset] = created.assets;
    expect(asset).toMatchObject({
      name: 'Painting',
      currency: 'USD',
      customType: null,
      liquidity: 'LOW',
      valuationMethod: 'MANUAL',
      annualChangeRate: '0',
      recurringCost: null,
      currentValue: '10000',
      currentValueBase: '40000',
      ownedValueBase: '20000',
      valuationDate: '2026-03-05',
      equityBase: '20000',
    });
    expect(asset.valuations).toEqual([
      { id: expect.any(String), effectiveDate: '2026-03-05', value: '10000', fxRateToBase: '4', valueBase: '40000', source: 'MANUAL', createdAt: '2026-03-10T12:00:00.000Z' },
    ]);

    // Same date with a given rate: replaced, keeping its id; a later date is added.
    const edited = await vault.call('PATCH', `/wealth-assets/${asset.id}`, { ...ASSET, value: '12000', fxRateToBase: '4.5' });
    expect(edited.assets[0].valuations).toEqual([expect.objectContaining({ id: asset.valuations[0].id, value: '12000', valueBase: '54000' })]);
    const later = await vault.call('PATCH', `/wealth-assets/${asset.id}`, { ...ASSET, valuationDate: '2026-03-08', value: '11000', fxRateToBase: '4' });
    expect(later.assets[0].valuations.map((v: Rec) => v.effectiveDate)).toEqual(['2026-03-08', '2026-03-05']);
    expect(later.totalValueBase).toBe('22000');

    await expect(vault.call('POST', `/wealth-assets/${asset.id}/sell`, { soldAt: '2026-03-11' })).rejects.toThrow(
      'Select a valid sale date that is not in the future.',
    );
    await expect(vault.call('POST', `/wealth-assets/${asset.id}/sell`, { soldAt: '2026-02-30' })).rejects.toThrow(
      'Select a valid sale date that is not in the future.',
    );
    const sold = await vault.call('POST', `/wealth-assets/${asset.id}/sell`, { soldAt: '2026-03-08' });
    expect(sold).toMatchObject({ totalValueBase: '0', fireValueBase: '0' });
    expect(sold.assets[0]).toMatchObject({ soldAt: '2026-03-08', currentValue: '0', currentValueBase: '0', ownedValueBase: '0' });
    const saleValuation = sold.assets[0].valuations[0];
    expect(saleValuation).toMatchObject({ effectiveDate: '2026-03-08', value: '0', valueBase: '0', fxRateToBase: '1', source: 'MANUAL' });
    expect(sold.assets[0].valuations).toHaveLength(2);
    await expect(vault.call('POST', `/wealth-assets/${asset.id}/sell`, { soldAt: '2026-03-09' })).rejects.toThrow(
      'Only an unsold owned asset can be marked as sold.',
    );

    await expect(vault.call('DELETE', `/wealth-assets/${asset.id}/valuations/${saleValuation.id}`)).rejects.toThrow('The sale valuation cannot be removed.');
    const trimmedHistory = await vault.call('DELETE', `/wealth-assets/${asset.id}/valuations/${asset.valuations[0].id}`);
    expect(trimmedHistory.assets[0].valuations).toHaveLength(1);
    await expect(vault.call('DELETE', `/wealth-assets/${asset.id}/valuations/${saleValuation.id}`)).rejects.toThrow('An owned asset must retain one valuation.');

    expect(await vault.call('DELETE', `/wealth-assets/${asset.id}`)).toBeUndefined();
    expect((await vault.call('GET', '/wealth-assets')).assets).toEqual([]);
  });

  it('nets a financed asset’s linked liability into its equity and FIRE value; leased items are cost only', async () => {
    const vault = await wealthVault();
    await vault.call('POST', '/wealth-assets', {
      name: 'Car', type: 'VEHICLE', currency: 'PLN', ownershipPercent: '100', holdingType: 'FINANCED', includeInFire: true,
      valuationDate: '2026-03-01', value: '90000', financing: [{ positionId: 'lease', allocationPercent: '50' }],
    });
    const answer = await vault.call('POST', '/wealth-assets', {
      name: 'Van', type: 'OTHER', customType: ' Work van ', currency: 'PLN', ownershipPercent: 100, holdingType: 'LEASED',
      includeInFire: true, recurringCost: '1500', costFrequency: 'MONTHLY', costEndDate: '2027-01-31T00:00:00Z',
      financing: [{ positionId: 'lease', allocationPercent: '50' }],
    });
    const [car, van] = answer.assets;
    // Half of the 24,000 lease balance against the car.
    expect(car).toMatchObject({ ownedValueBase: '90000', outstandingLiabilityBase: '12000', equityBase: '78000' });
    expect(car.financing[0]).toMatchObject({ positionName: 'Car lease', accountName: 'Bank', outstandingBalanceBase: '12000', monthlyPayment: null, paymentCurrency: null });
    expect(van).toMatchObject({ customType: 'Work van', ownedValueBase: '0', equityBase: '0', includeInFire: false, recurringCost: '1500', costEndDate: '2027-01-31', valuations: [] });
    expect(answer).toMatchObject({ totalValueBase: '90000', fireValueBase: '78000' });
  });

  it.each([
    ['an unknown holding type', { holdingType: 'BORROWED' }, 'Select a valid ownership and financing form.'],
    ['a blank name', { name: '  ' }, 'Asset name is required.'],
    ['an unknown category', { type: 'YACHT' }, 'Select a valid asset category.'],
    ['OTHER without a custom category', { type: 'OTHER', customType: ' ' }, 'Provide a custom asset category.'],
    ['a bad currency', { currency: 'US' }, 'Select a valid currency.'],
    ['no ownership', { ownershipPercent: '0' }, 'Ownership must be greater than zero and no more than 100%.'],
    ['a rented item without its cost', { holdingType: 'RENTED', recurringCost: '-1', costFrequency: 'MONTHLY' }, 'A leased or rented item requires its recurring cost and frequency.'],
    ['a liability that is not one', { financing: [{ positionId: 'cash', allocationPercent: '10' }] }, 'Select a liability from this workspace.'],
    ['a liability named twice', { financing: [{ positionId: 'lease', allocationPercent: '1' }, { positionId: 'lease', allocationPercent: '1' }] }, 'A liability can only be linked to an asset once.'],
    ['a zero liability share', { financing: [{ positionId: 'lease', allocationPercent: 0 }] }, 'Liability allocation must be greater than zero and no more than 100%.'],
    ['financing on an item paid in cash', { financing: [{ positionId: 'lease', allocationPercent: '10' }] }, 'Financing can only be linked to financed or leased items.'],
    ['a valuation in the future', { valuationDate: '2026-03-11' }, 'Select a valid valuation date that is not in the future.'],
    ['a negative value', { value: '-1' }, 'Asset value cannot be negative.'],
    ['a zero rate', { fxRateToBase: '0' }, 'Missing FX rate for USD on 2026-03-05.'],
  ])('refuses %s and writes nothing', async (_name, change, message) => {
    const vault = await wealthVault();
    await expect(vault.call('POST', '/wealth-assets', { ...ASSET, ...change })).rejects.toThrow(message);
    expect((await vault.read()).wealthAssets).toEqual([]);
    expect(vault.writes.filter((w) => w.meta.source === 'mutation')).toEqual([]);
  });

  it('answers the missing rate sentence when the server has no rate, and refuses edits of unknown assets', async () => {
    const vault = await createTestVault({ now: NOW });
    await expect(vault.call('POST', '/wealth-assets', ASSET)).rejects.toThrow('Missing FX rate for USD on 2026-03-05.');
    await expect(vault.call('PATCH', '/wealth-assets/nope', { ...ASSET, currency: 'PLN' })).rejects.toThrow('Asset not found.');
    await expect(vault.call('DELETE', '/wealth-assets/nope/valuations/v')).rejects.toThrow('Asset not found.');
  });
});
