// The AI dock: a floating chat about the selected online workspace that stays
// open while the user moves between pages.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { Link, useLocation } from 'react-router';
import { applyMention, mentionHits, mentionQueryAt, splitMentions, type MentionQuery } from '../../aiChat/mentions';
import { apiCached } from '../../api/readCache';
import {
  AI_CHAT_QUESTION_LIMIT,
  AI_CHAT_SETTING_CHANGED_EVENT,
  AI_CHAT_TITLE_LIMIT,
  chatScreen,
  confirmScenarioProposal,
  conversationDisplayTitle,
  deleteConversation,
  dismissScenarioProposal,
  getAiChatState,
  initAiChat,
  openConversation,
  refreshAiChatMentions,
  renameConversation,
  resolveHouseholdSuggestion,
  sendAiChatMessage,
  setAiChatLayout,
  setAiChatOpen,
  setAiChatSound,
  startNewConversation,
  subscribeAiChat,
  takeRetryDraft,
  type ChatHouseholdSuggestion,
  type ChatMessage,
  type Conversation,
  type ScenarioProposal,
} from '../../aiChat/store';
import type { TranslationKey } from '../../i18n/dictionary';
import { isTranslationKey } from '../../i18n/texts';
import { useI18n } from '../../i18n/I18nProvider';
import { Badge, Button } from '../../ui/basics';
import { liftAbove, onStickyActionsChange, stickyActionBars } from '../../ui/stickyActions';
import { HelpLink } from '../help/HelpLink';
import { AnswerView } from './AnswerView';
import './aiDock.css';
import { dateLocale } from '../../platform/languages';

export interface AiDockProps {
  workspaceId: string | null;
  privateVault: boolean;
  accessToken: string | null;
  /** The user's role in the workspace: a VIEWER sees proposals but cannot save them. */
  role?: string | null;
}

/** Pixels between the raised launcher and the action bar below it. */
const LAUNCHER_GAP = 8;

const useChat = () => useSyncExternalStore(subscribeAiChat, getAiChatState, getAiChatState);

function Glyph({ d }: { d: string }) {
  return (
    <svg className="ui-icon" viewBox="0 0 24 24" width={16} height={16} aria-hidden="true" focusable="false" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round">
      <path d={d} />
    </svg>
  );
}

const ICONS = {
  chat: 'M4 5h16v11H9l-5 4z',
  history: 'M3 12a9 9 0 1 0 3-6.7M3 4v5h5M12 7v5l3 2',
  plus: 'M12 5v14M5 12h14',
  side: 'M4 4h16v16H4zM14 4v16',
  bottom: 'M4 4h16v16H4zM4 14h16',
  minimize: 'M5 12h14',
  shield: 'M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z',
  send: 'M4 12l16-8-6 16-2-7z',
  soundOn: 'M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 0 1 0 6',
  soundOff: 'M4 9h4l5-4v14l-5-4H4zM16 9l5 6M21 9l-5 6',
  edit: 'M4 20h4L20 8l-4-4L4 16z',
  trash: 'M5 7h14M10 7V4h4v3M7 7l1 13h8l1-13',
};

function IconButton({ label, icon, onClick, pressed, className }: { label: string; icon: string; onClick: () => void; pressed?: boolean; className?: string }) {
  return (
    <button type="button" className={`ai-dock-icon-button${className ? ` ${className}` : ''}`} title={label} aria-label={label} aria-pressed={pressed} onClick={onClick}>
      <Glyph d={icon} />
    </button>
  );
}

/**
 * The workspace record's chat switch: undefined while it is being read, null when the record does not say,
 * and following the settings when they switch it.
 */
