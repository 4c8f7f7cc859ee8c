// Shared by the test page modules: failures as plain data a test can compare.

/** Runs an action and answers {ok} or {error: {message, code, name}} so that tests can compare failures. */
export async function settle<T>(action: () => Promise<T>): Promise<{ ok: T } | { error: { message: string; code: unknown; name: string } }> {
  try {
    return { ok: await action() };
  } catch (error) {
    const e = error as { message?: unknown; code?: unknown; name?: unknown };
    return { error: { message: String(e?.message ?? error), code: e?.code ?? null, name: String(e?.name ?? '') } };
  }
}
