// "/support/queue": the administrators' queue of customer tickets with
// filters, the conversation, the workflow form (status, release, roadmap
// publication) and the reply to the customer.

import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { api, downloadApiFile } from '../../api/client';
import { useI18n } from '../../i18n/I18nProvider';
import { Badge, Button, Callout, PageHeading } from '../../ui/basics';
import { saveBlob } from '../../workspaces/setupDefaults';
import { ChoiceSelect, ReplyForm, TicketThread, TicketTable, categoryKey, errorText, statusKey } from './TicketParts';
import { CATEGORIES, MAX_SUBJECT, STATUSES, announceSupportCountChange, isRoadmapStatus, type Status, type Ticket, type TicketSummary } from './supportRules';
import './support.css';

interface Filters {
  search: string;
  status: string;
  category: string;
}

interface Workflow {
  status: Status;
  releaseVersion: string;
  publishedInRoadmap: boolean;
  roadmapTitle: string;
  roadmapSummary: string;
}

const adminPath = (id: string) => `/admin/support/tickets/${encodeURIComponent(id)}`;

const workflowOf = (ticket: Ticket): Workflow => ({
  status: ticket.status,
  releaseVersion: ticket.releaseVersion ?? '',
  publishedInRoadmap: ticket.publishedInRoadmap === true,
  roadmapTitle: ticket.roadmapTitle ?? '',
  roadmapSummary: ticket.roadmapSummary ?? '',
});

