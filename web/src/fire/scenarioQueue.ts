// One queue per workspace for every writer of its FIRE scenario settings in
// this window (the FIRE page's saves, the AI chat, the local MCP tools): each
// call reads the stored settings at its turn and writes after the previous
// call finished, so two writers never store over each other.

const queues = new Map<string, Promise<unknown>>();

/** Runs the workspace's scenario writes one after another; a failed call frees the queue for the next. */
export function queueScenarioCall<T>(workspaceId: string, run: () => Promise<T>): Promise<T> {
  const previous = queues.get(workspaceId) ?? Promise.resolve();
  const next = previous.then(run, run);
  const tail = next.catch(() => undefined);
  queues.set(workspaceId, tail);
  void tail.then(() => {
    if (queues.get(workspaceId) === tail) queues.delete(workspaceId);
  });
  return next;
}