function useChatSwitch(workspaceId: string | null, accessToken: string | null): boolean | null | undefined {
  const [known, setKnown] = useState<{ workspaceId: string | null; enabled: boolean | null } | null>(null);
  useEffect(() => {
    let live = true;
    if (!workspaceId || !accessToken) return undefined;
    apiCached<unknown>('/workspaces', {}, accessToken).then(
      (list) => {
        const record = Array.isArray(list) ? (list as Array<{ id?: unknown; aiAccountChatEnabled?: unknown }>).find((w) => w?.id === workspaceId) : undefined;
        const enabled = typeof record?.aiAccountChatEnabled === 'boolean' ? record.aiAccountChatEnabled : null;
        if (live) setKnown((current) => (current?.workspaceId === workspaceId && current.enabled !== null ? current : { workspaceId, enabled }));
      },
      () => live && setKnown({ workspaceId, enabled: null }),
    );
    return () => {
      live = false;
    };
  }, [workspaceId, accessToken]);
  useEffect(() => {
    const onChange = (event: Event) => {
      const detail = (event as CustomEvent<{ workspaceId?: unknown; enabled?: unknown }>).detail;
      if (detail && detail.workspaceId === workspaceId && typeof detail.enabled === 'boolean') setKnown({ workspaceId, enabled: detail.enabled });
    };
    window.addEventListener(AI_CHAT_SETTING_CHANGED_EVENT, onChange);
    return () => window.removeEventListener(AI_CHAT_SETTING_CHANGED_EVENT, onChange);
  }, [workspaceId]);
  if (!workspaceId || !accessToken) return null;
  return known?.workspaceId === workspaceId ? known.enabled : undefined;
}

export function AiDock({ workspaceId, privateVault, accessToken, role }: AiDockProps) {
  const chat = useChat();
  const chatEnabled = useChatSwitch(privateVault ? null : workspaceId, accessToken);
  useEffect(() => {
    // The status is asked for only once the record has said whether the chat is on.
    if (chatEnabled === undefined && !privateVault) return;
    initAiChat(workspaceId, privateVault, accessToken, chatEnabled ?? null);
  }, [workspaceId, privateVault, accessToken, chatEnabled]);
  // The layout takes the dock away when the selected workspace stops qualifying (a Private Vault, a
  // workspace not ready): the store lets go of the old workspace, so an answer still on its way is dropped.
  useEffect(() => () => initAiChat(null, false, null), []);
  useEffect(() => {
    if (chat.open && chat.availability === 'ready' && accessToken) refreshAiChatMentions(accessToken);
  }, [chat.open, chat.availability, accessToken, chat.workspaceId]);
  useEffect(() => {
    const side = chat.open && chat.layout === 'side' && !privateVault && workspaceId !== null && chat.availability !== 'private';
    document.body.classList.toggle('ai-dock-side-open', side);
    return () => document.body.classList.remove('ai-dock-side-open');
  }, [chat.open, chat.layout, privateVault, workspaceId, chat.availability]);
  if (privateVault || workspaceId === null || chat.availability === 'private') return null;
  return <DockFrame accessToken={accessToken} canEdit={role !== 'VIEWER'} />;
}

