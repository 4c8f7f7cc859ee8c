// Benchmark plan: four accounts holding 60 tax lots, routed contributions, 40 retirement years.
import { buildProjectionSnapshot } from '../src/fire/engine/projection';
import { buildResilienceInput, type FireResilienceInput } from '../src/fire/engine/resilience';
import type { FireAccountBalance, FireProjectionInput, FireTaxLot } from '../src/fire/engine/types';

function lots(prefix: string, count: number, total: number, gainShare: (i: number) => number): FireTaxLot[] {
  return Array.from({ length: count }, (_, i) => {
    const value = total / count;
    return {
      id: `${prefix}-${i}`,
      acquiredAt: `${2010 + (i % 15)}-${String((i % 12) + 1).padStart(2, '0')}-10`,
      value,
      costBasis: value * (1 - gainShare(i)),
      quality: 'EXACT',
    };
  });
}

export function benchAccounts(): FireAccountBalance[] {
  const standardLots = lots('std', 40, 300000, (i) => (i * 7 % 10) / 20);
  const ikeLots = lots('ike', 15, 150000, (i) => (i % 5) / 10);
  const ikzeLots = lots('ikze', 5, 80000, () => 0.2);
  const sum = (list: FireTaxLot[]): number => list.reduce((s, lot) => s + lot.costBasis, 0);
  const years = [2016, 2017, 2018, 2019, 2020, 2021, 2022, 2023, 2024, 2025];
  const amounts = Object.fromEntries(years.map((y) => [String(y), 10000]));
  return [
    { accountId: 'broker', accountName: 'Broker', accountType: 'STANDARD', value: 300000, taxBasis: sum(standardLots), taxBasisQuality: 'EXACT', taxLots: standardLots },
    {
      accountId: 'ike', accountName: 'IKE', accountType: 'IKE', value: 150000, taxBasis: sum(ikeLots), taxBasisQuality: 'EXACT', taxLots: ikeLots,
      ownerBirthMonth: '1985-04', contributionYears: years, contributionAmountsByYear: amounts,
    },
    {
      accountId: 'ikze', accountName: 'IKZE', accountType: 'IKZE', value: 80000, taxBasis: sum(ikzeLots), taxBasisQuality: 'EXACT', taxLots: ikzeLots,
      ownerBirthMonth: '1985-04', contributionYears: years, contributionAmountsByYear: amounts,
    },
    {
      accountId: 'oipe', accountName: 'OIPE', accountType: 'OIPE', value: 70000, taxBasis: 60000, taxBasisQuality: 'EXACT', taxLots: [],
      managementFeeAnnualPercent: 0.5, managementFeeIncludedInReturn: false, ownerBirthMonth: '1985-04', contributionYears: years, contributionAmountsByYear: amounts,
    },
  ];
}

export function benchProjectionInput(): FireProjectionInput {
  return {
    startDate: '2026-01-15',
    currentValue: 600000,
    currentContributions: 450000,
    contributionPhases: [{ fromMonth: '2026-01', toMonth: '2045-12', monthlyAmount: 6000 }],
    annualReturnPercent: 6,
    annualInflationPercent: 2.5,
    withdrawalRatePercent: 4,
    monthlySpendingToday: 9000,
    months: 600,
    recurringIncomeStreams: [{ startMonth: '2050-05', monthlyAmountToday: 3000 }],
    withdrawalTargetMode: 'NET',
    contributionRouting: {
      enabled: true,
      entries: [
        { accountId: 'ike', accountName: 'IKE', accountType: 'IKE', mode: 'STATUTORY_LIMIT', ownerKey: 'me' },
        { accountId: 'ikze', accountName: 'IKZE', accountType: 'IKZE', mode: 'STATUTORY_LIMIT', ownerKey: 'me' },
      ],
      standardAccountIds: ['broker'],
    },
    contributionLimitRules: [
      { accountType: 'IKE', variant: 'DEFAULT', year: 2026, amount: 28260 },
      { accountType: 'IKZE', variant: 'DEFAULT', year: 2026, amount: 11304 },
    ],
    initialAccountBalances: benchAccounts(),
    withdrawalSourceSettings: { mode: 'TAX_OPTIMAL', allowEarlyWithdrawals: true, entries: [{ accountId: 'broker', lotDisposalMethod: 'LOWEST_TAX' }] },
    withdrawalStrategy: { strategy: 'FIXED_REAL' },
  };
}

export function benchResilienceInput(simulationCount: number): FireResilienceInput {
  const snapshot = buildProjectionSnapshot(benchProjectionInput(), [], { detail: 'SUMMARY' });
  return buildResilienceInput(snapshot, { annualVolatilityPercent: 12, inflationVolatilityPercent: 1.5, simulationCount, retirementYears: 40 });
}
