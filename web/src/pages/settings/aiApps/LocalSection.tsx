// The local connector of the desktop program: status, consent per Private
// Vault workspace, pairing codes with ready-made set-up steps, paired apps
// and the local access log. Everything goes through the native commands.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import type { SelectedWorkspace } from '../../../platform/selectedWorkspace';
import { isDesktopApp } from '../../../desktop/native';
import { useI18n } from '../../../i18n/I18nProvider';
import type { TranslationKey } from '../../../i18n/dictionary';
import { localMcp, localMcpSupported, type LocalMcpStatus } from '../../../mcp';
import { Badge, Button, Callout } from '../../../ui/basics';
import { Modal } from '../../../ui/Modal';
import { HelpLink } from '../../help/HelpLink';
import { localMcpSnippets, PAIRING_CODE_PLACEHOLDER } from './snippets';
import { AskTwice, CodeBlock, ConfirmButtons, CopyButton, LogDetails, Outcome, Picker, useDateTime, useLogActivity } from './shared';

export const LOCAL_STATUS_POLL_MS = 15_000;
const NAME_LIMIT = 60;

export type LocalAppChoice = 'claudeDesktop' | 'claudeCode' | 'codex' | 'other';
const APP_CHOICES: readonly { id: LocalAppChoice; name: string | null }[] = [
  { id: 'claudeDesktop', name: 'Claude Desktop' },
  { id: 'claudeCode', name: 'Claude Code' },
  { id: 'codex', name: 'Codex' },
  { id: 'other', name: null },
];

interface HeldCode {
  name: string;
  token: string;
  clientId: string;
}

type Confirm = { kind: 'withdraw' } | { kind: 'revoke'; clientId: string } | { kind: 'revokeAll' } | null;

/** The codes still valid after a revocation: a revoked client's code is forgotten, all of them when every client goes. */
export function codesAfterRevoke(codes: Partial<Record<LocalAppChoice, HeldCode>>, clientId: string | null): Partial<Record<LocalAppChoice, HeldCode>> {
  if (clientId === null) return {};
  return Object.fromEntries(Object.entries(codes).filter(([, held]) => held && held.clientId !== clientId));
}

