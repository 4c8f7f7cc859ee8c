// "Household profile": the questionnaire, the free note, the two sharing
// switches and the suggestions AI left for review.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { useAuth } from '../../auth/AuthProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import {
  HOUSEHOLD_ANSWER_LIMIT,
  HOUSEHOLD_NOTE_LIMIT,
  HOUSEHOLD_QUESTIONS,
  RISK_TOLERANCES,
  type HouseholdProfile,
  type HouseholdSuggestion,
} from '../../fire/household/profile';
import { isTranslationKey } from '../../i18n/texts';
import { isKnownErrorCode } from '../../i18n/errorCodes';
import { localizeApiError } from '../../i18n/localizeApiError';
import { useI18n } from '../../i18n/I18nProvider';
import { Badge, Button, Callout, Card, Field, SwitchRow } from '../../ui/basics';
import { HelpLink } from '../help/HelpLink';
import { apiMessage, workspaceCall } from '../accounts/shared';
import { dateLocale } from '../../platform/languages';

type LoadedProfile = HouseholdProfile & { canEdit?: boolean };

export interface HouseholdDraft {
  answers: Record<string, string>;
  note: string;
  shareWithAi: boolean;
  allowAiSuggestions: boolean;
}

const COUNTER_FROM = HOUSEHOLD_ANSWER_LIMIT * 0.8;

export function draftOf(profile: HouseholdProfile): HouseholdDraft {
  const answers: Record<string, string> = {};
  for (const [key, value] of Object.entries(profile.answers ?? {})) if (typeof value === 'string') answers[key] = value;
  return { answers, note: profile.note ?? '', shareWithAi: profile.shareWithAi, allowAiSuggestions: profile.allowAiSuggestions };
}

/** Whether the draft differs from the loaded profile (texts compared trimmed, a missing answer read as empty). */
export function draftChanged(profile: HouseholdProfile, draft: HouseholdDraft): boolean {
  if (draft.note.trim() !== (profile.note ?? '').trim()) return true;
  if (draft.shareWithAi !== profile.shareWithAi || draft.allowAiSuggestions !== profile.allowAiSuggestions) return true;
  const loaded = profile.answers ?? {};
  return HOUSEHOLD_QUESTIONS.some((question) => (draft.answers[question.key] ?? '').trim() !== ((loaded as Record<string, string | undefined>)[question.key] ?? '').trim());
}

/** The draft with an accepted suggestion's text appended to its target, as the stored profile got it. */
export function appendToDraft(draft: HouseholdDraft, target: string, text: string): HouseholdDraft {
  const join = (current: string) => (current.trim() === '' ? text : `${current.trim()}\n${text}`);
  if (target === 'note') return { ...draft, note: join(draft.note) };
  return { ...draft, answers: { ...draft.answers, [target]: join(draft.answers[target] ?? '') } };
}

/** A refusal in the interface language: by its code where the code is known (the local service answers in English). */
function refusalText(error: unknown, fallback: string): string {
  const code = typeof error === 'object' && error !== null && 'code' in error ? (error as { code: unknown }).code : null;
  return isKnownErrorCode(code) ? localizeApiError(code, error instanceof Error ? error.message : null) : apiMessage(error, fallback);
}

export function WorkspaceHouseholdPage() {
  const selected = useSelectedWorkspace();
  const { session } = useAuth();
  if (!selected) return null;
  return <HouseholdProfileCard key={selected.id} workspaceId={selected.id} accessToken={session?.accessToken ?? null} storageMode={selected.storageMode} />;
}

export interface HouseholdProfileCardProps {
  workspaceId: string;
  accessToken: string | null;
  storageMode: string | null | undefined;
}

