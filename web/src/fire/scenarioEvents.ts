// The window event every writer of a workspace's FIRE scenarios dispatches
// (the FIRE page, the AI chat, the local MCP tools), so that open FIRE pages
// of that workspace reload their scenario settings.

export const fireScenariosChangedEvent = 'tallowmere:fire-scenarios-changed';

export interface FireScenariosChangedDetail {
  workspaceId?: string | null;
}

/** Tells open FIRE pages that the workspace's scenarios changed. */
export function announceFireScenariosChanged(workspaceId: string): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent<FireScenariosChangedDetail>(fireScenariosChangedEvent, { detail: { workspaceId } }));
}

/** Calls `listener` for every change of `workspaceId`'s scenarios (or of unnamed workspaces). */
export function onFireScenariosChanged(workspaceId: string, listener: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const handle = (event: Event) => {
    const target = (event as CustomEvent<FireScenariosChangedDetail | null>).detail?.workspaceId;
    if (!target || target === workspaceId) listener();
  };
  window.addEventListener(fireScenariosChangedEvent, handle);
  return () => window.removeEventListener(fireScenariosChangedEvent, handle);
}