export function LocalSection({ userId, workspace }: { userId: string; workspace: SelectedWorkspace | null }) {
  const { t } = useI18n();
  const when = useDateTime();
  const activity = useLogActivity(true);
  const desktop = isDesktopApp();
  const [status, setStatus] = useState<LocalMcpStatus | null>(null);
  const [unavailable, setUnavailable] = useState(false);
  const [running, setRunning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [dialog, setDialog] = useState(false);
  const [agreed, setAgreed] = useState(false);
  const [app, setApp] = useState<LocalAppChoice>('claudeDesktop');
  const [typedName, setTypedName] = useState('');
  const [nameError, setNameError] = useState<string | null>(null);
  const [codes, setCodes] = useState<Partial<Record<LocalAppChoice, HeldCode>>>({});
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const refresh = useCallback(async () => {
    const next = await localMcpSupported(userId);
    if (!live.current) return;
    if (next) {
      setStatus(next);
      setUnavailable(false);
    } else {
      setUnavailable(true);
    }
  }, [userId]);

  useEffect(() => {
    if (desktop) void refresh();
  }, [desktop, refresh]);

  const enabled = status?.enabled === true;
  useEffect(() => {
    if (!desktop || !enabled) return undefined;
    const timer = setInterval(() => void refresh(), LOCAL_STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [desktop, enabled, refresh]);

  /** Runs one native command under the busy marker; its status replaces the shown one. */
  const run = async (key: string, command: () => Promise<LocalMcpStatus>, done?: string, after?: () => void): Promise<boolean> => {
    setRunning(key);
    setError(null);
    setSuccess(null);
    try {
      const next = await command();
      if (!live.current) return false;
      setStatus(next);
      setConfirm(null);
      after?.();
      if (done) setSuccess(done);
      return true;
    } catch {
      if (live.current) setError(t('settings.mcp.local.failed'));
      return false;
    } finally {
      if (live.current) setRunning(null);
    }
  };

  const head = (
    <header className="mcp-section-head">
      <h2 id="local-mcp-title">{t('settings.mcp.jumpLocal')}</h2>
      <Badge tone="accent">{t('settings.mcp.local.badge')}</Badge>
      {status ? (
        status.running && status.port ? (
          <Badge tone="success">{t('settings.mcp.local.statusOn', { port: status.port })}</Badge>
        ) : status.enabled ? (
          <Badge tone="danger">{t('settings.mcp.local.statusNotRunning')}</Badge>
        ) : (
          <Badge>{t('settings.mcp.local.statusOff')}</Badge>
        )
      ) : null}
    </header>
  );
  const wrap = (body: React.ReactNode) => (
    <section id="local-mcp" className="rd-card mcp-section" aria-labelledby="local-mcp-title">
      {head}
      <p>{t('settings.mcp.local.intro')}</p>
      {body}
    </section>
  );

  if (!desktop) {
    return wrap(
      <Callout tone="info">
        <p>{t('settings.mcp.local.outsideDesktop')}</p>
        <Link to="/download">{t('settings.mcp.local.download')}</Link>
      </Callout>,
    );
  }
  if (unavailable && !status) return wrap(<Callout tone="warning">{t('settings.mcp.local.updateApp')}</Callout>);
  if (!status) return wrap(<p className="mcp-muted">{t('settings.mcp.loading')}</p>);

  const busy = running !== null;
  const label = (key: string, text: string) => (running === key ? t('settings.mcp.saving') : text);
  const portBusy = status.enabled && !status.running && (status.error ?? '').startsWith('PORT_BUSY');
  const privateWorkspace = workspace?.storageMode === 'PRIVATE' ? workspace : null;
  const workspaceName = privateWorkspace?.name ?? '';
  const consent = privateWorkspace ? (status.consents.find((entry) => entry.workspaceId === privateWorkspace.id) ?? null) : null;
  const held = codes[app];
  const snippets = localMcpSnippets({ port: status.running ? status.port : null, preferredPort: status.preferredPort, code: held?.token ?? null });
  const choice = APP_CHOICES.find((entry) => entry.id === app)!;
  const appLabel = choice.name ?? t('settings.mcp.local.app.other');

  const pair = async () => {
    if (!privateWorkspace) return;
    const name = (choice.name ?? typedName).trim();
    if (!name) {
      setNameError(t('settings.mcp.local.nameRequired'));
      return;
    }
    setNameError(null);
    const chosen = app;
    let result: Awaited<ReturnType<typeof localMcp.pair>> | null = null;
    const ok = await run('pair', async () => {
      result = await localMcp.pair(userId, privateWorkspace.id, name.slice(0, NAME_LIMIT));
      return result.status;
    });
    const paired = result as Awaited<ReturnType<typeof localMcp.pair>> | null;
    if (ok && paired) {
      setCodes((current) => ({ ...current, [chosen]: { name: paired.client.name, token: paired.token, clientId: paired.client.id } }));
      setTypedName('');
    }
  };

  const step = (key: TranslationKey, extra?: React.ReactNode) => (
    <li key={key}>
      {t(key)}
      {extra}
    </li>
  );
  const guideSteps: Record<LocalAppChoice, React.ReactNode[]> = {
    claudeDesktop: [
      step('settings.mcp.local.guide.claudeDesktop.step1'),
      step('settings.mcp.local.guide.claudeDesktop.step2', <CodeBlock text={snippets.claudeDesktop} multiline />),
      step('settings.mcp.local.guide.claudeDesktop.step3'),
    ],
    claudeCode: [step('settings.mcp.local.guide.claudeCode.step1', <CodeBlock text={snippets.claudeCode} />), step('settings.mcp.local.guide.claudeCode.step2')],
    codex: [
      step(
        'settings.mcp.local.guide.codex.step1',
        <>
          <CodeBlock text={snippets.codexEnvUnix} />
          <CodeBlock text={snippets.codexEnvWindows} />
        </>,
      ),
      step('settings.mcp.local.guide.codex.step2', <CodeBlock text={snippets.codexCommand} />),
      step('settings.mcp.local.guide.codex.step3', <CodeBlock text={snippets.codexConfig} multiline />),
    ],
    other: [step('settings.mcp.local.guide.other.step1', <CodeBlock text={snippets.authorizationHeader} />)],
  };

  const lists = (
    <>
      <h3>{t('settings.mcp.local.paired')}</h3>
      {status.clients.length === 0 ? (
        <p className="mcp-muted">{t('settings.mcp.local.noPaired')}</p>
      ) : (
        <ul className="mcp-clients" aria-label={t('settings.mcp.local.paired')}>
          {status.clients.map((client) => (
            <li key={client.id} className="mcp-client">
              <div className="mcp-client-info">
                <strong>{client.name}</strong>
                <div className="mcp-muted">{t('settings.mcp.workspaceLine', { workspace: client.workspaceName })}</div>
                <div className="mcp-muted">
                  {t('settings.mcp.local.pairedAt', { date: when(client.createdAt) })} ·{' '}
                  {client.lastUsedAt ? t('settings.mcp.lastUsed', { date: when(client.lastUsedAt) }) : t('settings.mcp.notUsed')}
                </div>
              </div>
              <div className="mcp-actions">
                <AskTwice
                  asking={confirm?.kind === 'revoke' && confirm.clientId === client.id}
                  busy={busy}
                  askLabel={t('settings.mcp.revoke')}
                  confirmLabel={label(`revoke:${client.id}`, t('settings.mcp.revokeNow'))}
                  onAsk={() => setConfirm({ kind: 'revoke', clientId: client.id })}
                  onCancel={() => setConfirm(null)}
                  onConfirm={() =>
                    void run(`revoke:${client.id}`, () => localMcp.revoke(userId, client.id), t('settings.mcp.local.revoked'), () =>
                      setCodes((current) => codesAfterRevoke(current, client.id)),
                    )
                  }
                />
              </div>
            </li>
          ))}
        </ul>
      )}
      {status.clients.length > 1 ? (
        <div className="mcp-actions">
          <AskTwice
            asking={confirm?.kind === 'revokeAll'}
            question={t('settings.mcp.revokeAllQuestion')}
            busy={busy}
            askLabel={t('settings.mcp.revokeAll')}
            confirmLabel={label('revokeAll', t('settings.mcp.revokeAllNow'))}
            onAsk={() => setConfirm({ kind: 'revokeAll' })}
            onCancel={() => setConfirm(null)}
            onConfirm={() => {
              setCodes({});
              void run('revokeAll', () => localMcp.revoke(userId, null), t('settings.mcp.local.revokedAll'));
            }}
          />
        </div>
      ) : null}
      <LogDetails
        title={t('settings.mcp.local.log')}
        intro={t('settings.mcp.local.logIntro')}
        empty={t('settings.mcp.online.logEmpty')}
        rows={status.log.map((entry) => ({
          id: String(entry.id),
          at: entry.at,
          app: entry.workspaceName ? `${entry.clientName} · ${entry.workspaceName}` : entry.clientName,
          activity: activity(entry.event, entry.tool, entry.success),
        }))}
      />
    </>
  );

  return wrap(
    <>
      {portBusy ? <Callout tone="danger">{t('settings.mcp.local.portBusy', { port: status.preferredPort })}</Callout> : null}
      {status.running && status.port !== null && status.port !== status.preferredPort ? (
        <Callout tone="warning">{t('settings.mcp.local.portChanged', { preferred: status.preferredPort, port: status.port })}</Callout>
      ) : null}
      <Outcome error={error} success={success} />
      {!privateWorkspace ? (
        <p className="mcp-muted">{t('settings.mcp.local.notPrivate')}</p>
      ) : (
        <>
          {consent ? (
            <>
              <p>{t('settings.mcp.local.consentGiven', { workspace: workspaceName, date: when(consent.acceptedAt) })}</p>
              <label className="mcp-check">
                <input
                  type="checkbox"
                  checked={consent.allowScenarioWrite}
                  disabled={busy}
                  onChange={(event) => {
                    const allow = event.currentTarget.checked;
                    void run('write', () => localMcp.setScenarioWrite(userId, privateWorkspace.id, allow), t(allow ? 'settings.mcp.local.writeOn' : 'settings.mcp.local.writeOff'));
                  }}
                />
                <span>{t('settings.mcp.local.allowWrite')}</span>
              </label>
              <p className="ui-field-hint">{t('settings.mcp.local.allowWriteHint')}</p>
            </>
          ) : null}
          <div className="mcp-actions">
            {status.enabled && consent ? (
              <Button variant="secondary" disabled={busy} onClick={() => void run('disable', () => localMcp.disable(userId))}>
                {label('disable', t('settings.mcp.local.turnOff'))}
              </Button>
            ) : null}
            {consent && (!status.enabled || portBusy) ? (
              <Button disabled={busy} onClick={() => void run('start', () => localMcp.start(userId))}>
                {label('start', t('settings.mcp.local.turnOn'))}
              </Button>
            ) : null}
            {!consent ? (
              <Button
                disabled={busy}
                onClick={() => {
                  setAgreed(false);
                  setError(null);
                  setDialog(true);
                }}
              >
                {t('settings.mcp.local.turnOnFor', { workspace: workspaceName })}
              </Button>
            ) : null}
            {consent && confirm?.kind !== 'withdraw' ? (
              <Button variant="ghost" disabled={busy} onClick={() => setConfirm({ kind: 'withdraw' })}>
                {t('settings.mcp.local.withdraw')}
              </Button>
            ) : null}
          </div>
          {consent && confirm?.kind === 'withdraw' ? (
            <Callout tone="warning">
              <p>{t('settings.mcp.local.withdrawQuestion', { workspace: workspaceName })}</p>
              <div className="mcp-actions">
                <ConfirmButtons
                  busy={busy}
                  onCancel={() => setConfirm(null)}
                  onConfirm={() => {
                    setCodes({});
                    void run('withdraw', () => localMcp.withdrawConsent(userId, privateWorkspace.id), t('settings.mcp.local.withdrawn'));
                  }}
                >
                  {label('withdraw', t('settings.mcp.local.withdrawNow'))}
                </ConfirmButtons>
              </div>
            </Callout>
          ) : null}
          {consent ? (
            <div id="local-mcp-guide" className="mcp-guide">
              <h3>{t('settings.mcp.local.quickSetup')}</h3>
              <p>{t('settings.mcp.local.quickIntro', { workspace: workspaceName })}</p>
              <div className="mcp-url-field">
                <span className="mcp-label">{t('settings.mcp.local.address')}</span>
                <CodeBlock text={snippets.url} />
              </div>
              <Picker
                label={t('settings.mcp.local.appPicker')}
                entries={APP_CHOICES.map((entry) => ({ id: entry.id, label: entry.name ?? t('settings.mcp.local.app.other') }))}
                chosen={app}
                onPick={(id) => {
                  setApp(id);
                  setNameError(null);
                }}
              />
              <ol>
                <li>
                  {held ? (
                    <div className="mcp-code-held">
                      <strong>{t('settings.mcp.local.codeFor', { name: held.name })}</strong>
                      <p className="ui-field-hint">{t('settings.mcp.local.codeNote')}</p>
                      <div className="mcp-code">
                        <code data-testid="mcp-pairing-code">{held.token}</code>
                        <CopyButton text={held.token} />
                      </div>
                    </div>
                  ) : (
                    <div>
                      <p>{t('settings.mcp.local.offer', { app: appLabel })}</p>
                      {app === 'other' ? (
                        <div className="ui-field">
                          <label htmlFor="mcp-app-name">{t('settings.mcp.local.nameField')}</label>
                          <input
                            id="mcp-app-name"
                            className="ui-input"
                            maxLength={NAME_LIMIT}
                            value={typedName}
                            onChange={(event) => setTypedName(event.currentTarget.value)}
                            aria-invalid={nameError ? true : undefined}
                          />
                          {nameError ? <p className="ui-field-error">{nameError}</p> : null}
                        </div>
                      ) : null}
                      <Button disabled={busy} onClick={() => void pair()}>
                        {label('pair', t('settings.mcp.local.createCode', { app: appLabel }))}
                      </Button>
                      <p className="ui-field-hint">{t('settings.mcp.local.placeholderNote', { placeholder: PAIRING_CODE_PLACEHOLDER })}</p>
                    </div>
                  )}
                </li>
                {guideSteps[app]}
              </ol>
              <p className="mcp-links">
                <HelpLink article="mcp-connector" anchor="local-connector">
                  {t('settings.mcp.fullGuide')}
                </HelpLink>
              </p>
            </div>
          ) : null}
        </>
      )}
      {lists}
      {dialog && privateWorkspace ? (
        <Modal
          onClose={() => setDialog(false)}
          canClose={!busy}
          className="mcp-consent-dialog"
          title={t('settings.mcp.local.dialogTitle')}
          subtitle={t('settings.mcp.jumpLocal')}
          footer={
            <>
              <Button variant="secondary" disabled={busy} onClick={() => setDialog(false)}>
                {t('settings.mcp.cancel')}
              </Button>
              <Button
                disabled={!agreed || busy}
                onClick={() =>
                  void run('enable', () => localMcp.enable(userId, privateWorkspace.id, workspaceName), undefined, () => setDialog(false))
                }
              >
                {label('enable', t('settings.mcp.local.dialogConfirm'))}
              </Button>
            </>
          }
        >
          <p>{t('settings.mcp.local.dialogText1', { workspace: workspaceName })}</p>
          <p>
            <strong>{t('settings.mcp.local.dialogText2')}</strong>
          </p>
          <p>{t('settings.mcp.local.dialogText3')}</p>
          <p>{t('settings.mcp.local.dialogText4')}</p>
          <label className="mcp-check">
            <input type="checkbox" checked={agreed} disabled={busy} onChange={(event) => setAgreed(event.currentTarget.checked)} />
            <span>{t('settings.mcp.local.dialogAgree', { workspace: workspaceName })}</span>
          </label>
          {error ? <Callout tone="danger">{error}</Callout> : null}
        </Modal>
      ) : null}
    </>,
  );
}

