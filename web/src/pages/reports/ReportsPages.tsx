// "/reports" and "/reports/configuration": PDF reports of the workspace. The
// server generates, keeps and e-mails the reports of a cloud workspace; a
// Private Vault's report is drawn and written here, and nothing leaves the
// device.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api, downloadApiFile } from '../../api/client';
import { useAuth } from '../../auth/AuthProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, type Language, LANGUAGE_OPTIONS, LOCALE_TAGS } from '../../platform/languages';
import { reportContent, reportFileName, type ReportLanguage, type ReportSources, type ReportType } from '../../reports/content';
import { writeJpegPdf, PDF_MEDIA_TYPE } from '../../reports/pdf';
import { defaultPeriods, weekText } from '../../reports/periods';
import { renderReportPages } from '../../reports/render';
import {
  contentsOf,
  defaultSettings,
  hasContent,
  isGenerating,
  retryOffered,
  settingsProblem,
  type ReportRecord,
  type ReportSettings,
} from '../../reports/settings';
import { Button, Callout, Card, Field, PageHeading, SegmentedControl, SwitchRow } from '../../ui/basics';
import { MonthPicker } from '../../ui/DatePicker';
import { showToast } from '../../ui/toast';
import { safeDownloadName, saveBlob } from '../../workspaces/setupDefaults';
import { apiMessage } from '../accounts/shared';
import './reports.css';

const LOCAL_REPORT_ADDRESS_MS = 30_000;
const POLL_MS = 4_000;

const utcToday = () => new Date().toISOString().slice(0, 10);

function useReports() {
  const { t, language } = useI18n();
  const { session } = useAuth();
  const selected = useSelectedWorkspace();
  const token = session?.accessToken ?? null;
  const userId = session?.user?.id ?? null;
  const workspaceId = selected?.id ?? null;
  const isPrivate = selected?.storageMode === 'PRIVATE';
  const editor = Boolean(selected) && selected?.role !== 'VIEWER';
  const [settings, setSettings] = useState<ReportSettings>(() => defaultSettings(language, userId));
  const [reports, setReports] = useState<ReportRecord[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const [currency, setCurrency] = useState<string | null>(null);
  const [reloadKey, setReloadKey] = useState(0);
  const headers = useMemo(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined), [workspaceId]);

  const call = useCallback(
    <T,>(method: string, path: string, body?: unknown) =>
      api<T>(path, { method, headers: { ...headers, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) }, body: body === undefined ? undefined : JSON.stringify(body) }, token),
    [headers, token],
  );

  useEffect(() => {
    if (!workspaceId || !token) return undefined;
    let live = true;
    setFailed(false);
    setSettings(defaultSettings(language, userId));
    if (isPrivate) {
      setLoaded(true);
      call<{ baseCurrency?: string }>('GET', '/dashboard/summary').then(
        (summary) => live && setCurrency(summary?.baseCurrency || 'PLN'),
        () => live && setCurrency('PLN'),
      );
    } else {
      setLoaded(false);
      Promise.all([call<ReportSettings>('GET', '/reports/settings'), call<ReportRecord[]>('GET', '/reports')]).then(
        ([loadedSettings, list]) => {
          if (!live) return;
          setSettings(loadedSettings);
          setCurrency(loadedSettings.currency ?? null);
          setReports(Array.isArray(list) ? list : []);
          setLoaded(true);
        },
        () => {
          if (!live) return;
          setFailed(true);
          setLoaded(true);
        },
      );
    }
    return () => {
      live = false;
    };
  }, [workspaceId, token, userId, language, isPrivate, call, reloadKey]);

  // While a report is generating, the archive is read again every 4 seconds.
  const generating = reports.some(isGenerating);
  useEffect(() => {
    if (!generating || isPrivate) return undefined;
    const timer = window.setTimeout(() => {
      call<ReportRecord[]>('GET', '/reports').then((list) => Array.isArray(list) && setReports(list), () => undefined);
    }, POLL_MS);
    return () => window.clearTimeout(timer);
  }, [generating, reports, isPrivate, call]);

  return { t, language, token, workspaceId, isPrivate, editor, settings, setSettings, reports, setReports, loaded, failed, currency, setCurrency, call, headers, reload: () => setReloadKey((k) => k + 1) };
}

