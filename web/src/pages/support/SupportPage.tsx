// "/support": the signed-in user's tickets and conversations, the form for a
// new ticket (with an optional screenshot and import sample, each shared only
// after consent) and the public roadmap.

import { useCallback, useEffect, useRef, useState, type ChangeEvent, type FormEvent, type ReactNode } from 'react';
import { useLocation, useSearchParams } from 'react-router';
import { api, downloadApiFile } from '../../api/client';
import { isDesktopApp } from '../../desktop/native';
import { useI18n } from '../../i18n/I18nProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { Badge, Button, Callout, PageHeading } from '../../ui/basics';
import { Tabs, TabPanel } from '../../ui/Tabs';
import { saveBlob } from '../../workspaces/setupDefaults';
import { BUILD_VERSION } from '../../help/embeddedChangelog';
import { ChoiceSelect, ReplyForm, TicketThread, TicketTable, categoryKey, errorText } from './TicketParts';
import {
  CATEGORIES,
  MAX_MESSAGE,
  MAX_SUBJECT,
  ROADMAP_STATUSES,
  announceSupportCountChange,
  canSendTicket,
  prefilledSubject,
  type Category,
  type ChosenFile,
  type RoadmapItem,
  type Ticket,
  type TicketSummary,
} from './supportRules';
import { statusKey } from './TicketParts';
import './support.css';

type Tab = 'messages' | 'roadmap';

const ticketPath = (id: string) => `/support/tickets/${encodeURIComponent(id)}`;

