// The console's data table (quote browsers, detail pages, worker pipeline): columns as
// data, a row's cells laid out from them. A column may span a row's cell over
// the columns after it (a span of 0 leaves the cell out). Given a note for no
// rows, an empty table shows the note instead.

import type { HTMLAttributes, ReactNode } from 'react';

export interface AdminColumn<T> {
  key: string;
  header: ReactNode;
  headerAttributes?: HTMLAttributes<HTMLTableCellElement> & { [data: `data-${string}`]: string | undefined };
  className?: string | ((row: T) => string | undefined);
  /** How many columns the row's cell covers; 0 leaves it out (an earlier cell covers it). */
  span?: (row: T) => number;
  title?: (row: T) => string | undefined;
  cell: (row: T) => ReactNode;
}

export function AdminTable<T>({
  className,
  columns,
  rows,
  rowKey,
  rowAttributes,
  empty,
}: {
  className: string;
  columns: readonly AdminColumn<T>[];
  rows: readonly T[];
  rowKey: (row: T, index: number) => string;
  rowAttributes?: (row: T) => Record<`data-${string}`, string | undefined>;
  /** Shown in place of the table when there are no rows. */
  empty?: string;
}) {
  if (empty !== undefined && rows.length === 0) return <p className="muted">{empty}</p>;
  return (
    <div className="admin-table-wrap">
      <table className={`admin-table ${className}`}>
        <thead>
          <tr>
            {columns.map((column) => (
              <th key={column.key} {...column.headerAttributes}>
                {column.header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, index) => (
            <tr key={rowKey(row, index)} {...rowAttributes?.(row)}>
              {columns.map((column) => {
                const span = column.span?.(row) ?? 1;
                if (span === 0) return null;
                return (
                  <td
                    key={column.key}
                    colSpan={span > 1 ? span : undefined}
                    className={typeof column.className === 'function' ? column.className(row) : column.className}
                    title={column.title?.(row)}
                  >
                    {column.cell(row)}
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** A cell's text with a smaller line under it; no line when `sub` is null or undefined. */
export function WithSub({ sub, children }: { sub: ReactNode; children: ReactNode }) {
  return (
    <>
      {children}
      {sub !== null && sub !== undefined ? <span className="admin-cell-sub">{sub}</span> : null}
    </>
  );
}
