// Parts both support pages show: the status badge, the ticket table, the
// selects of a status or category, the open ticket's thread with its
// conversation, and the reply form.

import { useId, useState, type FormEvent, type ReactNode } from 'react';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button, Callout } from '../../ui/basics';
import { MAX_MESSAGE, messagePreview, statusClass, type Ticket, type TicketSummary } from './supportRules';
import { dateLocale } from '../../platform/languages';

export const categoryKey = (category: string) => `support.category.${category}` as TranslationKey;
export const statusKey = (status: string) => `support.status.${status}` as TranslationKey;

function StatusBadge({ status }: { status: string }) {
  const { t } = useI18n();
  return <span className={statusClass(status)}>{t(statusKey(status))}</span>;
}

/**
 * A labelled select of statuses or categories, each shown by its text; with
 * `allLabel` a first, empty choice stands for all of them.
 */
export function ChoiceSelect({
  label,
  value,
  choices,
  keyOf,
  allLabel,
  onChange,
}: {
  label: string;
  value: string;
  choices: readonly string[];
  keyOf: (choice: string) => TranslationKey;
  allLabel?: string;
  onChange: (value: string) => void;
}) {
  const { t } = useI18n();
  return (
    <label className="ui-field">
      <span className="ui-field-label">{label}</span>
      <select value={value} onChange={(event) => onChange(event.target.value)}>
        {allLabel !== undefined ? <option value="">{allLabel}</option> : null}
        {choices.map((choice) => (
          <option key={choice} value={choice}>
            {t(keyOf(choice))}
          </option>
        ))}
      </select>
    </label>
  );
}

/**
 * The open ticket: its head (with `details` below the title and `actions`
 * beside it), the last failure, the conversation, `beforeContext`, the
 * technical context, a download button for each screenshot, and `children`.
 */
export function TicketThread({
  ticket,
  details,
  actions,
  error,
  beforeContext,
  onDownload,
  children,
}: {
  ticket: Ticket;
  details?: ReactNode;
  actions?: ReactNode;
  error: string | null;
  beforeContext?: ReactNode;
  onDownload: (attachment: Ticket['attachments'][number]) => void;
  children: ReactNode;
}) {
  const { t } = useI18n();
  return (
    <section className="rd-card support-thread" aria-labelledby="support-thread-title">
      <header className="support-thread-head">
        <div>
          <p className="muted">
            {t(categoryKey(ticket.category))} · #{ticket.number}
          </p>
          <h2 id="support-thread-title">{ticket.subject}</h2>
          <StatusBadge status={ticket.status} />
          {details}
        </div>
        {actions}
      </header>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      <Conversation ticket={ticket} />
      {beforeContext}
      <TechnicalContext ticket={ticket} />
      {ticket.attachments.map((attachment) => (
        <Button key={attachment.id} variant="secondary" onClick={() => onDownload(attachment)}>
          {t('support.downloadScreenshot')}: {attachment.filename}
        </Button>
      ))}
      {children}
    </section>
  );
}

export function useDateTime() {
  const { language } = useI18n();
  return (iso: string) => {
    const date = new Date(iso);
    return Number.isNaN(date.getTime()) ? '—' : new Intl.DateTimeFormat(dateLocale(language), { dateStyle: 'short', timeStyle: 'short' }).format(date);
  };
}

