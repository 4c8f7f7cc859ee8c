// The online connector: the server address, quick-setup guides, the
// connected apps with their actions, and the access log.

import { useCallback, useEffect, useState } from 'react';
import { api } from '../../../api/client';
import { useI18n } from '../../../i18n/I18nProvider';
import type { TranslationKey } from '../../../i18n/dictionary';
import { Badge, Button, Callout, Field } from '../../../ui/basics';
import { HelpLink } from '../../help/HelpLink';
import { isPrivateNetworkUrl } from './snippets';
import { AskTwice, CodeBlock, CopyButton, LogDetails, Outcome, Picker, useDateTime, useLogActivity } from './shared';

export interface OnlineConnection {
  id: string;
  clientName: string;
  canWriteScenarios: boolean;
  workspace: { name: string };
  verifiedDomain?: string | null;
  connectedAt: string;
  lastUsedAt: string | null;
}

export interface OnlineLogEntry {
  id: string;
  at: string;
  clientName: string;
  workspaceName: string;
  event: string;
  toolName: string | null;
  success: boolean;
}

const env = import.meta.env as Record<string, string | undefined>;

interface OnlineGuide {
  id: 'claude' | 'chatgpt' | 'claudeCode' | 'codex' | 'grok';
  label: string;
  steps: number;
  commands: string[];
  note: boolean;
  privateWarning: boolean;
  open: { label: TranslationKey; url: string } | null;
}

export const ONLINE_GUIDES: readonly OnlineGuide[] = [
  {
    id: 'claude',
    label: 'Claude',
    steps: 4,
    commands: [],
    note: true,
    privateWarning: false,
    open: { label: 'settings.mcp.guide.claude.open', url: env.VITE_MCP_CLAUDE_CONNECTORS_URL ?? 'https://claude.ai/settings/connectors' },
  },
  {
    id: 'chatgpt',
    label: 'ChatGPT',
    steps: 4,
    commands: [],
    note: true,
    privateWarning: false,
    open: { label: 'settings.mcp.guide.chatgpt.open', url: env.VITE_MCP_CHATGPT_PLUGINS_URL ?? 'https://chatgpt.com/#settings/Connectors' },
  },
  { id: 'claudeCode', label: 'Claude Code', steps: 2, commands: ['claude mcp add --transport http tallowmere {url}'], note: false, privateWarning: false, open: null },
  { id: 'codex', label: 'Codex', steps: 2, commands: ['codex mcp add tallowmere --url {url}', 'codex mcp login tallowmere'], note: false, privateWarning: false, open: null },
  {
    id: 'grok',
    label: 'Grok',
    steps: 3,
    commands: [],
    note: true,
    privateWarning: true,
    open: { label: 'settings.mcp.guide.grok.open', url: env.VITE_MCP_GROK_CONNECTORS_URL ?? 'https://grok.com/connectors' },
  },
];

type Action = { kind: 'readOnly' | 'revoke'; id: string } | { kind: 'revokeAll' };