function DockFrame({ accessToken, canEdit }: { accessToken: string | null; canEdit: boolean }) {
  const { t } = useI18n();
  const chat = useChat();
  const launcher = useRef<HTMLButtonElement>(null);
  const composer = useRef<HTMLTextAreaElement>(null);
  const [history, setHistory] = useState(false);
  const [entering, setEntering] = useState(false);
  const focusWhenReady = useRef(false);
  const send = useSend(accessToken);

  const open = () => {
    setEntering(true);
    focusWhenReady.current = true;
    setAiChatOpen(true);
  };
  const close = useCallback(() => {
    setAiChatOpen(false);
    requestAnimationFrame(() => launcher.current?.focus());
  }, []);
  useEffect(() => {
    if (chat.open && chat.availability === 'ready' && focusWhenReady.current && composer.current) {
      focusWhenReady.current = false;
      composer.current.focus();
    }
  }, [chat.open, chat.availability, history]);
  useEffect(() => {
    if (chat.availability !== 'ready') setHistory(false);
  }, [chat.availability]);
  // While the launcher floats in the corner each page ends with room below its last element, and the
  // launcher rises above a sticky action bar (a form's save bar) that passes under it.
  const dock = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const element = dock.current;
    if (chat.open || !element) return undefined;
    document.body.classList.add('ai-launcher-shown');
    let lift = 0;
    let frame = 0;
    const place = () => {
      frame = 0;
      const box = element.getBoundingClientRect();
      const resting = { top: box.top + lift, bottom: box.bottom + lift, left: box.left, right: box.right };
      const bars = stickyActionBars().map((bar) => bar.getBoundingClientRect()).filter((bar) => bar.height > 0);
      const next = Math.ceil(liftAbove(resting, bars, LAUNCHER_GAP));
      if (next === lift) return;
      lift = next;
      element.style.setProperty('--ai-launcher-lift', `${lift}px`);
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(place);
    };
    // Bars move with scrolling, resizing and changes of the content above them.
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
    const observe = () => {
      if (!observer) return;
      observer.disconnect();
      const content = document.getElementById('application-content');
      if (content) observer.observe(content);
      for (const bar of stickyActionBars()) observer.observe(bar);
    };
    const barsChanged = () => {
      observe();
      schedule();
    };
    const stop = onStickyActionsChange(barsChanged);
    window.addEventListener('scroll', schedule, { passive: true, capture: true });
    window.addEventListener('resize', schedule);
    barsChanged();
    place();
    return () => {
      stop();
      observer?.disconnect();
      window.removeEventListener('scroll', schedule, { capture: true });
      window.removeEventListener('resize', schedule);
      if (frame !== 0) cancelAnimationFrame(frame);
      element.style.removeProperty('--ai-launcher-lift');
      document.body.classList.remove('ai-launcher-shown');
    };
  }, [chat.open]);

  if (!chat.open) {
    return (
      <div ref={dock} className="ai-dock is-closed">
        <button type="button" ref={launcher} className="ai-dock-launcher" onClick={open}>
          <Glyph d={ICONS.chat} />
          <span>{t('aiChat.launcher')}</span>
          {chat.pendingId !== null ? <span className="ai-dock-busy" aria-hidden="true" /> : null}
        </button>
      </div>
    );
  }
  const ready = chat.availability === 'ready';
  const active = chat.conversations.find((c) => c.id === chat.activeId) ?? null;
  return (
    <div
      className={`ai-dock is-open is-${chat.layout}${entering ? ' is-entering' : ''}`}
      role="dialog"
      aria-modal="false"
      aria-label={t('aiChat.assistant')}
      onAnimationEnd={() => setEntering(false)}
      onKeyDown={(event) => {
        if (event.key === 'Escape' && !event.defaultPrevented) {
          event.preventDefault();
          close();
        }
      }}
    >
      <header className="ai-dock-header">
        <span className="ai-dock-mark">
          <Glyph d={ICONS.chat} />
        </span>
        <div className="ai-dock-heading">
          {history ? (
            <>
              <h2>{t('aiChat.conversations')}</h2>
              <p>{t('aiChat.assistant')}</p>
            </>
          ) : active ? (
            <>
              <TitleEditor conversation={active} />
              <p>{t('aiChat.assistant')}</p>
            </>
          ) : (
            <>
              <h2>{t('aiChat.assistant')}</h2>
              <p>{t('aiChat.assistantSubtitle')}</p>
            </>
          )}
        </div>
        <div className="ai-dock-actions">
          {ready ? (
            <IconButton
              label={history ? t('aiChat.backToConversation') : t('aiChat.conversations')}
              icon={ICONS.history}
              pressed={history}
              onClick={() => setHistory((value) => !value)}
            />
          ) : null}
          {!history && chat.messages.length > 0 ? <IconButton label={t('aiChat.newConversation')} icon={ICONS.plus} onClick={startNewConversation} /> : null}
          <IconButton
            className="ai-dock-layout-toggle"
            label={chat.layout === 'bottom' ? t('aiChat.dockSide') : t('aiChat.dockBottom')}
            icon={chat.layout === 'bottom' ? ICONS.side : ICONS.bottom}
            onClick={() => setAiChatLayout(chat.layout === 'bottom' ? 'side' : 'bottom')}
          />
          <IconButton label={t('aiChat.minimize')} icon={ICONS.minimize} onClick={close} />
        </div>
      </header>
      {history && ready ? (
        <HistoryView
          onOpen={(id) => {
            openConversation(id);
            setHistory(false);
          }}
          onNew={() => {
            startNewConversation();
            setHistory(false);
          }}
        />
      ) : (
        <>
          <ChatLog accessToken={accessToken} canEdit={canEdit} onExample={(text) => void send(text)} onCloseDock={close} />
          {ready ? <Composer inputRef={composer} accessToken={accessToken} /> : null}
        </>
      )}
    </div>
  );
}

