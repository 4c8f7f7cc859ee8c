// The console's frame: its header with the section tabs, and its own guard.

import type { ReactNode } from 'react';
import { Navigate, useLocation } from 'react-router';
import { useAuth } from '../../auth/AuthProvider';
import { usePageRegistry } from '../../app/pageRegistry';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Badge, PageHeading } from '../../ui/basics';
import { Tabs } from '../../ui/Tabs';
import './admin.css';

const SECTIONS: ReadonlyArray<{ value: string; label: TranslationKey; to: string }> = [
  { value: 'external-data', label: 'admin.tabExternalData', to: '/admin/external-data/market-quotes-eod' },
  { value: 'authentication', label: 'admin.tabAuthentication', to: '/admin/authentication' },
  { value: 'ai-requests', label: 'admin.tabAiRequests', to: '/admin/ai-requests' },
  { value: 'workers', label: 'admin.tabWorkers', to: '/admin/workers' },
  { value: 'users', label: 'admin.tabUsers', to: '/admin/users' },
];

export function AdminHeader() {
  const { t } = useI18n();
  const { pathname } = useLocation();
  const pages = usePageRegistry();
  // Only sections whose page is built get a tab.
  const sections = SECTIONS.filter((s) => pages.has(s.to));
  const current = SECTIONS.find((s) => pathname.startsWith(`/admin/${s.value}`))?.value ?? '';
  return (
    <>
      <PageHeading title={t('admin.controlCenter')} subtitle={t('admin.controlSubtitle')} actions={<Badge tone="accent">{t('admin.adminOnly')}</Badge>} />
      <Tabs
        idPrefix="admin-sections"
        ariaLabel={t('admin.sections')}
        links
        value={current}
        items={sections.map((s) => ({ value: s.value, label: t(s.label), to: s.to }))}
      />
    </>
  );
}

export function AdminOnly({ children }: { children: ReactNode }) {
  const { t } = useI18n();
  const { session, loading } = useAuth();
  if (loading) return <p className="muted">{t('admin.restoringSession')}</p>;
  if (!session) return <Navigate to="/login" replace />;
  if (session.mode !== 'ONLINE' || session.user.role !== 'ADMIN') return <Navigate to="/app" replace />;
  return <>{children}</>;
}
