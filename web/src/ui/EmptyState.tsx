// The empty-data state of a page, with its actions and theme-matched images.

import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { joinClasses } from './dom';
import { AccountIcon, BalanceIcon, ImportIcon, ManageIcon, TransactionsIcon } from './icons';

export type EmptyStateIcon = 'add' | 'import' | 'manage' | 'account' | 'balance' | 'transactions';

export interface EmptyStateActionProps {
  children: ReactNode;
  icon?: EmptyStateIcon;
  to?: string;
  onClick?: () => void;
  variant?: 'primary' | 'secondary';
}

function ActionIcon({ icon }: { icon: EmptyStateIcon }) {
  switch (icon) {
    case 'add':
      return (
        <span className="data-empty-state-action-plus" aria-hidden="true">
          +
        </span>
      );
    case 'import':
      return <ImportIcon />;
    case 'manage':
      return <ManageIcon />;
    case 'account':
      return <AccountIcon />;
    case 'balance':
      return <BalanceIcon />;
    case 'transactions':
      return <TransactionsIcon />;
  }
}

export function EmptyStateAction({ children, icon, to, onClick, variant = 'primary' }: EmptyStateActionProps) {
  const className = `data-empty-state-action is-${variant}`;
  const content = (
    <>
      {icon ? <ActionIcon icon={icon} /> : null}
      <span>{children}</span>
    </>
  );
  if (to !== undefined) {
    return (
      <Link to={to} className={className} onClick={onClick}>
        {content}
      </Link>
    );
  }
  return (
    <button type="button" className={className} onClick={onClick}>
      {content}
    </button>
  );
}

export interface DataEmptyStateProps {
  title: ReactNode;
  description?: ReactNode;
  lightImage: string;
  darkImage: string;
  actions?: ReactNode;
  compact?: boolean;
  className?: string;
}

export function DataEmptyState({ title, description, lightImage, darkImage, actions, compact = false, className }: DataEmptyStateProps) {
  return (
    <section className={joinClasses('data-empty-state', compact && 'is-compact', className)}>
      <div className="data-empty-state-copy">
        <h2>{title}</h2>
        {description ? <p>{description}</p> : null}
        {actions ? <div className="data-empty-state-actions">{actions}</div> : null}
      </div>
      <div className="data-empty-state-visual" aria-hidden="true">
        <img className="data-empty-state-image-light" src={lightImage} alt="" />
        <img className="data-empty-state-image-dark" src={darkImage} alt="" />
      </div>
    </section>
  );
}