type State = ReturnType<typeof useReports>;

/** The four languages named in the interface language. */
function languageNames(locale: string) {
  let names: Intl.DisplayNames | null = null;
  try {
    names = new Intl.DisplayNames([locale], { type: 'language' });
  } catch {
    names = null;
  }
  return LANGUAGE_OPTIONS.map((o) => ({ value: o.value, label: names?.of(o.value) ?? o.label }));
}

function Heading({ state, configuration }: { state: State; configuration: boolean }) {
  const { t, currency } = state;
  return configuration ? (
    <PageHeading title={t('reports.configTitle')} subtitle={t('reports.configSubtitle')} />
  ) : (
    <PageHeading title={t('reports.title')} subtitle={`${t('reports.subtitle')}${currency ? ` · ${t('reports.currency', { currency })}` : ''}`} />
  );
}

function LoadFailure({ state }: { state: State }) {
  return (
    <Callout tone="danger">
      {state.t('reports.failed')}{' '}
      <Button variant="secondary" onClick={state.reload}>
        {state.t('reports.retry')}
      </Button>
    </Callout>
  );
}

function ContentChecks({ state, type, disabled }: { state: State; type: ReportType; disabled?: boolean }) {
  const { t, settings, setSettings } = state;
  const prefix = type === 'WEEKLY' ? 'weekly' : 'monthly';
  const contents = contentsOf(settings, type);
  const boxes = [
    ['includePortfolio', `${prefix}IncludePortfolio`, contents.includePortfolio],
    ['includeNetWorth', `${prefix}IncludeNetWorth`, contents.includeNetWorth],
    ['includeFire', `${prefix}IncludeFire`, contents.includeFire],
  ] as const;
  return (
    <fieldset className="reports-contents">
      <legend>{t('reports.contents')}</legend>
      {boxes.map(([label, key, checked]) => (
        <label key={key}>
          <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => setSettings({ ...settings, [key]: e.target.checked })} /> {t(`reports.${label}`)}
        </label>
      ))}
    </fieldset>
  );
}

// ---------------------------------------------------------------- reporting page

