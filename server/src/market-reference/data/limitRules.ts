// Published yearly contribution limits of IKE and IKZE accounts, in PLN, as the public FIRE
// rules answer them. Only years whose amounts are known are listed; IKZE limits of 2012 and
// 2013 depended on each person's contribution base and have no general amount. OIPE has no
// rule of its own here, so the program estimates it from the IKE limit.

export interface LimitRule {
  year: number;
  accountType: 'IKE' | 'IKZE' | 'OIPE';
  variant: 'DEFAULT' | 'BUSINESS';
  amount: string;
  quality: 'PUBLISHED';
  sourceUrl: string | null;
}

const TABLE: ReadonlyArray<[number, string, string, string | null]> = [
  // year, IKE, IKZE, IKZE for the self-employed (from 2021)
  [2019, '13824.00', '5718.00', null],
  [2020, '14765.00', '6272.40', null],
  [2021, '15777.00', '5902.80', '8854.20'],
  [2022, '17766.00', '6271.20', '9406.80'],
  [2023, '20805.00', '7766.40', '11649.60'],
  [2024, '23472.00', '9388.80', '14083.20'],
  [2025, '26019.00', '10407.60', '15611.40'],
  [2026, '28260.00', '11304.00', '16956.00'],
];

export const LIMIT_RULES: readonly LimitRule[] = Object.freeze(
  TABLE.flatMap(([year, ike, ikze, business]) => {
    const rules: LimitRule[] = [
      { year, accountType: 'IKE', variant: 'DEFAULT', amount: ike, quality: 'PUBLISHED', sourceUrl: null },
      { year, accountType: 'IKZE', variant: 'DEFAULT', amount: ikze, quality: 'PUBLISHED', sourceUrl: null },
    ];
    if (business) rules.push({ year, accountType: 'IKZE', variant: 'BUSINESS', amount: business, quality: 'PUBLISHED', sourceUrl: null });
    return rules;
  }),
);
