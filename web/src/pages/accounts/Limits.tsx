// The IKE / IKZE / OIPE limits: the full card of the account limits page,
// the compact dashboard tile, and the "/accounts/limits" page.

import { useMemo, useState, type FormEvent } from 'react';
import { Link } from 'react-router';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../platform/languages';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, formatNumber } from '../../money/formatters';
import {
  inheritedVariant,
  limitPeriod,
  limitState,
  limitYears,
  limitsTileVisible,
  ownerInitials,
  usagePercent,
  yearVariantChoices,
  type ContributionStatus,
  type RetirementAccount,
} from '../../retirement';
import { Badge, Button, Callout, Card, Field, PageHeading } from '../../ui/basics';
import { Tabs } from '../../ui/Tabs';
import { useApiResource } from '../../api/useApiResource';
import { useAuth } from '../../auth/AuthProvider';
import { apiMessage, workspaceCall, workspaceHeaders } from './shared';
import { useRetirementLimitUsage, type RetirementSettingsAnswer } from './useRetirementLimitUsage';
import './accounts.css';

const SECTIONS = ['IKE', 'IKZE', 'OIPE'] as const;

function usePln() {
  const { language } = useI18n();
  const hidden = useAmountsHidden();
  const locale = LOCALE_TAGS[language];
  return (value: number | null | undefined, compactDigits = false) => {
    if (value === null || value === undefined || !Number.isFinite(value)) return '—';
    if (hidden) return HIDDEN_AMOUNT;
    const whole = compactDigits && Number.isInteger(value);
    return `${formatNumber(value, locale, { minimumFractionDigits: whole ? 0 : 2, maximumFractionDigits: whole ? 0 : 2 })} PLN`;
  };
}

const ownerLabel = (group: ContributionStatus) => group.accounts[0]?.ownerName?.trim() || null;

export interface LimitsCardProps {
  accounts: readonly RetirementAccount[];
  workspaceId: string | null;
  token: string | null;
}

export function LimitsCard({ accounts, workspaceId, token }: LimitsCardProps) {
  const { t } = useI18n();
  const selected = useSelectedWorkspace();
  const [year, setYear] = useState<number | null>(null);
  const [message, setMessage] = useState<{ tone: 'success' | 'danger'; text: string } | null>(null);
  const usage = useRetirementLimitUsage({ accounts, workspaceId, token, year });
  const currentYear = limitPeriod(usage.zone, null).year;
  const shownYear = year ?? usage.year;
  const editor = selected?.role !== 'VIEWER';
  const estimate = usage.groups.some((g) => g.referenceQuality === 'ESTIMATE');

  return (
    <Card
      title={t('limits.cardTitle', { year: shownYear })}
      subtitle={t('limits.cardSubtitle')}
      className="limits-card"
      actions={
        <Field label={t('limits.year')}>
          <select
            name="limitYear"
            value={shownYear}
            onChange={(e) => {
              setYear(Number(e.target.value));
              setMessage(null);
            }}
          >
            {limitYears(Math.max(currentYear, shownYear)).map((y) => (
              <option key={y} value={y}>
                {y}
              </option>
            ))}
          </select>
        </Field>
      }
    >
      {estimate ? <Callout tone="warning">{t('limits.oipeEstimate')}</Callout> : null}
      {message ? <Callout tone={message.tone}>{message.text}</Callout> : null}
      {usage.error ? (
        <Callout tone="danger">
          {t('limits.loadFailed')}{' '}
          <Button variant="secondary" onClick={usage.reload}>
            {t('limits.tryAgain')}
          </Button>
        </Callout>
      ) : usage.loading ? (
        <p className="muted">{t('limits.loading')}</p>
      ) : (
        SECTIONS.map((type) => {
          const groups = usage.groups.filter((g) => g.accountType === type);
          if (groups.length === 0) return null;
          return (
            <section key={type} className="limits-section" aria-label={type}>
              <h3>{type}</h3>
              <div className="limits-groups">
                {groups.map((group) => (
                  <LimitGroupCard
                    key={`${group.ownerKey}-${group.accountType}`}
                    group={group}
                    editor={editor}
                    workspaceId={workspaceId}
                    token={token}
                    onSaved={(config) => {
                      usage.replaceConfig(config);
                      setMessage({ tone: 'success', text: t('limits.saved') });
                    }}
                    onFailed={(text) => setMessage({ tone: 'danger', text })}
                  />
                ))}
              </div>
            </section>
          );
        })
      )}
    </Card>
  );
}