export function ReportingPage() {
  const state = useReports();
  const { t, language, isPrivate, editor, settings, setSettings, reports, setReports, loaded, failed, call, headers, token, currency, setCurrency } = state;
  const locale = LOCALE_TAGS[language];
  const today = utcToday();
  const defaults = defaultPeriods(today);
  const [type, setType] = useState<ReportType>('MONTHLY');
  const [month, setMonth] = useState(defaults.month);
  const [week, setWeek] = useState(defaults.week);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ tone: 'success' | 'danger' | 'info'; text: string } | null>(null);
  const running = useRef(false);

  /** One action at a time; a failure shows the server's message. */
  const run = async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setMessage(null);
    try {
      await work();
    } catch (e) {
      setMessage({ tone: 'danger', text: apiMessage(e, t('reports.failed')) });
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  const period = type === 'WEEKLY' ? week : month;

  const generateLocal = () =>
    run(async () => {
      const contents = contentsOf(settings, type);
      // The summary is read in any case: it names the report currency.
      const [summary, history, firePlan, accountHistory] = await Promise.all([
        call<Record<string, any>>('GET', '/dashboard/summary'),
        contents.includeNetWorth ? call<{ rows?: Array<Record<string, any>> }>('GET', '/net-worth/history') : null,
        contents.includeFire ? call<Record<string, any>>('GET', '/fire-plan') : null,
        contents.includePortfolio ? call<ReportSources['accountHistory']>('GET', '/account-history?details=true') : null,
      ]);
      const reportCurrency = (typeof summary?.baseCurrency === 'string' && summary.baseCurrency) || currency || 'PLN';
      setCurrency(reportCurrency);
      const content = reportContent({ type, period, language: settings.language, ...contents }, { summary: contents.includePortfolio ? summary : null, history, firePlan, accountHistory });
      if (!content) throw new Error(t('reports.failed'));
      const pages = await renderReportPages(content, reportCurrency, settings.language);
      const bytes = writeJpegPdf(pages);
      saveBlob(new Blob([bytes], { type: PDF_MEDIA_TYPE }), reportFileName(type, period), LOCAL_REPORT_ADDRESS_MS);
      setMessage({ tone: 'success', text: t('reports.prepared') });
    });

  const generateCloud = () =>
    run(async () => {
      const saved = await call<ReportSettings>('PUT', '/reports/settings', settings);
      setSettings(saved);
      const report = await call<ReportRecord>('POST', '/reports', { type, period });
      setReports(await call<ReportRecord[]>('GET', '/reports'));
      if (report.status === 'READY') setMessage({ tone: 'success', text: t('reports.prepared') });
      else if (report.status === 'FAILED') setMessage({ tone: 'danger', text: t('reports.failed') });
      else setMessage({ tone: 'info', text: t('reports.generating') });
    });

  const download = (report: ReportRecord) =>
    run(async () => {
      const file = await downloadApiFile(`/reports/${encodeURIComponent(report.id)}/download`, { headers }, token);
      saveBlob(file.blob, safeDownloadName(file.filename, `Brannoway-${report.month}.pdf`));
    });
  const emailMe = (report: ReportRecord) =>
    run(async () => {
      const updated = await call<ReportRecord>('POST', `/reports/${encodeURIComponent(report.id)}/send-to-me`);
      setReports((list) => list.map((r) => (r.id === updated.id ? updated : r)));
      showToast(t('reports.emailSent'));
    });
  const retry = (report: ReportRecord) =>
    run(async () => {
      await call<ReportRecord>('POST', `/reports/${encodeURIComponent(report.id)}/retry`);
      setReports(await call<ReportRecord[]>('GET', '/reports'));
    });

  const maxMonth = defaults.month;
  const maxWeek = defaults.week;
  const manual = (
    <Card title={t('reports.generateTitle')} subtitle={t('reports.generateHint')}>
      <div className="reports-form">
        <SegmentedControl
          ariaLabel={t('reports.reportType')}
          options={[
            { value: 'MONTHLY', label: t('reports.monthlyReport') },
            { value: 'WEEKLY', label: t('reports.weeklyReport') },
          ]}
          value={type}
          onChange={(value) => setType(value as ReportType)}
        />
        {type === 'MONTHLY' ? (
          <Field label={t('reports.month')}>
            <MonthPicker ariaLabel={t('reports.month')} required min="2000-01" max={maxMonth} value={month} onChange={(next) => next && setMonth(next)} />
          </Field>
        ) : (
          <Field label={t('reports.week')}>
            <input type="week" min={weekText(2000, 1)} max={maxWeek} value={week} onChange={(e) => setWeek(e.target.value)} />
          </Field>
        )}
        {isPrivate ? (
          <>
            <Field label={t('reports.language')}>
              <select value={settings.language} onChange={(e) => setSettings({ ...settings, language: e.target.value as ReportLanguage })}>
                {languageNames(locale).map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            </Field>
            <ContentChecks state={state} type={type} />
          </>
        ) : null}
        {editor ? (
          <Button disabled={busy || !hasContent(settings, type) || period === ''} onClick={isPrivate ? generateLocal : generateCloud}>
            {busy ? t('reports.generating') : t('reports.generate')}
          </Button>
        ) : null}
        {!isPrivate ? <p className="muted">{t('reports.replaces')}</p> : null}
        {message ? (
          <Callout tone={message.tone} className="reports-message">
            {message.text}
          </Callout>
        ) : null}
      </div>
    </Card>
  );

  if (!loaded) {
    return (
      <div className="reports-page">
        <Heading state={state} configuration={false} />
        <p className="muted">{t('reports.loading')}</p>
      </div>
    );
  }
  const shown = editor ? reports.filter((r) => r.reportType === type) : reports;
  return (
    <div className="reports-page">
      <Heading state={state} configuration={false} />
      {failed ? <LoadFailure state={state} /> : null}
      {isPrivate ? (
        <Callout tone="info" title={t('reports.manualOnly')}>
          {t('reports.manualOnlyText')}
        </Callout>
      ) : null}
      {manual}
      {!isPrivate && !failed ? (
        <Card title={t('reports.archive')} subtitle={`${t('reports.archiveHint')} · ${t('reports.archiveCount', { count: shown.length })}`}>
          {shown.length === 0 ? (
            <p className="muted">{t('reports.empty')}</p>
          ) : (
            <ul className="reports-archive" data-testid="report-archive">
              {shown.map((report) => (
                <ArchiveItem
                  key={report.id}
                  state={state}
                  report={report}
                  busy={busy}
                  onDownload={() => download(report)}
                  onEmail={() => emailMe(report)}
                  onRetry={() => retry(report)}
                />
              ))}
            </ul>
          )}
        </Card>
      ) : null}
    </div>
  );
}

function ArchiveItem({
  state,
  report,
  busy,
  onDownload,
  onEmail,
  onRetry,
}: {
  state: State;
  report: ReportRecord;
  busy: boolean;
  onDownload: () => void;
  onEmail: () => void;
  onRetry: () => void;
}) {
  const { t, language, editor } = state;
  const locale = LOCALE_TAGS[language];
  const languageName = languageNames(locale).find((o) => o.value === report.language)?.label ?? report.language;
  const created = report.updatedAt ? new Date(report.updatedAt).toLocaleString(dateLocale(locale)) : '—';
  const errorKey = (['EMAIL_NOT_CONFIGURED', 'EMAIL_DELIVERY_UNAVAILABLE', 'REPORT_NO_RECIPIENTS'] as const).find((code) => code === report.deliveryErrorCode) ?? 'other';
  const status = report.deliveryErrorCode
    ? `${t('reports.emailFailed')} · ${t(`reports.error.${errorKey}`)}`
    : report.deliveredAt
      ? t('reports.accepted')
      : report.status === 'READY'
        ? t('reports.ready')
        : report.status === 'FAILED'
          ? t('reports.failedStatus')
          : t('reports.generating');
  return (
    <li className="reports-item" data-report-id={report.id}>
      <div>
        <strong>
          {t(report.reportType === 'WEEKLY' ? 'reports.weeklyReport' : 'reports.monthlyReport')} {report.month}
        </strong>
        <small className="muted">
          {languageName} · {report.source === 'SCHEDULED' ? t('reports.scheduled') : t('reports.manual')} · {t('reports.created', { date: created })}
        </small>
      </div>
      <span className="reports-status" data-testid="report-status">
        {status}
      </span>
      <div className="reports-actions">
        {report.status === 'READY' ? (
          <>
            <Button variant="secondary" disabled={busy} onClick={onEmail}>
              {t('reports.emailMe')}
            </Button>
            <Button variant="secondary" disabled={busy} onClick={onDownload}>
              {t('reports.download')}
            </Button>
          </>
        ) : null}
        {editor && retryOffered(report, Date.now()) ? (
          <Button variant="secondary" disabled={busy} onClick={onRetry}>
            {t('reports.retry')}
          </Button>
        ) : null}
      </div>
    </li>
  );
}

// ---------------------------------------------------------------- configuration page

export function ReportingConfigurationPage() {
  const state = useReports();
  const { t, language, isPrivate, editor, settings, setSettings, loaded, failed, call } = state;
  const locale = LOCALE_TAGS[language];
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ tone: 'success' | 'danger'; text: string } | null>(null);
  const problem = settingsProblem(settings);
  const weekdays = useMemo(() => {
    const format = new Intl.DateTimeFormat(dateLocale(locale), { weekday: 'long', timeZone: 'UTC' });
    // 2024-01-01 was a Monday.
    return [1, 2, 3, 4, 5, 6, 7].map((day) => ({ value: day, label: format.format(Date.UTC(2024, 0, day)) }));
  }, [locale]);

  if (!loaded) {
    return (
      <div className="reports-page">
        <Heading state={state} configuration />
        <p className="muted">{t('reports.loading')}</p>
      </div>
    );
  }
  if (isPrivate) {
    return (
      <div className="reports-page">
        <Heading state={state} configuration />
        <Callout tone="info" title={t('reports.manualOnly')}>
          {t('reports.manualOnlyText')}
        </Callout>
      </div>
    );
  }
  const disabled = !editor || busy;
  const save = async () => {
    setBusy(true);
    setMessage(null);
    try {
      setSettings(await call<ReportSettings>('PUT', '/reports/settings', settings));
      setMessage({ tone: 'success', text: t('reports.saved') });
    } catch (e) {
      setMessage({ tone: 'danger', text: apiMessage(e, t('reports.failed')) });
    } finally {
      setBusy(false);
    }
  };
  const members = settings.recipients ?? [];
  return (
    <div className="reports-page">
      <Heading state={state} configuration />
      {failed ? <LoadFailure state={state} /> : null}
      <Card>
        <Field label={t('reports.language')}>
          <select value={settings.language} disabled={disabled} onChange={(e) => setSettings({ ...settings, language: e.target.value as Language })}>
            {languageNames(locale).map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
      </Card>
      <div className="reports-grid">
        <Card title={t('reports.monthlyReport')} subtitle={t('reports.monthlyHint')}>
          <SwitchRow title={t('reports.monthlyReport')} checked={settings.monthlyEnabled} disabled={disabled} onChange={(value: boolean) => setSettings({ ...settings, monthlyEnabled: value })} />
          <Field label={t('reports.dayOfMonth')}>
            <select value={settings.monthlyDay} disabled={disabled} onChange={(e) => setSettings({ ...settings, monthlyDay: Number(e.target.value) })}>
              <option value={0}>{t('reports.lastDay')}</option>
              {Array.from({ length: 31 }, (_, i) => (
                <option key={i + 1} value={i + 1}>
                  {i + 1}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('reports.deliveryTime')}>
            <input type="time" value={settings.monthlyTime} disabled={disabled} onChange={(e) => setSettings({ ...settings, monthlyTime: e.target.value })} />
          </Field>
          <ContentChecks state={state} type="MONTHLY" disabled={disabled} />
        </Card>
        <Card title={t('reports.weeklyReport')} subtitle={t('reports.weeklyHint')}>
          <SwitchRow title={t('reports.weeklyReport')} checked={settings.weeklyEnabled} disabled={disabled} onChange={(value: boolean) => setSettings({ ...settings, weeklyEnabled: value })} />
          <Field label={t('reports.weekday')}>
            <select value={settings.weeklyDay} disabled={disabled} onChange={(e) => setSettings({ ...settings, weeklyDay: Number(e.target.value) })}>
              {weekdays.map((d) => (
                <option key={d.value} value={d.value}>
                  {d.label}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('reports.deliveryTime')}>
            <input type="time" value={settings.weeklyTime} disabled={disabled} onChange={(e) => setSettings({ ...settings, weeklyTime: e.target.value })} />
          </Field>
          <ContentChecks state={state} type="WEEKLY" disabled={disabled} />
        </Card>
      </div>
      <Card title={t('reports.recipients')} subtitle={t('reports.recipientsHint')}>
        <div className="reports-contents">
          {members.map((m) => (
            <label key={m.userId}>
              <input
                type="checkbox"
                disabled={disabled}
                checked={settings.recipientUserIds.includes(m.userId)}
                onChange={(e) =>
                  setSettings({
                    ...settings,
                    recipientUserIds: e.target.checked ? [...settings.recipientUserIds, m.userId] : settings.recipientUserIds.filter((id) => id !== m.userId),
                  })
                }
              />{' '}
              {m.displayName} <small className="muted">{m.email}</small>
            </label>
          ))}
        </div>
        <p className="muted">
          {t('reports.timezone')}: {settings.timezone ?? '—'}
        </p>
      </Card>
      {problem === 'recipient' ? <Callout tone="warning">{t('reports.needRecipient')}</Callout> : null}
      {message ? <Callout tone={message.tone}>{message.text}</Callout> : null}
      {editor ? (
        <div>
          <Button disabled={busy || problem !== null} onClick={save}>
            {t('reports.save')}
          </Button>
        </div>
      ) : null}
    </div>
  );
}
