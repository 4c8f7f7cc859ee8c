// "/environment-features": the deployment's feature switches, its external
// market-data sources and the current-quote cache durations. A feature change
// reloads the switches of the whole interface.

import { useCallback, useEffect, useState } from 'react';
import { api } from '../../api/client';
import { useEnvironmentFeatures, type EnvironmentFeature } from '../../app/EnvironmentFeaturesProvider';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Button, Field, PageHeading } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import { TabPanel, Tabs } from '../../ui/Tabs';
import { cacheDurationParts } from './adminRules';
import './admin.css';

export interface SourceSwitch {
  key: string;
  enabled: boolean;
  group: string;
  label: string;
  role: string;
  description: string;
}

interface CacheSetting {
  ttlMinutes: number;
  options: number[];
}

type Tab = 'features' | 'sources';
const SOURCE_GROUPS = ['EOD', 'MQL', 'Crypto EOD', 'Crypto MQL'] as const;
type SourceGroup = (typeof SOURCE_GROUPS)[number] | 'Other';
const CACHE_OF: Partial<Record<SourceGroup, { path: string; saved: TranslationKey; failed: TranslationKey }>> = {
  MQL: { path: '/environment-features/sources/mql-cache', saved: 'admin.mqlCacheSaved', failed: 'admin.mqlCacheFailed' },
  'Crypto MQL': { path: '/environment-features/sources/crypto-mql-cache', saved: 'admin.cryptoCacheSaved', failed: 'admin.cryptoCacheFailed' },
};

const displayLabel = (feature: EnvironmentFeature) => (feature.label ?? feature.key).replace(/^(AI|FIRE): /, '');

/** Groups in the order in which they first occur. */
function byGroup<T extends { group?: string }>(items: readonly T[]): Array<[string, T[]]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const group = item.group ?? '';
    groups.set(group, [...(groups.get(group) ?? []), item]);
  }
  return [...groups.entries()];
}

function Toggle({ enabled, saving, disabled, onToggle }: { enabled: boolean; saving: boolean; disabled: boolean; onToggle: () => void }) {
  const { t } = useI18n();
  return (
    <Button variant={enabled ? 'primary' : 'secondary'} className="admin-toggle" aria-pressed={enabled} disabled={disabled} onClick={onToggle}>
      {saving ? t('admin.saving') : enabled ? t('admin.enabled') : t('admin.disabled')}
    </Button>
  );
}

function SwitchRow({ label, role, description, children }: { label: string; role?: string; description?: string; children: React.ReactNode }) {
  return (
    <li className="admin-switch">
      <div className="admin-switch-copy">
        <strong>{label}</strong>
        {role ? <span className="admin-switch-role">{role}</span> : null}
        {description ? <span className="muted">{description}</span> : null}
      </div>
      {children}
    </li>
  );
}

