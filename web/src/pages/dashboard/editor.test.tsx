import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TILE_KINDS, type DashboardLayout } from '../../dashboard/layout';
import { I18nProvider } from '../../i18n/I18nProvider';
import { DashboardEditor } from './DashboardEditor';

afterEach(cleanup);

const START: DashboardLayout = {
  version: 1,
  rows: [
    { id: 'a', preset: 'halves', tiles: [null, null] },
    { id: 'b', preset: 'full', tiles: ['accountResults'] },
  ],
  mobileHidden: [],
  stackedTiles: [],
  mobileOrder: null,
};

function open(props: Partial<Parameters<typeof DashboardEditor>[0]> = {}) {
  const onSave = vi.fn();
  render(
    <I18nProvider initialLanguage="en">
      <MemoryRouter>
        <DashboardEditor
          initial={START}
          available={new Set(TILE_KINDS.filter((kind) => kind !== 'properties'))}
          accounts={[{ key: 'acc-1', label: 'Broker' }, { key: 'acc-2', label: 'IKE' }]}
          positions={[]}
          renderTile={(id) => <p>preview of {id}</p>}
          saving={false}
          saveFailed={false}
          onCancel={() => {}}
          onSave={onSave}
          {...props}
        />
      </MemoryRouter>
    </I18nProvider>,
  );
  return onSave;
}

const insert = (slotIndex: number, name: string) => {
  fireEvent.click(screen.getAllByRole('button', { name: '+ Choose a tile' })[slotIndex]);
  const dialog = screen.getByRole('dialog');
  const item = within(dialog).getByText(name).closest('li')!;
  fireEvent.click(within(item as HTMLElement).getByRole('button'));
};

describe('layout editor', () => {
  it('inserts the chart twice as two tiles, lists it as available again, and undoes step by step', () => {
    const onSave = open();
    insert(0, 'Value and results over time');
    insert(0, 'Value and results over time');
    expect(screen.getByText(/^Available tiles: /).textContent).toContain('Value and results over time');
    expect(screen.getByText('preview of performanceChart')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(screen.getAllByRole('button', { name: '+ Choose a tile' })).toHaveLength(1);
    insert(0, 'Value and results over time');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    const saved = onSave.mock.calls[0][0] as DashboardLayout;
    expect(saved.rows[0].tiles[0]).toBe('performanceChart');
    expect(saved.rows[0].tiles[1]).toMatch(/^performanceChart_[a-z0-9-]{1,22}$/);
  });

  it('an unavailable tile shows why instead of its preview; the catalogue offers "Move here" for a placed tile', () => {
    open();
    insert(0, 'Properties');
    expect(screen.getByText('This tile has no data in this workspace, so the dashboard skips it.')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: '+ Choose a tile' })[0]);
    const item = within(screen.getByRole('dialog')).getByText('Account results').closest('li') as HTMLElement;
    expect(within(item).getByText('Row 2')).toBeTruthy();
    fireEvent.click(within(item).getByRole('button', { name: 'Move here' }));
    expect(screen.getByTestId('editor-notice').textContent).toBe('Account results: moved from row 2.');
  });

  it('result tile settings need a column and keep the hidden accounts', () => {
    const onSave = open();
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    const dialog = screen.getByRole('dialog');
    fireEvent.click(within(dialog).getByLabelText('Result'));
    fireEvent.click(within(dialog).getByLabelText('Day'));
    expect(within(dialog).getByText('Choose at least one column.')).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'Save' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(within(dialog).getByLabelText('Month'));
    fireEvent.click(within(dialog).getByLabelText('Year'));
    fireEvent.click(within(dialog).getByLabelText('IKE'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect((onSave.mock.calls[0][0] as DashboardLayout).resultSettings).toEqual({
      accountResults: { columns: ['year', 'month'], hiddenAccountIds: ['acc-2'], hiddenPositionKeys: [] },
    });
  });
});
