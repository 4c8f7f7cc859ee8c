import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { AdminExternalDataSectionPage } from './AdminExternalDataPage';

afterEach(cleanup);

describe('external data section routing', () => {
  it.each([
    ['instruments-fx', 'instrument-names'],
    ['no-such-section', 'market-quotes-eod'],
  ])('"%s" leads to "%s"', async (section, target) => {
    render(
      <MemoryRouter initialEntries={[`/admin/external-data/${section}`]}>
        <Routes>
          <Route path="/admin/external-data/instrument-names" element={<p>instrument-names</p>} />
          <Route path="/admin/external-data/market-quotes-eod" element={<p>market-quotes-eod</p>} />
          <Route path="/admin/external-data/:section" element={<AdminExternalDataSectionPage />} />
        </Routes>
      </MemoryRouter>,
    );
    expect(await screen.findByText(target)).toBeTruthy();
  });
});