export function SupportQueuePage() {
  const { t } = useI18n();
  const [draft, setDraft] = useState<Filters>({ search: '', status: '', category: '' });
  const [applied, setApplied] = useState<Filters>({ search: '', status: '', category: '' });
  const [tickets, setTickets] = useState<TicketSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const [listError, setListError] = useState<string | null>(null);
  const [open, setOpen] = useState<Ticket | null>(null);
  const [threadError, setThreadError] = useState<string | null>(null);
  const [workflow, setWorkflow] = useState<Workflow | null>(null);
  const [saving, setSaving] = useState(false);

  const loadList = useCallback(async () => {
    const query = new URLSearchParams();
    if (applied.search) query.set('search', applied.search);
    if (applied.status) query.set('status', applied.status);
    if (applied.category) query.set('category', applied.category);
    const suffix = query.toString();
    try {
      setTickets((await api<TicketSummary[]>(`/admin/support/tickets${suffix ? `?${suffix}` : ''}`)) ?? []);
      setListError(null);
    } catch (error) {
      setListError(errorText(error, t('support.queueLoadFailed')));
    } finally {
      setLoading(false);
    }
  }, [applied, t]);

  useEffect(() => {
    void loadList();
  }, [loadList]);

  const after = async (ticket: Ticket) => {
    setOpen(ticket);
    await loadList();
    announceSupportCountChange();
  };

  const openTicket = async (id: string) => {
    setThreadError(null);
    try {
      const ticket = await api<Ticket>(adminPath(id));
      setWorkflow(workflowOf(ticket));
      await after(ticket);
    } catch (error) {
      setThreadError(errorText(error, t('support.ticketLoadFailed')));
    }
  };

  const saveWorkflow = async (event: FormEvent) => {
    event.preventDefault();
    if (!open || !workflow || saving) return;
    setSaving(true);
    setThreadError(null);
    try {
      const ticket = await api<Ticket>(adminPath(open.id), {
        method: 'PATCH',
        body: JSON.stringify({
          status: workflow.status,
          publishedInRoadmap: workflow.publishedInRoadmap,
          roadmapTitle: workflow.roadmapTitle,
          roadmapSummary: workflow.roadmapSummary,
          releaseVersion: workflow.releaseVersion,
        }),
      });
      setWorkflow(workflowOf(ticket));
      await after(ticket);
    } catch (error) {
      setThreadError(errorText(error, t('support.statusFailed')));
    } finally {
      setSaving(false);
    }
  };

  const reply = async (text: string) => {
    if (!open) return false;
    setThreadError(null);
    try {
      const ticket = await api<Ticket>(`${adminPath(open.id)}/messages`, { method: 'POST', body: JSON.stringify({ message: text }) });
      setWorkflow((current) => (current ? { ...current, status: ticket.status } : workflowOf(ticket)));
      await after(ticket);
      return true;
    } catch (error) {
      setThreadError(errorText(error, t('support.replyFailed')));
      return false;
    }
  };

  const download = async (path: string, fallbackName: string, failure: string) => {
    try {
      const file = await downloadApiFile(path);
      saveBlob(file.blob, file.filename ?? fallbackName);
    } catch (error) {
      setThreadError(errorText(error, failure));
    }
  };

  const setStatus = (status: Status) =>
    setWorkflow((current) => (current ? { ...current, status, publishedInRoadmap: isRoadmapStatus(status) ? current.publishedInRoadmap : false } : current));

  return (
    <div className="support-page support-queue-page">
      <PageHeading title={t('support.queueTitle')} subtitle={t('support.queueSubtitle')} />
      <form
        className="support-filters"
        onSubmit={(event) => {
          event.preventDefault();
          setApplied({ ...draft, search: draft.search.trim() });
        }}
      >
        <label className="ui-field">
          <span className="ui-field-label">{t('support.searchTickets')}</span>
          <input type="search" value={draft.search} placeholder={t('support.searchPlaceholder')} onChange={(event) => setDraft({ ...draft, search: event.target.value })} />
        </label>
        <ChoiceSelect label={t('support.colStatus')} value={draft.status} choices={STATUSES} keyOf={statusKey} allLabel={t('support.allStatuses')} onChange={(status) => setDraft({ ...draft, status })} />
        <ChoiceSelect label={t('support.category')} value={draft.category} choices={CATEGORIES} keyOf={categoryKey} allLabel={t('support.allCategories')} onChange={(category) => setDraft({ ...draft, category })} />
        <Button type="submit" variant="secondary">
          {t('support.applyFilters')}
        </Button>
      </form>
      {open && workflow ? (
        <TicketThread
          ticket={open}
          details={
            <>
              <p className="support-customer">
                {open.customer?.displayName ?? '—'} <span className="muted">{open.customer?.email ?? ''}</span>
              </p>
              {open.importSample ? (
                <Button
                  variant="link"
                  onClick={() => void download(`${adminPath(open.id)}/import-sample`, open.importSample!.filename, t('support.sampleDownloadFailed'))}
                >
                  {t('support.downloadSample')} {open.importSample.filename}
                </Button>
              ) : null}
            </>
          }
          error={threadError}
          onDownload={(attachment) => void download(`${adminPath(open.id)}/attachments/${encodeURIComponent(attachment.id)}`, attachment.filename, t('support.downloadFailed'))}
        >
          <form className="support-workflow" onSubmit={(event) => void saveWorkflow(event)}>
            <ChoiceSelect label={t('support.colStatus')} value={workflow.status} choices={STATUSES} keyOf={statusKey} onChange={(status) => setStatus(status as Status)} />
            <label className="ui-field">
              <span className="ui-field-label">{t('support.releaseVersion')}</span>
              <input maxLength={64} placeholder="0.1.131" value={workflow.releaseVersion} onChange={(event) => setWorkflow({ ...workflow, releaseVersion: event.target.value })} />
            </label>
            <label className="support-consent">
              <input
                type="checkbox"
                checked={workflow.publishedInRoadmap}
                disabled={!isRoadmapStatus(workflow.status)}
                onChange={(event) =>
                  setWorkflow({
                    ...workflow,
                    publishedInRoadmap: event.target.checked,
                    roadmapTitle: event.target.checked && workflow.roadmapTitle.trim() === '' ? open.subject : workflow.roadmapTitle,
                  })
                }
              />
              <span>
                <strong>{t('support.publish')}</strong>
                <small className="muted">{t('support.publishNote')}</small>
              </span>
            </label>
            <label className="ui-field">
              <span className="ui-field-label">{t('support.publicTitle')}</span>
              <input maxLength={MAX_SUBJECT} value={workflow.roadmapTitle} onChange={(event) => setWorkflow({ ...workflow, roadmapTitle: event.target.value })} />
            </label>
            <label className="ui-field">
              <span className="ui-field-label">{t('support.publicSummary')}</span>
              <textarea rows={3} maxLength={2000} value={workflow.roadmapSummary} onChange={(event) => setWorkflow({ ...workflow, roadmapSummary: event.target.value })} />
            </label>
            <p className="muted support-note">{t('support.publishRule')}</p>
            <Button type="submit" disabled={saving}>
              {t('support.saveStatus')}
            </Button>
          </form>
          <ReplyForm key={open.id} label={t('support.replyToCustomer')} rows={6} onSend={reply} sendingLabel={t('support.sending')} />
        </TicketThread>
      ) : threadError ? (
        <Callout tone="danger">{threadError}</Callout>
      ) : null}
      <section className="support-list">
        <h2>{t('support.queueListTitle')}</h2>
        <p className="muted">
          {t('support.queueListSubtitle')} <Badge>{`${tickets.length} ${t('support.shown')}`}</Badge>
        </p>
        {listError ? <Callout tone="danger">{listError}</Callout> : null}
        {loading ? (
          <p className="muted">{t('common.loading')}</p>
        ) : tickets.length === 0 ? (
          <p className="muted">{t('support.queueEmpty')}</p>
        ) : (
          <TicketTable tickets={tickets} openId={open?.id ?? null} onOpen={(id) => void openTicket(id)} withCustomer />
        )}
      </section>
    </div>
  );
}
