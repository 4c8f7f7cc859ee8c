// "/corporate-actions": instrument events of a cloud workspace, each previewed
// per account before an explicit approval posts it; corrections, ignoring with
// a reason, the automatic check, early redemptions of retail bonds and the
// terms of listed bonds. A Private Vault's portfolio never goes to the server
// that detects events, so that page only says so.

import { useCallback, useEffect, useState } from 'react';
import { api } from '../../api/client';
import { useAuth } from '../../auth/AuthProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { useI18n } from '../../i18n/I18nProvider';
import { dateLocale, LOCALE_TAGS } from '../../platform/languages';
import { EVENT_TYPES, INTEREST_TYPES, ISSUER_TYPES, needsDetails } from '../../corporateActions/rules';
import { formatDate } from '../../money/formatters';
import { Badge, Button, Callout, Card, Field, PageHeading } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { Modal } from '../../ui/Modal';
import { showToast } from '../../ui/toast';
import { apiMessage } from '../accounts/shared';
import './corporateActions.css';

type Rec = Record<string, any>;

export interface EventForm {
  type: string;
  sourceInstrumentId: string;
  accountId: string;
  effectiveDate: string;
  paymentDate: string;
  ratioNumerator: string;
  ratioDenominator: string;
  grossAmountPerUnit: string;
  withholdingTaxRate: string;
  settlementPricePerUnit: string;
  quantity: string;
  cashCurrency: string;
  fxRateToBase: string;
  targetCostAllocationPercent: string;
  targetInstrumentId: string;
  targetTicker: string;
  targetExchangeCode: string;
  targetName: string;
  targetCurrency: string;
  targetAssetClass: string;
  reason: string;
}

const todayUtc = () => new Date().toISOString().slice(0, 10);
const str = (value: unknown) => (value === null || value === undefined ? '' : String(value));

export function emptyForm(): EventForm {
  return {
    type: 'SPLIT', sourceInstrumentId: '', accountId: '', effectiveDate: todayUtc(), paymentDate: '', ratioNumerator: '2', ratioDenominator: '1',
    grossAmountPerUnit: '', withholdingTaxRate: '', settlementPricePerUnit: '', quantity: '', cashCurrency: '', fxRateToBase: '',
    targetCostAllocationPercent: '0', targetInstrumentId: '', targetTicker: '', targetExchangeCode: '', targetName: '', targetCurrency: '', targetAssetClass: '', reason: '',
  };
}

/** The form of an existing event: dates cut to ten characters, absent values empty. */
export function formOfEvent(event: Rec): EventForm {
  const form = emptyForm();
  for (const key of Object.keys(form) as Array<keyof EventForm>) if (key !== 'reason') form[key] = str(event[key]);
  form.type = str(event.type) || 'SPLIT';
  form.effectiveDate = str(event.effectiveDate).slice(0, 10);
  form.paymentDate = str(event.paymentDate).slice(0, 10);
  form.targetCurrency = str(event.targetInstrument?.currency);
  form.targetAssetClass = str(event.targetInstrument?.assetClass);
  return form;
}

/** The form's non-empty fields, without the reason unless correcting. */
export function eventBody(form: EventForm, correcting: boolean): Rec {
  const body: Rec = {};
  for (const [key, value] of Object.entries(form)) {
    if (key === 'reason' && !correcting) continue;
    if (value.trim() !== '') body[key] = value.trim();
  }
  return body;
}

/** Why the form cannot be sent (a dictionary-free check of the required fields), or null. */
export function formProblem(form: EventForm, correcting: boolean): string | null {
  if (!form.sourceInstrumentId) return 'instrument';
  if (!form.effectiveDate) return 'date';
  const t = form.type;
  if (['SPLIT', 'REVERSE_SPLIT', 'SPIN_OFF', 'MERGER'].includes(t) && (!form.ratioNumerator.trim() || !form.ratioDenominator.trim())) return 'ratio';
  if ((t === 'SPIN_OFF' || t === 'MERGER') && !form.targetInstrumentId && (!form.targetTicker.trim() || !form.targetExchangeCode.trim() || !form.targetName.trim())) return 'target';
  if (t === 'SPIN_OFF' && !form.targetCostAllocationPercent.trim()) return 'allocation';
  if ((t === 'DIVIDEND' || t === 'COUPON') && (!form.grossAmountPerUnit.trim() || !form.withholdingTaxRate.trim() || !form.paymentDate)) return 'dividend';
  if ((t === 'TENDER' || t === 'REDEMPTION') && !form.settlementPricePerUnit.trim()) return 'price';
  if (t === 'TICKER_CHANGE' && !form.targetTicker.trim()) return 'ticker';
  if (correcting && form.reason.trim().length < 3) return 'reason';
  return null;
}

