// A resilience part worker: the FIRE session runs the parts of an analysis on
// several of these side by side.

import { createResiliencePartCore } from './resiliencePartCore';

const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void };
const handle = createResiliencePartCore((answer) => scope.postMessage(answer));

scope.onmessage = (event: MessageEvent) => handle(event.data);
