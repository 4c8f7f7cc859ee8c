// Registry of functions that drop per-user state. They run when the signed-in
// user changes or signs out and before every native vault unlock, lock and
// identity deletion, so nothing of one user or one vault survives into the next.

/** A reset function; one that starts asynchronous work may return its promise. */
export type SessionResetHook = () => unknown;

const hooks = new Set<SessionResetHook>();

/** Registers a hook (registering the same function twice keeps one entry); returns its removal. */
export function onSessionReset(hook: SessionResetHook): () => void {
  hooks.add(hook);
  return () => {
    hooks.delete(hook);
  };
}

/**
 * Calls every registered hook once, in registration order. A failing hook does
 * not stop the others; the first failure is rethrown after all have run. A
 * rejected promise of an asynchronous hook is reported on the console.
 */
export function runSessionResetHooks(): void {
  let failure: { error: unknown } | null = null;
  for (const hook of [...hooks]) {
    try {
      const result = hook();
      if (result instanceof Promise) {
        result.catch((error: unknown) => console.error('Session reset hook failed', error));
      }
    } catch (error) {
      failure ??= { error };
    }
  }
  if (failure) throw failure.error;
}