export function SupportPage() {
  const { t } = useI18n();
  const location = useLocation();
  const [params] = useSearchParams();
  const state = (location.state ?? {}) as { from?: unknown; subject?: unknown };
  const [initialSubject] = useState(() => prefilledSubject(state.subject, params.get('q')));
  const from = typeof state.from === 'string' && state.from !== '' && state.from !== '/support' ? state.from : null;
  const workspace = useSelectedWorkspace();

  const [tab, setTab] = useState<Tab>('messages');
  const [tickets, setTickets] = useState<TicketSummary[]>([]);
  const [roadmap, setRoadmap] = useState<RoadmapItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);

  const [formOpen, setFormOpen] = useState(initialSubject !== '');
  const [category, setCategory] = useState<Category>(initialSubject !== '' ? 'QUESTION' : 'BUG');
  const [subject, setSubject] = useState(initialSubject);
  const [message, setMessage] = useState('');
  const [screenshot, setScreenshot] = useState<ChosenFile | null>(null);
  const [sample, setSample] = useState<ChosenFile | null>(null);
  const [sending, setSending] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);
  const [warning, setWarning] = useState<string | null>(null);

  const [open, setOpen] = useState<Ticket | null>(null);
  const [threadError, setThreadError] = useState<string | null>(null);

  const loadList = useCallback(async () => {
    try {
      const [list, items] = await Promise.all([api<TicketSummary[]>('/support/tickets'), api<RoadmapItem[]>('/support/tickets/roadmap')]);
      setTickets(list ?? []);
      setRoadmap(items ?? []);
      setLoadError(null);
    } catch (error) {
      setLoadError(errorText(error, t('support.loadFailed')));
    } finally {
      setLoading(false);
    }
  }, [t]);

  useEffect(() => {
    void loadList();
  }, [loadList]);

  // Arriving again with a subject (the help search's "Ask us" while this page is open) opens the form with it.
  const arrivingSubject = prefilledSubject(state.subject, params.get('q'));
  const arrival = useRef(location.key);
  useEffect(() => {
    if (arrival.current === location.key) return;
    arrival.current = location.key;
    if (arrivingSubject === '') return;
    setTab('messages');
    setSubject(arrivingSubject);
    setCategory('QUESTION');
    setFormOpen(true);
  }, [location.key, arrivingSubject]);

  const clearForm = () => {
    setSubject('');
    setMessage('');
    setScreenshot(null);
    setSample(null);
    setCategory('BUG');
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!canSendTicket({ subject, message, sending, screenshot, sample })) return;
    setSending(true);
    setFormError(null);
    setWarning(null);
    const body = new FormData();
    body.append('category', category);
    body.append('subject', subject.trim());
    body.append('message', message);
    if (workspace?.id) body.append('workspaceId', workspace.id);
    if (from) body.append('pagePath', from);
    body.append('appVersion', BUILD_VERSION);
    body.append('clientPlatform', isDesktopApp() ? 'MACOS_APP' : 'WEB');
    if (sample) body.append('sample', sample.file, sample.file.name);
    if (screenshot) body.append('attachment', screenshot.file, screenshot.file.name);
    try {
      const ticket = await api<Ticket>('/support/tickets', { method: 'POST', body });
      clearForm();
      setFormOpen(false);
      setOpen(ticket);
      if (ticket.uploadWarning === 'SCANNER_UNAVAILABLE') setWarning(t('support.scannerWarning'));
      await loadList();
      announceSupportCountChange();
    } catch (error) {
      setFormError(errorText(error, t('support.sendFailed')));
    } finally {
      setSending(false);
    }
  };

  const openTicket = async (id: string) => {
    setThreadError(null);
    try {
      setOpen(await api<Ticket>(ticketPath(id)));
      setWarning(null);
      await loadList();
      announceSupportCountChange();
    } catch (error) {
      setThreadError(errorText(error, t('support.loadFailed')));
    }
  };

  const closeTicket = async () => {
    if (!open) return;
    setThreadError(null);
    try {
      setOpen(await api<Ticket>(`${ticketPath(open.id)}/close`, { method: 'PATCH' }));
      await loadList();
      announceSupportCountChange();
    } catch (error) {
      setThreadError(errorText(error, t('support.updateFailed')));
    }
  };

  const reply = async (text: string) => {
    if (!open) return false;
    setThreadError(null);
    try {
      setOpen(await api<Ticket>(`${ticketPath(open.id)}/messages`, { method: 'POST', body: JSON.stringify({ message: text }) }));
      await loadList();
      announceSupportCountChange();
      return true;
    } catch (error) {
      setThreadError(errorText(error, t('support.replyFailed')));
      return false;
    }
  };

  const download = async (attachment: { id: string; filename: string }) => {
    if (!open) return;
    try {
      const file = await downloadApiFile(`${ticketPath(open.id)}/attachments/${encodeURIComponent(attachment.id)}`);
      saveBlob(file.blob, file.filename ?? attachment.filename);
    } catch (error) {
      setThreadError(errorText(error, t('support.downloadFailed')));
    }
  };

  const formShown = formOpen && tab === 'messages';
  const headerButton = formShown ? (
    <Button variant="secondary" onClick={() => setFormOpen(false)}>
      {t('common.cancel')}
    </Button>
  ) : (
    <Button
      onClick={() => {
        setTab('messages');
        setFormOpen(true);
      }}
    >
      {t('support.newTicket')}
    </Button>
  );

  return (
    <div className="support-page">
      <PageHeading title={t('support.title')} subtitle={t('support.subtitle')} actions={headerButton} />
      <Tabs
        idPrefix="support"
        value={tab}
        onChange={setTab}
        items={[
          { value: 'messages', label: t('support.tabMessages') },
          { value: 'roadmap', label: t('support.tabRoadmap') },
        ]}
      />
      {loadError ? <Callout tone="danger">{loadError}</Callout> : null}
      {warning ? <Callout tone="warning">{warning}</Callout> : null}
      <TabPanel idPrefix="support" value="messages" selected={tab === 'messages'}>
        {formShown ? (
          <form className="rd-card support-form" onSubmit={(event) => void submit(event)} aria-label={t('support.newTicket')}>
            <h2>{t('support.newTicket')}</h2>
            <Callout tone="info" compact>
              {t('support.formNote')}
            </Callout>
            <div className="support-file">
              <span className="ui-field-label">{t('support.screenshotLabel')}</span>
              <span className="ui-field-hint">{t('support.screenshotHint')}</span>
              <FilePicker
                pickLabel={t('support.screenshotPick')}
                accept="image/png,image/jpeg,image/webp"
                chosen={screenshot}
                onChoose={setScreenshot}
                consent={(file) => (
                  <>
                    <strong>{t('support.screenshotConsent', { filename: file.name })}</strong>
                    <small className="muted">{t('support.screenshotConsentHint')}</small>
                  </>
                )}
              />
            </div>
            <ChoiceSelect label={t('support.category')} value={category} choices={CATEGORIES} keyOf={categoryKey} onChange={(value) => setCategory(value as Category)} />
            <fieldset className="support-sample">
              <legend>{t('support.sampleTitle')}</legend>
              <span className="ui-field-label">
                {t('support.sampleLabel')} <small className="muted">{t('support.optional')}</small>
              </span>
              <span className="ui-field-hint">{t('support.sampleHint')}</span>
              <FilePicker
                pickLabel={t('support.samplePick')}
                accept=".csv,.xlsx,text/csv,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                chosen={sample}
                onChoose={setSample}
                consent={(file) => (
                  <>
                    <strong>
                      {t('support.sampleConsentStart')}
                      {file.name}
                      {t('support.sampleConsentEnd')}
                    </strong>
                    <small className="muted">{t('support.sampleConsentText')}</small>
                  </>
                )}
              />
            </fieldset>
            <label className="ui-field">
              <span className="ui-field-label">{t('support.subject')}</span>
              <input required maxLength={MAX_SUBJECT} value={subject} onChange={(event) => setSubject(event.target.value)} />
            </label>
            <div className="support-counted">
              <label className="ui-field">
                <span className="ui-field-label">{t('support.message')}</span>
                <textarea required rows={7} maxLength={MAX_MESSAGE} value={message} aria-describedby="support-message-count" onChange={(event) => setMessage(event.target.value)} />
              </label>
              <span id="support-message-count" className="ui-field-hint support-counter">
                {message.length} / {MAX_MESSAGE}
              </span>
            </div>
            {workspace?.name ? (
              <p className="muted support-note">
                {t('support.workspaceContext')}: {workspace.name}
              </p>
            ) : null}
            <p className="muted support-note">{t('support.technicalContext', { page: from ?? '—', version: BUILD_VERSION })}</p>
            {formError ? <Callout tone="danger">{formError}</Callout> : null}
            <div className="support-form-actions">
              <Button type="submit" disabled={!canSendTicket({ subject, message, sending, screenshot, sample })}>
                {sending ? t('support.sending') : t('support.send')}
              </Button>
            </div>
          </form>
        ) : null}
        {open ? (
          <TicketThread
            ticket={open}
            actions={
              open.status !== 'CLOSED' ? (
                <Button variant="secondary" onClick={() => void closeTicket()}>
                  {t('support.closeTicket')}
                </Button>
              ) : null
            }
            error={threadError}
            beforeContext={
              open.importSample ? (
                <p className="support-attached">
                  {t('support.attached')} <strong>{open.importSample.filename}</strong>
                </p>
              ) : null
            }
            onDownload={(attachment) => void download(attachment)}
          >
            <ReplyForm key={open.id} label={open.status === 'CLOSED' ? t('support.replyReopen') : t('support.reply')} rows={5} onSend={reply} />
          </TicketThread>
        ) : threadError ? (
          <Callout tone="danger">{threadError}</Callout>
        ) : null}
        <section className="support-list">
          <h2>
            {t('support.tabMessages')} <Badge>{tickets.length}</Badge>
          </h2>
          {loading ? (
            <p className="muted">{t('common.loading')}</p>
          ) : tickets.length === 0 ? (
            <p className="muted">{t('support.empty')}</p>
          ) : (
            <TicketTable tickets={tickets} openId={open?.id ?? null} onOpen={(id) => void openTicket(id)} />
          )}
        </section>
      </TabPanel>
      <TabPanel idPrefix="support" value="roadmap" selected={tab === 'roadmap'}>
        <section className="support-roadmap">
          <header>
            <h2>
              {t('support.tabRoadmap')} <Badge>{roadmap.length}</Badge>
            </h2>
            <p className="muted">{t('support.roadmapSubtitle')}</p>
          </header>
          <div className="support-roadmap-columns">
            {ROADMAP_STATUSES.map((status) => {
              const items = roadmap.filter((item) => item.status === status);
              return (
                <section key={status} className="support-roadmap-column" data-status={status}>
                  <h3>
                    {t(statusKey(status))} <Badge>{items.length}</Badge>
                  </h3>
                  {items.length === 0 ? <p className="muted">{t('support.nothingYet')}</p> : null}
                  {items.map((item) => (
                    <article key={item.number} className="support-roadmap-card">
                      <p className="muted">
                        #{item.number} · {t(categoryKey(item.category))}
                        {item.releaseVersion ? (
                          <>
                            {' '}
                            <strong>{item.releaseVersion}</strong>
                          </>
                        ) : null}
                      </p>
                      <h4>{item.roadmapTitle}</h4>
                      {item.roadmapSummary ? <p>{item.roadmapSummary}</p> : null}
                    </article>
                  ))}
                </section>
              );
            })}
          </div>
        </section>
      </TabPanel>
    </div>
  );
}

/**
 * A file to send with the ticket and, once one is chosen, the consent to send
 * it. Opening the picker again forgets the file and its consent.
 */
function FilePicker({
  pickLabel,
  accept,
  chosen,
  onChoose,
  consent,
}: {
  pickLabel: string;
  accept: string;
  chosen: ChosenFile | null;
  onChoose: (value: ChosenFile | null) => void;
  consent: (file: File) => ReactNode;
}) {
  return (
    <>
      <label className="support-picker">
        <span className="ui-button ui-button-secondary">{pickLabel}</span>
        <input
          type="file"
          aria-label={pickLabel}
          accept={accept}
          onClick={(event) => {
            event.currentTarget.value = '';
            onChoose(null);
          }}
          onChange={(event: ChangeEvent<HTMLInputElement>) => {
            const file = event.target.files?.[0];
            onChoose(file ? { file, consent: false } : null);
          }}
        />
        <span className="muted">{chosen?.file.name ?? ''}</span>
      </label>
      {chosen ? (
        <label className="support-consent">
          <input type="checkbox" checked={chosen.consent} onChange={(event) => onChoose({ ...chosen, consent: event.target.checked })} />
          <span>{consent(chosen.file)}</span>
        </label>
      ) : null}
    </>
  );
}
