// Routes of instrument events (corporate actions) over a workspace document:
// the event list with its audit history, options, previews over the open
// positions of the event date, posting into the ledger, corrections, ignoring,
// the check against a market data set, early redemptions of retail bonds and
// the terms of listed bonds. Served for cloud workspaces only: a Private Vault
// never sends its portfolio to the server that detects such events.

import {
  bondTerms,
  detectedEvents,
  eventFields,
  EventError,
  needsDetails,
  postingRecords,
  previewPositions,
  retailBondRedemption,
  type DatasetEvent,
  type HeldPosition,
  type InstrumentOption,
} from '../../corporateActions/rules.ts';
import { markHistoryInvalidated, type Rec } from '../document.ts';
import { serverMarketReference } from '../marketReference.ts';
import type { Route, RouteContext } from '../router.ts';
import { isRecord, records } from '../service/fields.ts';
import { openLots, openPositions } from '../service/lots.ts';
import { isoNow, newId, transactionInstrumentKey } from '../service/shared.ts';

const NOT_FOUND = 'Event not found.';
const nowOf = (context: RouteContext) => context.service.store.vaultNow(context.document).getTime();

function categoryOf(document: Rec, id: string, exchangeCode: string): string {
  if (exchangeCode === 'PL_RETAIL') return 'RETAIL_TREASURY_BOND';
  if (isRecord(document.instrumentBondTerms?.[id]) || exchangeCode === 'CATALYST') return 'LISTED_BOND';
  return 'STANDARD';
}

/** Every instrument the workspace's ledger names, with its bond terms. */
function instrumentOptions(document: Rec): Array<InstrumentOption & Rec> {
  const seen = new Map<string, InstrumentOption & Rec>();
  for (const tx of records(document.transactions)) {
    const id = transactionInstrumentKey(tx);
    if (!id || seen.has(id)) continue;
    const exchangeCode = String(tx.exchangeCode ?? '');
    const terms = isRecord(document.instrumentBondTerms?.[id]) ? document.instrumentBondTerms[id] : null;
    const category = categoryOf(document, id, exchangeCode);
    seen.set(id, {
      id,
      ticker: String(tx.ticker ?? ''),
      exchangeCode,
      name: String(tx.instrumentName || tx.ticker || ''),
      currency: id.slice(id.lastIndexOf(':') + 1),
      assetClass: String(tx.assetClass || 'Other'),
      category,
      ...(category === 'LISTED_BOND'
        ? { bondDataQuality: terms ? 'COMPLETE' : 'INCOMPLETE', bondDataQualityReason: terms ? null : 'Coupon, frequency, record date or redemption date missing.', ...(terms ?? {}) }
        : {}),
    });
  }
  return [...seen.values()].sort((a, b) => a.ticker.localeCompare(b.ticker));
}

/** The open positions on a date: the ledger up to the end of that day. */
function positionsOn(document: Rec, day: string): HeldPosition[] {
  const transactions = records(document.transactions).filter((tx) => String(tx.occurredAt ?? '').slice(0, 10) <= day);
  return openPositions({ transactions }).map((p) => ({
    accountId: p.accountId,
    instrumentId: p.instrumentId,
    ticker: p.ticker,
    exchangeCode: p.exchangeCode,
    name: p.name,
    currency: p.currency,
    assetClass: p.assetClass,
    quantity: p.quantity,
    cost: p.cost,
  }));
}

const accountNames = (document: Rec) => new Map(records(document.accounts).map((a) => [String(a.id), String(a.name ?? '')]));

function findEvent(document: Rec, id: string): Rec {
  const event = records(document.corporateActions).find((e) => e.id === id);
  if (!event) throw new Error(NOT_FOUND);
  return event;
}

function audit(event: Rec, operation: string, nowMs: number, note: string | null = null, actor: string | null = null): void {
  if (!Array.isArray(event.auditEntries)) event.auditEntries = [];
  event.auditEntries.push({ id: newId(), operation, createdAt: isoNow(nowMs), actor: actor ? { displayName: actor } : null, note });
}

/** Runs a rule, turning its refusals into the route's error. */
function checked<T>(work: () => T): T {
  try {
    return work();
  } catch (error) {
    if (error instanceof EventError) throw new Error(error.message);
    throw error;
  }
}

