// "/connect/authorize?request=…": the user allows or denies an AI app's
// request to read one online workspace. Public route: without a session it
// sends the user to sign in and back.

import { useEffect, useState } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import { api } from '../../api/client';
import { useTheme } from '../../platform/theme/ThemeProvider';
import { useAuth } from '../../auth/AuthProvider';
import { LanguageControl, useI18n } from '../../i18n/I18nProvider';
import { Button, Callout } from '../../ui/basics';
import { HelpLink } from '../help/HelpLink';
import './connect.css';

const REQUEST_PATTERN = /^[A-Za-z0-9_-]{20,100}$/;

interface AuthorizationRequest {
  client: { name: string; verifiedDomain?: string | null; redirectHost: string };
  workspaces: { id: string; name: string; unavailableReason?: 'PRIVATE_VAULT' | 'ROLE' | null }[];
  consentVersion: string;
}

type Phase = 'loading' | 'ready' | 'submitting' | 'redirecting' | 'error';

function Frame({ children }: { children: React.ReactNode }) {
  const { t } = useI18n();
  const { theme, setTheme } = useTheme();
  return (
    <div className="connect-page">
      <div className="auth-toolbar connect-toolbar">
        <LanguageControl compact />
        <button type="button" className="ui-button ui-button-ghost auth-theme-toggle" onClick={() => setTheme(theme === 'dark' ? 'light' : 'dark')}>
          {theme === 'dark' ? t('auth.switchToLight') : t('auth.switchToDark')}
        </button>
      </div>
      <main className="connect-card rd-card">{children}</main>
    </div>
  );
}

function Unavailable({ message }: { message: string }) {
  const { t } = useI18n();
  return (
    <Frame>
      <h1>{t('connect.unavailableTitle')}</h1>
      <p>{message}</p>
      <p className="connect-muted">{t('connect.startAgain')}</p>
      <Link to="/app">{t('connect.back')}</Link>
    </Frame>
  );
}