/** Sends a question from the page the user is on. */
function useSend(accessToken: string | null) {
  const { t, language } = useI18n();
  const { pathname } = useLocation();
  return (text: string) =>
    sendAiChatMessage(text, { accessToken, language, screen: chatScreen(pathname), fallbackError: t('aiChat.sendFailed') });
}

function TitleEditor({ conversation }: { conversation: Conversation }) {
  const { t } = useI18n();
  const [editing, setEditing] = useState(false);
  const title = conversationDisplayTitle(conversation);
  if (!editing) {
    return (
      <h2>
        <button type="button" className="ai-dock-title" title={t('aiChat.renameConversation')} onClick={() => setEditing(true)}>
          {title}
        </button>
      </h2>
    );
  }
  return <InlineTitle initial={title} onDone={(value) => {
    if (value !== null) renameConversation(conversation.id, value);
    setEditing(false);
  }} />;
}

function InlineTitle({ initial, onDone }: { initial: string; onDone: (value: string | null) => void }) {
  const { t } = useI18n();
  const [value, setValue] = useState(initial);
  const done = useRef(false);
  const finish = (result: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(result);
  };
  return (
    <input
      className="ai-dock-title-input"
      aria-label={t('aiChat.conversationTitle')}
      maxLength={AI_CHAT_TITLE_LIMIT}
      value={value}
      autoFocus
      onChange={(event) => setValue(event.target.value)}
      onBlur={() => finish(value)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          finish(value);
        } else if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          finish(null);
        }
      }}
    />
  );
}

