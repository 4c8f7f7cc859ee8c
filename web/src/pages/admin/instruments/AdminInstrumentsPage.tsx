// "/admin/external-data/instruments": the registry of listings in demand,
// their identity diagnostics and synchronisation decisions; with an id, the
// detail of one listing and its decision history.

import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { Link, useParams } from 'react-router';
import { api } from '../../../api/client';
import { ApiError } from '../../../api/apiError';
import { useI18n } from '../../../i18n/I18nProvider';
import type { TranslationKey } from '../../../i18n/dictionary';
import { Badge, Button, Callout, Field } from '../../../ui/basics';
import { DatePicker } from '../../../ui/DatePicker';
import { Modal } from '../../../ui/Modal';
import { showToast } from '../../../ui/toast';
import { AdminFilterBar } from '../AdminFilterBar';
import { AdminHeader, AdminOnly } from '../AdminFrame';
import { SectionTabs } from '../external/AdminExternalDataPage';
import { statusText, textOr } from '../external/statusText';
import {
  DEFAULT_REGISTRY_FILTERS,
  filterListings,
  isSuspicious,
  isValidEodEnd,
  isValidReason,
  isWarningDiagnostic,
  listingsToChange,
  runSyncBatch,
  type RegistryFilters,
  type RegistryListing,
  type SyncFilter,
} from './instrumentRegistryRules';
import '../admin.css';
import './instruments.css';
import { dateLocale } from '../../../platform/languages';
import { formatAdminDay } from '../adminRules';

type SortKey = 'instrument' | 'category' | 'currency' | 'live' | 'eod' | 'from' | 'through' | 'sync' | 'decision';

const listingName = (l: RegistryListing) => `${l.exchangeCode}:${l.ticker}`;
const todayText = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

function useRegistryTexts() {
  const { t, language } = useI18n();
  const dateTime = (value: string) => new Date(value).toLocaleString(dateLocale(language), { dateStyle: 'medium', timeStyle: 'short' });
  const demand = (l: RegistryListing, kind: 'INTRADAY' | 'EOD') => {
    if (!l.syncEnabled) return t('adminInstruments.disabledByAdmin');
    const status = l.demands.find((d) => d.dataKind === kind)?.status;
    return status ? statusText(t, status) : '—';
  };
  const diagnostic = (code: string) => t(`instrumentValidation.${code}` as TranslationKey);
  const decision = (l: RegistryListing) => {
    const newest = l.syncDecisions[0];
    return newest ? `${newest.reason} ${dateTime(newest.createdAt)} · ${newest.actorEmail}` : '—';
  };
  const day = (value: string | null) => formatAdminDay(value, language);
  return { t, language, dateTime, day, demand, diagnostic, decision };
}

function Diagnostics({ listing }: { listing: RegistryListing }) {
  const { diagnostic } = useRegistryTexts();
  return (
    <>
      {listing.diagnostics.map((code) => (
        <span key={code} className={`admin-cell-sub${isWarningDiagnostic(code) ? ' registry-warning' : ''}`} data-diagnostic={code}>
          {diagnostic(code)}
        </span>
      ))}
    </>
  );
}

