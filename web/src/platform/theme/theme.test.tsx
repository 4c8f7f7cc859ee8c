import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetBrowserState } from '../storage/testSupport';
import { forgetSystemScheme, resolveAccent, resolveFontSize, resolveTheme } from './theme';
import { ThemeProvider, useTheme } from './ThemeProvider';

function prefersDark(dark: boolean) {
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query: string) => ({ matches: dark && query.includes('dark'), media: query }) as MediaQueryList,
  );
}

beforeEach(() => {
  resetBrowserState();
  forgetSystemScheme();
  for (const name of ['data-theme', 'data-accent', 'data-font-size']) document.documentElement.removeAttribute(name);
  if (!window.matchMedia) window.matchMedia = (() => ({ matches: false })) as unknown as typeof window.matchMedia;
});
afterEach(() => {
  cleanup();
  resetBrowserState();
});

describe('accent migration', () => {
  it.each([
    ['sapphire before the marker', 'sapphire', null, 'brannoway', 'brannoway'],
    ['graphite before the marker', 'graphite', null, 'brannoway', 'brannoway'],
    ['graphite after the marker', 'graphite', '1', 'graphite', 'graphite'],
    ['sapphire after the marker reads as the default', 'sapphire', '1', 'brannoway', 'sapphire'],
    ['an unknown accent', 'purple', null, 'brannoway', 'purple'],
    ['nothing stored', null, null, 'brannoway', null],
    ['teal before the marker is kept', 'teal', null, 'teal', 'teal'],
  ])('%s', (_label, stored, marker, expected, storedAfter) => {
    if (stored !== null) localStorage.setItem('tallowmere:accent', stored);
    if (marker !== null) localStorage.setItem('tallowmere:accent-brannoway-migrated', marker);
    expect(resolveAccent()).toBe(expected);
    expect(localStorage.getItem('tallowmere:accent')).toBe(storedAfter);
    expect(localStorage.getItem('tallowmere:accent-brannoway-migrated')).toBe('1');
  });
});

describe('starting theme and text size', () => {
  it('ignores a stored "system" and follows the system preference', () => {
    localStorage.setItem('tallowmere:theme', 'system');
    prefersDark(true);
    expect(resolveTheme()).toBe('dark');
  });

  it('prefers the given theme, then the stored one, and reads the system only once', () => {
    prefersDark(false);
    expect(resolveTheme('dark')).toBe('dark');
    localStorage.setItem('tallowmere:theme', 'dark');
    expect(resolveTheme()).toBe('dark');
    localStorage.removeItem('tallowmere:theme');
    expect(resolveTheme()).toBe('light');
    prefersDark(true);
    expect(resolveTheme()).toBe('light');
  });

  it('text size falls back to the default for unknown values', () => {
    localStorage.setItem('tallowmere:font-size', 'huge');
    expect(resolveFontSize()).toBe('default');
    localStorage.setItem('tallowmere:font-size', 'large');
    expect(resolveFontSize()).toBe('large');
  });

  it('without consent the always-allowed keys are still read', () => {
    localStorage.setItem('tallowmere:font-size', 'small');
    localStorage.setItem('tallowmere:theme', 'dark');
    expect([resolveFontSize(), resolveTheme()]).toEqual(['small', 'dark']);
  });
});

function Probe() {
  const { theme, setTheme, accent, setAccent, fontSize, setFontSize } = useTheme();
  return (
    <div>
      <span data-testid="values">{`${theme} ${accent} ${fontSize}`}</span>
      <button type="button" onClick={() => setTheme('dark')}>dark</button>
      <button type="button" onClick={() => setAccent('orange')}>orange</button>
      <button type="button" onClick={() => setFontSize('large')}>large</button>
      <button type="button" onClick={() => setAccent('bogus' as never)}>bogus</button>
    </div>
  );
}

describe('ThemeProvider', () => {
  const root = document.documentElement;

  it('applies and stores every value at start and after each change', () => {
    prefersDark(false);
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    expect([root.getAttribute('data-theme'), root.getAttribute('data-accent'), root.getAttribute('data-font-size')]).toEqual([
      'light',
      'brannoway',
      'default',
    ]);
    expect(localStorage.getItem('tallowmere:theme')).toBe('light');
    act(() => screen.getByText('dark').click());
    act(() => screen.getByText('orange').click());
    act(() => screen.getByText('large').click());
    act(() => screen.getByText('bogus').click());
    expect(screen.getByTestId('values').textContent).toBe('dark orange large');
    expect([root.getAttribute('data-theme'), root.getAttribute('data-accent'), root.getAttribute('data-font-size')]).toEqual([
      'dark',
      'orange',
      'large',
    ]);
    expect([
      localStorage.getItem('tallowmere:theme'),
      localStorage.getItem('tallowmere:accent'),
      localStorage.getItem('tallowmere:font-size'),
    ]).toEqual(['dark', 'orange', 'large']);
  });

  it('adopts a changed initial theme', () => {
    const { rerender } = render(
      <ThemeProvider initialTheme="light">
        <Probe />
      </ThemeProvider>,
    );
    rerender(
      <ThemeProvider initialTheme="dark">
        <Probe />
      </ThemeProvider>,
    );
    expect(screen.getByTestId('values').textContent).toMatch(/^dark /);
    expect(root.getAttribute('data-theme')).toBe('dark');
  });

  it('a storage failure still changes the document attribute', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    render(
      <ThemeProvider initialTheme="dark">
        <Probe />
      </ThemeProvider>,
    );
    expect(root.getAttribute('data-theme')).toBe('dark');
  });

  it('useTheme outside the provider fails with its message', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useTheme must be used within ThemeProvider');
  });
});