function preview(document: Rec, event: Rec): Rec {
  const positions = previewPositions(event, positionsOn(document, event.effectiveDate), accountNames(document));
  return { actionId: event.id, type: event.type, sourceInstrument: event.sourceInstrument, effectiveDate: event.effectiveDate, positions };
}

/** Posts an event into the ledger and marks the history for a rebuild from its date. */
function post(document: Rec, event: Rec, nowMs: number): void {
  if (needsDetails(event)) throw new Error('Complete the payment date and the withholding tax before posting.');
  const positions = positionsOn(document, event.effectiveDate);
  const rows = previewPositions(event, positions, accountNames(document));
  if (rows.length === 0) throw new Error('There was no position to which this event could be applied on the event date.');
  let counter = 0;
  const created = postingRecords(event, positions, rows, newId, () => isoNow(nowMs + counter++));
  if (!Array.isArray(document.transactions)) document.transactions = [];
  document.transactions.push(...created);
  markHistoryInvalidated(document, event.effectiveDate, nowMs);
}

function reason(body: Rec): string {
  const text = typeof body.reason === 'string' ? body.reason.trim() : '';
  if (text.length < 3) throw new Error('Enter a reason of at least 3 characters.');
  return text;
}

const isOpen = (event: Rec) => event.status !== 'APPLIED' && event.status !== 'IGNORED';
const newestFirst = (a: Rec, b: Rec) => (a.effectiveDate < b.effectiveDate ? 1 : a.effectiveDate > b.effectiveDate ? -1 : String(b.createdAt).localeCompare(String(a.createdAt)));

/**
 * The routes, with the market data set that "sync" checks held listings
 * against and the name of the person whose requests they answer (kept on
 * the audit entries of that person's steps).
 */
