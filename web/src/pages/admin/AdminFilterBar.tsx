// The filter bar of the registry and quote lists: a region named by its title
// with an icon, a description, an optional action and the fields; on narrow
// screens a toggle shows or hides the fields.

import { useId, useState, type ReactNode } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { Button } from '../../ui/basics';
import { FilterIcon } from '../../ui/icons';

export function AdminFilterBar({
  title,
  description,
  action,
  fieldCount,
  className,
  children,
}: {
  title?: string;
  description?: string;
  action?: ReactNode;
  fieldCount: number;
  className?: string;
  children: ReactNode;
}) {
  const { t } = useI18n();
  const [open, setOpen] = useState(true);
  const headingId = useId();
  return (
    <section className={`admin-filter-bar rd-card${fieldCount > 2 ? ' admin-filter-bar-wide' : ''}${className ? ` ${className}` : ''}`} aria-labelledby={headingId}>
      <header className="admin-switch-card-header">
        <FilterIcon />
        <h2 id={headingId}>{title ?? t('admin.filters')}</h2>
        {description ? <span className="muted">{description}</span> : null}
        {action}
        <Button variant="ghost" className="admin-filter-toggle" aria-pressed={open} aria-label={t('admin.showFilters')} onClick={() => setOpen(!open)}>
          {open ? '−' : '+'}
        </Button>
      </header>
      <div className={`admin-filters${open ? '' : ' admin-filters-closed'}`}>{children}</div>
    </section>
  );
}
