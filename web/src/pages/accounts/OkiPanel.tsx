// The OKI asset-value tax panel of the taxes tab: the yearly calculation per
// person and the configuration of OKI accounts and the categories of assets.

import { useEffect, useMemo, useState, type FormEvent } from 'react';
import { useApiResource } from '../../api/useApiResource';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { LOCALE_TAGS } from '../../platform/languages';
import { useAmountsHidden } from '../../money/amountPrivacy';
import { HIDDEN_AMOUNT, formatNumber } from '../../money/formatters';
import { OKI_CATEGORIES, OKI_FIRST_DATE, OKI_LAST_DATE, defaultOkiCategory, type OkiAccountSetting, type OkiCategory, type OkiInstrumentSetting, type OkiReport } from '../../retirement';
import { Button, Callout, Card, Field } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { workspaceCall } from './shared';
import './accounts.css';

const FIRST_OKI_YEAR = 2027;

interface OkiAnswer {
  settings: { accounts: OkiAccountSetting[]; instruments: OkiInstrumentSetting[] };
  accounts: Array<{ id: string; name: string; ownerName?: string | null }>;
  instruments: Array<{ id: string; ticker?: string | null; name?: string | null; category?: string | null; currency?: string | null }>;
  report: OkiReport;
}

/** The tax years offered: 2027 up to the current year (at least 2027). */
export const okiYears = (currentYear: number) => {
  const years: number[] = [];
  for (let year = FIRST_OKI_YEAR; year <= Math.max(FIRST_OKI_YEAR, currentYear); year += 1) years.push(year);
  return years;
};