export interface TermsVersion {
  effectiveFrom: string;
  annualCouponRate: string;
  couponFrequencyMonths: string;
  recordDateOffsetDays: string;
}

export interface TermsForm {
  issuerType: string;
  interestType: string;
  issueDate: string;
  maturityDate: string;
  nominalValue: string;
  terms: TermsVersion[];
}

export function termsFormOf(instrument: Rec): TermsForm {
  const stored: Rec[] = Array.isArray(instrument.bondTerms) ? instrument.bondTerms : [];
  const issueDate = str(instrument.bondIssueDate).slice(0, 10);
  return {
    issuerType: str(instrument.bondIssuerType) || 'CORPORATE',
    interestType: str(instrument.bondInterestType) || 'FIXED',
    issueDate,
    maturityDate: str(instrument.maturityDate).slice(0, 10),
    nominalValue: str(instrument.nominalValue),
    terms:
      stored.length > 0
        ? stored.map((v) => ({ effectiveFrom: str(v.effectiveFrom).slice(0, 10), annualCouponRate: str(v.annualCouponRate), couponFrequencyMonths: str(v.couponFrequencyMonths), recordDateOffsetDays: str(v.recordDateOffsetDays) }))
        : [{ effectiveFrom: issueDate, annualCouponRate: str(instrument.bondCouponRate), couponFrequencyMonths: str(instrument.bondCouponFrequencyMonths) || '6', recordDateOffsetDays: str(instrument.bondRecordDateOffsetDays) || '0' }],
  };
}

/** The terms request: numbers for frequency and offset, the first version at the issue date, zero coupons paying nothing once a year. */
export function termsBody(form: TermsForm): Rec {
  const zero = form.interestType === 'ZERO_COUPON';
  const terms = form.terms.map((v, i) => ({
    effectiveFrom: i === 0 ? form.issueDate : v.effectiveFrom,
    annualCouponRate: zero ? '0' : v.annualCouponRate.trim(),
    couponFrequencyMonths: zero ? 12 : Number(v.couponFrequencyMonths),
    recordDateOffsetDays: zero ? 0 : Number(v.recordDateOffsetDays),
  }));
  const latest = [...terms].sort((a, b) => (a.effectiveFrom < b.effectiveFrom ? -1 : 1)).at(-1)!;
  return {
    issuerType: form.issuerType,
    interestType: form.interestType,
    issueDate: form.issueDate,
    maturityDate: form.maturityDate,
    nominalValue: form.nominalValue.trim(),
    couponRate: latest.annualCouponRate,
    couponFrequencyMonths: latest.couponFrequencyMonths,
    recordDateOffsetDays: latest.recordDateOffsetDays,
    terms,
  };
}

