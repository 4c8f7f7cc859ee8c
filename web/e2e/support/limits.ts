// The limit of every wait in the browser tests: each waits for lasting state
// (a request answered, a row stored, the page settled), and how soon that
// comes depends on the machine's load; this is meant for a loaded two-core
// machine. A wait that is met returns at once.
export const SETTLE_MS = 120_000;