function LimitGroupCard({
  group,
  editor,
  workspaceId,
  token,
  onSaved,
  onFailed,
}: {
  group: ContributionStatus;
  editor: boolean;
  workspaceId: string | null;
  token: string | null;
  onSaved: (config: RetirementSettingsAnswer) => void;
  onFailed: (text: string) => void;
}) {
  const { t } = useI18n();
  const hidden = useAmountsHidden();
  const pln = usePln();
  const state = limitState(group, hidden);
  const percent = usagePercent(group, hidden);
  const owner = ownerLabel(group);
  return (
    <article className="limits-group" data-account-type={group.accountType}>
      <header className="limits-group-head">
        <span className="limits-avatar" aria-hidden="true">
          {owner ? ownerInitials(owner) : '?'}
        </span>
        <div className="limits-group-title">
          <strong>{owner ?? t('limits.unassigned')}</strong>
          <span className="muted">{group.accounts.map((a) => a.name).join(' · ')}</span>
        </div>
        <Badge tone="info">{group.accountType}</Badge>
      </header>
      <div className="limits-usage">
        <div className="limits-usage-line">
          <strong>{group.complete ? pln(group.paid) : '—'}</strong>
          <span className="muted">{t('limits.of', { limit: pln(group.limit) })}</span>
          <span className="limits-percent">{percent === null ? '—' : `${Math.floor(percent)}%`}</span>
        </div>
        <div className={`limits-bar is-${state}`} role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent === null ? undefined : Math.floor(percent)}>
          <span style={{ width: `${percent ?? 0}%` }} />
        </div>
        {state === 'used' || state === 'excess' ? <span className="muted">{t('limits.usedUp')}</span> : null}
        {state === 'remaining' ? <span className="muted">{t('limits.remainingUntil', { amount: pln(group.remaining) })}</span> : null}
      </div>
      <dl className="limits-totals">
        <div>
          <dt>{t('limits.contributed')}</dt>
          <dd>{group.complete ? pln(group.paid) : '—'}</dd>
        </div>
        <div>
          <dt>{t('limits.limit')}</dt>
          <dd>{pln(group.limit)}</dd>
        </div>
        <div>
          <dt>{t('limits.remaining')}</dt>
          <dd>{pln(group.remaining)}</dd>
        </div>
      </dl>
      {group.accounts.length > 1 ? (
        <ul className="limits-by-account">
          {group.byAccount.map((entry) => (
            <li key={entry.accountId}>
              <span>{group.accounts.find((a) => a.id === entry.accountId)?.name}</span> <strong>{group.complete ? pln(entry.paid) : '—'}</strong>
            </li>
          ))}
        </ul>
      ) : null}
      {group.accountType === 'IKZE' ? (
        <div className="limits-ikze">
          <span>
            {t('limits.ikzeVariant')}: {t(group.variant === 'BUSINESS' ? 'limits.variantBusiness' : 'limits.variantDefault')}{' '}
            <Badge>{t(group.yearVariant === 'INHERIT' ? 'limits.defaultVariantPill' : 'limits.yearVariantPill')}</Badge>
          </span>
          {group.estimatedTaxRelief !== null ? (
            <span>
              {t('limits.taxRelief', { rate: group.taxRate })}: <strong>{pln(group.estimatedTaxRelief)}</strong>
            </span>
          ) : null}
        </div>
      ) : null}
      {!group.complete ? <Callout tone="warning" compact>{t('retirement.limitUsageUnknown')}</Callout> : null}
      {group.complete && group.requiresPersonalLimit ? (
        <Callout tone="warning" compact>
          {t('limits.personalLimit', { year: group.year, maximum: pln(group.referenceLimit) })}
        </Callout>
      ) : null}
      {group.complete && !group.requiresPersonalLimit && group.limit === null ? <Callout tone="warning" compact>{t('retirement.noPublishedLimit')}</Callout> : null}
      {state === 'excess' ? <Callout tone="danger" compact>{t('limits.exceeded', { amount: pln(group.excess) })}</Callout> : null}
      {group.accountType === 'IKZE' && editor && workspaceId ? (
        // One editor per shown year and stored choice: another year starts from its own setting.
        <YearVariantEditor key={`${group.year}:${group.yearVariant}`} group={group} workspaceId={workspaceId} token={token} onSaved={onSaved} onFailed={onFailed} />
      ) : null}
    </article>
  );
}

function YearVariantEditor({
  group,
  workspaceId,
  token,
  onSaved,
  onFailed,
}: {
  group: ContributionStatus;
  workspaceId: string;
  token: string | null;
  onSaved: (config: RetirementSettingsAnswer) => void;
  onFailed: (text: string) => void;
}) {
  const { t } = useI18n();
  const choices = yearVariantChoices(group.year);
  const [variant, setVariant] = useState<string>(choices.includes(group.yearVariant as never) ? group.yearVariant : 'INHERIT');
  const [saving, setSaving] = useState(false);
  const label = (value: string) =>
    value === 'INHERIT'
      ? t('limits.useDefault', { variant: t(inheritedVariant(group.defaultVariant, group.year) === 'BUSINESS' ? 'limits.variantBusiness' : 'limits.variantDefault') })
      : t(value === 'BUSINESS' ? 'limits.variantBusiness' : 'limits.variantDefault');
  const save = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    try {
      const answer = await workspaceCall<RetirementSettingsAnswer>(
        workspaceId,
        'PUT',
        '/retirement-contributions/settings',
        { year: group.year, ownerKey: group.ownerKey, accountType: group.accountType, variant, limit: group.override, taxRate: group.taxRate },
        token,
      );
      onSaved(answer);
    } catch (failure) {
      onFailed(apiMessage(failure, t('limits.saveFailed')));
    } finally {
      setSaving(false);
    }
  };
  return (
    <details className="limits-variant-editor">
      <summary>{t('limits.yearVariantTitle', { year: group.year })}</summary>
      <form onSubmit={save}>
        <fieldset disabled={saving}>
          {choices.map((choice) => (
            <label key={choice} className="checkbox-field">
              <input type="radio" name={`variant-${group.ownerKey}`} value={choice} checked={variant === choice} onChange={() => setVariant(choice)} />
              <span>{label(choice)}</span>
            </label>
          ))}
          <p className="field-help">{t('limits.yearVariantNote', { year: group.year })}</p>
          <Button type="submit">{t('limits.saveYearVariant', { year: group.year })}</Button>
        </fieldset>
      </form>
    </details>
  );
}

