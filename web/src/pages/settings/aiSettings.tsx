// Workspace AI features: the five modules, switching them with explicit
// consent, and the per-workspace "hide AI box" preference.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { api } from '../../api/client';
import { announceAiChatSetting } from '../../aiChat/store';
import { readPreference, removeStoredKey } from '../../platform/storage/consent';
import { PREFERENCE_PREFIXES } from '../../platform/storage/storageKeys';
import { useEnvironmentFeatures } from '../../app/EnvironmentFeaturesProvider';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button, Card, SwitchRow } from '../../ui/basics';
import { Modal } from '../../ui/Modal';
import { showToast } from '../../ui/toast';
import { isManager, type Workspace } from '../../workspaces/types';

export type AiModule = 'PORTFOLIO' | 'ASSETS' | 'BENCHMARKS' | 'FIRE' | 'CHAT';
export type InvitationKind = 'portfolio' | 'assets' | 'benchmarks' | 'fire';

export interface AiModuleInfo {
  module: AiModule;
  feature: string;
  field: keyof Workspace;
  path: string;
  invitation: { kind: InvitationKind; field: keyof Workspace } | null;
  key: string;
}

export const AI_MODULES: readonly AiModuleInfo[] = [
  { module: 'PORTFOLIO', feature: 'AI_PORTFOLIO_INSIGHTS', field: 'aiInsightsEnabled', path: 'ai-settings', invitation: { kind: 'portfolio', field: 'hideAiInsightsInvitation' }, key: 'aiInsights' },
  { module: 'ASSETS', feature: 'AI_ASSET_STRUCTURE_ANALYSIS', field: 'aiAssetAnalysisEnabled', path: 'ai-asset-analysis-settings', invitation: { kind: 'assets', field: 'hideAiAssetAnalysisInvitation' }, key: 'aiAssetAnalysis' },
  { module: 'BENCHMARKS', feature: 'AI_BENCHMARK_ANALYSIS', field: 'aiBenchmarkAnalysisEnabled', path: 'ai-benchmark-analysis-settings', invitation: { kind: 'benchmarks', field: 'hideAiBenchmarkAnalysisInvitation' }, key: 'aiBenchmarkAnalysis' },
  { module: 'FIRE', feature: 'AI_FIRE_ANALYSIS', field: 'aiFireAnalysisEnabled', path: 'ai-fire-analysis-settings', invitation: { kind: 'fire', field: 'hideAiFireAnalysisInvitation' }, key: 'aiFireAnalysis' },
  { module: 'CHAT', feature: 'AI_ACCOUNT_CHAT', field: 'aiAccountChatEnabled', path: 'ai-account-chat-settings', invitation: null, key: 'aiChat' },
];

export const AI_FEATURE_KEYS = AI_MODULES.map((entry) => entry.feature);

const deviceKey = (kind: InvitationKind, workspaceId: string) => `${PREFERENCE_PREFIXES.aiInvitationHidden}${kind}:${workspaceId}`;
const fieldOf = (kind: InvitationKind) => AI_MODULES.find((entry) => entry.invitation?.kind === kind)!.invitation!.field;

/** The "hide AI box" flag of one kind for one workspace, kept on the account. */
export function aiInvitationVisibility(kind: InvitationKind, workspaceId: string | null, accessToken: string | null) {
  // Exposed as a hook below; this factory keeps the request logic testable.
  return {
    async save(hidden: boolean): Promise<boolean> {
      if (!workspaceId || !accessToken) return hidden;
      const field = fieldOf(kind);
      const answer = await api<Record<string, unknown>>(
        `/workspaces/${encodeURIComponent(workspaceId)}/ai-invitation-preferences`,
        { method: 'PATCH', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ [field]: hidden }) },
        accessToken,
      );
      removeStoredKey(deviceKey(kind, workspaceId));
      return answer?.[field] === true;
    },
  };
}

export function useAiInvitationVisibility(kind: InvitationKind, workspaceId: string | null, accessToken: string | null) {
  const { t } = useI18n();
  const [hidden, setHidden] = useState(false);
  const [saving, setSaving] = useState(false);
  useEffect(() => setHidden(false), [workspaceId]);
  const save = useCallback(
    async (value: boolean) => {
      setSaving(true);
      try {
        setHidden(await aiInvitationVisibility(kind, workspaceId, accessToken).save(value));
      } catch (failure) {
        showToast(failure instanceof Error && failure.message ? failure.message : t('settings.aiSaveFailed'), 'error');
      } finally {
        setSaving(false);
      }
    },
    [kind, workspaceId, accessToken, t],
  );
  const setKnown = useCallback(
    (value: boolean) => {
      setHidden(value);
      if (!workspaceId) return;
      const key = deviceKey(kind, workspaceId);
      if (!value && readPreference(key) === 'true') void save(true);
      else if (value) removeStoredKey(key);
    },
    [kind, workspaceId, save],
  );
  return { hidden, save, setKnown, saving };
}

export function AiInvitationToggle({
  featureEnabled,
  hidden,
  onChange,
  saving,
  disabled = false,
}: {
  featureEnabled: boolean;
  hidden: boolean;
  onChange: (hidden: boolean) => void;
  saving: boolean;
  disabled?: boolean;
}) {
  const { t } = useI18n();
  return (
    <SwitchRow
      title={t('settings.aiHideBox')}
      description={featureEnabled ? t('settings.aiHideBoxLocked') : t('settings.aiHideBoxHint')}
      checked={hidden}
      disabled={featureEnabled || saving || disabled}
      onChange={() => onChange(!hidden)}
    />
  );
}