export function TicketTable({
  tickets,
  openId,
  onOpen,
  withCustomer = false,
}: {
  tickets: readonly TicketSummary[];
  openId: string | null;
  onOpen: (id: string) => void;
  withCustomer?: boolean;
}) {
  const { t } = useI18n();
  const when = useDateTime();
  return (
    <div className="table-card support-table">
      <table>
        <thead>
          <tr>
            <th>{t('support.colTicket')}</th>
            {withCustomer ? <th>{t('support.colCustomer')}</th> : null}
            <th>{t('support.category')}</th>
            <th>{t('support.colStatus')}</th>
            <th>{t('support.colLastMessage')}</th>
            <th>{t('support.colUpdated')}</th>
          </tr>
        </thead>
        <tbody>
          {tickets.map((ticket) => (
            <tr
              key={ticket.id}
              className={[ticket.unread ? 'support-unread' : null, ticket.id === openId ? 'is-selected' : null].filter(Boolean).join(' ') || undefined}
              data-ticket={ticket.number}
            >
              <td>
                <button type="button" className="support-ticket-link" onClick={() => onOpen(ticket.id)} aria-current={ticket.id === openId ? 'true' : undefined}>
                  {`#${ticket.number} · ${ticket.subject}`}
                </button>
                {ticket.workspace ? <small className="muted support-workspace">{ticket.workspace.name}</small> : null}
              </td>
              {withCustomer ? (
                <td>
                  <span>{ticket.customer?.displayName ?? '—'}</span>
                  <small className="muted support-email">{ticket.customer?.email ?? ''}</small>
                </td>
              ) : null}
              <td>{t(categoryKey(ticket.category))}</td>
              <td>
                <StatusBadge status={ticket.status} />
              </td>
              <td className="support-last-message">{messagePreview(ticket.lastMessage?.body)}</td>
              <td className="support-updated">{when(ticket.lastMessageAt)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Conversation({ ticket }: { ticket: Ticket }) {
  const { t } = useI18n();
  const when = useDateTime();
  return (
    <section className="support-conversation" aria-label={t('support.conversation')}>
      {ticket.messages.map((message) => (
        <article key={message.id} className={message.senderKind === 'ADMIN' ? 'support-message support-message-admin' : 'support-message'}>
          <header>
            <strong>{message.senderKind === 'ADMIN' ? t('support.supportAuthor') : message.authorNameSnapshot}</strong>
            <time dateTime={message.createdAt}>{when(message.createdAt)}</time>
          </header>
          <p className="support-message-body">{message.body}</p>
        </article>
      ))}
    </section>
  );
}

function TechnicalContext({ ticket }: { ticket: Ticket }) {
  const { t } = useI18n();
  if (!ticket.pagePath && !ticket.appVersion && !ticket.clientPlatform) return null;
  return (
    <dl className="support-technical">
      <dt>{t('support.page')}</dt>
      <dd>{ticket.pagePath || '—'}</dd>
      <dt>{t('support.version')}</dt>
      <dd>{ticket.appVersion || '—'}</dd>
      <dt>{t('support.platform')}</dt>
      <dd>{ticket.clientPlatform || '—'}</dd>
    </dl>
  );
}

export function ReplyForm({
  label,
  rows,
  onSend,
  sendingLabel,
}: {
  label: ReactNode;
  rows: number;
  onSend: (message: string) => Promise<boolean>;
  sendingLabel?: string;
}) {
  const { t } = useI18n();
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const counterId = useId();
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (sending || text.trim() === '') return;
    setSending(true);
    const sent = await onSend(text);
    setSending(false);
    if (sent) setText('');
  };
  return (
    <form className="support-reply" onSubmit={(event) => void submit(event)}>
      <div className="support-counted">
        <label className="ui-field">
          <span className="ui-field-label">{label}</span>
          <textarea rows={rows} maxLength={MAX_MESSAGE} value={text} aria-describedby={counterId} onChange={(event) => setText(event.target.value)} />
        </label>
        <span id={counterId} className="ui-field-hint support-counter">
          {text.length} / {MAX_MESSAGE}
        </span>
      </div>
      <Button type="submit" disabled={sending || text.trim() === ''}>
        {sending && sendingLabel ? sendingLabel : t('support.sendReply')}
      </Button>
    </form>
  );
}

/** The server's (localised) message of a failure, else the fixed text. */
export const errorText = (error: unknown, fallback: string) => (error instanceof ApiError ? error.message : fallback);