export function HouseholdProfileCard({ workspaceId, accessToken, storageMode }: HouseholdProfileCardProps) {
  const { t, language } = useI18n();
  const [profile, setProfile] = useState<LoadedProfile | null>(null);
  const [draft, setDraft] = useState<HouseholdDraft | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [resolving, setResolving] = useState(false);
  const [message, setMessage] = useState<{ tone: 'success' | 'error'; text: string } | null>(null);

  const load = useCallback(() => {
    setLoadError(null);
    setProfile(null);
    workspaceCall<LoadedProfile>(workspaceId, 'GET', '/household-profile', undefined, accessToken).then(
      (answer) => {
        setProfile(answer);
        setDraft(draftOf(answer));
      },
      (error) => setLoadError(refusalText(error, t('household.loadFailed'))),
    );
  }, [workspaceId, accessToken, t]);
  useEffect(load, [load]);

  const dateFormat = useMemo(() => new Intl.DateTimeFormat(dateLocale(language), { day: 'numeric', month: 'short', year: 'numeric' }), [language]);

  if (loadError !== null) {
    return (
      <Callout tone="danger">
        <p>{loadError}</p>
        <Button variant="secondary" onClick={load}>
          {t('household.tryAgain')}
        </Button>
      </Callout>
    );
  }
  if (!profile || !draft) return <p className="muted">{t('household.loading')}</p>;

  const canEdit = profile.canEdit !== false;
  const disabled = !canEdit || saving;
  const changed = draftChanged(profile, draft);
  const setAnswer = (key: string, value: string) => setDraft((current) => (current ? { ...current, answers: { ...current.answers, [key]: value } } : current));

  const save = async () => {
    if (!changed || saving) return;
    setSaving(true);
    setMessage(null);
    try {
      const answers: Record<string, string> = {};
      for (const question of HOUSEHOLD_QUESTIONS) answers[question.key] = draft.answers[question.key] ?? '';
      const saved = await workspaceCall<LoadedProfile>(
        workspaceId,
        'PUT',
        '/household-profile',
        { answers, note: draft.note, shareWithAi: draft.shareWithAi, allowAiSuggestions: draft.allowAiSuggestions },
        accessToken,
      );
      setProfile(saved);
      setDraft(draftOf(saved));
      setMessage({ tone: 'success', text: t('household.saved') });
    } catch (error) {
      setMessage({ tone: 'error', text: refusalText(error, t('household.saveFailed')) });
    } finally {
      setSaving(false);
    }
  };

  const resolve = async (suggestion: HouseholdSuggestion, accept: boolean) => {
    if (resolving) return;
    setResolving(true);
    setMessage(null);
    const path = `/household-profile/suggestions/${encodeURIComponent(suggestion.id)}`;
    try {
      const answer = await workspaceCall<LoadedProfile>(workspaceId, accept ? 'POST' : 'DELETE', accept ? `${path}/accept` : path, undefined, accessToken);
      setProfile(answer);
      if (accept) setDraft((current) => (current ? appendToDraft(current, suggestion.target, suggestion.text) : current));
      setMessage({ tone: 'success', text: accept ? t('household.suggestionAdded') : t('household.suggestionDismissed') });
    } catch (error) {
      setMessage({ tone: 'error', text: refusalText(error, t('household.saveFailed')) });
    } finally {
      setResolving(false);
    }
  };

  const targetLabel = (target: string) => {
    const key = target === 'note' ? 'household.target.note' : `household.short.${target}`;
    return isTranslationKey(key) ? t(key) : target;
  };
  const suggestionDate = (value: string) => {
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? '' : dateFormat.format(date);
  };

  return (
    <div className="household-profile">
      <Card title={t('household.sharingTitle')} subtitle={t('household.sharingText')} className="household-sharing">
        <p>
          <HelpLink article="household-profile">{t('household.sharingHelp')}</HelpLink>
        </p>
        <SwitchRow
          title={t('household.share')}
          description={storageMode === 'PRIVATE' ? t('household.sharePrivate') : t('household.shareCloud')}
          checked={draft.shareWithAi}
          disabled={disabled}
          onChange={(on: boolean) => setDraft({ ...draft, shareWithAi: on, allowAiSuggestions: on ? draft.allowAiSuggestions : false })}
        />
        <SwitchRow
          title={t('household.allowSuggestions')}
          description={t('household.allowSuggestionsText')}
          checked={draft.shareWithAi && draft.allowAiSuggestions}
          disabled={disabled || !draft.shareWithAi}
          onChange={(on: boolean) => setDraft({ ...draft, allowAiSuggestions: on })}
        />
        {draft.shareWithAi ? (
          <Callout tone="warning" compact>
            {t('household.sharingWarning')}
          </Callout>
        ) : (
          <p className="muted">{t('household.notSharedNote')}</p>
        )}
      </Card>

      {profile.suggestions.length > 0 ? (
        <Card
          title={t('household.suggestionsTitle')}
          subtitle={t('household.suggestionsText')}
          actions={<Badge tone="accent">{String(profile.suggestions.length)}</Badge>}
        >
          <ul className="household-suggestions">
            {profile.suggestions.map((suggestion) => (
              <li key={suggestion.id} className="household-suggestion" data-suggestion-id={suggestion.id}>
                <p className="muted">
                  {t('household.suggestionLine', { target: targetLabel(suggestion.target), client: suggestion.client, date: suggestionDate(suggestion.createdAt) })}
                </p>
                <p className="household-suggestion-text">{suggestion.text}</p>
                {suggestion.reason ? <p className="muted">{suggestion.reason}</p> : null}
                {canEdit ? (
                  <div className="household-suggestion-actions">
                    <Button disabled={resolving || saving} onClick={() => void resolve(suggestion, true)}>
                      {t('household.addToProfile')}
                    </Button>
                    <Button variant="secondary" disabled={resolving || saving} onClick={() => void resolve(suggestion, false)}>
                      {t('household.dismiss')}
                    </Button>
                  </div>
                ) : null}
              </li>
            ))}
          </ul>
        </Card>
      ) : null}

      <Card title={t('household.questionnaireTitle')} subtitle={t('household.questionnaireText')}>
        <div className="household-questions">
          {HOUSEHOLD_QUESTIONS.map((question) => {
            const id = `household-${question.key}`;
            const value = draft.answers[question.key] ?? '';
            const label = isTranslationKey(`household.q.${question.key}`) ? t(`household.q.${question.key}` as never) : question.key;
            if (question.key === 'riskTolerance') {
              return (
                <Field key={question.key} className="household-question" label={label}>
                  <select id={id} name={question.key} value={value} disabled={disabled} onChange={(event) => setAnswer(question.key, event.target.value)}>
                    <option value="">{t('household.risk.none')}</option>
                    {RISK_TOLERANCES.map((risk) => (
                      <option key={risk.value} value={risk.value}>
                        {t(`household.risk.${risk.value}`)}
                      </option>
                    ))}
                  </select>
                </Field>
              );
            }
            const hint = `household.hint.${question.key}`;
            return (
              <Field key={question.key} className="household-question" label={label}>
                <textarea
                  id={id}
                  name={question.key}
                  rows={2}
                  maxLength={HOUSEHOLD_ANSWER_LIMIT}
                  value={value}
                  disabled={disabled}
                  placeholder={isTranslationKey(hint) ? t(hint) : undefined}
                  onChange={(event) => setAnswer(question.key, event.target.value)}
                />
                {value.length > COUNTER_FROM ? <span className="household-counter">{t('household.counter', { count: value.length, max: HOUSEHOLD_ANSWER_LIMIT })}</span> : null}
              </Field>
            );
          })}
        </div>
      </Card>

      <Card title={t('household.noteTitle')} subtitle={t('household.noteText')}>
        <Field hideLabel className="household-question" label={t('household.noteTitle')}>
          <textarea
            className="household-note"
            name="note"
            rows={8}
            maxLength={HOUSEHOLD_NOTE_LIMIT}
            value={draft.note}
            disabled={disabled}
            placeholder={t('household.notePlaceholder')}
            onChange={(event) => setDraft({ ...draft, note: event.target.value })}
          />
          <span className="household-counter">{t('household.counter', { count: draft.note.length, max: HOUSEHOLD_NOTE_LIMIT })}</span>
        </Field>
      </Card>

      <div className="household-footer">
        {message ? (
          <p className={`setup-status is-${message.tone}`} role={message.tone === 'error' ? 'alert' : 'status'}>
            {message.text}
          </p>
        ) : null}
        {!canEdit ? (
          <p className="muted">{t('household.viewerNote')}</p>
        ) : (
          <>
            {changed ? <span className="household-unsaved">{t('household.unsaved')}</span> : null}
            <Button disabled={!changed || saving} onClick={() => void save()}>
              {saving ? t('household.saving') : t('household.save')}
            </Button>
          </>
        )}
      </div>
    </div>
  );
}