export function ConnectAuthorizePage() {
  const { t } = useI18n();
  const [params] = useSearchParams();
  const request = params.get('request') ?? '';
  const valid = REQUEST_PATTERN.test(request);
  const { session, loading, logout } = useAuth();
  const navigate = useNavigate();
  const [phase, setPhase] = useState<Phase>('loading');
  const [data, setData] = useState<AuthorizationRequest | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [workspaceId, setWorkspaceId] = useState<string | null>(null);
  const [scenarios, setScenarios] = useState(false);
  const [agreed, setAgreed] = useState(false);
  const signIn = `/login?connect=${encodeURIComponent(request)}`;
  const path = `/mcp-connections/authorization-requests/${request}`;
  const token = session?.accessToken ?? null;
  const userId = session?.user.id ?? null;

  useEffect(() => {
    if (!valid || loading) return;
    if (!token) navigate(signIn, { replace: true });
  }, [valid, loading, token, navigate, signIn]);

  // Loaded once per user and address: a refreshed access token must not reload
  // the request, which would reset the workspace the user picked.
  useEffect(() => {
    if (!valid || !userId) return undefined;
    let live = true;
    api<AuthorizationRequest>(path, {}, token).then(
      (answer) => {
        if (!live) return;
        setData(answer);
        setWorkspaceId(answer.workspaces.find((entry) => !entry.unavailableReason)?.id ?? null);
        setPhase('ready');
      },
      (failure: unknown) => {
        if (!live) return;
        setError(failure instanceof Error && failure.message ? failure.message : t('connect.loadFailed'));
        setPhase('error');
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [valid, userId, path]);

  if (!valid) return <Unavailable message={t('connect.invalidLink')} />;
  if (loading || !session || phase === 'loading') {
    return (
      <div className="app-splash" role="status" aria-busy="true">
        {t('connect.loading')}
      </div>
    );
  }
  if (phase === 'error' || !data) return <Unavailable message={error ?? t('connect.loadFailed')} />;

  const client = data.client.name;
  const selectable = data.workspaces.some((entry) => !entry.unavailableReason);
  const locked = phase === 'submitting' || phase === 'redirecting';

  const submit = async (approve: boolean) => {
    setPhase('submitting');
    setError(null);
    try {
      const answer = approve
        ? await api<{ redirectUrl: string }>(
            `${path}/approve`,
            {
              method: 'POST',
              body: JSON.stringify({ workspaceId, consentVersion: data.consentVersion, allowScenarioWrite: scenarios }),
              invalidate: false,
            },
            session.accessToken,
          )
        : await api<{ redirectUrl: string }>(`${path}/deny`, { method: 'POST', invalidate: false }, session.accessToken);
      setPhase('redirecting');
      // A full navigation: the AI app's address is outside this application.
      window.location.assign(answer.redirectUrl);
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : t('connect.submitFailed'));
      setPhase('ready');
    }
  };

  return (
    <Frame>
      <p className="connect-eyebrow">{t('connect.eyebrow')}</p>
      <h1>{t('connect.title', { client })}</h1>
      <p>
        {t('connect.signedInAs', { email: session.user.email })}{' '}
        <button
          type="button"
          className="ui-button ui-button-link"
          disabled={locked}
          onClick={() => {
            void logout()
              .catch(() => {})
              .finally(() => navigate(signIn));
          }}
        >
          {t('connect.otherAccount')}
        </button>
      </p>
      <dl className="connect-summary">
        <dt>{t('connect.app')}</dt>
        <dd>
          <strong>{client}</strong>
          <span className="connect-muted">
            {data.client.verifiedDomain ? t('connect.identityPublished', { domain: data.client.verifiedDomain }) : t('connect.nameGiven')}
          </span>
        </dd>
        <dt>{t('connect.returnsTo')}</dt>
        <dd>{data.client.redirectHost}</dd>
        <dt>{t('connect.access')}</dt>
        <dd>{scenarios ? t('connect.accessWrite') : t('connect.accessRead')}</dd>
      </dl>
      <Callout tone="warning" compact>
        {t('connect.warning', { client })}
      </Callout>

      <fieldset className="connect-workspaces" disabled={locked}>
        <legend>{t('connect.workspaceHeading')}</legend>
        {data.workspaces.length === 0 ? <p>{t('connect.noWorkspaces')}</p> : null}
        {data.workspaces.map((entry) => (
          <label key={entry.id} className={`connect-option${entry.unavailableReason ? ' is-disabled' : ''}`}>
            <input
              type="radio"
              name="workspace"
              value={entry.id}
              checked={workspaceId === entry.id}
              disabled={Boolean(entry.unavailableReason)}
              onChange={() => setWorkspaceId(entry.id)}
            />
            <span>
              <strong>{entry.name}</strong>
              <span className="connect-muted">
                {entry.unavailableReason === 'PRIVATE_VAULT'
                  ? t('connect.reasonPrivate')
                  : entry.unavailableReason === 'ROLE'
                    ? t('connect.reasonRole')
                    : t('connect.online')}
              </span>
            </span>
          </label>
        ))}
        {data.workspaces.length > 0 && !selectable ? <Callout tone="warning">{t('connect.noneSelectable')}</Callout> : null}
      </fieldset>

      <section className="connect-block">
        <h2>{t('connect.canDo')}</h2>
        <p>{t('connect.canRead')}</p>
        <p>{scenarios ? t('connect.cannotChangeExceptScenarios') : t('connect.cannotChange')}</p>
        <label className="connect-check">
          <input type="checkbox" checked={scenarios} disabled={locked} onChange={(event) => setScenarios(event.currentTarget.checked)} />
          <span>
            <strong>{t('connect.allowScenarios')}</strong>
            <span className="connect-muted">{t('connect.allowScenariosHint', { client })}</span>
          </span>
        </label>
      </section>

      <section className="connect-block">
        <h2>{t('connect.dataTitle')}</h2>
        <p>{t('connect.data1', { client })}</p>
        <p>{t('connect.data2')}</p>
        <p>{t('connect.data3')}</p>
        <p>{t('connect.data4')}</p>
        <p className="connect-links">
          <a href="/privacy#ai-connectors" target="_blank" rel="noopener noreferrer">
            {t('connect.privacy')}
          </a>
          <HelpLink article="mcp-connector">{t('connect.howItWorks')}</HelpLink>
        </p>
      </section>

      <label className="connect-check">
        <input type="checkbox" checked={agreed} disabled={!selectable || locked} onChange={(event) => setAgreed(event.currentTarget.checked)} />
        <span>{t('connect.agree', { client })}</span>
      </label>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {phase === 'redirecting' ? <p role="status">{t('connect.returning', { client })}</p> : null}
      <div className="connect-actions">
        <Button variant="secondary" disabled={locked} onClick={() => void submit(false)}>
          {t('connect.deny')}
        </Button>
        <Button disabled={locked || !agreed || !workspaceId || !selectable} onClick={() => void submit(true)}>
          {phase === 'submitting' ? t('connect.connecting') : scenarios ? t('connect.allowWrite') : t('connect.allowRead')}
        </Button>
      </div>
    </Frame>
  );
}
