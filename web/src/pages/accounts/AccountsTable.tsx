// The table card of the account and position pages: a head of columns, the
// figures' columns aligned right, and the body and foot the page renders.

import type { ReactNode } from 'react';

export interface AccountsColumn {
  label: ReactNode;
  /** A column of figures, aligned right. */
  num?: boolean;
  title?: string;
  /** A column of buttons whose head only screen readers read. */
  hidden?: boolean;
}

export function AccountsTable({ columns, children }: { columns: AccountsColumn[]; children: ReactNode }) {
  return (
    <div className="table-card accounts-table">
      <table>
        <thead>
          <tr>
            {columns.map((column, index) => (
              <th key={index} scope="col" className={column.num ? 'num' : undefined} title={column.title}>
                {column.hidden ? <span className="visually-hidden">{column.label}</span> : column.label}
              </th>
            ))}
          </tr>
        </thead>
        {children}
      </table>
    </div>
  );
}