/** The dialog that switches the synchronisation of listings, one PATCH after another. */
function SyncDialog({
  enable,
  listings,
  onSaved,
  onDone,
  onClose,
}: {
  enable: boolean;
  listings: RegistryListing[];
  onSaved: (listing: RegistryListing) => void;
  onDone: () => void;
  onClose: () => void;
}) {
  const { t, dateTime } = useRegistryTexts();
  const [pending, setPending] = useState(listings);
  const [reason, setReason] = useState('');
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(0);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!isValidReason(reason) || saving) return;
    setSaving(true);
    const { failedIds } = await runSyncBatch(
      pending.map((l) => l.id),
      (id) => api<RegistryListing>(`/admin/instruments/${encodeURIComponent(id)}/sync`, { method: 'PATCH', body: JSON.stringify({ enabled: enable, reason: reason.trim() }) }),
      onSaved,
    );
    setSaving(false);
    if (failedIds.length === 0) {
      onDone();
      return;
    }
    setPending((all) => all.filter((l) => failedIds.includes(l.id)));
    setFailed(failedIds.length);
  };

  const title = enable ? t('adminInstruments.enableSync') : t('adminInstruments.disableSync');
  return (
    <Modal title={title} subtitle={t('adminInstruments.selected', { count: pending.length })} onClose={onClose} canClose={!saving} closeOnBackdrop>
      <form className="registry-dialog" onSubmit={submit}>
        <p className="muted">{enable ? t('adminInstruments.noteEnable') : t('adminInstruments.noteDisable')}</p>
        <ul className="registry-dialog-list" aria-label={title}>
          {pending.map((l) => (
            <li key={l.id} data-id={l.id}>
              <strong>{listingName(l)}</strong> {l.name}
              {enable && l.syncDecisions[0] ? (
                <span className="admin-cell-sub">
                  {l.syncDecisions[0].reason} · {dateTime(l.syncDecisions[0].createdAt)} · {l.syncDecisions[0].actorEmail}
                </span>
              ) : null}
            </li>
          ))}
        </ul>
        <Field label={t('adminInstruments.reason')} hint={t('adminInstruments.reasonHint')}>
          <textarea rows={3} value={reason} maxLength={2000} required onChange={(e) => setReason(e.target.value)} />
        </Field>
        {failed > 0 ? <Callout tone="danger">{t('adminInstruments.saveFailedSome', { count: failed })}</Callout> : null}
        <div className="registry-dialog-actions">
          <Button variant="secondary" onClick={onClose} disabled={saving}>
            {t('adminInstruments.cancel')}
          </Button>
          <Button type="submit" variant={enable ? 'primary' : 'danger'} disabled={!isValidReason(reason) || saving}>
            {saving ? t('adminInstruments.saving') : title}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

function EndDateDialog({ listing, onSaved, onClose }: { listing: RegistryListing; onSaved: (listing: RegistryListing) => void; onClose: () => void }) {
  const { t } = useRegistryTexts();
  const [through, setThrough] = useState(listing.eodThrough ?? '');
  const [reason, setReason] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const today = todayText();
  const dateOk = isValidEodEnd(through, today);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!dateOk || !isValidReason(reason) || saving) return;
    setSaving(true);
    setError(null);
    try {
      const saved = await api<RegistryListing>(`/admin/instruments/${encodeURIComponent(listing.id)}/eod-end`, {
        method: 'PATCH',
        body: JSON.stringify({ through: through === '' ? null : through, reason: reason.trim() }),
      });
      onSaved(saved);
      showToast(t('adminInstruments.endDateSaved'));
      // Closing unmounts the dialog: its saving state is left as it is.
      onClose();
    } catch {
      setError(t('adminInstruments.saveFailed'));
      setSaving(false);
    }
  };

  return (
    <Modal title={t('adminInstruments.endDateTitle')} subtitle={listing.name ? `${listingName(listing)} — ${listing.name}` : listingName(listing)} onClose={onClose} canClose={!saving} closeOnBackdrop>
      <form className="registry-dialog" onSubmit={submit}>
        <p className="muted">{t('adminInstruments.endDateNote')}</p>
        <Field
          label={t('adminInstruments.endDateLabel')}
          hint={t('adminInstruments.endDateHint')}
          error={dateOk ? undefined : t('adminInstruments.endDateAfterToday')}
        >
          <DatePicker ariaLabel={t('adminInstruments.endDateLabel')} value={through || null} max={today} onChange={(date) => setThrough(date ?? '')} />
        </Field>
        <Field label={t('adminInstruments.reason')} hint={t('adminInstruments.reasonHint')}>
          <textarea rows={3} value={reason} maxLength={2000} required onChange={(e) => setReason(e.target.value)} />
        </Field>
        {error ? <Callout tone="danger">{error}</Callout> : null}
        <div className="registry-dialog-actions">
          <Button variant="secondary" onClick={onClose} disabled={saving}>
            {t('adminInstruments.cancel')}
          </Button>
          <Button type="submit" disabled={!dateOk || !isValidReason(reason) || saving}>
            {saving ? t('adminInstruments.saving') : t('adminInstruments.save')}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

const distinct = (values: string[]) => [...new Set(values)].sort((a, b) => a.localeCompare(b));

function RegistryList() {
  const { t, language, day, demand, decision, diagnostic } = useRegistryTexts();
  const [listings, setListings] = useState<RegistryListing[] | null>(null);
  const [loadError, setLoadError] = useState(false);
  const [filters, setFilters] = useState<RegistryFilters>(DEFAULT_REGISTRY_FILTERS);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [sort, setSort] = useState<{ key: SortKey; descending: boolean }>({ key: 'instrument', descending: false });
  const [syncDialog, setSyncDialog] = useState<{ enable: boolean; listings: RegistryListing[] } | null>(null);
  const [endDialog, setEndDialog] = useState<RegistryListing | null>(null);
  const firstLink = useRef<HTMLAnchorElement | null>(null);
  const focusFirst = useRef(false);

  const load = useCallback(async () => {
    setLoadError(false);
    try {
      setListings(await api<RegistryListing[]>('/admin/instruments'));
    } catch {
      setLoadError(true);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const replace = useCallback((listing: RegistryListing) => {
    setListings((all) => all?.map((l) => (l.id === listing.id ? listing : l)) ?? all);
    setSelected((s) => {
      const next = new Set(s);
      next.delete(listing.id);
      return next;
    });
  }, []);

  const all = listings ?? [];
  const filtered = useMemo(() => filterListings(all, filters), [all, filters]);
  const suspiciousCount = all.filter(isSuspicious).length;

  const collator = useMemo(() => new Intl.Collator(language, { numeric: true, sensitivity: 'base' }), [language]);
  const sorted = useMemo(() => {
    const text = (l: RegistryListing): string => {
      switch (sort.key) {
        case 'instrument': return listingName(l);
        case 'category': return l.category;
        case 'currency': return l.currency;
        case 'live': return demand(l, 'INTRADAY');
        case 'eod': return demand(l, 'EOD');
        case 'from': return l.requestedFrom ?? '—';
        case 'through': return l.requestedThrough ?? '';
        case 'sync': return l.syncEnabled ? t('adminInstruments.enabled') : t('adminInstruments.disabledByAdmin');
        case 'decision': return l.syncDecisions[0]?.createdAt ?? '';
      }
    };
    const rows = [...filtered].sort((a, b) => collator.compare(text(a), text(b)));
    return sort.descending ? rows.reverse() : rows;
  }, [filtered, sort, collator, demand, t]);

  useEffect(() => {
    if (focusFirst.current && sorted.length > 0) {
      focusFirst.current = false;
      firstLink.current?.focus();
    }
  }, [sorted]);

  const changeFilters = (next: Partial<RegistryFilters>) => {
    setFilters((f) => ({ ...f, ...next }));
    setSelected(new Set());
    if (next.sync === 'suspicious') focusFirst.current = true;
  };
  const filtersEmpty = filters.text === '' && filters.exchange === '' && filters.currency === '' && filters.category === '' && filters.sync === 'all';

  const allSelected = filtered.length > 0 && filtered.every((l) => selected.has(l.id));
  const someSelected = filtered.some((l) => selected.has(l.id));
  const selectAllRef = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (selectAllRef.current) selectAllRef.current.indeterminate = someSelected && !allSelected;
  }, [someSelected, allSelected]);

  const selectedListings = all.filter((l) => selected.has(l.id));
  const openSync = (enable: boolean, chosen: RegistryListing[]) => setSyncDialog({ enable, listings: chosen });

  const header = (key: SortKey, label: string, hint?: string) => {
    const active = sort.key === key;
    return (
      <th aria-sort={active ? (sort.descending ? 'descending' : 'ascending') : 'none'} title={hint}>
        <button type="button" className="registry-sort" onClick={() => setSort(active ? { key, descending: !sort.descending } : { key, descending: false })}>
          {label} <span aria-hidden="true">{active ? (sort.descending ? '▼' : '▲') : '↕'}</span>
        </button>
      </th>
    );
  };

  const select = (label: string, value: string, values: string[], name: 'exchange' | 'currency' | 'category', text: (v: string) => string = (v) => v) => (
    <Field label={label}>
      <select value={value} onChange={(e) => changeFilters({ [name]: e.target.value })}>
        <option value="">{t('adminInstruments.all')}</option>
        {values.map((v) => (
          <option key={v} value={v}>
            {text(v)}
          </option>
        ))}
      </select>
    </Field>
  );

  if (loadError) {
    return (
      <Callout tone="danger">
        {t('adminInstruments.loadFailed')}{' '}
        <Button variant="secondary" onClick={() => void load()}>
          {t('adminInstruments.retry')}
        </Button>
      </Callout>
    );
  }
  if (!listings) return <p className="muted">{t('admin.loading')}</p>;

  return (
    <>
      <AdminFilterBar
        description={t('adminInstruments.filtersIntro')}
        fieldCount={5}
        action={
          <Button variant="ghost" disabled={filtersEmpty} onClick={() => changeFilters({ text: '', exchange: '', currency: '', category: '', sync: 'all' })}>
            {t('adminInstruments.clearFilters')}
          </Button>
        }
      >
        <Field label={t('adminInstruments.search')}>
          <input type="search" value={filters.text} onChange={(e) => changeFilters({ text: e.target.value })} />
        </Field>
        {select(t('adminInstruments.exchange'), filters.exchange, distinct(all.map((l) => l.exchangeCode)), 'exchange')}
        {select(t('adminInstruments.currency'), filters.currency, distinct(all.map((l) => l.currency)), 'currency')}
        {select(t('adminInstruments.category'), filters.category, distinct(all.map((l) => l.category)), 'category', (v) => textOr(t, `adminInstruments.category.${v}`, v))}
        <Field label={t('adminInstruments.synchronization')}>
          <select value={filters.sync} onChange={(e) => changeFilters({ sync: e.target.value as SyncFilter })}>
            <option value="all">{t('adminInstruments.all')}</option>
            <option value="enabled">{t('adminInstruments.enabled')}</option>
            <option value="disabled">{t('adminInstruments.disabledByAdmin')}</option>
            <option value="suspicious">{t('adminInstruments.suspicious')}</option>
          </select>
        </Field>
      </AdminFilterBar>
      <p className="muted registry-count">{t('adminInstruments.count', { shown: filtered.length, total: all.length })}</p>

      {suspiciousCount > 0 ? (
        <Callout tone="warning">
          {t('adminInstruments.suspiciousWarning', { count: suspiciousCount })}{' '}
          <Button variant="secondary" onClick={() => changeFilters({ text: '', exchange: '', currency: '', category: '', sync: 'suspicious' })}>
            {t('adminInstruments.showSuspicious')}
          </Button>
        </Callout>
      ) : null}

      <div className="registry-bulk">
        <span>{t('adminInstruments.selected', { count: selected.size })}</span>
        <Button variant="secondary" disabled={!selectedListings.some((l) => !l.syncEnabled)} onClick={() => openSync(true, listingsToChange(all, selected, true))}>
          {t('adminInstruments.enableSelected')}
        </Button>
        <Button variant="danger" disabled={!selectedListings.some((l) => l.syncEnabled)} onClick={() => openSync(false, listingsToChange(all, selected, false))}>
          {t('adminInstruments.disableSelected')}
        </Button>
      </div>

      {all.length === 0 ? (
        <p className="muted">{t('adminInstruments.emptyRegistry')}</p>
      ) : sorted.length === 0 ? (
        <p className="muted">{t('adminInstruments.empty')}</p>
      ) : (
        <div className="admin-table-wrap">
          <table className="admin-table registry-table" aria-label={t('adminInstruments.instruments')}>
            <thead>
              <tr>
                <th>
                  <input
                    ref={selectAllRef}
                    type="checkbox"
                    aria-label={t('adminInstruments.selectAll')}
                    checked={allSelected}
                    onChange={() => setSelected(allSelected ? new Set() : new Set(filtered.map((l) => l.id)))}
                  />
                </th>
                {header('instrument', t('adminInstruments.colInstrument'))}
                {header('category', t('adminInstruments.category'))}
                {header('currency', t('adminInstruments.currency'))}
                {header('live', t('adminInstruments.colLive'))}
                {header('eod', t('adminInstruments.colEod'))}
                {header('from', t('adminInstruments.colFrom'), t('adminInstruments.rangeHint'))}
                {header('through', t('adminInstruments.colThrough'), t('adminInstruments.rangeHint'))}
                {header('sync', t('adminInstruments.synchronization'))}
                {header('decision', t('adminInstruments.colDecision'))}
                <th>{t('adminInstruments.colActions')}</th>
              </tr>
            </thead>
            <tbody>
              {sorted.map((l, index) => {
                const suspicious = isSuspicious(l);
                return (
                  <tr key={l.id} data-ticker={l.ticker} data-sync={l.syncEnabled ? 'on' : 'off'} className={suspicious ? 'registry-suspicious' : undefined}>
                    <td data-mobile-label={t('adminInstruments.select')}>
                      <input
                        type="checkbox"
                        aria-label={t('adminInstruments.selectOne', { instrument: listingName(l) })}
                        checked={selected.has(l.id)}
                        onChange={() =>
                          setSelected((s) => {
                            const next = new Set(s);
                            if (next.has(l.id)) next.delete(l.id);
                            else next.add(l.id);
                            return next;
                          })
                        }
                      />
                    </td>
                    <td>
                      <div className="registry-instrument">
                        <Link ref={index === 0 ? firstLink : undefined} to={`/admin/external-data/instruments/${encodeURIComponent(l.id)}`}>
                          {listingName(l)}
                        </Link>
                        {l.name ? <span className="admin-cell-sub">{l.name}</span> : null}
                        {l.isin ? <span className="admin-cell-sub">{l.isin}</span> : null}
                        {l.diagnostics.map((code) => (
                          <span key={code} className={`admin-cell-sub${isWarningDiagnostic(code) ? ' registry-warning' : ''}`}>
                            {diagnostic(code)}
                          </span>
                        ))}
                      </div>
                    </td>
                    <td>
                      <Badge tone={suspicious ? 'warning' : 'neutral'}>{textOr(t, `adminInstruments.category.${l.category}`, l.category)}</Badge>
                    </td>
                    <td>{l.currency}</td>
                    <td>{demand(l, 'INTRADAY')}</td>
                    <td>{demand(l, 'EOD')}</td>
                    <td>{day(l.requestedFrom)}</td>
                    <td>
                      <Button variant="link" onClick={() => setEndDialog(l)}>
                        {l.eodThrough || l.requestedThrough ? day(l.eodThrough ?? l.requestedThrough) : t('adminInstruments.setEndDate')}
                      </Button>
                      {l.eodThrough ? <span className="admin-cell-sub">{t('adminInstruments.manualLimit')}</span> : null}
                    </td>
                    <td>
                      <Badge tone={l.syncEnabled ? 'success' : 'danger'}>{l.syncEnabled ? t('adminInstruments.enabled') : t('adminInstruments.disabledByAdmin')}</Badge>
                    </td>
                    <td>{decision(l)}</td>
                    <td>
                      <Button variant={l.syncEnabled ? 'danger' : 'secondary'} onClick={() => openSync(!l.syncEnabled, [l])}>
                        {l.syncEnabled ? t('adminInstruments.disableSync') : t('adminInstruments.enableSync')}
                      </Button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}

      {syncDialog ? (
        <SyncDialog
          enable={syncDialog.enable}
          listings={syncDialog.listings}
          onSaved={replace}
          onClose={() => setSyncDialog(null)}
          onDone={() => {
            setSyncDialog(null);
            showToast(t('adminInstruments.syncSaved'));
            void load();
          }}
        />
      ) : null}
      {endDialog ? <EndDateDialog listing={endDialog} onSaved={replace} onClose={() => setEndDialog(null)} /> : null}
    </>
  );
}

function quoteLinks(l: RegistryListing) {
  const crypto = l.category === 'CRYPTO_SPOT';
  const id = encodeURIComponent(l.id);
  return { eod: `/market-quotes/${crypto ? 'crypto-eod' : 'eod'}/${id}`, live: `/market-quotes/${crypto ? 'crypto-mql' : 'mql'}/${id}` };
}

function RegistryDetail({ id }: { id: string }) {
  const { t, dateTime, demand } = useRegistryTexts();
  const [listings, setListings] = useState<RegistryListing[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [syncDialog, setSyncDialog] = useState<RegistryListing | null>(null);

  const load = useCallback(async () => {
    setError(null);
    try {
      const answer = await api<RegistryListing | RegistryListing[]>(`/admin/instruments/${encodeURIComponent(id)}`);
      setListings(Array.isArray(answer) ? answer : [answer]);
    } catch (failure) {
      if (failure instanceof ApiError && failure.code === 'INSTRUMENT_NOT_FOUND') setListings([]);
      else setError(t('adminInstruments.loadFailed'));
    }
  }, [id, t]);

  useEffect(() => {
    void load();
  }, [load]);

  return (
    <>
      <Link className="registry-back" to="/admin/external-data/instruments">
        ← {t('adminInstruments.instruments')}
      </Link>
      {error ? (
        <Callout tone="danger">
          {error}{' '}
          <Button variant="secondary" onClick={() => void load()}>
            {t('adminInstruments.retry')}
          </Button>
        </Callout>
      ) : !listings ? (
        <p className="muted">{t('admin.loading')}</p>
      ) : listings.length === 0 ? (
        <p className="muted">{t('adminInstruments.empty')}</p>
      ) : (
        listings.map((l) => {
          const newest = l.syncDecisions[0];
          const links = quoteLinks(l);
          return (
            <section key={l.id} className="rd-card registry-detail" data-sync={l.syncEnabled ? 'on' : 'off'}>
              <h2>
                {l.exchangeCode}:{l.ticker}
                {l.name ? ` — ${l.name}` : ''}
              </h2>
              <p className="muted">{[l.currency, l.category, l.quoteUnit, l.isin].filter(Boolean).join(' · ')}</p>
              {l.diagnostics.some(isWarningDiagnostic) ? (
                <Callout tone="warning">
                  <Diagnostics listing={l} />
                </Callout>
              ) : (
                <Diagnostics listing={l} />
              )}
              <div className="registry-status">
                <h3>{l.syncEnabled ? t('adminInstruments.enabled') : t('adminInstruments.disabledByAdmin')}</h3>
                <p>
                  {t('adminInstruments.colLive')}: {demand(l, 'INTRADAY')} · {t('adminInstruments.colEod')}: {demand(l, 'EOD')}
                </p>
                {newest ? (
                  <p className="muted">
                    {newest.reason} {dateTime(newest.createdAt)} · {newest.actorEmail}
                  </p>
                ) : null}
                <Button variant={l.syncEnabled ? 'danger' : 'secondary'} onClick={() => setSyncDialog(l)}>
                  {l.syncEnabled ? t('adminInstruments.disableSync') : t('adminInstruments.enableSync')}
                </Button>
              </div>
              <p className="muted">{t('adminInstruments.noteDisable')}</p>
              <p className="muted">{t('adminInstruments.currencyNote')}</p>
              <p className="registry-links">
                <Link to={links.eod}>{t('adminInstruments.colEod')}</Link>
                <Link to={links.live}>{t('adminInstruments.colLive')}</Link>
              </p>
              <h3>{t('adminInstruments.decisionHistory')}</h3>
              {l.syncDecisions.length === 0 ? (
                <p className="muted">{t('adminInstruments.noDecisions')}</p>
              ) : (
                <div className="admin-table-wrap">
                  <table className="admin-table" aria-label={t('adminInstruments.decisionHistory')}>
                    <thead>
                      <tr>
                        <th>{t('adminInstruments.colDateTime')}</th>
                        <th>{t('adminInstruments.colAuthor')}</th>
                        <th>{t('adminInstruments.synchronization')}</th>
                        <th>{t('adminInstruments.reason')}</th>
                      </tr>
                    </thead>
                    <tbody>
                      {l.syncDecisions.map((d) => (
                        <tr key={d.id}>
                          <td>{dateTime(d.createdAt)}</td>
                          <td>{d.actorEmail}</td>
                          <td>{d.enabled ? t('adminInstruments.enabled') : t('adminInstruments.disabledByAdmin')}</td>
                          <td className="registry-reason">{d.reason}</td>
                        </tr>
                      ))}
                    </tbody>
                  </table>
                </div>
              )}
            </section>
          );
        })
      )}
      {syncDialog ? (
        <SyncDialog
          enable={!syncDialog.syncEnabled}
          listings={[syncDialog]}
          onSaved={() => undefined}
          onClose={() => setSyncDialog(null)}
          onDone={() => {
            setSyncDialog(null);
            showToast(t('adminInstruments.syncSaved'));
            void load();
          }}
        />
      ) : null}
    </>
  );
}

export default function AdminInstrumentsPage() {
  const { instrumentId } = useParams();
  return (
    <AdminOnly>
      <div className="admin-page">
        <AdminHeader />
        <SectionTabs section="instruments" />
        {instrumentId ? <RegistryDetail id={instrumentId} /> : <RegistryList />}
      </div>
    </AdminOnly>
  );
}