function HistoryView({ onOpen, onNew }: { onOpen: (id: string) => void; onNew: () => void }) {
  const { t, language } = useI18n();
  const chat = useChat();
  const [renaming, setRenaming] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const format = useMemo(() => new Intl.DateTimeFormat(dateLocale(language), { dateStyle: 'medium', timeStyle: 'short' }), [language]);
  return (
    <div className="ai-dock-history">
      <Button variant="secondary" onClick={onNew}>
        {t('aiChat.newConversation')}
      </Button>
      {chat.conversations.length === 0 ? (
        <p className="ai-dock-muted">{t('aiChat.noConversations')}</p>
      ) : (
        <ul className="ai-dock-history-list">
          {chat.conversations.map((conversation) => {
            const when = new Date(conversation.updatedAt);
            const waiting = chat.pendingId === conversation.id;
            return (
              <li key={conversation.id} className="ai-dock-history-row">
                {renaming === conversation.id ? (
                  <InlineTitle
                    initial={conversationDisplayTitle(conversation)}
                    onDone={(value) => {
                      if (value !== null) renameConversation(conversation.id, value);
                      setRenaming(null);
                    }}
                  />
                ) : (
                  <button type="button" className="ai-dock-history-open" onClick={() => onOpen(conversation.id)}>
                    <span className="ai-dock-history-title">{conversationDisplayTitle(conversation)}</span>
                    <span className="ai-dock-muted">
                      {Number.isNaN(when.getTime()) ? '' : format.format(when)}
                      {waiting ? ` · ${t('aiChat.checking')}` : ''}
                    </span>
                  </button>
                )}
                <IconButton label={t('aiChat.renameConversation')} icon={ICONS.edit} onClick={() => setRenaming(conversation.id)} />
                {confirming === conversation.id ? (
                  <Button
                    variant="danger"
                    autoFocus
                    disabled={waiting}
                    onBlur={() => setConfirming(null)}
                    onClick={() => {
                      deleteConversation(conversation.id);
                      setConfirming(null);
                    }}
                  >
                    {t('aiChat.delete')}
                  </Button>
                ) : (
                  <button
                    type="button"
                    className="ai-dock-icon-button"
                    title={t('aiChat.deleteConversation')}
                    aria-label={t('aiChat.deleteConversation')}
                    disabled={waiting}
                    onClick={() => setConfirming(conversation.id)}
                  >
                    <Glyph d={ICONS.trash} />
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <p className="ai-dock-note">{t('aiChat.historyNote')}</p>
    </div>
  );
}

type ScrollMode = 'bottom' | 'reply' | 'free';

function ChatLog({ accessToken, canEdit, onExample, onCloseDock }: { accessToken: string | null; canEdit: boolean; onExample: (text: string) => void; onCloseDock: () => void }) {
  const { t } = useI18n();
  const chat = useChat();
  const log = useRef<HTMLDivElement>(null);
  const mode = useRef<ScrollMode>('bottom');
  const labels = useMemo(() => chat.mentions.map((m) => m.label), [chat.mentions]);
  const limitReached = chat.usage !== null && chat.usage.messagesToday >= chat.usage.dailyLimit;

  const apply = useCallback(() => {
    const element = log.current;
    if (!element || mode.current === 'free') return;
    if (mode.current === 'bottom') {
      element.scrollTop = element.scrollHeight;
      return;
    }
    const replies = element.querySelectorAll<HTMLElement>('.ai-message.is-assistant');
    const last = replies[replies.length - 1];
    if (last) element.scrollTop += last.getBoundingClientRect().top - element.getBoundingClientRect().top - 12;
  }, []);
  const setMode = useCallback(
    (next: ScrollMode) => {
      mode.current = next;
      apply();
      requestAnimationFrame(apply);
    },
    [apply],
  );
  useLayoutEffect(() => setMode('bottom'), [chat.open, chat.layout, chat.activeId, chat.availability, setMode]);
  const lastReply = chat.lastReply;
  useLayoutEffect(() => {
    if (lastReply && lastReply.conversationId === chat.activeId) setMode('reply');
  }, [lastReply, chat.activeId, setMode]);
  useLayoutEffect(() => {
    if (chat.pending || chat.error) setMode('bottom');
  }, [chat.pending, chat.error, setMode]);
  useEffect(() => {
    const element = log.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      if (entries.some((entry) => entry.target === element) && mode.current === 'free') mode.current = 'bottom';
      apply();
    });
    observer.observe(element);
    for (const child of Array.from(element.children)) observer.observe(child);
    return () => observer.disconnect();
  });
  const toFree = () => {
    mode.current = 'free';
  };

  let body: ReactNode;
  if (chat.availability === 'loading' || chat.availability === 'idle') body = <p className="ai-dock-muted">{t('aiChat.loading')}</p>;
  else if (chat.availability === 'unavailable') body = <p className="ai-dock-muted">{t('aiChat.unavailable')}</p>;
  else if (chat.availability === 'disabled')
    body = (
      <div className="ai-dock-empty">
        <h3>{t('aiChat.disabledTitle')}</h3>
        <p>{t('aiChat.disabledText')}</p>
        <Link to="/settings/ai" onClick={onCloseDock}>
          {t('aiChat.openAiSettings')}
        </Link>
      </div>
    );
  else if (chat.messages.length === 0)
    body = (
      <div className="ai-dock-empty">
        <h3>{t('aiChat.welcomeTitle')}</h3>
        <p>{t('aiChat.welcomeText')}</p>
        <p className="ai-dock-scope">
          <Glyph d={ICONS.shield} />
          <span>{t('aiChat.scopeNote')}</span>
        </p>
        <div className="ai-dock-examples">
          {(['aiChat.example1', 'aiChat.example2', 'aiChat.example3', 'aiChat.example4'] as const).map((key) => (
            <button key={key} type="button" className="ai-dock-example" disabled={limitReached || chat.pendingId !== null} onClick={() => onExample(t(key))}>
              {t(key)}
            </button>
          ))}
        </div>
      </div>
    );
  else
    body = chat.messages.map((message, index) => (
      <MessageView key={index} message={message} labels={labels} accessToken={accessToken} canEdit={canEdit} />
    ));

  return (
    <div
      className="ai-dock-log"
      ref={log}
      aria-live="polite"
      onWheel={toFree}
      onTouchMove={toFree}
      onKeyDown={toFree}
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) toFree();
      }}
      onScroll={(event) => {
        const element = event.currentTarget;
        if (mode.current === 'free' && element.scrollHeight - element.scrollTop - element.clientHeight <= 4) mode.current = 'bottom';
      }}
    >
      {body}
      {chat.pending ? (
        <div className="ai-dock-waiting">
          <span className="ai-dock-dots" aria-hidden="true">
            <i />
            <i />
            <i />
          </span>
          {t('aiChat.checking')}
        </div>
      ) : null}
      {chat.error ? (
        <p className="ai-dock-error" role="alert">
          {chat.error}
        </p>
      ) : null}
    </div>
  );
}

function MessageView({ message, labels, accessToken, canEdit }: { message: ChatMessage; labels: string[]; accessToken: string | null; canEdit: boolean }) {
  const { t } = useI18n();
  if (message.role === 'user') {
    return (
      <div className="ai-message is-user">
        {splitMentions(message.content, labels).map((piece, index) =>
          piece.kind === 'mention' ? (
            <span key={index} className="ai-mention-chip">
              @{piece.label}
            </span>
          ) : (
            <span key={index}>{piece.text}</span>
          ),
        )}
      </div>
    );
  }
  const tools = (message.toolsUsed ?? []).map((tool) => `aiChat.tool.${tool}`).filter(isTranslationKey);
  return (
    <div className="ai-message is-assistant">
      <AnswerView text={message.content} />
      {(message.householdSuggestions ?? []).map((suggestion) => (
        <SuggestionCard key={suggestion.id} suggestion={suggestion} accessToken={accessToken} canEdit={canEdit} />
      ))}
      {(message.proposals ?? []).map((proposal) => (
        <ProposalCard key={proposal.id} proposal={proposal} accessToken={accessToken} canEdit={canEdit} />
      ))}
      {tools.length > 0 ? (
        <p className="ai-message-tools">
          <span>{t('aiChat.dataUsed')}</span> {tools.map((key) => t(key as TranslationKey)).join(', ')}
        </p>
      ) : null}
    </div>
  );
}

function proposalResult(proposal: ScenarioProposal, t: ReturnType<typeof useI18n>['t'], language: string): string {
  const scenario = proposal.preview.scenario ?? {};
  if (scenario.issue) return t('aiChat.proposalIssue');
  const fireDate = typeof scenario.fireDate === 'string' && /^\d{4}-\d{2}/.test(scenario.fireDate) ? scenario.fireDate.slice(0, 7) : null;
  if (fireDate === null) return t('aiChat.proposalNotReached');
  const date = new Intl.DateTimeFormat(dateLocale(language), { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(`${fireDate}-01T00:00:00Z`));
  const months = typeof scenario.monthsDifference === 'number' ? Math.trunc(scenario.monthsDifference) : null;
  if (months === null || months === 0) return t('aiChat.proposalSame', { date });
  return months > 0 ? t('aiChat.proposalLater', { date, months }) : t('aiChat.proposalEarlier', { date, months: Math.abs(months) });
}

function ProposalCard({ proposal, accessToken, canEdit }: { proposal: ScenarioProposal; accessToken: string | null; canEdit: boolean }) {
  const { t, language } = useI18n();
  const scenario = proposal.preview.scenario ?? {};
  const label = typeof scenario.label === 'string' ? scenario.label : '';
  const assumptions = Array.isArray(scenario.assumptions) ? scenario.assumptions.filter((a): a is string => typeof a === 'string').slice(0, 8) : [];
  const title = proposal.action === 'create_fire_scenario' ? t('aiChat.proposalCreate') : proposal.action === 'update_fire_scenario' ? t('aiChat.proposalUpdate') : t('aiChat.proposalDelete');
  const open = proposal.status === 'pending' || proposal.status === 'failed' || proposal.status === 'saving';
  const deleting = proposal.action === 'delete_fire_scenario';
  return (
    <section className={`ai-card${proposal.status === 'dismissed' ? ' is-dimmed' : ''}`} data-proposal-status={proposal.status}>
      <Badge tone="accent">{t('aiChat.proposalBadge')}</Badge>
      <h4>{title}</h4>
      {label ? <p className="ai-card-label">{label}</p> : null}
      {!deleting ? (
        <>
          {assumptions.length > 0 ? (
            <ul>
              {assumptions.map((assumption, index) => (
                <li key={index}>{assumption}</li>
              ))}
            </ul>
          ) : null}
          <p>{proposalResult(proposal, t, language)}</p>
        </>
      ) : null}
      {open ? (
        <>
          <p className="ai-dock-muted">{canEdit ? t('aiChat.proposalNote') : t('aiChat.proposalViewer')}</p>
          {proposal.status === 'failed' && proposal.error ? (
            <p className="ai-dock-error" role="alert">
              {proposal.error}
            </p>
          ) : null}
          {canEdit ? (
            <div className="ai-card-actions">
              <Button
                variant={deleting ? 'danger' : 'primary'}
                disabled={proposal.status === 'saving' || !accessToken}
                onClick={() => void confirmScenarioProposal(proposal.id, accessToken, t('aiChat.scenarioFailed'))}
              >
                {proposal.status === 'saving' ? t('aiChat.saving') : deleting ? t('aiChat.deleteScenario') : t('aiChat.saveScenario')}
              </Button>
              <Button variant="secondary" disabled={proposal.status === 'saving'} onClick={() => dismissScenarioProposal(proposal.id)}>
                {t('aiChat.dismiss')}
              </Button>
            </div>
          ) : null}
        </>
      ) : proposal.status === 'saved' ? (
        <p>
          {deleting ? t('aiChat.proposalDeleted') : t('aiChat.proposalSaved')} <Link to="/fire/scenarios">{t('aiChat.openScenarios')}</Link>
        </p>
      ) : (
        <p>{t('aiChat.proposalDismissed')}</p>
      )}
    </section>
  );
}

export function householdTargetLabel(target: string, t: ReturnType<typeof useI18n>['t']): string {
  const key = target === 'note' ? 'household.target.note' : `household.short.${target}`;
  return isTranslationKey(key) ? t(key) : target;
}

function SuggestionCard({ suggestion, accessToken, canEdit }: { suggestion: ChatHouseholdSuggestion; accessToken: string | null; canEdit: boolean }) {
  const { t } = useI18n();
  const open = suggestion.status === 'pending' || suggestion.status === 'failed' || suggestion.status === 'saving';
  const busy = suggestion.status === 'saving' || !accessToken;
  return (
    <section className={`ai-card${suggestion.status === 'dismissed' ? ' is-dimmed' : ''}`} data-suggestion-status={suggestion.status}>
      <Badge tone="accent">{t('aiChat.suggestionBadge')}</Badge>
      <h4>{t('aiChat.suggestionTitle')}</h4>
      <p className="ai-dock-muted">{t('aiChat.suggestionTarget', { target: householdTargetLabel(suggestion.target, t) })}</p>
      <p className="ai-card-text">{suggestion.text}</p>
      {suggestion.reason ? <p className="ai-dock-muted">{suggestion.reason}</p> : null}
      {open ? (
        <>
          <p className="ai-dock-muted">{canEdit ? t('aiChat.suggestionNote') : t('aiChat.suggestionViewer')}</p>
          {suggestion.status === 'failed' && suggestion.error ? (
            <p className="ai-dock-error" role="alert">
              {suggestion.error}
            </p>
          ) : null}
          {canEdit ? (
            <div className="ai-card-actions">
              <Button disabled={busy} onClick={() => void resolveHouseholdSuggestion(suggestion.id, true, accessToken, t('aiChat.suggestionFailed'))}>
                {t('aiChat.addToProfile')}
              </Button>
              <Button variant="secondary" disabled={busy} onClick={() => void resolveHouseholdSuggestion(suggestion.id, false, accessToken, t('aiChat.suggestionFailed'))}>
                {t('aiChat.dismiss')}
              </Button>
            </div>
          ) : null}
        </>
      ) : (
        <p>
          {suggestion.status === 'accepted' ? t('aiChat.suggestionAccepted') : t('aiChat.suggestionDismissed')}{' '}
          <Link to="/portfolios-accounts/household">{t('aiChat.openHousehold')}</Link>
        </p>
      )}
    </section>
  );
}

function Composer({ inputRef, accessToken }: { inputRef: RefObject<HTMLTextAreaElement | null>; accessToken: string | null }) {
  const { t, language } = useI18n();
  const send = useSend(accessToken);
  const chat = useChat();
  const [text, setText] = useState('');
  const [caret, setCaret] = useState(0);
  const [highlight, setHighlight] = useState(0);
  const [hiddenAt, setHiddenAt] = useState<number | null>(null);
  const field = inputRef;

  useEffect(() => {
    if (chat.retryDraft === null) return;
    const draft = takeRetryDraft();
    if (draft !== null) setText(draft);
  }, [chat.retryDraft]);
  useLayoutEffect(() => {
    const element = field.current;
    if (!element) return;
    element.style.height = 'auto';
    // The field's box includes its border, which the scroll height leaves out.
    const border = element.offsetHeight - element.clientHeight;
    element.style.height = `${Math.min(element.scrollHeight + border, 140)}px`;
  }, [text]);

  const limitReached = chat.usage !== null && chat.usage.messagesToday >= chat.usage.dailyLimit;
  const blocked = chat.pendingId !== null || limitReached;
  const query: MentionQuery | null = mentionQueryAt(text, caret);
  const hits = query && query.start !== hiddenAt ? mentionHits(chat.mentions, query.query, language) : [];
  useEffect(() => setHighlight(0), [query?.start, query?.query]);

  const submit = () => {
    if (blocked || text.trim() === '' || chat.availability !== 'ready') return;
    const question = text;
    setText('');
    setCaret(0);
    void send(question);
  };
  const pick = (index: number) => {
    const mention = hits[index];
    if (!query || !mention) return;
    const next = applyMention(text, query, caret, mention.label);
    setText(next.text);
    setCaret(next.caret);
    requestAnimationFrame(() => field.current?.setSelectionRange(next.caret, next.caret));
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const composing = event.nativeEvent.isComposing;
    if (hits.length > 0) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        setHighlight((value) => (value + (event.key === 'ArrowDown' ? 1 : hits.length - 1)) % hits.length);
        return;
      }
      if ((event.key === 'Enter' || event.key === 'Tab') && !composing) {
        event.preventDefault();
        pick(highlight);
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        setHiddenAt(query?.start ?? null);
        return;
      }
    }
    if (event.key === 'Enter' && !event.shiftKey && !composing) {
      event.preventDefault();
      submit();
    }
  };
  const kindLabel = (kind: string) => (kind === 'portfolio' ? t('aiChat.mentionPortfolio') : kind === 'account' ? t('aiChat.mentionAccount') : t('aiChat.mentionSecurity'));

  return (
    <div className="ai-dock-composer">
      {hits.length > 0 ? (
        <ul className="ai-dock-mentions" role="listbox" aria-label={t('aiChat.mentionList')}>
          {hits.map((mention, index) => (
            <li
              key={`${mention.kind}:${mention.label}:${index}`}
              role="option"
              aria-selected={index === highlight}
              className={index === highlight ? 'is-highlighted' : undefined}
              onMouseDown={(event) => {
                event.preventDefault();
                pick(index);
              }}
            >
              <span className="ai-mention-label">{mention.label}</span>
              {mention.detail ? <span className="ai-dock-muted">{mention.detail}</span> : null}
              <span className="ai-mention-kind">{kindLabel(mention.kind)}</span>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="ai-dock-input">
        <textarea
          ref={field}
          rows={1}
          maxLength={AI_CHAT_QUESTION_LIMIT}
          value={text}
          aria-label={t('aiChat.question')}
          placeholder={t('aiChat.placeholder')}
          disabled={blocked}
          onChange={(event) => {
            setText(event.target.value);
            setCaret(event.target.selectionStart ?? event.target.value.length);
            if (hiddenAt !== null && mentionQueryAt(event.target.value, event.target.selectionStart ?? 0)?.start !== hiddenAt) setHiddenAt(null);
          }}
          onSelect={(event) => setCaret(event.currentTarget.selectionStart ?? 0)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="ai-dock-send" aria-label={t('aiChat.send')} title={t('aiChat.send')} disabled={blocked || text.trim() === '' || chat.availability !== 'ready'} onClick={submit}>
          <Glyph d={ICONS.send} />
        </button>
      </div>
      <div className="ai-dock-footer">
        <span>{t('aiChat.disclaimer')}</span>
        <HelpLink article="ai-chat">{t('aiChat.helpLink')}</HelpLink>
        <button
          type="button"
          className="ai-dock-icon-button"
          aria-label={t('aiChat.sound')}
          aria-pressed={chat.sound}
          title={chat.sound ? t('aiChat.soundOff') : t('aiChat.soundOn')}
          onClick={() => setAiChatSound(!chat.sound)}
        >
          <Glyph d={chat.sound ? ICONS.soundOn : ICONS.soundOff} />
        </button>
        {chat.usage ? <span className="ai-dock-usage">{t('aiChat.usage', { count: chat.usage.messagesToday, limit: chat.usage.dailyLimit })}</span> : null}
      </div>
    </div>
  );
}

export default AiDock;
