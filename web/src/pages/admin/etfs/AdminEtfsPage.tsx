// "/admin/external-data/etf-compositions": the console's ETF compositions
// section with the shared filters and the ETF panel.

import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../../api/client';
import { ApiError } from '../../../api/apiError';
import { useI18n } from '../../../i18n/I18nProvider';
import { Callout } from '../../../ui/basics';
import { AdminHeader, AdminOnly } from '../AdminFrame';
import { AdminFilterForm } from '../AdminFilterForm';
import { adminFilterQuery, initialAdminFilters, type AdminFilters } from '../adminRules';
import { EtfCompositionPanel, type EtfSectionAnswer } from './EtfCompositionPanel';
import '../admin.css';

function EtfSection() {
  const { t } = useI18n();
  const [applied, setApplied] = useState<AdminFilters>(() => initialAdminFilters(new Date()));
  const [answer, setAnswer] = useState<EtfSectionAnswer | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);

  const load = useCallback(async () => {
    const mine = ++latest.current;
    setLoading(true);
    try {
      const data = await api<EtfSectionAnswer>(`/admin/external-data/etf-compositions?${adminFilterQuery(applied)}`);
      if (mine !== latest.current) return;
      setAnswer(data);
      setError(null);
    } catch (failure) {
      if (mine === latest.current) setError(failure instanceof ApiError && failure.message ? failure.message : t('admin.loadFailed'));
    } finally {
      if (mine === latest.current) setLoading(false);
    }
  }, [applied, t]);

  useEffect(() => {
    void load();
  }, [load]);

  return (
    <>
      <AdminFilterForm applied={applied} loading={loading} onApply={setApplied} />
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {answer ? <EtfCompositionPanel answer={answer} reload={() => void load()} /> : !error ? <p className="muted">{t('admin.loading')}</p> : null}
    </>
  );
}

export default function AdminEtfsPage() {
  return (
    <AdminOnly>
      <div className="admin-page">
        <AdminHeader />
        <EtfSection />
      </div>
    </AdminOnly>
  );
}
