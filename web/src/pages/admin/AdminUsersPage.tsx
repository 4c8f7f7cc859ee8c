// "/admin/users": account totals and the list of accounts with their
// activity, verification, sign-in methods and workspaces.

import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { api } from '../../api/client';
import { ApiError } from '../../api/apiError';
import { useI18n } from '../../i18n/I18nProvider';
import { Badge, Button, Callout, Card, Field } from '../../ui/basics';
import { AdminHeader, AdminOnly } from './AdminFrame';
import { MetricCard } from './MetricCard';
import { activityClass } from './adminRules';
import { dateLocale } from '../../platform/languages';

export interface AdminUser {
  id: string;
  displayName: string;
  email: string;
  role: string;
  createdAt: string;
  inactiveDays: number | null;
  lastActiveAt: string | null;
  emailVerifiedAt: string | null;
  status: 'ACTIVE' | 'DISABLED';
  loginMethods: string[];
  workspaceCount: number;
  ownedWorkspaceCount: number;
  twoFactorEnabled: boolean;
}

export interface UsersAnswer {
  totals: {
    accounts: number;
    verified: number;
    verificationRate: number;
    unverified: number;
    active: number;
    disabled: number;
    registeredLast30Days: number;
    activeLast30Days: number;
    payingCustomers: number | null;
  };
  billing: { available: boolean };
  users: AdminUser[];
  matching: number;
  limit: number;
}

interface UserFilters {
  search: string;
  verification: string;
  status: string;
}

const EMPTY: UserFilters = { search: '', verification: '', status: '' };
const capitalised = (method: string) => method.charAt(0).toUpperCase() + method.slice(1).toLowerCase();