export function CorporateActionsPage() {
  const { t, language } = useI18n();
  const locale = LOCALE_TAGS[language];
  const { session } = useAuth();
  const selected = useSelectedWorkspace();
  const token = session?.accessToken ?? null;
  const workspaceId = selected?.id ?? null;
  const isPrivate = selected?.storageMode === 'PRIVATE';
  const editor = Boolean(selected) && selected?.role !== 'VIEWER';
  const [events, setEvents] = useState<Rec[] | null>(null);
  const [options, setOptions] = useState<{ accounts: Rec[]; instruments: Rec[] }>({ accounts: [], instruments: [] });
  const [busy, setBusy] = useState<string | null>(null);
  const [form, setForm] = useState<{ form: EventForm; eventId: string | null; correcting: boolean } | null>(null);
  const [preview, setPreview] = useState<Rec | null>(null);
  const [ignoring, setIgnoring] = useState<Rec | null>(null);
  const [reason, setReason] = useState('');
  const [history, setHistory] = useState<string | null>(null);
  const [redemption, setRedemption] = useState<{ instrumentId: string; accountId: string; requestDate: string; quantity: string; result: Rec | null } | null>(null);
  const [terms, setTerms] = useState<{ instrument: Rec; form: TermsForm } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const call = useCallback(
    <T,>(method: string, path: string, body?: unknown) =>
      api<T>(
        path,
        { method, headers: { 'X-Workspace-Id': workspaceId ?? '', ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) }, body: body === undefined ? undefined : JSON.stringify(body) },
        token,
      ),
    [workspaceId, token],
  );
  const load = useCallback(() => {
    if (!workspaceId || !token || isPrivate) return;
    Promise.all([call<Rec[]>('GET', '/corporate-actions'), call<{ accounts: Rec[]; instruments: Rec[] }>('GET', '/corporate-actions/options')]).then(
      ([list, opts]) => {
        setEvents(Array.isArray(list) ? list : []);
        setOptions({ accounts: opts?.accounts ?? [], instruments: opts?.instruments ?? [] });
      },
      (e) => {
        setEvents([]);
        showToast(apiMessage(e, t('corporateActions.loadFailed')), 'error');
      },
    );
  }, [workspaceId, token, isPrivate, call, t]);
  useEffect(load, [load]);

  /** One action at a time. */
  const run = async (name: string, work: () => Promise<void>, fallback: string) => {
    if (busy) return;
    setBusy(name);
    setFailure(null);
    try {
      await work();
    } catch (e) {
      const message = apiMessage(e, t(fallback as never));
      setFailure(message);
      showToast(message, 'error');
    } finally {
      setBusy(null);
    }
  };

  const heading = <PageHeading title={t('corporateActions.title')} subtitle={t('corporateActions.subtitle')} actions={null} />;
  if (isPrivate) {
    return (
      <div className="events-page">
        {heading}
        <Callout tone="info" title={t('corporateActions.privateTitle')}>
          {t('corporateActions.privateText')}
        </Callout>
      </div>
    );
  }

  const instrumentLabel = (i: Rec) => `${i.ticker} · ${i.exchangeCode} — ${i.name}`;
  const typeLabel = (type: string) => ((EVENT_TYPES as readonly string[]).includes(type) ? t(`corporateActions.type.${type as 'SPLIT'}`) : type);
  const retailBonds = options.instruments.filter((i) => i.category === 'RETAIL_TREASURY_BOND');
  const listedBonds = options.instruments.filter((i) => i.category === 'LISTED_BOND');

  const openPreview = (event: Rec) =>
    run(
      'preview',
      async () => {
        setPreview(await call<Rec>('POST', `/corporate-actions/${event.id}/preview`));
        load();
      },
      'corporateActions.previewFailed',
    );
  const check = () =>
    run(
      'check',
      async () => {
        const result = await call<{ checked: number; detected: number; failed: number }>('POST', '/corporate-actions/sync');
        load();
        if (result.failed > 0) showToast(t('corporateActions.checkPartial', result), 'error');
        else if (result.detected > 0) showToast(t('corporateActions.checkFound', { count: result.detected }));
        else showToast(t('corporateActions.checkNone', { count: result.checked }));
      },
      'corporateActions.checkFailed',
    );

  return (
    <div className="events-page">
      <PageHeading
        title={t('corporateActions.title')}
        subtitle={t('corporateActions.subtitle')}
        actions={
          editor ? (
            <div className="events-actions">
              <Button variant="secondary" disabled={busy !== null} onClick={check}>
                {busy === 'check' ? t('corporateActions.checking') : t('corporateActions.check')}
              </Button>
              {retailBonds.length > 0 ? (
                <Button variant="secondary" disabled={busy !== null} onClick={() => setRedemption({ instrumentId: '', accountId: '', requestDate: todayUtc(), quantity: '', result: null })}>
                  {t('corporateActions.redemption')}
                </Button>
              ) : null}
              <Button disabled={busy !== null} onClick={() => setForm({ form: emptyForm(), eventId: null, correcting: false })}>
                {t('corporateActions.addEvent')}
              </Button>
            </div>
          ) : null
        }
      />
      <Callout tone="info" title={t('corporateActions.coverageTitle')}>
        {t('corporateActions.coverage')}
      </Callout>
      {events === null ? (
        <p className="muted">{t('corporateActions.loading')}</p>
      ) : events.length === 0 ? (
        <Card title={t('corporateActions.empty')}>
          <p className="muted">{t('corporateActions.emptyHint')}</p>
        </Card>
      ) : (
        <div className="events-list">
          {events.map((event) => {
            const open = event.status !== 'APPLIED' && event.status !== 'IGNORED';
            const entries: Rec[] = Array.isArray(event.auditEntries) ? event.auditEntries : [];
            return (
              <article key={event.id} className="events-card" aria-label={`${typeLabel(event.type)} ${event.sourceInstrument?.ticker ?? ''}`} data-testid="event-card">
                <div className="events-card-head">
                  <Badge tone={event.status === 'APPLIED' ? 'success' : event.status === 'IGNORED' ? 'neutral' : 'warning'}>{t(`corporateActions.status.${event.status as 'DETECTED'}`)}</Badge>
                  <strong>{typeLabel(event.type)}</strong>
                  <span>
                    {event.sourceInstrument?.ticker} · {event.sourceInstrument?.exchangeCode} · {formatDate(event.effectiveDate, locale)}
                  </span>
                  <small className="muted">{event.source === 'PROVIDER' ? t('corporateActions.detected') : t('corporateActions.manual')}</small>
                </div>
                <div className="events-actions">
                  {editor && open ? (
                    <>
                      {needsDetails(event) ? (
                        <Button onClick={() => setForm({ form: formOfEvent(event), eventId: event.id, correcting: false })}>{t('corporateActions.completeDetails')}</Button>
                      ) : (
                        <Button disabled={busy !== null} onClick={() => openPreview(event)}>
                          {t('corporateActions.preview')}
                        </Button>
                      )}
                      <Button variant="secondary" onClick={() => setForm({ form: formOfEvent(event), eventId: event.id, correcting: false })}>
                        {t('corporateActions.edit')}
                      </Button>
                      <Button
                        variant="ghost"
                        onClick={() => {
                          setReason('');
                          setIgnoring(event);
                        }}
                      >
                        {t('corporateActions.ignore')}
                      </Button>
                    </>
                  ) : null}
                  {editor && event.status === 'APPLIED' ? (
                    <Button variant="secondary" onClick={() => setForm({ form: formOfEvent(event), eventId: event.id, correcting: true })}>
                      {t('corporateActions.correct')}
                    </Button>
                  ) : null}
                  <Button variant="link" aria-expanded={history === event.id} onClick={() => setHistory(history === event.id ? null : event.id)}>
                    {t('corporateActions.history', { count: entries.length })}
                  </Button>
                </div>
                {history === event.id ? (
                  <ul className="events-history">
                    {entries.map((entry) => (
                      <li key={entry.id}>
                        {['DETECTED', 'CREATED', 'UPDATED', 'PREVIEWED', 'APPLIED', 'CORRECTED', 'IGNORED'].includes(entry.operation)
                          ? t(`corporateActions.operation.${entry.operation as 'DETECTED'}`)
                          : entry.operation}{' '}
                        · {new Date(entry.createdAt).toLocaleString(dateLocale(locale))}
                        {entry.actor?.displayName ? ` · ${entry.actor.displayName}` : ''}
                        {entry.note ? ` · ${entry.note}` : ''}
                      </li>
                    ))}
                  </ul>
                ) : null}
              </article>
            );
          })}
        </div>
      )}

      {listedBonds.length > 0 ? (
        <Card title={t('corporateActions.bondsTitle')} subtitle={t('corporateActions.bondsText')}>
          <ul className="events-history">
            {listedBonds.map((bond) => (
              <li key={bond.id}>
                {instrumentLabel(bond)} · <span title={bond.bondDataQualityReason ?? undefined}>{String(bond.bondDataQuality ?? '').toLowerCase()}</span>{' '}
                {editor ? (
                  <Button variant="link" onClick={() => setTerms({ instrument: bond, form: termsFormOf(bond) })}>
                    {t('corporateActions.completeTerms')}
                  </Button>
                ) : null}
              </li>
            ))}
          </ul>
        </Card>
      ) : null}

      {form ? (
        <EventFormDialog
          state={form}
          options={options}
          busy={busy === 'save'}
          failure={failure}
          instrumentLabel={instrumentLabel}
          typeLabel={typeLabel}
          onChange={(next) => setForm({ ...form, form: next })}
          onClose={() => busy === null && setForm(null)}
          onSave={() =>
            run(
              'save',
              async () => {
                const body = eventBody(form.form, form.correcting);
                const saved = form.correcting
                  ? await call<Rec>('POST', `/corporate-actions/${form.eventId}/correct`, body)
                  : form.eventId
                    ? await call<Rec>('PATCH', `/corporate-actions/${form.eventId}`, body)
                    : await call<Rec>('POST', '/corporate-actions', body);
                const shown = await call<Rec>('POST', `/corporate-actions/${saved.id}/preview`);
                setForm(null);
                setPreview(form.correcting ? null : shown);
                load();
                showToast(t('corporateActions.savedWithPreview'));
              },
              'corporateActions.saveFailed',
            )
          }
        />
      ) : null}

      {preview ? (
        <Modal
          title={t('corporateActions.previewTitle')}
          subtitle={`${typeLabel(preview.type)} · ${preview.sourceInstrument?.ticker ?? ''} · ${formatDate(preview.effectiveDate, locale)}`}
          onClose={() => setPreview(null)}
          canClose={busy === null}
          footer={
            <>
              <Button variant="secondary" disabled={busy !== null} onClick={() => setPreview(null)}>
                {t('corporateActions.back')}
              </Button>
              {preview.positions?.length > 0 ? (
                <Button
                  disabled={busy !== null}
                  onClick={() =>
                    run(
                      'post',
                      async () => {
                        await call('POST', `/corporate-actions/${preview.actionId}/apply`);
                        setPreview(null);
                        load();
                        showToast(t('corporateActions.posted'));
                      },
                      'corporateActions.postFailed',
                    )
                  }
                >
                  {busy === 'post' ? t('corporateActions.posting') : t('corporateActions.approve')}
                </Button>
              ) : null}
            </>
          }
        >
          {preview.positions?.length > 0 ? (
            <table className="events-table" data-testid="event-preview">
              <thead>
                <tr>
                  <th>{t('corporateActions.account')}</th>
                  <th>{t('corporateActions.unitsBefore')}</th>
                  <th>{t('corporateActions.unitsAfter')}</th>
                  <th>{t('corporateActions.costBefore')}</th>
                  <th>{t('corporateActions.costAfter')}</th>
                  <th>{t('corporateActions.gross')}</th>
                  <th>{t('corporateActions.tax')}</th>
                  <th>{t('corporateActions.net')}</th>
                </tr>
              </thead>
              <tbody>
                {preview.positions.map((p: Rec) => (
                  <tr key={p.accountId}>
                    <td>{p.account}</td>
                    <td>{p.quantityBefore}</td>
                    <td>{p.quantityAfter}</td>
                    <td>{p.sourceCostBasisBeforeBase}</td>
                    <td>{p.sourceCostBasisAfterBase}</td>
                    <td>{p.grossCash}</td>
                    <td>{p.withholdingTax}</td>
                    <td>{p.netCash}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <p>{t('corporateActions.noPositions')}</p>
          )}
        </Modal>
      ) : null}

      {ignoring ? (
        <Modal
          title={t('corporateActions.ignoreTitle')}
          subtitle={t('corporateActions.ignoreText', { type: typeLabel(ignoring.type), ticker: ignoring.sourceInstrument?.ticker ?? '' })}
          onClose={() => busy === null && setIgnoring(null)}
          canClose={busy === null}
          footer={
            <>
              <Button variant="secondary" disabled={busy !== null} onClick={() => setIgnoring(null)}>
                {t('corporateActions.cancel')}
              </Button>
              <Button
                disabled={busy !== null || reason.trim().length < 3}
                onClick={() =>
                  run(
                    'ignore',
                    async () => {
                      await call('POST', `/corporate-actions/${ignoring.id}/ignore`, { reason: reason.trim() });
                      setIgnoring(null);
                      load();
                      showToast(t('corporateActions.ignored'));
                    },
                    'corporateActions.ignoreFailed',
                  )
                }
              >
                {t('corporateActions.ignore')}
              </Button>
            </>
          }
        >
          <Field label={t('corporateActions.ignoreReason')}>
            <textarea value={reason} onChange={(e) => setReason(e.target.value)} />
          </Field>
        </Modal>
      ) : null}

      {redemption ? (
        <Modal
          title={t('corporateActions.redemption')}
          subtitle={t('corporateActions.redemptionHint')}
          onClose={() => busy === null && setRedemption(null)}
          canClose={busy === null}
          footer={
            <Button
              disabled={busy !== null || !redemption.instrumentId || !redemption.accountId || !redemption.requestDate}
              onClick={() =>
                run(
                  'redemption',
                  async () => {
                    const body: Rec = { instrumentId: redemption.instrumentId, accountId: redemption.accountId, requestDate: redemption.requestDate };
                    if (redemption.quantity.trim() !== '') body.quantity = redemption.quantity.trim();
                    const answer = await call<{ preview: Rec }>('POST', '/corporate-actions/retail-bond-redemption/prepare', body);
                    setRedemption({ ...redemption, result: answer.preview });
                  },
                  'corporateActions.redemptionFailed',
                )
              }
            >
              {busy === 'redemption' ? t('corporateActions.calculating') : t('corporateActions.calculate')}
            </Button>
          }
        >
          <div className="events-form">
            <Field label={t('corporateActions.series')}>
              <select value={redemption.instrumentId} onChange={(e) => setRedemption({ ...redemption, instrumentId: e.target.value, result: null })}>
                <option value="" />
                {retailBonds.map((b) => (
                  <option key={b.id} value={b.id}>
                    {b.ticker} — {b.name}
                  </option>
                ))}
              </select>
            </Field>
            <Field label={t('corporateActions.account')}>
              <select value={redemption.accountId} onChange={(e) => setRedemption({ ...redemption, accountId: e.target.value, result: null })}>
                <option value="" />
                {options.accounts.map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.name}
                  </option>
                ))}
              </select>
            </Field>
            <Field label={t('corporateActions.instructionDate')}>
              <DatePicker ariaLabel={t('corporateActions.instructionDate')} value={redemption.requestDate || null} onChange={(date) => setRedemption({ ...redemption, requestDate: date ?? '', result: null })} />
            </Field>
            <Field label={t('corporateActions.bondCount')}>
              <input type="number" min={1} step={1} value={redemption.quantity} onChange={(e) => setRedemption({ ...redemption, quantity: e.target.value, result: null })} />
            </Field>
            {redemption.result ? (
              <div data-testid="redemption-preview">
                <Callout tone="success">{t('corporateActions.redemptionReady')}</Callout>
                <p>
                  {t('corporateActions.settlementDate')}: {formatDate(redemption.result.settlementDate, locale)} · {t('corporateActions.amount')}: {redemption.result.amount}
                </p>
                <table className="events-table">
                  <tbody>
                    {(redemption.result.lots ?? []).map((lot: Rec, i: number) => (
                      <tr key={i}>
                        <td>{formatDate(lot.purchaseDate, locale)}</td>
                        <td>{lot.quantity}</td>
                        <td>{lot.valuePerBond}</td>
                        <td>
                          {t('corporateActions.fee')}: {lot.feePerBond}
                        </td>
                        <td>{lot.amount}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            ) : null}
          </div>
        </Modal>
      ) : null}

      {terms ? (
        <TermsDialog
          state={terms}
          busy={busy === 'terms'}
          onChange={(next) => setTerms({ ...terms, form: next })}
          onClose={() => busy === null && setTerms(null)}
          onSave={() =>
            run(
              'terms',
              async () => {
                await call('PATCH', `/instruments/${encodeURIComponent(terms.instrument.id)}/fixed-income`, termsBody(terms.form));
                setTerms(null);
                load();
                showToast(t('corporateActions.termsSaved'));
              },
              'corporateActions.termsFailed',
            )
          }
        />
      ) : null}
    </div>
  );
}

export default CorporateActionsPage;

function EventFormDialog({
  state,
  options,
  busy,
  failure,
  instrumentLabel,
  typeLabel,
  onChange,
  onClose,
  onSave,
}: {
  state: { form: EventForm; eventId: string | null; correcting: boolean };
  options: { accounts: Rec[]; instruments: Rec[] };
  busy: boolean;
  failure: string | null;
  instrumentLabel: (i: Rec) => string;
  typeLabel: (type: string) => string;
  onChange: (form: EventForm) => void;
  onClose: () => void;
  onSave: () => void;
}) {
  const { t } = useI18n();
  const { form, correcting, eventId } = state;
  const set = (key: keyof EventForm, value: string) => onChange({ ...form, [key]: value });
  const source = options.instruments.find((i) => i.id === form.sourceInstrumentId);
  const type = form.type;
  const ratio = ['SPLIT', 'REVERSE_SPLIT', 'SPIN_OFF', 'MERGER'].includes(type);
  const received = type === 'SPIN_OFF' || type === 'MERGER';
  const cash = ['DIVIDEND', 'COUPON', 'TENDER', 'REDEMPTION'].includes(type);
  const input = (key: keyof EventForm, label: string, extra: Rec = {}) => (
    <Field label={label}>
      <input value={form[key]} onChange={(e) => set(key, extra.upper ? e.target.value.toUpperCase() : e.target.value)} {...(extra.attrs ?? {})} />
    </Field>
  );
  const dateInput = (key: keyof EventForm, label: string, required = false) => (
    <Field label={label}>
      <DatePicker ariaLabel={label} required={required} value={form[key] || null} onChange={(date) => set(key, date ?? '')} />
    </Field>
  );
  return (
    <Modal
      title={t(correcting ? 'corporateActions.correctEvent' : eventId ? 'corporateActions.editEvent' : 'corporateActions.addEvent')}
      subtitle={t('corporateActions.formHint')}
      onClose={onClose}
      canClose={!busy}
      footer={
        <Button disabled={busy || formProblem(form, correcting) !== null} onClick={onSave}>
          {busy ? t('corporateActions.preparing') : t('corporateActions.saveAndPreview')}
        </Button>
      }
    >
      <div className="events-form">
        {failure ? <Callout tone="danger">{failure}</Callout> : null}
        <Field label={t('corporateActions.eventType')}>
          <select value={type} onChange={(e) => set('type', e.target.value)}>
            {EVENT_TYPES.map((value) => (
              <option key={value} value={value}>
                {typeLabel(value)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('corporateActions.instrument')}>
          <select
            value={form.sourceInstrumentId}
            onChange={(e) => {
              const chosen = options.instruments.find((i) => i.id === e.target.value);
              onChange({ ...form, sourceInstrumentId: e.target.value, cashCurrency: form.cashCurrency || (chosen?.currency ?? '') });
            }}
          >
            <option value="" />
            {options.instruments.map((i) => (
              <option key={i.id} value={i.id}>
                {instrumentLabel(i)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('corporateActions.accountScope')}>
          <select value={form.accountId} onChange={(e) => set('accountId', e.target.value)}>
            <option value="">{t('corporateActions.allAccounts')}</option>
            {options.accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name}
              </option>
            ))}
          </select>
        </Field>
        {dateInput('effectiveDate', t('corporateActions.eventDate'), true)}
        {ratio ? (
          <div className="events-ratio">
            {input('ratioNumerator', t('corporateActions.newUnits'), { attrs: { inputMode: 'decimal' } })}
            <span aria-hidden="true">:</span>
            {input('ratioDenominator', t('corporateActions.oldUnits'), { attrs: { inputMode: 'decimal' } })}
          </div>
        ) : null}
        {received ? (
          <>
            <Field label={t('corporateActions.receivedInstrument')}>
              <select value={form.targetInstrumentId} onChange={(e) => set('targetInstrumentId', e.target.value)}>
                <option value="">{t('corporateActions.newInstrument')}</option>
                {options.instruments
                  .filter((i) => i.id !== form.sourceInstrumentId)
                  .map((i) => (
                    <option key={i.id} value={i.id}>
                      {instrumentLabel(i)}
                    </option>
                  ))}
              </select>
            </Field>
            {!form.targetInstrumentId ? (
              <div className="events-row">
                {input('targetTicker', t('corporateActions.receivedTicker'), { upper: true })}
                {input('targetExchangeCode', t('corporateActions.receivedExchange'), { upper: true })}
                {input('targetName', t('corporateActions.receivedName'))}
                {input('targetCurrency', t('corporateActions.receivedCurrency'), { upper: true, attrs: { maxLength: 3, placeholder: source?.currency ?? '' } })}
                {input('targetAssetClass', t('corporateActions.receivedAssetClass'), { attrs: { placeholder: source?.assetClass ?? '' } })}
              </div>
            ) : null}
          </>
        ) : null}
        {type === 'SPIN_OFF' ? input('targetCostAllocationPercent', t('corporateActions.costAllocation'), { attrs: { inputMode: 'decimal' } }) : null}
        {type === 'DIVIDEND' || type === 'COUPON' ? (
          <>
            {input('grossAmountPerUnit', t(type === 'COUPON' ? 'corporateActions.grossCoupon' : 'corporateActions.grossDividend'), { attrs: { inputMode: 'decimal' } })}
            {input('withholdingTaxRate', t('corporateActions.withholding'), { attrs: { inputMode: 'decimal' } })}
            {dateInput('paymentDate', t('corporateActions.paymentDate'))}
          </>
        ) : null}
        {type === 'TENDER' || type === 'REDEMPTION' ? (
          <>
            {input('settlementPricePerUnit', t('corporateActions.settlementPrice'), { attrs: { inputMode: 'decimal' } })}
            {input('quantity', t('corporateActions.units'), { attrs: { inputMode: 'decimal' } })}
            {dateInput('paymentDate', t('corporateActions.paymentDate'))}
          </>
        ) : null}
        {cash ? (
          <div className="events-row">
            {input('cashCurrency', t('corporateActions.settlementCurrency'), { upper: true, attrs: { maxLength: 3, placeholder: source?.currency ?? '' } })}
            {input('fxRateToBase', t('corporateActions.rateToBase'), { attrs: { inputMode: 'decimal' } })}
          </div>
        ) : null}
        {type === 'TICKER_CHANGE' ? (
          <>
            {input('targetTicker', t('corporateActions.newTicker'), { upper: true })}
            {input('targetExchangeCode', t('corporateActions.newExchange'), { upper: true })}
            {input('targetName', t('corporateActions.newName'))}
          </>
        ) : null}
        {correcting ? (
          <Field label={t('corporateActions.correctionReason')}>
            <textarea value={form.reason} onChange={(e) => set('reason', e.target.value)} required minLength={3} />
          </Field>
        ) : null}
      </div>
    </Modal>
  );
}

function TermsDialog({
  state,
  busy,
  onChange,
  onClose,
  onSave,
}: {
  state: { instrument: Rec; form: TermsForm };
  busy: boolean;
  onChange: (form: TermsForm) => void;
  onClose: () => void;
  onSave: () => void;
}) {
  const { t } = useI18n();
  const { form, instrument } = state;
  const zero = form.interestType === 'ZERO_COUPON';
  const setVersion = (index: number, change: Partial<TermsVersion>) => onChange({ ...form, terms: form.terms.map((v, i) => (i === index ? { ...v, ...change } : v)) });
  const complete = Boolean(form.issuerType && form.interestType && form.issueDate && form.maturityDate && form.nominalValue.trim()) && form.terms.every((v, i) => i === 0 || v.effectiveFrom);
  return (
    <Modal
      title={t('corporateActions.termsTitle', { ticker: instrument.ticker })}
      subtitle={t('corporateActions.termsHint')}
      onClose={onClose}
      canClose={!busy}
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            {t('corporateActions.cancel')}
          </Button>
          <Button disabled={busy || !complete} onClick={onSave}>
            {t('corporateActions.save')}
          </Button>
        </>
      }
    >
      <div className="events-form">
        <div className="events-row">
          <Field label={t('corporateActions.issuerType')}>
            <select value={form.issuerType} onChange={(e) => onChange({ ...form, issuerType: e.target.value })}>
              {ISSUER_TYPES.map((v) => (
                <option key={v} value={v}>
                  {v}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t('corporateActions.interestType')}>
            <select value={form.interestType} onChange={(e) => onChange({ ...form, interestType: e.target.value, terms: e.target.value === 'ZERO_COUPON' ? form.terms.slice(0, 1) : form.terms })}>
              {INTEREST_TYPES.map((v) => (
                <option key={v} value={v}>
                  {v}
                </option>
              ))}
            </select>
          </Field>
        </div>
        <div className="events-row">
          <Field label={t('corporateActions.issueDate')}>
            <DatePicker ariaLabel={t('corporateActions.issueDate')} value={form.issueDate || null} onChange={(date) => onChange({ ...form, issueDate: date ?? '' })} />
          </Field>
          <Field label={t('corporateActions.redemptionDate')}>
            <DatePicker ariaLabel={t('corporateActions.redemptionDate')} value={form.maturityDate || null} onChange={(date) => onChange({ ...form, maturityDate: date ?? '' })} />
          </Field>
          <Field label={t('corporateActions.faceValue')}>
            <input value={form.nominalValue} inputMode="decimal" onChange={(e) => onChange({ ...form, nominalValue: e.target.value })} />
          </Field>
        </div>
        <h3>{t('corporateActions.termsVersions')}</h3>
        {form.terms.map((version, index) => (
          <div className="events-row" key={index} data-testid="terms-version">
            <Field label={t('corporateActions.effectiveFrom')}>
              <DatePicker ariaLabel={t('corporateActions.effectiveFrom')} value={(index === 0 ? form.issueDate : version.effectiveFrom) || null} disabled={index === 0} onChange={(date) => setVersion(index, { effectiveFrom: date ?? '' })} />
            </Field>
            <Field label={t('corporateActions.annualCoupon')}>
              <input value={zero ? '0' : version.annualCouponRate} disabled={zero} inputMode="decimal" onChange={(e) => setVersion(index, { annualCouponRate: e.target.value })} />
            </Field>
            <Field label={t('corporateActions.couponEvery')}>
              <input type="number" min={1} value={zero ? '12' : version.couponFrequencyMonths} disabled={zero} onChange={(e) => setVersion(index, { couponFrequencyMonths: e.target.value })} />
            </Field>
            <Field label={t('corporateActions.recordOffset')}>
              <input type="number" min={0} value={zero ? '0' : version.recordDateOffsetDays} disabled={zero} onChange={(e) => setVersion(index, { recordDateOffsetDays: e.target.value })} />
            </Field>
            {index > 0 ? (
              <Button variant="ghost" onClick={() => onChange({ ...form, terms: form.terms.filter((_, i) => i !== index) })}>
                {t('corporateActions.remove')}
              </Button>
            ) : null}
          </div>
        ))}
        {!zero ? (
          <Button variant="secondary" onClick={() => onChange({ ...form, terms: [...form.terms, { ...form.terms[form.terms.length - 1], effectiveFrom: '' }] })}>
            {t('corporateActions.addTermsChange')}
          </Button>
        ) : null}
      </div>
    </Modal>
  );
}
