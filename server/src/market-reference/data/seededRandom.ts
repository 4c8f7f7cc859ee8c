// Deterministic pseudo-random numbers for the stand-in's synthetic market data. The same key
// always yields the same sequence, on every machine and in every run.

/** The data set's fixed seed; changing it changes every synthetic price, rate and bond rate. */
export const MARKET_DATA_SEED = 'brannoway-stand-in-market-v1';

/** 32-bit FNV-1a hash of the text's UTF-16 code units. */
export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

/** A generator of uniform numbers in [0, 1) (mulberry32) seeded from the key. */
export function seededUniform(key: string): () => number {
  let state = fnv1a32(`${MARKET_DATA_SEED}:${key}`);
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A generator of standard normal numbers (Box-Muller over `seededUniform`). */
export function seededNormal(key: string): () => number {
  const uniform = seededUniform(key);
  return () => {
    const u = Math.max(uniform(), 1e-12);
    const v = uniform();
    return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v);
  };
}