export function OkiPanel({ workspaceId, token }: { workspaceId: string | null; token: string | null }) {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const hidden = useAmountsHidden();
  const viewer = useSelectedWorkspace()?.role === 'VIEWER';
  const currentYear = new Date().getFullYear();
  const [year, setYear] = useState(Math.max(FIRST_OKI_YEAR, currentYear));
  const headers = useMemo(() => (workspaceId ? { 'X-Workspace-Id': workspaceId } : undefined), [workspaceId]);
  const resource = useApiResource<OkiAnswer>(`/oki?year=${year}`, {
    headers,
    token,
    enabled: Boolean(workspaceId && token),
    refreshOnWorkspaceWrite: true,
    dependsOn: ['ledger', 'settings', 'fx', 'eod', 'history'],
  });
  const answer = resource.data;
  if (resource.error && !answer) return <Callout tone="danger">{t('limits.okiLoadFailed')}</Callout>;
  if (!answer || answer.accounts.length === 0) return null;
  const pln = (value: number | null | undefined) =>
    value === null || value === undefined || !Number.isFinite(value) ? '—' : hidden ? HIDDEN_AMOUNT : `${formatNumber(value, locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} PLN`;
  const report = answer.report;
  return (
    <Card
      title={t('limits.okiTitle')}
      subtitle={t('limits.okiSubtitle')}
      className="oki-panel"
      actions={
        <Field label={t('limits.okiTaxYear')}>
          <select value={year} onChange={(e) => setYear(Number(e.target.value))}>
            {okiYears(currentYear).map((y) => (
              <option key={y} value={y}>
                {y}
              </option>
            ))}
          </select>
        </Field>
      }
    >
      <p>
        {t('limits.okiRates')} <a href="/help/oki">{t('limits.openHelp')}</a>
      </p>
      {report.provisional ? (
        <Callout tone="info">{report.through < `${year}-01-01` ? t('limits.okiNotStarted') : t('limits.okiEstimate', { date: report.through })}</Callout>
      ) : null}
      <div className="table-card oki-table">
        <table>
          <thead>
            <tr>
              <th>{t('limits.okiOwner')}</th>
              <th>{t('limits.okiSavings')}</th>
              <th>{t('limits.okiInvestments')}</th>
              <th>{t('limits.okiOther')}</th>
              <th>{t('limits.okiExempt')}</th>
              <th>{t('limits.okiBase')}</th>
              <th>{t('limits.okiTax')}</th>
            </tr>
          </thead>
          <tbody>
            {report.people.map((person) => {
              const issues = person.issues.length > 0;
              return (
                <tr key={person.ownerId}>
                  <td>
                    <strong>{person.ownerName || t('limits.okiUnassigned')}</strong>
                    {person.issues.map((issue) => (
                      <span key={issue} className="oki-issue">
                        {t(`oki.issue.${issue}` as TranslationKey)}
                      </span>
                    ))}
                  </td>
                  <td>{issues ? '—' : pln(person.savings)}</td>
                  <td>{issues ? '—' : pln(person.investment)}</td>
                  <td>{issues ? '—' : pln(person.other)}</td>
                  <td>{issues ? '—' : pln(person.savingsExemption + person.investmentExemption)}</td>
                  <td>{pln(person.taxableBase)}</td>
                  <td>{pln(person.estimatedTax)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      {workspaceId ? <OkiSettingsForm answer={answer} viewer={viewer} workspaceId={workspaceId} token={token} onSaved={() => resource.reload(true)} /> : null}
    </Card>
  );
}

function OkiSettingsForm({ answer, viewer, workspaceId, token, onSaved }: { answer: OkiAnswer; viewer: boolean; workspaceId: string; token: string | null; onSaved: () => void }) {
  const { t } = useI18n();
  const initialAccounts = () =>
    answer.accounts.map(
      (account) =>
        answer.settings.accounts.find((s) => s.accountId === account.id) ?? {
          accountId: account.id,
          openedOn: '',
          closedOn: null,
          cashCategory: 'UNREVIEWED' as OkiCategory,
          contributionAdjustment: true,
        },
    );
  const initialInstruments = () =>
    answer.instruments.map((instrument) => answer.settings.instruments.find((s) => s.instrumentId === instrument.id) ?? { instrumentId: instrument.id, category: defaultOkiCategory(instrument) });
  const [accounts, setAccounts] = useState(initialAccounts);
  const [instruments, setInstruments] = useState(initialInstruments);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    setAccounts(initialAccounts());
    setInstruments(initialInstruments());
    // the form starts over from each answer
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [answer]);
  const disabled = viewer || saving;
  const categoryOptions = OKI_CATEGORIES.map((category) => (
    <option key={category} value={category}>
      {t(`limits.okiCategory.${category}` as TranslationKey)}
    </option>
  ));
  const setAccount = (id: string, patch: Partial<OkiAccountSetting>) => setAccounts((list) => list.map((a) => (a.accountId === id ? { ...a, ...patch } : a)));

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (viewer) return;
    setSaving(true);
    setError(null);
    try {
      const accountIds = new Set(answer.accounts.map((a) => a.id));
      const instrumentIds = new Set(answer.instruments.map((i) => i.id));
      await workspaceCall(
        workspaceId,
        'PUT',
        '/oki/settings',
        {
          accounts: accounts.filter((a) => a.openedOn && accountIds.has(a.accountId)),
          instruments: instruments.filter((i) => instrumentIds.has(i.instrumentId)),
        },
        token,
      );
      onSaved();
    } catch {
      setError(t('limits.okiSaveFailed'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <details className="oki-settings">
      <summary>{t('limits.okiConfigure')}</summary>
      <form onSubmit={save}>
        <fieldset disabled={disabled}>
          <p className="field-help">{t('limits.okiConfigureHelp')}</p>
          {answer.accounts.map((account) => {
            const setting = accounts.find((a) => a.accountId === account.id)!;
            return (
              <div key={account.id} className="oki-account">
                <strong>
                  {account.name} · {account.ownerName || t('limits.okiUnassigned')}
                </strong>
                <div className="account-form-grid">
                  <Field label={t('limits.okiOpenedOn')}>
                    <DatePicker ariaLabel={t('limits.okiOpenedOn')} min={OKI_FIRST_DATE} max={OKI_LAST_DATE} value={setting.openedOn ?? null} onChange={(date) => setAccount(account.id, { openedOn: date ?? '' })} />
                  </Field>
                  <Field label={t('limits.okiClosedOn')}>
                    <DatePicker
                      ariaLabel={t('limits.okiClosedOn')}
                      min={setting.openedOn || OKI_FIRST_DATE}
                      max={OKI_LAST_DATE}
                      value={setting.closedOn ?? null}
                      onChange={(date) => setAccount(account.id, { closedOn: date })}
                    />
                  </Field>
                  <Field label={t('limits.okiCashCategory')}>
                    <select value={setting.cashCategory} onChange={(e) => setAccount(account.id, { cashCategory: e.target.value as OkiCategory })}>
                      {categoryOptions}
                    </select>
                  </Field>
                </div>
                <label className="checkbox-field">
                  <input type="checkbox" checked={setting.contributionAdjustment} onChange={(e) => setAccount(account.id, { contributionAdjustment: e.target.checked })} />
                  <span>{t('limits.okiAdjustment')}</span>
                </label>
              </div>
            );
          })}
          <p className="field-help">{t('limits.okiClassificationHelp')}</p>
          <div className="account-form-grid">
            {answer.instruments.map((instrument) => {
              const setting = instruments.find((i) => i.instrumentId === instrument.id)!;
              return (
                <Field key={instrument.id} label={`${instrument.ticker ?? ''} · ${instrument.name ?? ''}`}>
                  <select
                    value={setting.category}
                    onChange={(e) => setInstruments((list) => list.map((i) => (i.instrumentId === instrument.id ? { ...i, category: e.target.value as OkiCategory } : i)))}
                  >
                    {categoryOptions}
                  </select>
                </Field>
              );
            })}
          </div>
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          {viewer ? null : <Button type="submit">{t('setup.saveChanges')}</Button>}
        </fieldset>
      </form>
    </details>
  );
}