export function OnlineSection({ accessToken, privateSelected }: { accessToken: string; privateSelected: boolean }) {
  const { t } = useI18n();
  const when = useDateTime();
  const activity = useLogActivity(false);
  const [serverUrl, setServerUrl] = useState<string | null>(null);
  const [connections, setConnections] = useState<OnlineConnection[] | null>(null);
  const [entries, setEntries] = useState<OnlineLogEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [guide, setGuide] = useState<OnlineGuide['id'] | null>(null);
  const [confirm, setConfirm] = useState<string | null>(null);
  const [running, setRunning] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      const [status, list, log] = await Promise.all([
        api<{ serverUrl: string }>('/mcp-connections/status', {}, accessToken),
        api<OnlineConnection[]>('/mcp-connections', {}, accessToken),
        api<{ entries: OnlineLogEntry[] }>('/mcp-connections/access-log?limit=50', {}, accessToken),
      ]);
      setServerUrl(status.serverUrl);
      setConnections(list);
      setEntries(log.entries);
      setError(null);
    } catch (failure) {
      setConnections([]);
      setError(failure instanceof Error && failure.message ? failure.message : t('settings.mcp.online.loadFailed'));
    }
  }, [accessToken, t]);

  useEffect(() => {
    void load();
  }, [load]);

  const run = async (action: Action, key: string) => {
    setRunning(key);
    setError(null);
    setSuccess(null);
    try {
      if (action.kind === 'readOnly') {
        await api(`/mcp-connections/${encodeURIComponent(action.id)}/read-only`, { method: 'POST', invalidate: false }, accessToken);
        setSuccess(t('settings.mcp.online.madeReadOnly'));
      } else if (action.kind === 'revoke') {
        await api(`/mcp-connections/${encodeURIComponent(action.id)}`, { method: 'DELETE', invalidate: false }, accessToken);
        setSuccess(t('settings.mcp.online.revoked'));
      } else {
        await api('/mcp-connections/revoke-all', { method: 'POST', invalidate: false }, accessToken);
        setSuccess(t('settings.mcp.online.revokedAll'));
      }
      setConfirm(null);
      await load();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : t('settings.mcp.online.actionFailed'));
    } finally {
      setRunning(null);
    }
  };
  const busy = running !== null;
  const label = (key: string, text: string) => (running === key ? t('settings.mcp.saving') : text);
  const open = ONLINE_GUIDES.find((entry) => entry.id === guide) ?? null;

  return (
    <section id="online-mcp" className="rd-card mcp-section" aria-labelledby="online-mcp-title">
      <header className="mcp-section-head">
        <h2 id="online-mcp-title">{t('settings.mcp.jumpOnline')}</h2>
        <Badge tone="info">{t('settings.mcp.online.badge')}</Badge>
      </header>
      <p>{t('settings.mcp.online.intro')}</p>
      {privateSelected ? (
        <Callout tone="warning" compact>
          {t('settings.mcp.online.privateSelected')} <a href="#local-mcp">{t('settings.mcp.jumpLocal')}</a>
        </Callout>
      ) : null}
      <Outcome error={error} success={success} />
      {serverUrl ? (
        <>
          <Field className="mcp-url-field" label={t('settings.mcp.online.serverUrl')} htmlFor="mcp-server-url" hint={t('settings.mcp.online.serverUrlNote')}>
            <div className="mcp-code">
              <input id="mcp-server-url" readOnly value={serverUrl} onFocus={(event) => event.currentTarget.select()} />
              <CopyButton text={serverUrl} />
            </div>
          </Field>
          <h3>{t('settings.mcp.online.quickSetup')}</h3>
          <Picker label={t('settings.mcp.online.quickSetup')} entries={ONLINE_GUIDES} chosen={guide} onPick={(id) => setGuide(guide === id ? null : id)} />
          {open ? (
            <div className="mcp-guide">
              <h4>{t('settings.mcp.connectApp', { app: open.label })}</h4>
              <ol>
                {Array.from({ length: open.steps }, (_, index) => (
                  <li key={index}>
                    {t(`settings.mcp.guide.${open.id}.step${index + 1}` as TranslationKey, { url: serverUrl })}
                    {index === 0
                      ? open.commands.map((command) => <CodeBlock key={command} text={command.replace('{url}', serverUrl)} />)
                      : null}
                  </li>
                ))}
              </ol>
              {open.privateWarning && isPrivateNetworkUrl(serverUrl) ? (
                <Callout tone="warning">
                  <span data-testid="mcp-private-warning">{t('settings.mcp.privateWarning')}</span>
                </Callout>
              ) : null}
              {open.note ? <p className="ui-field-hint">{t(`settings.mcp.guide.${open.id}.note` as TranslationKey)}</p> : null}
              <p className="mcp-links">
                {open.open ? (
                  <a href={open.open.url} target="_blank" rel="noopener noreferrer">
                    {t(open.open.label)}
                  </a>
                ) : null}
                <HelpLink article="mcp-connector">{t('settings.mcp.fullGuide')}</HelpLink>
              </p>
            </div>
          ) : null}
        </>
      ) : null}

      <h3>{t('settings.mcp.online.connections')}</h3>
      {connections === null ? (
        <p className="mcp-muted">{t('settings.mcp.loading')}</p>
      ) : connections.length === 0 ? (
        <p className="mcp-muted">{t('settings.mcp.online.none')}</p>
      ) : (
        <ul className="mcp-clients" aria-label={t('settings.mcp.online.connections')}>
          {connections.map((connection) => (
            <li key={connection.id} className="mcp-client">
              <div className="mcp-client-info">
                <strong>{connection.clientName}</strong>{' '}
                {connection.canWriteScenarios ? (
                  <Badge tone="warning">{t('settings.mcp.online.badgeWrite')}</Badge>
                ) : (
                  <Badge>{t('settings.mcp.online.badgeRead')}</Badge>
                )}
                <div className="mcp-muted">
                  {t('settings.mcp.workspaceLine', { workspace: connection.workspace.name })}
                  {connection.verifiedDomain ? ` · ${connection.verifiedDomain}` : ''}
                </div>
                <div className="mcp-muted">
                  {t('settings.mcp.online.connectedAt', { date: when(connection.connectedAt) })} ·{' '}
                  {connection.lastUsedAt ? t('settings.mcp.lastUsed', { date: when(connection.lastUsedAt) }) : t('settings.mcp.notUsed')}
                </div>
                {connection.canWriteScenarios ? <p className="ui-field-hint">{t('settings.mcp.online.makeReadOnlyHint')}</p> : null}
              </div>
              <div className="mcp-actions">
                {connection.canWriteScenarios ? (
                  <Button variant="secondary" disabled={busy} onClick={() => void run({ kind: 'readOnly', id: connection.id }, `ro:${connection.id}`)}>
                    {label(`ro:${connection.id}`, t('settings.mcp.online.makeReadOnly'))}
                  </Button>
                ) : null}
                <AskTwice
                  asking={confirm === connection.id}
                  busy={busy}
                  askLabel={t('settings.mcp.revoke')}
                  confirmLabel={label(`rv:${connection.id}`, t('settings.mcp.revokeNow'))}
                  onAsk={() => setConfirm(connection.id)}
                  onCancel={() => setConfirm(null)}
                  onConfirm={() => void run({ kind: 'revoke', id: connection.id }, `rv:${connection.id}`)}
                />
              </div>
            </li>
          ))}
        </ul>
      )}
      {connections && connections.length > 1 ? (
        <div className="mcp-actions">
          <AskTwice
            asking={confirm === '*'}
            question={t('settings.mcp.revokeAllQuestion')}
            busy={busy}
            askLabel={t('settings.mcp.revokeAll')}
            confirmLabel={label('all', t('settings.mcp.revokeAllNow'))}
            onAsk={() => setConfirm('*')}
            onCancel={() => setConfirm(null)}
            onConfirm={() => void run({ kind: 'revokeAll' }, 'all')}
          />
        </div>
      ) : null}

      <LogDetails
        title={t('settings.mcp.online.log')}
        intro={t('settings.mcp.online.logIntro')}
        empty={t('settings.mcp.online.logEmpty')}
        rows={entries.map((entry) => ({
          id: entry.id,
          at: entry.at,
          app: `${entry.clientName} · ${entry.workspaceName}`,
          activity: activity(entry.event, entry.toolName, entry.success),
        }))}
      />
    </section>
  );
}
