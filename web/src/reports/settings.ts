// Report settings as the pages hold them, and the rules of their buttons.

import type { ReportLanguage, ReportType } from './content.ts';

export interface ReportSettings {
  language: ReportLanguage;
  includePortfolio: boolean;
  includeNetWorth: boolean;
  includeFire: boolean;
  monthlyEnabled: boolean;
  monthlyDay: number;
  monthlyTime: string;
  monthlyIncludePortfolio: boolean;
  monthlyIncludeNetWorth: boolean;
  monthlyIncludeFire: boolean;
  weeklyEnabled: boolean;
  weeklyDay: number;
  weeklyTime: string;
  weeklyIncludePortfolio: boolean;
  weeklyIncludeNetWorth: boolean;
  weeklyIncludeFire: boolean;
  recipientUserIds: string[];
  currency?: string;
  timezone?: string;
  recipients?: Array<{ userId: string; displayName: string; email: string }>;
}

export interface ReportRecord {
  id: string;
  reportType: ReportType;
  month: string;
  language: string;
  source: string;
  status: string;
  updatedAt: string | null;
  deliveredAt: string | null;
  deliveryErrorCode: string | null;
}

export const STALE_REPORT_MS = 15 * 60_000;

/** The settings before loading (and of a Private Vault): every content, no schedule, the current user as recipient. */
export function defaultSettings(language: ReportLanguage, userId: string | null): ReportSettings {
  return {
    language,
    includePortfolio: true,
    includeNetWorth: true,
    includeFire: true,
    monthlyEnabled: false,
    monthlyDay: 0,
    monthlyTime: '23:00',
    monthlyIncludePortfolio: true,
    monthlyIncludeNetWorth: true,
    monthlyIncludeFire: true,
    weeklyEnabled: false,
    weeklyDay: 1,
    weeklyTime: '23:00',
    weeklyIncludePortfolio: true,
    weeklyIncludeNetWorth: true,
    weeklyIncludeFire: true,
    recipientUserIds: userId ? [userId] : [],
  };
}

/** The contents of a report type. */
export function contentsOf(settings: ReportSettings, type: ReportType) {
  const prefix = type === 'WEEKLY' ? 'weekly' : 'monthly';
  return {
    includePortfolio: settings[`${prefix}IncludePortfolio`],
    includeNetWorth: settings[`${prefix}IncludeNetWorth`],
    includeFire: settings[`${prefix}IncludeFire`],
  };
}

export const hasContent = (settings: ReportSettings, type: ReportType) => Object.values(contentsOf(settings, type)).some(Boolean);

/** Why settings cannot be saved: 'contents', 'recipient', or null when they can. */
export function settingsProblem(settings: ReportSettings): 'contents' | 'recipient' | null {
  if (!hasContent(settings, 'MONTHLY') || !hasContent(settings, 'WEEKLY')) return 'contents';
  if ((settings.monthlyEnabled || settings.weeklyEnabled) && settings.recipientUserIds.length === 0) return 'recipient';
  return null;
}

/** Failed reports, and reports still in progress but not updated for more than 15 minutes, may be generated again. */
export function retryOffered(report: ReportRecord, nowMs: number): boolean {
  if (report.status === 'FAILED') return true;
  if (report.status === 'READY') return false;
  const updated = report.updatedAt ? Date.parse(report.updatedAt) : NaN;
  return Number.isFinite(updated) && nowMs - updated > STALE_REPORT_MS;
}

export const isGenerating = (report: ReportRecord) => report.status !== 'READY' && report.status !== 'FAILED';
