import { renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { I18nProvider, useI18n } from '../../i18n/I18nProvider';
import { monthTooltip, useHistoryFormat } from './format';

const tooltip = (observations: number) => {
  const wrapper = ({ children }: { children: ReactNode }) => <I18nProvider initialLanguage="pl">{children}</I18nProvider>;
  const { result } = renderHook(
    () => {
      const { t, language } = useI18n();
      return monthTooltip({ from: '2026-03-01', to: '2026-03-31', observations }, useHistoryFormat(), t, language);
    },
    { wrapper },
  );
  return result.current.replace(/\u00a0/g, ' ');
};

describe('the monthly return tooltip in Polish', () => {
  it.each([
    [31, '01 mar 2026 – 31 mar 2026 · 31 dziennych wycen'],
    [22, '01 mar 2026 – 31 mar 2026 · 22 dzienne wyceny'],
    [1, '01 mar 2026 – 31 mar 2026 · 1 dzienna wycena'],
  ])('%i valuations', (count, text) => {
    expect(tooltip(count)).toBe(text);
  });
});