/** The compact tile of the dashboard: the current year, from October only. */
export function LimitsTile({ accounts, workspaceId, token }: LimitsCardProps) {
  const { t } = useI18n();
  const hidden = useAmountsHidden();
  const pln = usePln();
  const usage = useRetirementLimitUsage({ accounts, workspaceId, token, compact: true });
  if (usage.loading || usage.error || !limitsTileVisible(usage.groups, usage.month)) return null;
  const groups = [...usage.groups].sort((a, b) => SECTIONS.indexOf(a.accountType) - SECTIONS.indexOf(b.accountType));
  return (
    <section className="limits-tile rd-card" aria-label={t('limits.tileTitle', { year: usage.year })}>
      <header className="limits-tile-head">
        <h3>{t('limits.tileTitle', { year: usage.year })}</h3>
        <Link to="/accounts/limits">{t('limits.contributionsLink')} →</Link>
      </header>
      <ul className="limits-tile-list">
        {groups.map((group) => {
          const state = limitState(group, hidden);
          const percent = usagePercent(group, hidden);
          let status: string;
          if (hidden) status = HIDDEN_AMOUNT;
          else if (!group.complete) status = t('retirement.limitUsageUnknown');
          else if (group.limit === null) status = t('retirement.noPublishedLimit');
          else if (state === 'excess') status = t('limits.exceeded', { amount: pln(group.excess) });
          else if (state === 'used') status = t('limits.usedUp');
          else status = t('limits.remainingUntil', { amount: pln(group.remaining) });
          return (
            <li key={`${group.ownerKey}-${group.accountType}`}>
              <div className="limits-tile-line">
                <span>
                  {group.accountType} · {ownerLabel(group) ?? t('limits.unassigned')}
                </span>
                <span>
                  {hidden ? HIDDEN_AMOUNT : `${pln(group.paid, true).replace(/ PLN$/, '')} / ${pln(group.limit, true)}`}
                </span>
              </div>
              <div className={`limits-bar is-${state}`}>
                <span style={{ width: `${percent ?? 0}%` }} />
              </div>
              <span className="muted">{status}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

export function AccountLimitsPage() {
  const { t } = useI18n();
  const { session } = useAuth();
  const selected = useSelectedWorkspace();
  const workspaceId = selected?.id ?? null;
  const token = session?.accessToken ?? null;
  const headers = useMemo(() => workspaceHeaders(workspaceId), [workspaceId]);
  const resource = useApiResource<RetirementAccount[]>('/accounts', { headers, token, enabled: Boolean(workspaceId && token), refreshOnWorkspaceWrite: true });
  const list = Array.isArray(resource.data) ? resource.data : [];
  const accounts = { list, loading: resource.loading, workspaceId, token };
  const failed = Boolean(resource.error) && !resource.data;
  const retirement = accounts.list.filter((a) => ['OIPE', 'IKE', 'IKZE'].includes(a.investmentAccountType ?? ''));
  const tabs = [
    { value: 'accounts', label: t('limits.tabAccounts'), to: '/accounts' },
    { value: 'limits', label: t('limits.tabLimits'), to: '/accounts/limits' },
  ];
  return (
    <div className="limits-page">
      <PageHeading title={t('limits.pageTitle')} subtitle={t('limits.pageSubtitle')} />
      <Tabs idPrefix="accounts-area" items={tabs} value="limits" links ariaLabel={t('limits.pageTitle')} />
      {accounts.loading ? (
        <p className="muted">{t('limits.loading')}</p>
      ) : failed ? (
        <Callout tone="danger">
          {t('limits.loadFailed')}{' '}
          <Button variant="secondary" onClick={() => resource.reload(true)}>
            {t('limits.tryAgain')}
          </Button>
        </Callout>
      ) : retirement.length > 0 ? (
        <LimitsCard accounts={accounts.list} workspaceId={accounts.workspaceId} token={accounts.token} />
      ) : (
        <div className="setup-empty">
          <h2>{t('limits.emptyTitle')}</h2>
          <p className="muted">{t('limits.emptyCopy')}</p>
        </div>
      )}
    </div>
  );
}
