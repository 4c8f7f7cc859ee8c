// The FIRE session worker: one per FIRE session, running one task at a time.

import { createFireWorkerCore } from './workerCore';

const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void };
const handle = createFireWorkerCore((message) => scope.postMessage(message));

scope.onmessage = (event: MessageEvent) => handle(event.data);