function ConsentDialog({ info, onCancel, onConsent }: { info: AiModuleInfo; onCancel: () => void; onConsent: () => void }) {
  const { t } = useI18n();
  const [ticked, setTicked] = useState(false);
  const chat = info.module === 'CHAT';
  return (
    <Modal onClose={onCancel} className="ai-consent-dialog"
      title={t('settings.aiConsentTitle')}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            {t('common.cancel')}
          </Button>
          <Button onClick={onConsent} disabled={!ticked}>
            {t('settings.aiConsentEnable')}
          </Button>
        </>
      }
    >
      <p>{t('settings.aiConsentSubtitle')}</p>
      <h3>{t(`settings.${info.key}Title` as TranslationKey)}</h3>
      <p>{t(`settings.${info.key}Data` as TranslationKey)}</p>
      <ul>
        <li>{t('settings.aiConsentRecipient')}</li>
        <li>{chat ? t('settings.aiConsentMinimisationChat') : t('settings.aiConsentMinimisation')}</li>
        <li>{chat ? t('settings.aiConsentRetentionChat') : t('settings.aiConsentRetention')}</li>
        <li>{t('settings.aiConsentTransfer')}</li>
      </ul>
      <p>{t('settings.aiConsentWithdrawal')}</p>
      <Link to="/privacy#ai" target="_blank" rel="noopener">
        {t('settings.aiReadPrivacy')}
      </Link>
      <label className="ui-check">
        <input type="checkbox" name="aiConsent" checked={ticked} onChange={(e) => setTicked(e.target.checked)} />
        {t('settings.aiConsentCheck')}
      </label>
    </Modal>
  );
}

function AiModuleSection({ info, workspace, accessToken, signedIn, onMerge }: { info: AiModuleInfo; workspace: Workspace; accessToken: string | null; signedIn: boolean; onMerge: (patch: Partial<Workspace>) => void }) {
  const { t } = useI18n();
  const manager = isManager(workspace.role) && signedIn && workspace.storageMode === 'CLOUD';
  const enabled = workspace[info.field] === true;
  const [saving, setSaving] = useState(false);
  const [consenting, setConsenting] = useState(false);
  const invitation = useAiInvitationVisibility(info.invitation?.kind ?? 'portfolio', info.invitation ? workspace.id : null, accessToken);
  const known = info.invitation ? workspace[info.invitation.field] === true : false;
  const setKnown = invitation.setKnown;
  const knownRef = useRef<string | null>(null);
  useEffect(() => {
    if (!info.invitation) return;
    const mark = `${workspace.id}:${known}`;
    if (knownRef.current === mark) return;
    knownRef.current = mark;
    setKnown(known);
  }, [info.invitation, workspace.id, known, setKnown]);

  const send = async (next: boolean) => {
    setSaving(true);
    try {
      const body: Record<string, unknown> = { enabled: next };
      if (next) body.consentVersion = workspace.aiConsentDisclosureVersion ?? null;
      const answer = await api<Partial<Workspace>>(
        `/workspaces/${encodeURIComponent(workspace.id)}/${info.path}`,
        { method: 'PATCH', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) },
        accessToken,
      );
      onMerge(answer ?? {});
      if (info.module === 'CHAT') announceAiChatSetting(workspace.id, typeof answer?.aiAccountChatEnabled === 'boolean' ? answer.aiAccountChatEnabled : next);
      const title = t(`settings.${info.key}Title` as TranslationKey);
      showToast(next ? t('settings.aiEnabledToast', { module: title }) : t('settings.aiDisabledToast', { module: title }));
    } catch (failure) {
      showToast(failure instanceof Error && failure.message ? failure.message : t('settings.aiUpdateFailed'), 'error');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card title={t(`settings.${info.key}Title` as TranslationKey)} subtitle={t(`settings.${info.key}Description` as TranslationKey)} className="ai-module-section">
      <SwitchRow
        title={t(`settings.${info.key}Title` as TranslationKey)}
        checked={enabled}
        disabled={!manager || saving}
        stateLabels={{ on: saving ? t('common.saving') : t('settings.on'), off: saving ? t('common.saving') : t('settings.off') }}
        onChange={(next) => (next ? setConsenting(true) : void send(false))}
      />
      <div className="ai-data-box">
        <h4>{t('settings.aiDataTitle')}</h4>
        <p>{t(`settings.${info.key}Data` as TranslationKey)}</p>
        <p>{t('settings.aiServerOnly')}</p>
      </div>
      {info.invitation ? (
        <AiInvitationToggle featureEnabled={enabled} hidden={invitation.hidden} saving={invitation.saving} disabled={!manager} onChange={(hidden) => void invitation.save(hidden)} />
      ) : null}
      {!isManager(workspace.role) ? <p className="ui-field-hint">{t('settings.aiManagersOnly')}</p> : null}
      {consenting ? (
        <ConsentDialog
          info={info}
          onCancel={() => setConsenting(false)}
          onConsent={() => {
            setConsenting(false);
            void send(true);
          }}
        />
      ) : null}
    </Card>
  );
}

export function AiFeaturesTab({ workspace, accessToken, signedIn, onMerge }: { workspace: Workspace; accessToken: string | null; signedIn: boolean; onMerge: (patch: Partial<Workspace>) => void }) {
  const { isEnabled } = useEnvironmentFeatures();
  return (
    <div className="ai-features-tab">
      {AI_MODULES.filter((info) => isEnabled(info.feature)).map((info) => (
        <AiModuleSection key={info.module} info={info} workspace={workspace} accessToken={accessToken} signedIn={signedIn} onMerge={onMerge} />
      ))}
    </div>
  );
}
