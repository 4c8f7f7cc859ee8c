// "/support": the signed-in user's tickets and conversations, the form for a
// new ticket (with an optional screenshot and import sample, each shared only
// after consent) and the public roadmap.

import { useCallback, useEffect, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { useLocation, useSearchParams } from 'react-router';
import { api, downloadApiFile } from '../../api/client';
import { isDesktopApp } from '../../desktop/native';
import { useI18n } from '../../i18n/I18nProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { Badge, Button, Callout, PageHeading } from '../../ui/basics';
import { Tabs, TabPanel } from '../../ui/Tabs';
import { saveBlob } from '../../workspaces/setupDefaults';
import { BUILD_VERSION } from '../../help/embeddedChangelog';
import { Conversation, ReplyForm, StatusBadge, TechnicalContext, TicketTable, categoryKey, errorText } from './TicketParts';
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

  const pickFile = (set: (value: ChosenFile | null) => void) => (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    set(file ? { file, consent: false } : null);
  };
  // Opening a picker again forgets its file and consent.
  const reopenPicker = (set: (value: ChosenFile | null) => void) => (event: { currentTarget: HTMLInputElement }) => {
    event.currentTarget.value = '';
    set(null);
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
              <label className="support-picker">
                <span className="ui-button ui-button-secondary">{t('support.screenshotPick')}</span>
                <input
                type="file"
                aria-label={t('support.screenshotPick')}
                accept="image/png,image/jpeg,image/webp"
                onClick={reopenPicker(setScreenshot)}
                onChange={pickFile(setScreenshot)}
                />
                <span className="muted">{screenshot?.file.name ?? ''}</span>
              </label>
              {screenshot ? (
                <label className="support-consent">
                  <input type="checkbox" checked={screenshot.consent} onChange={(event) => setScreenshot({ ...screenshot, consent: event.target.checked })} />
                  <span>
                    <strong>{t('support.screenshotConsent', { filename: screenshot.file.name })}</strong>
                    <small className="muted">{t('support.screenshotConsentHint')}</small>
                  </span>
                </label>
              ) : null}
            </div>
            <label className="ui-field">
              <span className="ui-field-label">{t('support.category')}</span>
              <select value={category} onChange={(event) => setCategory(event.target.value as Category)}>
                {CATEGORIES.map((value) => (
                  <option key={value} value={value}>
                    {t(categoryKey(value))}
                  </option>
                ))}
              </select>
            </label>
            <fieldset className="support-sample">
              <legend>{t('support.sampleTitle')}</legend>
              <span className="ui-field-label">
                {t('support.sampleLabel')} <small className="muted">{t('support.optional')}</small>
              </span>
              <span className="ui-field-hint">{t('support.sampleHint')}</span>
              <label className="support-picker">
                <span className="ui-button ui-button-secondary">{t('support.samplePick')}</span>
                <input
                type="file"
                aria-label={t('support.samplePick')}
                accept=".csv,.xlsx,text/csv,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                onClick={reopenPicker(setSample)}
                onChange={pickFile(setSample)}
                />
                <span className="muted">{sample?.file.name ?? ''}</span>
              </label>
              {sample ? (
                <label className="support-consent">
                  <input type="checkbox" checked={sample.consent} onChange={(event) => setSample({ ...sample, consent: event.target.checked })} />
                  <span>
                    <strong>
                      {t('support.sampleConsentStart')}
                      {sample.file.name}
                      {t('support.sampleConsentEnd')}
                    </strong>
                    <small className="muted">{t('support.sampleConsentText')}</small>
                  </span>
                </label>
              ) : null}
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
          <section className="rd-card support-thread" aria-labelledby="support-thread-title">
            <header className="support-thread-head">
              <div>
                <p className="muted">
                  {t(categoryKey(open.category))} · #{open.number}
                </p>
                <h2 id="support-thread-title">{open.subject}</h2>
                <StatusBadge status={open.status} />
              </div>
              {open.status !== 'CLOSED' ? (
                <Button variant="secondary" onClick={() => void closeTicket()}>
                  {t('support.closeTicket')}
                </Button>
              ) : null}
            </header>
            {threadError ? <Callout tone="danger">{threadError}</Callout> : null}
            <Conversation ticket={open} />
            {open.importSample ? (
              <p className="support-attached">
                {t('support.attached')} <strong>{open.importSample.filename}</strong>
              </p>
            ) : null}
            <TechnicalContext ticket={open} />
            {open.attachments.map((attachment) => (
              <Button key={attachment.id} variant="secondary" onClick={() => void download(attachment)}>
                {t('support.downloadScreenshot')}: {attachment.filename}
              </Button>
            ))}
            <ReplyForm key={open.id} label={open.status === 'CLOSED' ? t('support.replyReopen') : t('support.reply')} rows={5} onSend={reply} />
          </section>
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
