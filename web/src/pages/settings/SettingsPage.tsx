// "/settings/:tab?": the user's settings (appearance, security, AI apps,
// workspace AI features); with a workspace section ("sharing", "household")
// the workspace set-up frame of the same page.

import { useEffect, useMemo, useState } from 'react';
import { Link, Navigate, useLocation, useNavigate, useParams } from 'react-router';
import { apiCached } from '../../api/readCache';
import { useAuth } from '../../auth/AuthProvider';
import { LoginMethodsCard } from '../../auth/LoginMethodsCard';
import { useEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { renameSelectedWorkspace, useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { openCookieSettings } from '../../platform/storage/consent';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button, Callout, Card, PageHeading } from '../../ui/basics';
import { Tabs } from '../../ui/Tabs';
import { SharingSection } from '../../workspaces/SharingSection';
import { WorkspaceBackupCard } from '../../workspaces/WorkspaceBackupCard';
import { SetupSection, WorkspaceNameCard } from '../setup/SetupSection';
import { normalizeWorkspaceList, type Workspace } from '../../workspaces/types';
import { AccountDeletionCard } from './AccountDeletionCard';
import { AiAppsPanel } from './aiApps/AiAppsPanel';
import { AiFeaturesTab, AI_FEATURE_KEYS } from './aiSettings';
import { AmountVisibilityPanel } from './AmountVisibilityPanel';
import { AppearanceCard } from './AppearanceCard';
import { CloudConversionCard } from './CloudConversionCard';
import { PasswordChangeCard, TwoFactorCard } from './SecurityCards';
import { ValueFormatCard } from './ValueFormatCard';

export const SETTINGS_TABS = [
  { value: 'ui', url: 'appearance', label: 'settings.tabUi' },
  { value: 'security', url: 'security', label: 'settings.tabSecurity' },
  { value: 'aiApps', url: 'ai-apps', label: 'settings.tabAiApps' },
  { value: 'ai', url: 'ai', label: 'settings.tabAi' },
] as const satisfies readonly { value: string; url: string; label: TranslationKey }[];

export type SettingsTab = (typeof SETTINGS_TABS)[number]['value'];
const MCP_FRAGMENTS = ['#connected-ai-apps', '#online-mcp', '#local-mcp', '#local-mcp-guide'];

export interface SettingsTabInput {
  pathTab: string | undefined;
  search: string;
  hash: string;
  aiAvailable: boolean;
  mcpEnabled: boolean;
  featuresReady: boolean;
}

/** The tab to show and, when the address must change, the address replacing it. */
export function resolveSettingsTab(input: SettingsTabInput): { tab: SettingsTab; replaceWith: string | null } {
  const query = new URLSearchParams(input.search);
  const queryTab = query.get('tab');
  const byUrl = (value: string | null | undefined) => SETTINGS_TABS.find((entry) => entry.url === value);
  let entry = byUrl(input.pathTab) ?? byUrl(queryTab);
  let rewrite = queryTab !== null || (input.pathTab !== undefined && !byUrl(input.pathTab));
  if (!entry) entry = query.has('oauthLinked') ? SETTINGS_TABS[1] : SETTINGS_TABS[0];
  if (query.has('oauthLinked') && entry.value !== 'security') {
    entry = SETTINGS_TABS[1];
    rewrite = true;
  }
  if (entry.value === 'ai' && !input.aiAvailable) {
    entry = SETTINGS_TABS[0];
    rewrite = true;
  }
  if (entry.value === 'aiApps' && input.featuresReady && !input.mcpEnabled) {
    entry = SETTINGS_TABS[0];
    rewrite = true;
  }
  let hash = input.hash;
  if (entry.value === 'security' && input.mcpEnabled && MCP_FRAGMENTS.includes(input.hash)) {
    entry = SETTINGS_TABS[2];
    rewrite = true;
  } else if (!rewrite) {
    hash = input.hash;
  }
  if (!rewrite) return { tab: entry.value, replaceWith: null };
  query.delete('tab');
  const rest = query.toString();
  return { tab: entry.value, replaceWith: `/settings/${entry.url}${rest ? `?${rest}` : ''}${hash}` };
}

function useSelectedWorkspaceRecord() {
  const { session } = useAuth();
  const selected = useSelectedWorkspace();
  const [record, setRecord] = useState<Workspace | null>(null);
  const [error, setError] = useState<string | null>(null);
  const { t } = useI18n();
  const token = session?.accessToken ?? null;
  useEffect(() => {
    if (!token || !selected) {
      setRecord(null);
      return;
    }
    let live = true;
    apiCached('/workspaces', {}, token).then(
      (answer) => {
        if (!live) return;
        const found = normalizeWorkspaceList(answer).find((workspace) => workspace.id === selected.id) ?? null;
        if (found && found.name !== selected.name) renameSelectedWorkspace(found.name);
        setRecord(found);
      },
      (failure: unknown) => live && setError(failure instanceof Error && failure.message ? failure.message : t('settings.workspaceLoadFailed')),
    );
    return () => {
      live = false;
    };
  }, [token, selected?.id, t]);
  const merge = (patch: Partial<Workspace>) => setRecord((current) => (current ? { ...current, ...patch } : current));
  return { record, error, merge };
}

function CookieCard() {
  const { t } = useI18n();
  return (
    <Card title={t('settings.cookieTitle')} subtitle={t('settings.cookieDescription')}>
      <Link to="/cookies">{t('settings.cookiePolicy')}</Link> <Button variant="secondary" onClick={openCookieSettings}>{t('settings.manageCookies')}</Button>
      <p className="settings-legal-links">
        <Link to="/privacy">{t('settings.privacyPolicyLink')}</Link> · <Link to="/terms">{t('settings.termsLink')}</Link>
      </p>
    </Card>
  );
}

export function SettingsPage() {
  const { t } = useI18n();
  const { tab: pathTab } = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const { session, completeAccountDeletion } = useAuth();
  const features = useEnvironmentFeatures();
  const selected = useSelectedWorkspace();
  const { record, error, merge } = useSelectedWorkspaceRecord();
  const aiAvailable = selected?.storageMode === 'CLOUD' && AI_FEATURE_KEYS.some((key) => features.isEnabled(key));
  const mcpEnabled = Boolean(session) && features.isEnabled('MCP_SERVER');
  const resolved = resolveSettingsTab({ pathTab, search: location.search, hash: location.hash, aiAvailable, mcpEnabled, featuresReady: features.ready });
  const query = new URLSearchParams(location.search);

  if (resolved.replaceWith) return <Navigate to={resolved.replaceWith} replace />;
  const items = SETTINGS_TABS.filter((entry) => (entry.value === 'aiApps' ? mcpEnabled : entry.value === 'ai' ? aiAvailable : true)).map((entry) => ({
    value: entry.value,
    label: t(entry.label),
  }));

  return (
    <div className="settings-page">
      <PageHeading title={t('settings.title')} subtitle={t('settings.subtitle')} />
      <Tabs
        idPrefix="settings"
        items={items}
        value={resolved.tab}
        onChange={(value) => navigate(`/settings/${SETTINGS_TABS.find((entry) => entry.value === value)!.url}`)}
        ariaLabel={t('settings.title')}
      />
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {resolved.tab === 'ui' ? <AppearanceCard /> : null}
      {resolved.tab === 'security' ? (
        <>
          <AmountVisibilityPanel />
          {session ? (
            <>
              <PasswordChangeCard accessToken={session.accessToken} hasPassword={session.user.hasPassword} />
              <TwoFactorCard accessToken={session.accessToken} />
              <LoginMethodsCard accessToken={session.accessToken} linkedProvider={query.get('oauthLinked')} merged={query.get('oauthAccountsMerged') === '1'} />
              <CookieCard />
              <AccountDeletionCard accessToken={session.accessToken} completeAccountDeletion={completeAccountDeletion} />
            </>
          ) : (
            <CookieCard />
          )}
          {selected?.storageMode === 'PRIVATE' && session ? (
            <CloudConversionCard workspaceId={selected.id} owner={selected.role === 'OWNER'} accessToken={session.accessToken} />
          ) : null}
        </>
      ) : null}
      {resolved.tab === 'aiApps' && session ? <AiAppsPanel accessToken={session.accessToken} userId={session.user.id} workspace={selected} /> : null}
      {resolved.tab === 'ai' && record ? <AiFeaturesTab workspace={record} accessToken={session?.accessToken ?? null} signedIn={Boolean(session)} onMerge={merge} /> : null}
    </div>
  );
}

const SETUP_TABS: { value: string; label: TranslationKey }[] = [
  { value: 'management', label: 'settings.setupManagement' },
  { value: 'people', label: 'settings.setupPeople' },
  { value: 'categories', label: 'settings.setupCategories' },
  { value: 'workspace-settings', label: 'settings.setupWorkspaceSettings' },
  { value: 'household', label: 'settings.setupHousehold' },
  { value: 'sharing', label: 'settings.setupSharing' },
];

/** The workspace set-up frame with one section; the sharing section is shown here. */
export function WorkspaceSectionPage({ section }: { section: string }) {
  const { t } = useI18n();
  const { record, error, merge } = useSelectedWorkspaceRecord();
  const { session } = useAuth();
  const items = useMemo(() => SETUP_TABS.map((entry) => ({ value: entry.value, label: t(entry.label), to: `/portfolios-accounts/${entry.value}` })), [t]);
  return (
    <div className="settings-page workspace-setup-page">
      <PageHeading
        title={t('settings.setupTitle')}
        subtitle={t('settings.setupSubtitle')}
        actions={
          <Link to="/workspaces" className="ui-button ui-button-secondary">
            {t('layout.changeWorkspace')}
          </Link>
        }
      />
      <Tabs idPrefix="workspace-setup" items={items} value={section} links ariaLabel={t('settings.setupTitle')} />
      {error ? <Callout tone="danger">{error}</Callout> : null}
      <SetupSection section={section} />
      {section === 'sharing' && record ? <SharingSection workspace={record} onChange={merge} /> : null}
      {section === 'workspace-settings' && record && session ? (
        <>
          {record.role === 'OWNER' || record.role === 'ADMIN' ? <WorkspaceNameCard workspace={record} accessToken={session.accessToken} onChange={merge} /> : null}
          {record.role === 'OWNER' || record.role === 'ADMIN' ? <ValueFormatCard workspaceId={record.id} accessToken={session.accessToken} /> : null}
          <WorkspaceBackupCard workspace={record} accessToken={session.accessToken} />
        </>
      ) : null}
    </div>
  );
}
