import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { CategoriesSection } from './CategoriesSection';

const classes = [
  { id: 'Cash', name: 'Cash' },
  { id: '0b5c6e1a', name: 'Bonds', color: 'rose' },
];

vi.mock('../../workspaces/hooks', () => ({
  useWorkspaceAssetClasses: () => ({ list: classes, loading: false, reload: () => {}, headers: {}, workspaceId: 'w1', token: 't', setList: () => {} }),
  useWorkspacePropertyTypes: () => ({ list: [], loading: false, reload: () => {}, headers: {}, workspaceId: 'w1', token: 't' }),
}));
vi.mock('../../api/useApiResource', () => ({ useApiResource: () => ({ data: { cashAssetClass: 'Cash' }, loading: false, error: null, reload: () => {} }) }));

afterEach(cleanup);

describe('asset classes', () => {
  it('a built-in class (id equal to its name) cannot be removed; a custom one can', () => {
    render(
      <I18nProvider initialLanguage="en">
        <CategoriesSection />
      </I18nProvider>,
    );
    expect(screen.queryByRole('button', { name: 'Remove Cash' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Remove Bonds' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Color for Bonds: Rose' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Move Bonds, position 2 of 2' })).toBeTruthy();
  });
});
