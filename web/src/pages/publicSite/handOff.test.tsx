import { cleanup, render } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { pretendDesktop, resetBrowserState } from '../../platform/storage/testSupport';
import { I18nProvider } from '../../i18n/I18nProvider';
import { StaticPageHandOff, staticHandOffTarget } from './StaticPageHandOff';

afterEach(() => {
  cleanup();
  resetBrowserState();
});

describe('static page hand-off', () => {
  it.each([
    ['/', '', '', 'en', '/'],
    ['/', '', '', 'pl', '/?lang=pl'],
    ['/download', '?ref=x', '#mac', 'de', '/download?ref=x&lang=de#mac'],
    ['/download/windows', '?lang=fr', '', 'de', '/download/windows?lang=fr'],
  ])('%s%s%s in %s goes to %s', (path, search, hash, language, target) => {
    expect(staticHandOffTarget(path, search, hash, language)).toBe(target);
  });

  it('leads into the application in the desktop program', () => {
    pretendDesktop();
    let at = '';
    function Where() {
      at = useLocation().pathname;
      return null;
    }
    render(
      <MemoryRouter initialEntries={['/download']}>
        <I18nProvider initialLanguage="en">
          <Where />
          <Routes>
            <Route path="/download" element={<StaticPageHandOff />} />
            <Route path="/app" element={<p>app</p>} />
          </Routes>
        </I18nProvider>
      </MemoryRouter>,
    );
    expect(at).toBe('/app');
  });
});
