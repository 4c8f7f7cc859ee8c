// Seeded random source of the resilience simulation (Mulberry32) and the lognormal
// monthly rates drawn from it.

export const DEFAULT_RESILIENCE_SEED = 2026081000;

/** Mulberry32: uniform draws in [0, 1) from a 32-bit seed. */
export function createRandom(seed: number): () => number {
  // The state is kept as a signed 32-bit value (same bits as the unsigned one) so that it
  // stays a small integer and the generator never allocates.
  let state = seed | 0;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let a = state;
    a = Math.imul(a ^ (a >>> 15), a | 1);
    a ^= a + Math.imul(a ^ (a >>> 7), a | 61);
    return ((a ^ (a >>> 14)) >>> 0) / 4294967296;
  };
}

const MIN_UNIFORM = 2 ** -52;

/** A standard normal value from two uniform draws (Box–Muller). */
export function standardNormal(random: () => number): number {
  const u1 = random();
  const u2 = random();
  return Math.sqrt(-2 * Math.log(Math.max(MIN_UNIFORM, u1))) * Math.cos(2 * Math.PI * u2);
}

/** Parameters of a lognormal month for an annual mean m % and volatility v %. */
export interface MonthlyLognormal { drift: number; scale: number }

export function monthlyLognormal(annualMeanPercent: number, volatilityPercent: number): MonthlyLognormal {
  const mean = Math.min(10, Math.max(-0.95, annualMeanPercent / 100));
  const sigma = Math.max(0, volatilityPercent / 100);
  const drift = Math.log(1 + mean) - (sigma * sigma) / 2;
  return { drift: drift / 12, scale: sigma / Math.sqrt(12) };
}

/** One monthly rate: exp(drift/12 + σ/√12 × normal) − 1, clamped to −0.95 … 3. */
export function drawMonthlyRate(random: () => number, params: MonthlyLognormal): number {
  const rate = Math.exp(params.drift + params.scale * standardNormal(random)) - 1;
  return rate < -0.95 ? -0.95 : rate > 3 ? 3 : rate;
}
