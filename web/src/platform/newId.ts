// Fresh identifiers for records made in the browser or the local service.

/** A random version-4 UUID. */
export function newId(): string {
  return globalThis.crypto.randomUUID();
}
