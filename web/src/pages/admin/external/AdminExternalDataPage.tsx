// The console's request statistics pages: the external data sections
// ("/admin/external-data/:section"), the authentication providers
// ("/admin/authentication") and the AI provider ("/admin/ai-requests").

import { useState } from 'react';
import { Navigate, useParams } from 'react-router';
import { useI18n } from '../../../i18n/I18nProvider';
import { Tabs } from '../../../ui/Tabs';
import { AdminHeader, AdminOnly } from '../AdminFrame';
import { initialAdminFilters, type AdminFilters } from '../adminRules';
import { ExternalDataView, sectionLabelKey, type StatisticsArea } from './ExternalDataView';

/** The external data sections in tab order. */
export const externalDataSections = [
  { value: 'instruments', label: 'Instruments' },
  { value: 'market-quotes-eod', label: 'Market quotes EOD' },
  { value: 'market-quotes-live', label: 'Market quotes live' },
  { value: 'crypto-market-quotes-eod', label: 'Crypto EOD' },
  { value: 'crypto-market-quotes-mql', label: 'Crypto MQL' },
  { value: 'instrument-names', label: 'Instrument names' },
  { value: 'currency-fx', label: 'Currency FX' },
  { value: 'benchmarks', label: 'Benchmarks' },
  { value: 'etf-compositions', label: 'ETF compositions' },
] as const;

export const DEFAULT_SECTION = 'market-quotes-eod';

/** Sections with pages of their own (the instrument registry, the ETF compositions); this view serves the others. */
const SECTIONS_ELSEWHERE = new Set<string>(['instruments', 'etf-compositions']);
const SERVED = externalDataSections.filter((s) => !SECTIONS_ELSEWHERE.has(s.value));

function SectionTabs({ section }: { section: string }) {
  const { t } = useI18n();
  return (
    <Tabs
      idPrefix="external-data-sections"
      ariaLabel={t('adminExternal.sectionsLabel')}
      links
      value={section}
      items={SERVED.map((s) => ({ value: s.value, label: t(sectionLabelKey(s.value)), to: `/admin/external-data/${s.value}` }))}
    />
  );
}

export function AdminExternalDataPage({ area }: { area: StatisticsArea }) {
  // The customer and time filters stay while moving between sections; the request filters start empty in each.
  const [applied, setApplied] = useState<AdminFilters>(() => initialAdminFilters(new Date()));
  return (
    <AdminOnly>
      <div className="admin-page">
        <AdminHeader />
        {area.kind === 'section' ? <SectionTabs section={area.section} /> : null}
        <ExternalDataView key={area.kind === 'section' ? area.section : area.kind} area={area} filters={{ applied, onApply: setApplied }} />
      </div>
    </AdminOnly>
  );
}

export function AdminExternalDataSectionPage() {
  const { section = '' } = useParams();
  if (section === 'instruments-fx') return <Navigate to="/admin/external-data/instrument-names" replace />;
  if (!SERVED.some((s) => s.value === section)) return <Navigate to={`/admin/external-data/${DEFAULT_SECTION}`} replace />;
  return <AdminExternalDataPage area={{ kind: 'section', section }} />;
}

export function AdminAuthenticationPage() {
  return <AdminExternalDataPage area={{ kind: 'authentication' }} />;
}

export function AdminAiRequestsPage() {
  return <AdminExternalDataPage area={{ kind: 'ai' }} />;
}

export default AdminExternalDataSectionPage;
