// Pure rules of the administration console: durations, the shared filter
// state and its query, activity classes and cache durations.

import { dateLocale } from '../../platform/languages';

export function formatAdminDuration(ms: number): string {
  if (ms < 1000) return `${ms} ms`;
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)} s`;
  const minutes = Math.floor(ms / 60_000);
  return `${minutes}m ${Math.round((ms - minutes * 60_000) / 1000)}s`;
}

/** A calendar date (YYYY-MM-DD, or the date of an instant) as the console writes dates: "18 gru 2026", "18 Dec 2026". */
export function formatAdminDay(date: string | null | undefined, language: string): string {
  if (!date || !/^\d{4}-\d{2}-\d{2}/.test(date)) return '—';
  return new Date(`${date.slice(0, 10)}T12:00:00Z`).toLocaleDateString(dateLocale(language), { timeZone: 'UTC', dateStyle: 'medium' });
}

export type AdminPreset = 'today' | 'lastWeek' | 'lastMonth' | 'lastYear' | 'allTime';

export const ADMIN_PRESETS: readonly AdminPreset[] = ['today', 'lastWeek', 'lastMonth', 'lastYear', 'allTime'];

export interface AdminFilters {
  workspaceId: string;
  userEmail: string;
  /** Local date-time, YYYY-MM-DDTHH:MM. */
  from: string;
  to: string;
  allTime: boolean;
  preset: AdminPreset | null;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** A local date-time text of the form YYYY-MM-DDTHH:MM. */
export function localDateTime(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

const PRESET_DAYS: Record<Exclude<AdminPreset, 'today' | 'allTime'>, number> = { lastWeek: 7, lastMonth: 30, lastYear: 365 };

/** The filters a preset sets, keeping the workspace and e-mail. */
export function applyPreset(filters: AdminFilters, preset: AdminPreset, now: Date): AdminFilters {
  if (preset === 'allTime') return { ...filters, from: '', to: '', allTime: true, preset };
  const from = new Date(now);
  if (preset === 'today') from.setHours(0, 0, 0, 0);
  else from.setDate(from.getDate() - PRESET_DAYS[preset]);
  return { ...filters, from: localDateTime(from), to: localDateTime(now), allTime: false, preset };
}

export function initialAdminFilters(now: Date): AdminFilters {
  return applyPreset({ workspaceId: '', userEmail: '', from: '', to: '', allTime: false, preset: null }, 'today', now);
}

/** Editing "From" or "To" by hand leaves any preset and "All time". */
export function editRange(filters: AdminFilters, field: 'from' | 'to', value: string): AdminFilters {
  return { ...filters, [field]: value, allTime: false, preset: null };
}

/**
 * The query of the filters; `extra` adds a page's own filters when not blank. A preset's range is taken
 * as of `now` (the time of the request): a view opened on "Today" keeps showing what happens after it opened.
 */
export function adminFilterQuery(applied: AdminFilters, extra: Record<string, string> = {}, now: Date = new Date()): URLSearchParams {
  const filters = applied.preset && !applied.allTime ? applyPreset(applied, applied.preset, now) : applied;
  const query = new URLSearchParams();
  if (filters.workspaceId) query.set('workspaceId', filters.workspaceId);
  if (filters.userEmail.trim()) query.set('userEmail', filters.userEmail.trim());
  if (filters.allTime) query.set('allTime', 'true');
  else {
    if (filters.from) query.set('from', new Date(`${filters.from}:00`).toISOString());
    if (filters.to) query.set('to', new Date(`${filters.to}:59.999`).toISOString());
  }
  for (const [name, value] of Object.entries(extra)) if (value.trim()) query.set(name, value.trim());
  return query;
}

export type ActivityClass = 'activity-never' | 'activity-current' | 'activity-recent' | 'activity-aging' | 'activity-inactive';

export function activityClass(inactiveDays: number | null): ActivityClass {
  if (inactiveDays === null) return 'activity-never';
  if (inactiveDays <= 1) return 'activity-current';
  if (inactiveDays <= 7) return 'activity-recent';
  if (inactiveDays <= 30) return 'activity-aging';
  return 'activity-inactive';
}

/** A cache duration: minutes below an hour, else hours (90 → 1.5). */
export function cacheDurationParts(minutes: number): { unit: 'min' | 'hr'; value: number } {
  return minutes < 60 ? { unit: 'min', value: minutes } : { unit: 'hr', value: Math.round((minutes / 60) * 100) / 100 };
}

const CONSOLE_JOBS = [
  'currency-fx-sync',
  'currency-fx-full-refresh',
  'eod-market-price-sync',
  'market-quotes-eod',
  'market-quotes-mql',
  'market-fx',
  'benchmark-eod-sync',
  'crypto-market-quotes-eod',
  'crypto-market-quotes-mql',
  'daily-valuation-history',
] as const;

/**
 * The dictionary key of a worker job's label, or null when the job shows its
 * identifier. The worker log names two jobs differently and has no label for
 * the benchmark sync.
 */
export function jobLabelKey(job: string, page: 'console' | 'log'): string | null {
  const known = job === 'global-eod-market-data-demand' ? 'market-quotes-eod' : job;
  if (!(CONSOLE_JOBS as readonly string[]).includes(known)) return null;
  if (page === 'log') {
    if (known === 'benchmark-eod-sync') return null;
    if (known === 'currency-fx-sync' || known === 'eod-market-price-sync') return `admin.jobLog.${known}`;
  }
  return `admin.job.${known}`;
}

export interface LogEntry {
  createdAt: string;
  level: string;
  message: string;
}

/** The progress of a running run from its newest "Progress n/m" entry ("n/m"), or null while none was written. */
export function runProgress(entries: readonly LogEntry[]): string | null {
  for (let i = entries.length - 1; i >= 0; i -= 1) {
    const match = /^Progress (\d+\/\d+)/.exec(entries[i]!.message);
    if (match) return match[1]!;
  }
  return null;
}