export default function EnvironmentFeaturesPage() {
  const { t } = useI18n();
  const { ready, features, refresh } = useEnvironmentFeatures();
  const [tab, setTab] = useState<Tab>('features');
  const [group, setGroup] = useState<SourceGroup>('EOD');
  const [sources, setSources] = useState<SourceSwitch[] | null>(null);
  const [caches, setCaches] = useState<Partial<Record<SourceGroup, CacheSetting>>>({});
  const [featureBusy, setFeatureBusy] = useState<string | null>(null);
  const [sourceBusy, setSourceBusy] = useState<string | null>(null);

  const loadSources = useCallback(async () => {
    try {
      const list = await api<SourceSwitch[]>('/environment-features/sources');
      setSources(Array.isArray(list) ? list : []);
    } catch {
      setSources([]);
    }
  }, []);

  useEffect(() => {
    void loadSources();
    for (const [name, cache] of Object.entries(CACHE_OF) as Array<[SourceGroup, { path: string }]>) {
      api<CacheSetting>(cache.path).then(
        (setting) => setCaches((all) => ({ ...all, [name]: setting })),
        () => setCaches((all) => ({ ...all, [name]: undefined })),
      );
    }
  }, [loadSources]);

  const toggleFeature = async (feature: EnvironmentFeature) => {
    if (featureBusy) return;
    setFeatureBusy(feature.key);
    try {
      await api(`/environment-features/${encodeURIComponent(feature.key)}`, { method: 'PATCH', body: JSON.stringify({ enabled: !feature.enabled }) });
      await refresh();
      showToast(t(feature.enabled ? 'admin.featureDisabled' : 'admin.featureEnabled'));
    } catch {
      showToast(t('admin.featureFailed'), 'error');
    } finally {
      setFeatureBusy(null);
    }
  };

  const toggleSource = async (source: SourceSwitch) => {
    if (sourceBusy) return;
    setSourceBusy(source.key);
    try {
      await api(`/environment-features/sources/provider/${encodeURIComponent(source.key)}`, { method: 'PATCH', body: JSON.stringify({ enabled: !source.enabled }) });
      await loadSources();
      showToast(t(source.enabled ? 'admin.sourceDisabled' : 'admin.sourceEnabled'));
    } catch {
      showToast(t('admin.sourceFailed'), 'error');
    } finally {
      setSourceBusy(null);
    }
  };

  const chooseCache = async (name: SourceGroup, minutes: number) => {
    const cache = CACHE_OF[name]!;
    try {
      const saved = await api<CacheSetting>(cache.path, { method: 'PATCH', body: JSON.stringify({ ttlMinutes: minutes }) });
      setCaches((all) => ({ ...all, [name]: saved }));
      showToast(t(cache.saved));
    } catch {
      showToast(t(cache.failed), 'error');
    }
  };

  const cacheText = (minutes: number) => {
    const { unit, value } = cacheDurationParts(minutes);
    return unit === 'min' ? t('admin.cacheMinutes', { value1: value }) : t('admin.cacheHours', { value });
  };

  const enabledCount = features.filter((f) => f.enabled).length;
  const shownSources = (sources ?? []).filter((s) =>
    group === 'Other' ? !(SOURCE_GROUPS as readonly string[]).includes(s.group) : s.group === group,
  );

  return (
    <div className="admin-page environment-features-page">
      <p className="admin-eyebrow">{t('admin.envEyebrow')}</p>
      <PageHeading title={t('admin.envTitle')} subtitle={t('admin.envSubtitle')} />
      <Tabs
        idPrefix="environment"
        ariaLabel={t('admin.envTabs')}
        value={tab}
        onChange={setTab}
        items={[
          { value: 'features', label: t('admin.tabFeatures') },
          { value: 'sources', label: t('admin.tabSources') },
        ]}
      />
      <TabPanel idPrefix="environment" value="features" selected={tab === 'features'}>
        {!ready ? (
          <p className="muted">{t('admin.loadingFeatures')}</p>
        ) : (
          <>
            <section className="admin-summary">
              <strong>{t('admin.activeFeatures')}</strong>
              <span className="admin-summary-count" data-testid="active-features">
                {enabledCount} / {features.length}
              </span>
              <p className="muted">{t('admin.featuresNote')}</p>
            </section>
            {byGroup(features).map(([name, items]) => (
              <section key={name} className="rd-card admin-switch-card" aria-label={name}>
                <header className="admin-switch-card-header">
                  <span className="admin-eyebrow">{name === 'AI' ? t('admin.smartTools') : t('admin.appModule')}</span>
                  <h2>{name}</h2>
                  <span className="admin-summary-count">
                    {items.filter((f) => f.enabled).length} / {items.length}
                  </span>
                </header>
                <ul className="admin-switch-list">
                  {items.map((feature) => (
                    <SwitchRow key={feature.key} label={displayLabel(feature)} description={feature.description}>
                      <Toggle
                        enabled={feature.enabled}
                        saving={featureBusy === feature.key}
                        disabled={featureBusy !== null}
                        onToggle={() => void toggleFeature(feature)}
                      />
                    </SwitchRow>
                  ))}
                </ul>
              </section>
            ))}
          </>
        )}
      </TabPanel>
      <TabPanel idPrefix="environment" value="sources" selected={tab === 'sources'}>
        {sources === null ? (
          <p className="muted">{t('admin.loadingSources')}</p>
        ) : (
          <>
            <section className="admin-summary">
              <strong>{t('admin.activeSources')}</strong>
              <span className="admin-summary-count">
                {sources.filter((s) => s.enabled).length} / {sources.length}
              </span>
              <p className="muted">{t('admin.sourcesNote')}</p>
            </section>
            <Tabs
              idPrefix="source-groups"
              ariaLabel={t('admin.sourceGroups')}
              value={group}
              onChange={setGroup}
              items={[...SOURCE_GROUPS.map((g) => ({ value: g as SourceGroup, label: g })), { value: 'Other' as SourceGroup, label: t('admin.groupOther') }]}
            />
            {byGroup(shownSources).map(([name, items]) => {
              const cache = caches[name as SourceGroup];
              return (
                <section key={name} className="rd-card admin-switch-card" aria-label={name}>
                  <header className="admin-switch-card-header">
                    <span className="admin-eyebrow">{t('admin.externalData')}</span>
                    <h2>{name}</h2>
                    {CACHE_OF[name as SourceGroup] ? (
                      cache ? (
                        <Field compact className="admin-cache" label={t('admin.cache')}>
                          <select value={cache.ttlMinutes} onChange={(e) => void chooseCache(name as SourceGroup, Number(e.target.value))}>
                            {cache.options.map((minutes) => (
                              <option key={minutes} value={minutes}>
                                {cacheText(minutes)}
                              </option>
                            ))}
                          </select>
                        </Field>
                      ) : null
                    ) : (
                      <span className="admin-summary-count">
                        {items.filter((s) => s.enabled).length} / {items.length}
                      </span>
                    )}
                  </header>
                  <ul className="admin-switch-list">
                    {items.map((source) => (
                      <SwitchRow key={source.key} label={source.label} role={source.role} description={source.description}>
                        <Toggle
                          enabled={source.enabled}
                          saving={sourceBusy === source.key}
                          disabled={sourceBusy !== null}
                          onToggle={() => void toggleSource(source)}
                        />
                      </SwitchRow>
                    ))}
                  </ul>
                </section>
              );
            })}
          </>
        )}
      </TabPanel>
    </div>
  );
}