function UsersContent() {
  const { t, language } = useI18n();
  const [draft, setDraft] = useState<UserFilters>(EMPTY);
  const [applied, setApplied] = useState<UserFilters>(EMPTY);
  const [answer, setAnswer] = useState<UsersAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const latest = useRef(0);

  const load = useCallback(async (filters: UserFilters) => {
    const mine = ++latest.current;
    const query = new URLSearchParams();
    for (const [name, value] of Object.entries(filters)) if (value.trim()) query.set(name, value.trim());
    setLoading(true);
    try {
      const data = await api<UsersAnswer>(`/admin/users${query.size ? `?${query}` : ''}`);
      if (mine !== latest.current) return;
      setAnswer(data);
      setError(null);
    } catch (failure) {
      if (mine !== latest.current) return;
      setError(failure instanceof ApiError && failure.message ? failure.message : t('admin.loadFailed'));
    } finally {
      if (mine === latest.current) setLoading(false);
    }
  }, [t]);

  useEffect(() => {
    void load(applied);
  }, [applied, load]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    setApplied({ ...draft });
  };

  const number = (value: number) => value.toLocaleString(language);
  const dateTime = (value: string) => new Date(value).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'short' });
  const date = (value: string) => new Date(value).toLocaleDateString(dateLocale(language), { dateStyle: 'medium' });

  const lastActivity = (user: AdminUser) =>
    user.inactiveDays === null ? t('admin.neverSignedIn') : user.inactiveDays === 0 ? t('admin.activeToday') : t('admin.daysAgo', { value1: user.inactiveDays });
  const methods = (user: AdminUser) =>
    user.loginMethods.length === 0
      ? t('admin.noSignInMethod')
      : user.loginMethods.map((m) => (m === 'EMAIL' ? t('admin.emailAndPassword') : capitalised(m))).join(', ');

  const totals = answer?.totals;
  return (
    <>
      <form className="admin-filters" onSubmit={submit}>
        <Field label={t('admin.searchUser')}>
          <input type="search" value={draft.search} placeholder={t('admin.searchUserPlaceholder')} onChange={(e) => setDraft({ ...draft, search: e.target.value })} />
        </Field>
        <Field label={t('admin.emailVerification')}>
          <select value={draft.verification} onChange={(e) => setDraft({ ...draft, verification: e.target.value })}>
            <option value="">{t('admin.all')}</option>
            <option value="VERIFIED">{t('admin.verified')}</option>
            <option value="UNVERIFIED">{t('admin.notVerified')}</option>
          </select>
        </Field>
        <Field label={t('admin.accountStatus')}>
          <select value={draft.status} onChange={(e) => setDraft({ ...draft, status: e.target.value })}>
            <option value="">{t('admin.all')}</option>
            <option value="ACTIVE">{t('admin.active')}</option>
            <option value="DISABLED">{t('admin.disabled')}</option>
          </select>
        </Field>
        <Button type="submit" disabled={loading}>
          {loading ? t('admin.loading') : t('admin.applyFilters')}
        </Button>
      </form>
      {error ? <Callout tone="danger">{error}</Callout> : null}
      {totals ? (
        <div className="admin-metrics">
          <MetricCard label={t('admin.customerAccounts')} value={number(totals.accounts)} detail={t('admin.adminsExcluded')} tone="accent" />
          <MetricCard label={t('admin.emailVerified')} value={number(totals.verified)} detail={t('admin.ofAccounts', { value1: totals.verificationRate.toLocaleString(language) })} tone="positive" />
          <MetricCard
            label={t('admin.awaitingVerification')}
            value={number(totals.unverified)}
            detail={t('admin.awaitingDetail', { active: number(totals.active), disabled: number(totals.disabled) })}
          />
          <MetricCard label={t('admin.registered30')} value={number(totals.registeredLast30Days)} />
          <MetricCard label={t('admin.active30')} value={number(totals.activeLast30Days)} detail={t('admin.active30Detail')} />
          <MetricCard
            label={t('admin.payingCustomers')}
            value={totals.payingCustomers === null ? '—' : number(totals.payingCustomers)}
            detail={answer.billing.available ? undefined : t('admin.billingNotConnected')}
          />
        </div>
      ) : null}
      {answer ? (
        <Card
          title={t('admin.usersTable')}
          subtitle={t('admin.usersTableSubtitle')}
          actions={<span className="muted">{t('admin.usersCount', { shown: number(answer.users.length), matching: number(answer.matching) })}</span>}
        >
          {answer.users.length === 0 ? (
            <p className="muted">{t('admin.noUsers')}</p>
          ) : (
            <div className="admin-table-wrap">
              <table className="admin-table">
                <thead>
                  <tr>
                    <th>{t('admin.colUser')}</th>
                    <th>{t('admin.colRegistered')}</th>
                    <th>{t('admin.colLastActivity')}</th>
                    <th>{t('admin.colEmail')}</th>
                    <th>{t('admin.colStatus')}</th>
                    <th>{t('admin.colLoginMethods')}</th>
                    <th>{t('admin.colWorkspaces')}</th>
                    <th>{t('admin.col2fa')}</th>
                    <th>{t('admin.colPayment')}</th>
                  </tr>
                </thead>
                <tbody>
                  {answer.users.map((user) => (
                    <tr key={user.id} data-email={user.email}>
                      <td>
                        <strong>{user.displayName}</strong>
                        {user.role === 'ADMIN' ? <Badge tone="accent">{t('admin.administrator')}</Badge> : null}
                        <span className="admin-cell-sub">{user.email}</span>
                      </td>
                      <td>{date(user.createdAt)}</td>
                      <td>
                        <span className={`admin-activity ${activityClass(user.inactiveDays)}`}>{lastActivity(user)}</span>
                        {user.lastActiveAt ? <span className="admin-cell-sub">{dateTime(user.lastActiveAt)}</span> : null}
                      </td>
                      <td>{user.emailVerifiedAt ? `${t('admin.verified')} · ${date(user.emailVerifiedAt)}` : t('admin.notVerified')}</td>
                      <td>{user.status === 'ACTIVE' ? t('admin.active') : t('admin.disabled')}</td>
                      <td>{methods(user)}</td>
                      <td>{t('admin.workspacesOwned', { count: number(user.workspaceCount), owned: number(user.ownedWorkspaceCount) })}</td>
                      <td>{user.twoFactorEnabled ? t('admin.enabled') : t('admin.notEnabled')}</td>
                      <td>{t('admin.notTracked')}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
          {answer.matching > answer.limit ? <p className="muted">{t('admin.showingNewest', { value1: number(answer.limit) })}</p> : null}
        </Card>
      ) : null}
    </>
  );
}

export default function AdminUsersPage() {
  return (
    <AdminOnly>
      <div className="admin-page">
        <AdminHeader />
        <UsersContent />
      </div>
    </AdminOnly>
  );
}
