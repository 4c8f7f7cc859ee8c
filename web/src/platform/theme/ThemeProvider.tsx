import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  applyAccent,
  applyFontSize,
  applyTheme,
  isFontSize,
  isTheme,
  normalizeAccent,
  resolveAccent,
  resolveFontSize,
  resolveTheme,
  type Accent,
  type FontSize,
  type Theme,
} from './theme';

export interface ThemeContextValue {
  theme: Theme;
  setTheme: (theme: Theme) => void;
  accent: Accent;
  setAccent: (accent: Accent) => void;
  fontSize: FontSize;
  setFontSize: (fontSize: FontSize) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export interface ThemeProviderProps {
  children?: ReactNode;
  initialTheme?: Theme;
}

/**
 * Holds the theme, accent and text size for the page's life. Every value is
 * written to its document attribute and stored before the browser paints,
 * once at start and after each change.
 */
export function ThemeProvider({ children, initialTheme }: ThemeProviderProps) {
  const [theme, setThemeState] = useState<Theme>(() => resolveTheme(initialTheme));
  const [accent, setAccentState] = useState<Accent>(resolveAccent);
  const [fontSize, setFontSizeState] = useState<FontSize>(resolveFontSize);

  useLayoutEffect(() => applyTheme(theme), [theme]);
  useLayoutEffect(() => applyAccent(accent), [accent]);
  useLayoutEffect(() => applyFontSize(fontSize), [fontSize]);

  // A later change of the initial theme is resolved again by the same rule.
  const lastInitial = useRef(initialTheme);
  useLayoutEffect(() => {
    if (lastInitial.current === initialTheme) return;
    lastInitial.current = initialTheme;
    const chosen = resolveTheme(initialTheme);
    setThemeState((current) => (current === chosen ? current : chosen));
  }, [initialTheme]);

  const setTheme = useCallback((next: Theme) => {
    if (isTheme(next)) setThemeState(next);
  }, []);
  const setAccent = useCallback((next: Accent) => {
    const accentId = normalizeAccent(next);
    if (accentId) setAccentState(accentId);
  }, []);
  const setFontSize = useCallback((next: FontSize) => {
    if (isFontSize(next)) setFontSizeState(next);
  }, []);

  const value = useMemo<ThemeContextValue>(
    () => ({ theme, setTheme, accent, setAccent, fontSize, setFontSize }),
    [theme, setTheme, accent, setAccent, fontSize, setFontSize],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const context = useContext(ThemeContext);
  if (!context) throw new Error('useTheme must be used within ThemeProvider');
  return context;
}
