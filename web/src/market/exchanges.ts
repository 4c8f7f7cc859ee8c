// Exchange codes: the reserved ones and the aliases that name the same market.

export const RESERVED_EXCHANGES = ['CUSTOM', 'PL_RETAIL', 'CRYPTO'] as const;
export type ReservedExchange = (typeof RESERVED_EXCHANGES)[number];

/** True for the exchange codes of user-defined instruments, retail treasury bonds and crypto pairs. */
export function isReservedExchange(code: unknown): boolean {
  if (typeof code !== 'string') return false;
  return (RESERVED_EXCHANGES as readonly string[]).includes(code.trim().toUpperCase());
}

const EXCHANGE_ALIASES: Readonly<Record<string, string>> = {
  NYSEARCA: 'ARCA',
  NYSEAMERICAN: 'AMEX',
  NYSEMKT: 'AMEX',
  NASDAQGS: 'NASDAQ',
  NASDAQGM: 'NASDAQ',
  NASDAQCM: 'NASDAQ',
  XETRA: 'ETR',
  XLON: 'LON',
  XWAR: 'WSE',
  EBR: 'BRU',
  ELI: 'LIS',
  BIT: 'MIL',
};

/** Trimmed, upper-cased code without points, underscores, blanks and hyphens, with aliases mapped. */
export function normalizeExchangeCode(code: unknown): string {
  if (typeof code !== 'string') return '';
  const compact = code.trim().toUpperCase().replace(/[._\s-]/g, '');
  return EXCHANGE_ALIASES[compact] ?? compact;
}
