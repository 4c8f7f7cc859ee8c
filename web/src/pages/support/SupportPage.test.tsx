import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useNavigate } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n/I18nProvider';
import { SupportPage } from './SupportPage';

vi.mock('../../api/client', async (original) => ({ ...(await original<object>()), api: async () => [] }));

afterEach(cleanup);

function AskUs() {
  const navigate = useNavigate();
  return (
    <button type="button" onClick={() => navigate('/support', { state: { from: '/fire', subject: ' crypto   tax ' } })}>
      ask
    </button>
  );
}

describe('SupportPage', () => {
  it('opens the form with the subject when "Ask us" arrives while the page is already open', async () => {
    render(
      <I18nProvider initialLanguage="en">
        <MemoryRouter initialEntries={['/support']}>
          <Routes>
            <Route
              path="/support"
              element={
                <>
                  <SupportPage />
                  <AskUs />
                </>
              }
            />
          </Routes>
        </MemoryRouter>
      </I18nProvider>,
    );
    await screen.findByText('You have not sent any tickets yet.');
    expect(screen.queryByLabelText('Subject')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'ask' }));
    expect((screen.getByLabelText('Subject') as HTMLInputElement).value).toBe('crypto tax');
    expect((screen.getByLabelText('Category') as HTMLSelectElement).value).toBe('QUESTION');
    expect(screen.getByText(/page \/fire, version/)).toBeTruthy();
  });
});
