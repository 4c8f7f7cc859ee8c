// Loads what the limit rules need (settings, transactions, published limits,
// the PLN rates of the days before foreign deposits) and computes the groups.

import { useEffect, useMemo, useState } from 'react';
import { apiCached } from '../../api/readCache';
import { useApiResource } from '../../api/useApiResource';
import {
  CONTRIBUTION_ACCOUNT_TYPES,
  DEFAULT_LIMIT_ZONE,
  limitPeriod,
  neededRates,
  rateRequests,
  rateTable,
  retirementLimitGroups,
  yearDeposits,
  type ContributionDeposit,
  type ContributionSetting,
  type ContributionStatus,
  type LimitTransaction,
  type PublishedLimitRule,
  type RetirementAccount,
} from '../../retirement';

export interface RetirementSettingsAnswer {
  timezone?: string | null;
  baseCurrency?: string | null;
  settings?: ContributionSetting[];
  rules?: PublishedLimitRule[];
}

export interface LimitUsageOptions {
  accounts: readonly RetirementAccount[];
  workspaceId: string | null;
  token: string | null;
  year?: number | null;
  date?: string | Date | null;
  enabled?: boolean;
  compact?: boolean;
}

export interface LimitUsage {
  groups: ContributionStatus[];
  deposits: ContributionDeposit[];
  year: number;
  month: number;
  config: RetirementSettingsAnswer | null;
  rules: PublishedLimitRule[];
  transactions: LimitTransaction[];
  loading: boolean;
  error: unknown;
  zone: string;
  reload: () => void;
  replaceConfig: (config: RetirementSettingsAnswer) => void;
}

const RETIREMENT_TYPES: readonly string[] = CONTRIBUTION_ACCOUNT_TYPES;

export function useRetirementLimitUsage({ accounts, workspaceId, token, year, date, enabled = true, compact = false }: LimitUsageOptions): LimitUsage {
  const headers = useMemo(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined), [workspaceId]);
  const relevant = accounts.some((a) => RETIREMENT_TYPES.includes(a.investmentAccountType ?? ''));
  const active = enabled && relevant && Boolean(workspaceId && token);
  const settings = useApiResource<RetirementSettingsAnswer>('/retirement-contributions/settings', { headers, token, enabled: active, refreshOnWorkspaceWrite: true });
  const zone = settings.data?.timezone || DEFAULT_LIMIT_ZONE;
  const period = limitPeriod(zone, year ?? date ?? null);
  const full = !compact || period.month >= 10;
  const transactions = useApiResource<LimitTransaction[]>('/transactions', { headers, token, enabled: active && full, refreshOnWorkspaceWrite: true });
  const fireRules = useApiResource<{ limitRules?: PublishedLimitRule[] }>('/fire-plan/rules', { token, enabled: active && full });

  const baseCurrency = settings.data?.baseCurrency || 'PLN';
  const list = useMemo(() => (Array.isArray(transactions.data) ? transactions.data : []), [transactions.data]);
  const requests = useMemo(
    () => rateRequests(neededRates(yearDeposits(list, accounts, period.year, zone), baseCurrency, zone)),
    [list, accounts, period.year, zone, baseCurrency],
  );
  const requestKey = JSON.stringify(requests);
  const [rates, setRates] = useState<{ key: string; table: Map<string, number> } | null>(null);
  useEffect(() => {
    if (requests.length === 0) {
      setRates({ key: requestKey, table: new Map() });
      return undefined;
    }
    let live = true;
    Promise.all(
      requests.map(async (request) => {
        const query = new URLSearchParams({ baseCurrency: 'PLN', quoteCurrency: request.currency, from: request.from, to: request.to });
        try {
          const answer = await apiCached<{ points?: Array<{ date?: unknown; rate?: unknown }> }>(`/market-reference/fx?${query}`, {}, token);
          return { currency: request.currency, points: Array.isArray(answer?.points) ? answer.points : [] };
        } catch {
          return { currency: request.currency, points: [] };
        }
      }),
    ).then((answers) => live && setRates({ key: requestKey, table: rateTable(answers) }));
    return () => {
      live = false;
    };
    // requestKey stands for the requests
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [requestKey, token]);

  const published = Array.isArray(fireRules.data?.limitRules) && fireRules.data!.limitRules!.length > 0 ? fireRules.data!.limitRules! : (settings.data?.rules ?? []);
  const ratesReady = rates !== null && rates.key === requestKey;
  const computed = useMemo(
    () =>
      settings.data && transactions.data && ratesReady
        ? retirementLimitGroups({
            accounts,
            transactions: list,
            settings: settings.data.settings ?? [],
            publishedRules: published,
            baseCurrency,
            zone,
            year: period.year,
            rates: rates!.table,
          })
        : { groups: [], deposits: [] },
    // published and rates are derived from the listed inputs
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [settings.data, transactions.data, ratesReady, rates, accounts, list, fireRules.data, baseCurrency, zone, period.year],
  );
  const rulesSettled = !full || fireRules.data !== null || Boolean(fireRules.error);
  const loading = active && (!settings.data || (full && !transactions.data) || !rulesSettled || !ratesReady) && !settings.error && !transactions.error;
  return {
    groups: computed.groups,
    deposits: computed.deposits,
    year: period.year,
    month: period.month,
    config: settings.data,
    rules: published,
    transactions: list,
    loading,
    error: settings.error ?? transactions.error ?? null,
    zone,
    reload: () => {
      settings.reload(true);
      transactions.reload(true);
    },
    replaceConfig: (config) => settings.setData(config),
  };
}
