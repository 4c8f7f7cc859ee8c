// What the wealth pages share: the selected workspace and session, the
// caller's right to edit, and amounts formatted with the privacy switch.

import { useCallback } from 'react';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { usePublicView } from '../../workspaces/publicView';
import { useWorkspaceAccessToken } from '../../workspaces/accessToken';
import { useI18n } from '../../i18n/I18nProvider';
import { LOCALE_TAGS } from '../../platform/languages';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, MINUS_SIGN, formatNumber } from '../../money/formatters';

export { apiMessage, workspaceCall, workspaceHeaders } from '../accounts/shared';

export function useWealthScope() {
  const { t, language } = useI18n();
  const selected = useSelectedWorkspace();
  const view = usePublicView();
  const hidden = useAmountsHidden();
  const locale = LOCALE_TAGS[language];
  // Inside a shared view the page reads the view's workspace with its token and edits nothing.
  const token = useWorkspaceAccessToken();
  const workspaceId = view ? view.workspace.id : (selected?.id ?? null);
  const editor = !view && Boolean(selected) && selected?.role !== 'VIEWER';
  const viewBaseCurrency = view ? ((view.workspace as { baseCurrency?: string }).baseCurrency ?? null) : null;
  /** An amount with two decimals and its currency; a true minus sign. */
  const money = useCallback(
    (value: number | null | undefined, currency: string, digits = 2) => {
      if (value === null || value === undefined || !Number.isFinite(value)) return '—';
      if (hidden) return HIDDEN_AMOUNT;
      const text = formatNumber(Math.abs(value), locale, { minimumFractionDigits: digits, maximumFractionDigits: digits });
      return `${value < 0 && Math.abs(value) >= 0.5 * 10 ** -digits ? MINUS_SIGN : ''}${text} ${currency}`;
    },
    [hidden, locale],
  );
  const percent = useCallback((value: number | null, digits = 1) => (value === null || !Number.isFinite(value) ? '—' : `${formatNumber(value, locale, { minimumFractionDigits: digits, maximumFractionDigits: digits })}%`), [locale]);
  return { t, language, locale, token, workspaceId, editor, selected, money, percent, publicView: Boolean(view), viewBaseCurrency };
}

export const todayUtc = () => new Date().toISOString().slice(0, 10);
