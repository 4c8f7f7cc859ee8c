// The look-through exposure lists as the cards show them: names brought to
// one form per language (entries that end up with the same name merged), and
// the largest entries with the rest summed as "Other".

import type { EtfExposureEntry } from '../allocation';

export type ExposureKind = 'regions' | 'sectors' | 'countries' | 'holdings' | 'listingCurrencies' | 'economicCurrencies';

export const SECTOR_KEYS = [
  'technology', 'financials', 'healthcare', 'industrials', 'consumerdiscretionary', 'consumerstaples',
  'communicationservices', 'energy', 'materials', 'utilities', 'realestate',
] as const;
export type SectorKey = (typeof SECTOR_KEYS)[number];

const SECTOR_ALIASES: Readonly<Record<string, SectorKey>> = {
  banks: 'financials',
  banking: 'financials',
  banki: 'financials',
  financialservices: 'financials',
  financial: 'financials',
  informationtechnology: 'technology',
  health: 'healthcare',
};

/** A sector name as its table key (lower-case letters only, aliases resolved); null when the table does not know it. */
export function sectorKey(name: string): SectorKey | null {
  const letters = name.toLowerCase().replace(/[^a-z]/g, '');
  const key = SECTOR_ALIASES[letters] ?? letters;
  return (SECTOR_KEYS as readonly string[]).includes(key) ? (key as SectorKey) : null;
}

export const REGION_KEYS = [
  'northamerica', 'southamerica', 'latinamerica', 'europe', 'asiapacific', 'asia', 'africa', 'middleeastafrica', 'middleeastslashafrica', 'developedmarkets', 'emergingmarkets',
] as const;
export type RegionKey = (typeof REGION_KEYS)[number];

/** A region name as its table key; null when unknown. */
export function regionKey(name: string): RegionKey | null {
  const plain = name.trim().toLowerCase();
  if (plain === 'middle east/africa') return 'middleeastslashafrica';
  const letters = plain.replace(/&/g, '').replace(/[^a-z]/g, '');
  return (REGION_KEYS as readonly string[]).includes(letters) ? (letters as RegionKey) : null;
}

const COUNTRY_CODES: Readonly<Record<string, string>> = {
  'united states': 'US', 'united states of america': 'US', usa: 'US', japan: 'JP', 'united kingdom': 'GB', france: 'FR', germany: 'DE',
  poland: 'PL', china: 'CN', india: 'IN', canada: 'CA', switzerland: 'CH', australia: 'AU', netherlands: 'NL', taiwan: 'TW',
  'korea (south)': 'KR', 'south korea': 'KR', sweden: 'SE', denmark: 'DK', spain: 'ES', italy: 'IT', brazil: 'BR',
  'hong kong': 'HK', ireland: 'IE', finland: 'FI', belgium: 'BE', norway: 'NO', singapore: 'SG', 'south africa': 'ZA', mexico: 'MX',
};

/** A country name as its two-letter region code; null when unknown. */
export function countryCode(name: string): string | null {
  return COUNTRY_CODES[name.trim().toLowerCase()] ?? null;
}

const COMPANY_ALIASES: Readonly<Record<string, string>> = {
  'APPLE INC.': 'Apple',
  'APPLE INC': 'Apple',
  'MICROSOFT CORP': 'Microsoft',
  'MICROSOFT CORPORATION': 'Microsoft',
  'NVIDIA CORP': 'Nvidia',
  'AMAZON.COM INC': 'Amazon',
  'ALPHABET CLASS A': 'Alphabet (A)',
  'ALPHABET INC CLASS A': 'Alphabet (A)',
  'ALPHABET CLASS C': 'Alphabet (C)',
  'ALPHABET INC CLASS C': 'Alphabet (C)',
  'META PLATFORMS INC CLASS A': 'Meta Platforms',
  'TESLA INC': 'Tesla',
};

export function companyName(name: string): string {
  return COMPANY_ALIASES[name.trim().toUpperCase()] ?? name.trim();
}

export interface ShownEntry {
  name: string;
  valueBase: number;
  percentOfEtfs: number | null;
  percentOfPortfolio: number | null;
  isUndetermined: boolean;
}

const sumNullable = (a: number | null, b: number | null): number | null => (a === null && b === null ? null : (a ?? 0) + (b ?? 0));

/** Entries renamed by `label` (undetermined ones keep their name) and merged when they end with the same name. */
export function mergeExposures(entries: readonly EtfExposureEntry[], label: (name: string) => string): ShownEntry[] {
  const merged = new Map<string, ShownEntry>();
  for (const entry of entries) {
    const undetermined = entry.isUndetermined === true;
    const name = undetermined ? entry.name : label(entry.name);
    const key = `${undetermined ? 'u' : 'd'}:${name}`;
    const known = merged.get(key);
    if (!known) {
      merged.set(key, { name, valueBase: Number(entry.valueBase) || 0, percentOfEtfs: entry.percentOfEtfs ?? null, percentOfPortfolio: entry.percentOfPortfolio ?? null, isUndetermined: undetermined });
      continue;
    }
    known.valueBase += Number(entry.valueBase) || 0;
    known.percentOfEtfs = sumNullable(known.percentOfEtfs, entry.percentOfEtfs ?? null);
    known.percentOfPortfolio = sumNullable(known.percentOfPortfolio, entry.percentOfPortfolio ?? null);
  }
  return [...merged.values()];
}

export interface CardRows {
  /** The largest determined entries, then "Other" (when some were left out), then the undetermined ones. */
  rows: Array<ShownEntry & { other?: true }>;
  determinedCount: number;
  /** How many determined entries are shown by name: "TOP n" when fewer than all. */
  shownCount: number;
}

/** A card's rows: entries with a positive share, the largest `limit` determined ones by share, the rest summed as "Other", undetermined last. */
export function cardRows(entries: readonly ShownEntry[], limit: number, otherName: string): CardRows {
  const positive = entries.filter((entry) => (entry.percentOfEtfs ?? 0) > 0);
  const determined = positive.filter((entry) => !entry.isUndetermined).sort((a, b) => (b.percentOfEtfs ?? 0) - (a.percentOfEtfs ?? 0));
  const undetermined = positive.filter((entry) => entry.isUndetermined);
  const shown: CardRows['rows'] = determined.slice(0, limit);
  const rest = determined.slice(limit);
  if (rest.length > 0) {
    shown.push({
      name: otherName,
      other: true,
      isUndetermined: false,
      valueBase: rest.reduce((sum, entry) => sum + entry.valueBase, 0),
      percentOfEtfs: rest.reduce<number | null>((sum, entry) => sumNullable(sum, entry.percentOfEtfs), null),
      percentOfPortfolio: rest.reduce<number | null>((sum, entry) => sumNullable(sum, entry.percentOfPortfolio), null),
    });
  }
  return { rows: [...shown, ...undetermined], determinedCount: determined.length, shownCount: Math.min(limit, determined.length) };
}
