// Listeners told after every successful write call of the API client (any
// method but GET), whether the server or the local service answered it.

export interface ApiWriteNotice {
  method: string;
  /** The path without its query. */
  pathname: string;
  /** The call's workspace header, or null. */
  workspaceId: string | null;
}

type Listener = (notice: ApiWriteNotice) => void;

const listeners = new Set<Listener>();

export function onApiWrite(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function noteApiWrite(notice: ApiWriteNotice): void {
  for (const listener of [...listeners]) {
    try {
      listener(notice);
    } catch {
      // A listener's failure never changes the call's outcome.
    }
  }
}
