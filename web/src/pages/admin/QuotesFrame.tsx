// The frame of the quote browsers and their detail pages: heading and section tabs.

import type { ReactNode } from 'react';
import { useSearchParams } from 'react-router';
import { useI18n } from '../../i18n/I18nProvider';
import { Badge, PageHeading } from '../../ui/basics';
import { Tabs } from '../../ui/Tabs';
import { QUOTE_SECTIONS, type QuoteSection } from '../../quotes/browser';
import './admin.css';

export function QuotesFrame({ current, children }: { current: QuoteSection; children: ReactNode }) {
  const { t } = useI18n();
  const [params] = useSearchParams();
  const query = params.toString();
  return (
    <div className="admin-page market-quotes-page">
      <PageHeading title={t('admin.quotesTitle')} subtitle={t('admin.quotesSubtitle')} actions={<Badge tone="accent">{t('admin.adminOnly')}</Badge>} />
      <Tabs
        idPrefix="quote-sections"
        ariaLabel={t('admin.quoteType')}
        links
        value={current}
        items={QUOTE_SECTIONS.map((s) => ({ value: s, label: t(`admin.section.${s}`), to: `/market-quotes/${s}${query ? `?${query}` : ''}` }))}
      />
      {children}
    </div>
  );
}