export function corporateActionRoutes(dataset: readonly DatasetEvent[], actor: string | null = null): Route[] {
  const change =
    (mutator: (fresh: Rec, context: RouteContext, nowMs: number) => unknown) =>
    (context: RouteContext): Promise<unknown> => {
      const nowMs = nowOf(context);
      return context.service.mutatePrivateVault(context.document, (fresh) => checked(() => mutator(fresh, context, nowMs)));
    };
  const fieldsOf = (document: Rec, body: Rec) => eventFields(body, instrumentOptions(document), records(document.accounts).map((a) => ({ id: String(a.id) })));
  /**
   * A step on one event: `work` checks and changes it and answers the audit
   * entry's note; the step is logged as `operation` and the event answered.
   */
  const eventStep = (method: Route['method'], path: string, operation: string, work: (fresh: Rec, event: Rec, body: Rec, nowMs: number) => string | null): Route => ({
    method,
    path,
    handler: change((fresh, c, now) => {
      const event = findEvent(fresh, c.params.id);
      audit(event, operation, now, work(fresh, event, c.body, now), actor);
      return event;
    }),
  });

  return [
    { method: 'GET', path: '/corporate-actions', handler: ({ document }) => [...records(document.corporateActions)].sort(newestFirst) },
    {
      method: 'GET',
      path: '/corporate-actions/options',
      handler: ({ document }) => ({ accounts: records(document.accounts).map((a) => ({ id: a.id, name: a.name })), instruments: instrumentOptions(document) }),
    },
    {
      method: 'POST',
      path: '/corporate-actions',
      handler: change((fresh, c, now) => {
        const event = { id: newId(), ...fieldsOf(fresh, c.body), status: 'REVIEW', source: 'MANUAL', createdAt: isoNow(now), auditEntries: [] };
        audit(event, 'CREATED', now, null, actor);
        if (!Array.isArray(fresh.corporateActions)) fresh.corporateActions = [];
        fresh.corporateActions.push(event);
        return event;
      }),
    },
    {
      method: 'POST',
      path: '/corporate-actions/sync',
      handler: change((fresh, _c, now) => {
        const instruments = instrumentOptions(fresh);
        const held = new Set(openPositions(fresh).map((p) => p.instrumentId));
        const checkedInstruments = instruments.filter((i) => held.has(i.id));
        const found = detectedEvents(checkedInstruments, dataset, records(fresh.corporateActions));
        if (!Array.isArray(fresh.corporateActions)) fresh.corporateActions = [];
        for (const fields of found) {
          const event = { id: newId(), ...fields, status: 'DETECTED', source: 'PROVIDER', createdAt: isoNow(now), auditEntries: [] };
          audit(event, 'DETECTED', now);
          fresh.corporateActions.push(event);
        }
        return { checked: checkedInstruments.length, detected: found.length, failed: 0 };
      }),
    },
    {
      method: 'POST',
      path: '/corporate-actions/retail-bond-redemption/prepare',
      handler: async (c) => {
        const body = c.body;
        const instrumentId = String(body.instrumentId ?? '');
        const accountId = String(body.accountId ?? '');
        const instrument = instrumentOptions(c.document).find((i) => i.id === instrumentId && i.category === 'RETAIL_TREASURY_BOND');
        if (!instrument) throw new Error('Select a retail Treasury bond series.');
        if (!records(c.document.accounts).some((a) => a.id === accountId)) throw new Error('Select an account.');
        const requestDate = String(body.requestDate ?? '').slice(0, 10);
        if (!/^\d{4}-\d{2}-\d{2}$/.test(requestDate)) throw new Error('Enter the instruction date.');
        const quantity = body.quantity === undefined || body.quantity === null || body.quantity === '' ? null : Number(body.quantity);
        if (quantity !== null && !(Number.isFinite(quantity) && quantity > 0)) throw new Error('Enter a positive number of bonds.');
        const lots = openLots(c.document)
          .filter((lot) => lot.instrumentId === instrumentId && lot.transaction.accountId === accountId)
          .map((lot) => ({ purchaseDate: String(lot.transaction.occurredAt).slice(0, 10), quantity: Number(lot.remainingQuantity) }));
        const series = (await serverMarketReference(c.service.host, `/market-reference/retail-bonds/${encodeURIComponent(instrument.ticker)}`)) as Rec | undefined;
        const rates = isRecord(series) && Array.isArray(series.rates) ? series.rates : null;
        return { preview: checked(() => retailBondRedemption(instrument.ticker, lots, requestDate, quantity, rates)) };
      },
    },
    eventStep('PATCH', '/corporate-actions/{id}', 'UPDATED', (fresh, event, body) => {
      if (!isOpen(event)) throw new Error('A posted or ignored event cannot be changed.');
      Object.assign(event, fieldsOf(fresh, body), { status: 'REVIEW' });
      return null;
    }),
    eventStep('POST', '/corporate-actions/{id}/correct', 'CORRECTED', (fresh, event, body, now) => {
      if (event.status !== 'APPLIED') throw new Error('Only a posted event can be corrected.');
      const note = reason(body);
      const previousDate = event.effectiveDate;
      fresh.transactions = records(fresh.transactions).filter((tx) => tx.corporateActionId !== event.id);
      Object.assign(event, fieldsOf(fresh, body));
      post(fresh, event, now);
      markHistoryInvalidated(fresh, previousDate < event.effectiveDate ? previousDate : event.effectiveDate, now);
      return note;
    }),
    {
      method: 'POST',
      path: '/corporate-actions/{id}/preview',
      handler: change((fresh, c, now) => {
        const event = findEvent(fresh, c.params.id);
        const answer = preview(fresh, event);
        if (event.status === 'DETECTED') event.status = 'REVIEW';
        audit(event, 'PREVIEWED', now, null, actor);
        return answer;
      }),
    },
    eventStep('POST', '/corporate-actions/{id}/apply', 'APPLIED', (fresh, event, _body, now) => {
      if (!isOpen(event)) throw new Error('The event was already posted or ignored.');
      post(fresh, event, now);
      event.status = 'APPLIED';
      return null;
    }),
    eventStep('POST', '/corporate-actions/{id}/ignore', 'IGNORED', (_fresh, event, body) => {
      if (!isOpen(event)) throw new Error('The event was already posted or ignored.');
      const note = reason(body);
      event.status = 'IGNORED';
      return note;
    }),
    {
      method: 'PATCH',
      path: '/instruments/{id}/fixed-income',
      handler: change((fresh, c) => {
        let id: string;
        try {
          id = decodeURIComponent(c.params.id);
        } catch {
          throw new Error('Select a listed bond.');
        }
        const instrument = instrumentOptions(fresh).find((i) => i.id === id);
        if (!instrument || instrument.category !== 'LISTED_BOND') throw new Error('Select a listed bond.');
        const terms = bondTerms(c.body);
        if (!isRecord(fresh.instrumentBondTerms)) fresh.instrumentBondTerms = {};
        fresh.instrumentBondTerms[id] = terms;
        return { id, ...terms };
      }),
    },
  ];
}
