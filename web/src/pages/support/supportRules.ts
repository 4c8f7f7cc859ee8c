// Rules of the support pages: the lists of categories and statuses, the
// pre-filled subject, the last-message preview and when a form may be sent.

import { SUPPORT_COUNT_EVENT } from '../../app/shell/counters';

export const CATEGORIES = ['BUG', 'FEATURE_REQUEST', 'QUESTION', 'FEEDBACK'] as const;
export type Category = (typeof CATEGORIES)[number];
export const STATUSES = ['AWAITING_ADMIN', 'AWAITING_CUSTOMER', 'ACCEPTED', 'IN_PROGRESS', 'DEPLOYED', 'REJECTED', 'DUPLICATE', 'CLOSED'] as const;
export type Status = (typeof STATUSES)[number];
export const ROADMAP_STATUSES: readonly Status[] = ['ACCEPTED', 'IN_PROGRESS', 'DEPLOYED'];

export const MAX_SUBJECT = 160;
export const MAX_MESSAGE = 5000;
export const PREFILL_LIMIT = 120;
export const PREVIEW_LIMIT = 140;

export const collapseSpace = (text: string) => text.replace(/\s+/g, ' ').trim();

/** The subject handed over by the help search's state, else the `q` parameter: blanks collapsed, trimmed, at most 120 characters. */
export function prefilledSubject(stateSubject: unknown, query: string | null): string {
  const raw = typeof stateSubject === 'string' && stateSubject.trim() !== '' ? stateSubject : (query ?? '');
  return collapseSpace(raw).slice(0, PREFILL_LIMIT);
}

/** A last message for the list: blanks collapsed; past 140 characters, the first 139 and "…". */
export function messagePreview(body: string | undefined | null): string {
  const text = collapseSpace(body ?? '');
  return text.length > PREVIEW_LIMIT ? `${text.slice(0, PREVIEW_LIMIT - 1)}…` : text;
}

export interface ChosenFile {
  file: File;
  consent: boolean;
}

export function canSendTicket(form: { subject: string; message: string; sending: boolean; screenshot: ChosenFile | null; sample: ChosenFile | null }): boolean {
  if (form.sending || form.subject.trim() === '' || form.message.trim() === '') return false;
  return (!form.screenshot || form.screenshot.consent) && (!form.sample || form.sample.consent);
}

export const isRoadmapStatus = (status: string) => (ROADMAP_STATUSES as readonly string[]).includes(status);

export const statusClass = (status: string) => `support-status support-status-${status.toLowerCase()}`;

// ---------------------------------------------------------------- answers

export interface TicketSummary {
  id: string;
  number: number;
  subject: string;
  category: Category;
  status: Status;
  unread: boolean;
  workspace?: { name: string };
  lastMessage?: { body: string };
  lastMessageAt: string;
  customer?: { displayName: string; email: string };
}

export interface TicketMessage {
  id: string;
  senderKind: string;
  authorNameSnapshot: string;
  createdAt: string;
  body: string;
}

export interface Ticket extends TicketSummary {
  messages: TicketMessage[];
  importSample?: { filename: string };
  attachments: { id: string; filename: string }[];
  pagePath?: string | null;
  appVersion?: string | null;
  clientPlatform?: string | null;
  uploadWarning?: string;
  publishedInRoadmap?: boolean;
  roadmapTitle?: string | null;
  roadmapSummary?: string | null;
  releaseVersion?: string | null;
}

export interface RoadmapItem {
  number: number;
  category: Category;
  status: Status;
  releaseVersion?: string;
  roadmapTitle: string;
  roadmapSummary?: string;
}

/** Asks the navigation to read its unread counts again. */
export function announceSupportCountChange(): void {
  window.dispatchEvent(new Event(SUPPORT_COUNT_EVENT));
}
