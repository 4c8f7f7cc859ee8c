// "A document was written": announced by whoever writes a workspace's
// document on behalf of the local service (the router's mutations, the demand
// refreshes, the market-data change feed). The history scheduling listens to
// it (registered where the local service is made, vault/service.ts), so the
// writers need not know who reacts to their writes.

import type { Rec } from '../document.ts';
import type { MarketDataContext } from './types.ts';

export type DocumentWrittenListener = (context: MarketDataContext, document: Rec) => void;

const listeners = new Set<DocumentWrittenListener>();

/** Registers a listener told of every written document, with the context that wrote it; returns its removal. */
export function onDocumentWritten(listener: DocumentWrittenListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Tells every listener, in the order they registered, that the context wrote the document. */
export function announceDocumentWritten(context: MarketDataContext, document: Rec): void {
  for (const listener of listeners) listener(context, document);
}
