// Entry of the vault worker (a module worker started by the page).

import { createVaultWorkerRuntime } from './runtime.ts';

interface WorkerScope {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  close(): void;
  onmessage: ((event: MessageEvent) => void) | null;
}

const scope = globalThis as unknown as WorkerScope;
const runtime = createVaultWorkerRuntime(scope, { close: () => scope.close() });
scope.onmessage = (event: MessageEvent) => runtime.receive(event.data);
