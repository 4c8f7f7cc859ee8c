// The transfer editor of the transaction form: securities (lots) or cash moved
// between two investment accounts of one owner and type. The local service or
// server computes a preview; the confirmation sends exactly that preview back.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { api } from '../../api/client';
import { useAuth } from '../../auth/AuthProvider';
import { useSelectedWorkspace } from '../../platform/selectedWorkspace';
import { useI18n } from '../../i18n/I18nProvider';
import { decimalMath } from '../../money/decimalMath';
import {
  allFundsAmount,
  availableTotal,
  cashTransferValid,
  lotAllocations,
  overAllocatedLots,
  transferDestinations,
  transferInstant,
  transferErrorText,
  transferSources,
  typedDecimal,
} from '../../transactions/transfers';
import { Button, Callout, Card, Field, SegmentedControl } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { HelpLink } from '../help/HelpLink';
import { workspaceCall } from '../accounts/shared';

interface Account {
  id: string;
  name: string;
  kind?: string | null;
  ownerPersonId?: string | null;
  investmentAccountType?: string | null;
  supportedCurrencies?: string[] | null;
}
interface PaperRow {
  kind?: string;
  accountId?: string;
  quantity?: string | number | null;
  instrumentId?: string | null;
  instrumentCategory?: string | null;
  ticker?: string | null;
  name?: string | null;
}
interface Lot {
  purchaseTransactionId: string;
  occurredAt: string;
  availableQuantity: string;
  unitPrice: string | null;
  currency: string | null;
}
interface Valuation {
  unitValueBase: string;
  priceDate: string;
  fxDate: string;
}
interface CashSetup {
  sourceBalance: string;
  targetBalance: string;
  fxRateToBase: string | null;
  fxDate: string | null;
  baseCurrency: string;
}
interface Preview {
  key: string;
  costBase?: string;
  costPln?: string;
  lots?: Array<{ purchaseTransactionId: string; acquiredAt: string; quantity: string; costBase: string }>;
}

const localToday = () => {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
};
const clean = (text: string) => text.replace(/\s+/g, '').replace(',', '.');
const positive = (value: string | null) => value !== null && decimalMath.compare(value, '0') > 0;
const round2 = (value: string) => decimalMath.round(value, 2);

interface Workspace {
  workspaceId: string;
  token: string | null;
  viewer: boolean;
  accounts: Account[];
  papers: PaperRow[];
  baseCurrency: string;
  reload: () => void;
}

/** Both forms, under the form's type section; `typeSection` is that section. */
export function TransferEditor({ typeSection }: { typeSection: ReactNode }) {
  const { t } = useI18n();
  const { session } = useAuth();
  const selected = useSelectedWorkspace();
  const [kind, setKind] = useState<'SECURITIES' | 'CASH'>('SECURITIES');
  const [data, setData] = useState<{ accounts: Account[]; papers: PaperRow[]; baseCurrency: string } | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const workspaceId = selected?.id ?? null;
  const token = session?.accessToken ?? null;

  const reload = useCallback(() => {
    if (!workspaceId) return;
    const headers = { 'X-Workspace-Id': workspaceId };
    Promise.all([api<Account[]>('/accounts', { headers }, token), api<{ rows?: PaperRow[]; baseCurrency?: string }>('/papers', { headers }, token)])
      .then(([accounts, papers]) => {
        setLoadError(null);
        setData({ accounts: Array.isArray(accounts) ? accounts : [], papers: Array.isArray(papers?.rows) ? papers.rows : [], baseCurrency: papers?.baseCurrency || 'PLN' });
      })
      .catch((error) => setLoadError(transferErrorText(error, t('transactions.transferLoadFailed'))));
  }, [workspaceId, token, t]);
  useEffect(reload, [reload]);

  const workspace: Workspace | null = data && workspaceId ? { workspaceId, token, viewer: selected?.role === 'VIEWER', ...data, reload } : null;
  return (
    <div className="transfer-editor">
      <div className="transfer-editor-head">
        {typeSection}
        <Card title={t('transactions.transferWhat')}>
          <SegmentedControl
            ariaLabel={t('transactions.transferWhat')}
            value={kind}
            onChange={(next) => setKind(next as 'SECURITIES' | 'CASH')}
            options={[
              { value: 'SECURITIES', label: t('transactions.transferSecurities') },
              { value: 'CASH', label: t('transactions.transferCash') },
            ]}
          />
        </Card>
      </div>
        {loadError ? <Callout tone="danger">{loadError}</Callout> : null}
        {workspace ? kind === 'SECURITIES' ? <SecuritiesForm key={workspace.workspaceId} ws={workspace} /> : <CashForm key={workspace.workspaceId} ws={workspace} /> : !loadError ? <p className="muted">{t('transactions.transferLoading')}</p> : null}
        <Link to="/history/transfers">{t('activity.transferHistory')}</Link>
    </div>
  );
}

/** Source, destination and date with the eligibility rule; a choice that disappears falls back to the first. */
function useRoute(ws: Workspace) {
  const sources = useMemo(() => transferSources(ws.accounts), [ws.accounts]);
  const [sourceId, setSourceId] = useState('');
  const [targetId, setTargetId] = useState('');
  const [date, setDate] = useState(localToday());
  const source = sources.find((a) => a.id === sourceId) ?? sources[0] ?? null;
  const { eligible, destinations } = transferDestinations(source, ws.accounts);
  const target = destinations.find((a) => a.id === targetId) ?? destinations[0] ?? null;
  return { sources, source, target, eligible, destinations, date, setSourceId, setTargetId, setDate };
}

function AccountSelect({ name, disabled, accounts, value, onChange }: { name: string; disabled: boolean; accounts: Account[]; value: string; onChange: (id: string) => void }) {
  return (
    <select name={name} disabled={disabled} value={value} onChange={(e) => onChange(e.target.value)}>
      {accounts.map((a) => (
        <option key={a.id} value={a.id}>
          {a.name}
        </option>
      ))}
    </select>
  );
}

function RouteSection({ route, hint, disabled, onChange }: { route: ReturnType<typeof useRoute>; hint: string; disabled: boolean; onChange: (field: 'source' | 'target' | 'date') => void }) {
  const { t } = useI18n();
  return (
    <Card title={t('transactions.transferRoute')}>
      <div className="transfer-route">
        <Field label={t('transactions.transferSource')}>
          <AccountSelect name="sourceAccountId" disabled={disabled} accounts={route.sources} value={route.source?.id ?? ''} onChange={(id) => (route.setSourceId(id), onChange('source'))} />
        </Field>
        <span aria-hidden="true">→</span>
        <Field label={t('transactions.transferTarget')}>
          <AccountSelect
            name="targetAccountId"
            disabled={disabled || route.destinations.length === 0}
            accounts={route.destinations}
            value={route.target?.id ?? ''}
            onChange={(id) => (route.setTargetId(id), onChange('target'))}
          />
        </Field>
        <Field label={t('transactions.transferDate')}>
          <DatePicker name="transferDate" ariaLabel={t('transactions.transferDate')} disabled={disabled} max={localToday()} value={route.date} onChange={(d) => d && d <= localToday() && (route.setDate(d), onChange('date'))} />
        </Field>
      </div>
      {!route.eligible || route.destinations.length === 0 ? (
        <Callout tone="warning">
          <span data-testid="transfer-owner-warning">{t('transactions.transferOwnerWarning')}</span> <Link to="/portfolios-accounts/management">{t('transactions.transferConfiguration')}</Link>
        </Callout>
      ) : null}
      <p className="muted">
        {hint} <HelpLink article="position-transfers">{t('activity.transfersHelp')}</HelpLink>
      </p>
    </Card>
  );
}

/** Runs `send` 350 ms after the last change of `request`; answers of older requests are dropped. */
function usePreview<R>(request: R | null, send: (request: R) => Promise<Preview>, fallback: string) {
  const [state, setState] = useState<{ preview: Preview | null; sent: R | null; loading: boolean; error: string | null }>({ preview: null, sent: null, loading: false, error: null });
  const counter = useRef(0);
  const key = request === null ? null : JSON.stringify(request);
  const sendRef = useRef(send);
  sendRef.current = send;
  useEffect(() => {
    const ticket = ++counter.current;
    if (request === null) {
      setState({ preview: null, sent: null, loading: false, error: null });
      return;
    }
    setState((s) => ({ ...s, preview: null, sent: null, loading: true, error: null }));
    const timer = setTimeout(() => {
      const withId = { ...request, id: crypto.randomUUID() } as R;
      sendRef.current(withId).then(
        (preview) => ticket === counter.current && setState({ preview, sent: withId, loading: false, error: null }),
        (error) => ticket === counter.current && setState({ preview: null, sent: null, loading: false, error: transferErrorText(error, fallback) }),
      );
    }, 350);
    return () => clearTimeout(timer);
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  return state;
}

type Status = { tone: 'success' | 'danger'; text: string };

/**
 * The confirmation of a transfer: sends the previewed request with its
 * preview's key to `path` (once at a time), then says whether it was recorded.
 */
function useConfirmation(ws: Workspace) {
  const [status, setStatus] = useState<Status | null>(null);
  const [busy, setBusy] = useState(false);
  const confirm = async (preview: { preview: Preview | null; sent: unknown }, path: string, texts: { recorded: string; failed: string }, onRecorded: () => void) => {
    if (!preview.preview || !preview.sent || busy) return;
    setBusy(true);
    setStatus(null);
    try {
      await workspaceCall(ws.workspaceId, 'POST', path, { ...(preview.sent as object), expectedPreview: preview.preview.key }, ws.token);
      onRecorded();
      setStatus({ tone: 'success', text: texts.recorded });
    } catch (error) {
      setStatus({ tone: 'danger', text: transferErrorText(error, texts.failed) });
    } finally {
      setBusy(false);
    }
  };
  return { status, busy, touched: () => setStatus(null), confirm };
}

/** The end of a transfer's summary: the preview's note, the confirm button and what came of it. */
function ConfirmSection({
  preview,
  note,
  title,
  disabled,
  onConfirm,
  status,
}: {
  preview: { preview: Preview | null; loading: boolean; error: string | null };
  note: string;
  title: string;
  disabled: boolean;
  onConfirm: () => Promise<void>;
  status: Status | null;
}) {
  return (
    <>
      <p className={preview.error ? 'field-error' : 'muted'} data-testid="transfer-preview-note">
        {preview.error ?? note}
      </p>
      <Button disabled={disabled || !preview.preview || preview.loading} onClick={() => void onConfirm()}>
        {title}
      </Button>
      {status ? (
        <p className={status.tone === 'danger' ? 'field-error' : 'muted'} data-testid="transfer-status">
          {status.text}
        </p>
      ) : null}
    </>
  );
}

function SecuritiesForm({ ws }: { ws: Workspace }) {
  const { t } = useI18n();
  const route = useRoute(ws);
  const [instrumentId, setInstrumentId] = useState('');
  const [method, setMethod] = useState<'FIFO' | 'SPECIFIC_LOTS'>('FIFO');
  const [lotQty, setLotQty] = useState<Record<string, string>>({});
  const [quantityText, setQuantityText] = useState('');
  const [manualValue, setManualValue] = useState<string | null>(null);
  const [fee, setFee] = useState('0');
  const [feeCurrency, setFeeCurrency] = useState('');
  const [feeRate, setFeeRate] = useState('');
  const [lots, setLots] = useState<{ list: Lot[]; loading: boolean; error: string | null }>({ list: [], loading: false, error: null });
  const [valuation, setValuation] = useState<{ value: Valuation | null; loading: boolean; error: string | null }>({ value: null, loading: false, error: null });
  const { status, busy, touched, confirm: send } = useConfirmation(ws);
  const [lotsRound, setLotsRound] = useState(0);
  const [allLots, setAllLots] = useState(false);
  const disabled = busy || ws.viewer;
  const headers = { 'X-Workspace-Id': ws.workspaceId };

  const instruments = ws.papers.filter(
    (r) => r.accountId === route.source?.id && r.instrumentId && Number(r.quantity) > 0 && r.instrumentCategory !== 'CRYPTO_SPOT' && r.instrumentCategory !== 'RETAIL_TREASURY_BOND',
  );
  const instrument = instruments.find((r) => r.instrumentId === instrumentId) ?? instruments[0] ?? null;
  const chosenId = instrument?.instrumentId ?? '';
  const occurredAt = transferInstant(route.date);

  useEffect(() => {
    if (!route.source || !chosenId) return setLots({ list: [], loading: false, error: null });
    let live = true;
    setLots((l) => ({ ...l, loading: true, error: null }));
    const query = new URLSearchParams({ sourceAccountId: route.source.id, instrumentId: chosenId, occurredAt });
    api<Lot[]>(`/position-transfers/lots?${query}`, { headers }, ws.token).then(
      (list) => live && setLots({ list: Array.isArray(list) ? list : [], loading: false, error: null }),
      (error) => live && setLots({ list: [], loading: false, error: transferErrorText(error, t('transactions.transferLoadFailed')) }),
    );
    return () => void (live = false);
  }, [route.source?.id, chosenId, occurredAt, lotsRound]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!chosenId) return setValuation({ value: null, loading: false, error: null });
    let live = true;
    setValuation({ value: null, loading: true, error: null });
    const query = new URLSearchParams({ instrumentId: chosenId, occurredAt });
    api<Valuation | null>(`/position-transfers/valuation?${query}`, { headers }, ws.token).then(
      (value) => live && setValuation({ value: value ?? null, loading: false, error: null }),
      (error) => live && setValuation({ value: null, loading: false, error: transferErrorText(error, t('transactions.transferLoadFailed')) }),
    );
    return () => void (live = false);
  }, [chosenId, occurredAt]); // eslint-disable-line react-hooks/exhaustive-deps

  const lotTotal = availableTotal(lots.list);
  const over = overAllocatedLots(lots.list, lotQty);
  const allocations = lotAllocations(lots.list, lotQty);
  const quantity = method === 'SPECIFIC_LOTS' ? allocations.reduce((s, a) => decimalMath.add(s, a.quantity), '0') : (allLots ? lotTotal : typedDecimal(quantityText));
  const autoValue = quantity && valuation.value ? round2(decimalMath.multiply(quantity, valuation.value.unitValueBase)) : null;
  const value = manualValue !== null ? typedDecimal(manualValue) : autoValue;
  const currencies = route.source?.supportedCurrencies?.length ? route.source.supportedCurrencies : [ws.baseCurrency];
  const chosenFeeCurrency = currencies.includes(feeCurrency) ? feeCurrency : currencies.includes(ws.baseCurrency) ? ws.baseCurrency : currencies[0];
  const feeValue = fee.trim() === '' ? '0' : typedDecimal(fee);
  const foreignFee = positive(feeValue) && chosenFeeCurrency !== ws.baseCurrency;
  const feeRateValue = typedDecimal(feeRate);

  const ready = Boolean(route.target && chosenId && positive(quantity) && positive(value) && over.size === 0 && !lots.loading && !valuation.loading && !lots.error && !valuation.error && feeValue !== null && (!foreignFee || positive(feeRateValue)));
  const request = ready
    ? {
        sourceAccountId: route.source!.id,
        targetAccountId: route.target!.id,
        instrumentId: chosenId,
        occurredAt,
        quantity: quantity!,
        valuationBase: value!,
        method,
        ...(method === 'SPECIFIC_LOTS' ? { allocations } : {}),
        fee: feeValue!,
        feeCurrency: chosenFeeCurrency,
        ...(positive(feeValue) ? { feeFxRateToBase: foreignFee ? feeRateValue! : '1' } : {}),
      }
    : null;
  const preview = usePreview(request, (body) => api<Preview>('/position-transfers/preview', { method: 'POST', headers: { ...headers, 'Content-Type': 'application/json' }, body: JSON.stringify(body) }, ws.token), t('transactions.transferFailed'));

  const confirm = () =>
    send(preview, '/position-transfers', { recorded: t('transactions.transferRecorded'), failed: t('transactions.transferFailed') }, () => {
      setQuantityText('');
      setAllLots(false);
      setLotQty({});
      setFee('0');
      setFeeRate('');
      setManualValue(null);
      setLotsRound((n) => n + 1);
      ws.reload();
    });

  const targetHeld = ws.papers.filter((r) => r.accountId === route.target?.id && r.instrumentId === chosenId).reduce((s, r) => s + Number(r.quantity ?? 0), 0);
  const units = quantity ?? '0';
  return (
    <div className="transaction-form">
      <div className="transaction-form-main">
      <RouteSection route={route} hint={t('transactions.transferSecuritiesHint')} disabled={disabled} onChange={(field) => {
          touched();
          setManualValue(null);
          if (field === 'source') {
            setQuantityText('');
            setAllLots(false);
            setLotQty({});
          }
        }}
      />
      <Card title={t('transactions.transferSecurity')}>
        {instruments.length === 0 ? (
          <p className="muted">{t('transactions.transferNoSecurities')}</p>
        ) : (
          <Field label={t('transactions.transferInstrument')}>
            <select name="instrumentId" disabled={disabled} value={chosenId} onChange={(e) => (touched(), setInstrumentId(e.target.value), setQuantityText(''), setAllLots(false), setLotQty({}), setManualValue(null))}>
              {instruments.map((r) => (
                <option key={r.instrumentId!} value={r.instrumentId!}>
                  {`${r.ticker || '—'} · ${r.name ?? ''}`}
                </option>
              ))}
            </select>
          </Field>
        )}
        {instrument ? <p className="muted">{t('transactions.transferHolding', { account: route.source?.name ?? '', quantity: lotTotal, lots: lots.list.length })}</p> : null}
        {lots.error ? <Callout tone="danger">{lots.error}</Callout> : null}
      </Card>
      <Card title={t('transactions.transferLots')}>
        <Field label={t('transactions.transferLotSelection')}>
          <select name="lotMethod" disabled={disabled} value={method} onChange={(e) => (touched(), setMethod(e.target.value as 'FIFO' | 'SPECIFIC_LOTS'), setLotQty({}))}>
            <option value="FIFO">{t('transactions.transferFifo')}</option>
            <option value="SPECIFIC_LOTS">{t('transactions.transferSpecificLots')}</option>
          </select>
        </Field>
        {method === 'SPECIFIC_LOTS' ? (
          <table className="transfer-lots">
            <thead>
              <tr>
                <th>{t('transactions.transferLotDate')}</th>
                <th>{t('transactions.transferLotAvailable')}</th>
                <th>{t('transactions.transferLotPrice')}</th>
                <th>{t('transactions.transferLotUnits')}</th>
              </tr>
            </thead>
            <tbody>
              {lots.list.map((lot) => (
                <tr key={lot.purchaseTransactionId} data-lot={lot.purchaseTransactionId}>
                  <td>{lot.occurredAt.slice(0, 10)}</td>
                  <td>{lot.availableQuantity}</td>
                  <td>{lot.unitPrice ? `${lot.unitPrice} ${lot.currency ?? ''}` : '—'}</td>
                  <td>
                    <Field compact hideLabel label={t('transactions.transferLotUnits')}>
                      <input
                        name={`lot-${lot.purchaseTransactionId}`}
                        inputMode="decimal"
                        disabled={disabled}
                        aria-invalid={over.has(lot.purchaseTransactionId)}
                        value={lotQty[lot.purchaseTransactionId] ?? ''}
                        onChange={(e) => (touched(), setLotQty((q) => ({ ...q, [lot.purchaseTransactionId]: clean(e.target.value) })))}
                      />
                    </Field>
                    <Button variant="link" disabled={disabled} onClick={() => (touched(), setLotQty((q) => ({ ...q, [lot.purchaseTransactionId]: lot.availableQuantity })))}>
                      {t('transactions.transferLotAll')}
                    </Button>
                    {over.has(lot.purchaseTransactionId) ? <div className="field-error" data-testid="lot-over">{t('transactions.transferLotOver')}</div> : null}
                  </td>
                </tr>
              ))}
            </tbody>
            <tfoot>
              <tr>
                <td>{t('transactions.transferLotTotal')}</td>
                <td>{lotTotal}</td>
                <td />
                <td>{units}</td>
              </tr>
            </tfoot>
          </table>
        ) : null}
        <p className="muted">{t('transactions.transferLotsHint')}</p>
      </Card>
      <Card title={t('transactions.transferValues')}>
        <Field label={t('transactions.transferUnits')} hint={method === 'SPECIFIC_LOTS' ? t('transactions.transferUnitsFromLots') : undefined}>
          <input name="transferQuantity" inputMode="decimal" disabled={disabled} readOnly={method === 'SPECIFIC_LOTS'} value={method === 'SPECIFIC_LOTS' || allLots ? units : quantityText} onChange={(e) => (touched(), setAllLots(false), setQuantityText(clean(e.target.value)))} />
        </Field>
        <Button
          variant="secondary"
          disabled={disabled}
          onClick={() => {
            touched();
            if (method === 'FIFO') setAllLots(true);
            else setLotQty(Object.fromEntries(lots.list.map((l) => [l.purchaseTransactionId, l.availableQuantity])));
          }}
        >
          {t('transactions.transferAllUnits')}
        </Button>
        <Field
          label={t('transactions.transferMarketValue', { currency: ws.baseCurrency })}
          hint={valuation.value ? t('transactions.transferPriceDates', { priceDate: valuation.value.priceDate, fxDate: valuation.value.fxDate }) : valuation.loading ? undefined : t('transactions.transferNoPrice')}
        >
          <input name="valuationBase" inputMode="decimal" disabled={disabled} value={manualValue ?? autoValue ?? ''} onChange={(e) => (touched(), setManualValue(clean(e.target.value)))} />
        </Field>
        {valuation.error ? <Callout tone="danger">{valuation.error}</Callout> : null}
        <Field label={t('transactions.transferFee')} hint={t('transactions.transferFeeHint')}>
          <input name="transferFee" inputMode="decimal" disabled={disabled} value={fee} onChange={(e) => (touched(), setFee(clean(e.target.value)))} />
        </Field>
        <Field label={t('transactions.transferFeeCurrency')}>
          <select name="feeCurrency" disabled={disabled} value={chosenFeeCurrency} onChange={(e) => (touched(), setFeeCurrency(e.target.value))}>
            {currencies.map((c) => (
              <option key={c}>{c}</option>
            ))}
          </select>
        </Field>
        {foreignFee ? (
          <Field label={t('transactions.transferFeeRate')}>
            <input name="feeFxRateToBase" inputMode="decimal" disabled={disabled} value={feeRate} onChange={(e) => (touched(), setFeeRate(clean(e.target.value)))} />
          </Field>
        ) : null}
        <p className="muted">{t('transactions.transferValueHint')}</p>
      </Card>
      </div>
      <aside className="transaction-summary transfer-summary" data-testid="transfer-summary">
        <h2>{t('transactions.transferSecuritiesTitle')}</h2>
        <dl>
          <dt>{t('transactions.transferSummaryQuantity')}</dt>
          <dd>{units}</dd>
          <dt>{t('transactions.transferSummaryValue')}</dt>
          <dd>{value ?? '—'} {ws.baseCurrency}</dd>
          <dt>{t('transactions.transferFee')}</dt>
          <dd>{feeValue ?? '—'} {chosenFeeCurrency}</dd>
          <dt>{t('transactions.transferSummaryCost')}</dt>
          <dd data-testid="transfer-cost">{preview.loading ? '…' : (preview.preview?.costBase ?? '—')}</dd>
        </dl>
        {preview.preview?.lots?.length ? <PreviewLots lots={preview.preview.lots} /> : null}
        {preview.preview?.costPln !== undefined ? <p>{`${t('transactions.transferCostPln')}: ${preview.preview.costPln}`}</p> : null}
        {instrument && route.target ? (
          <>
            <p>{t('transactions.transferPosition', { ticker: instrument.ticker ?? '—', account: route.source?.name ?? '' })}: {lotTotal} → {decimalMath.subtract(lotTotal, units)}</p>
            <p>{t('transactions.transferPosition', { ticker: instrument.ticker ?? '—', account: route.target.name })}: {targetHeld} → {decimalMath.add(String(targetHeld), units)}</p>
          </>
        ) : null}
        <ConfirmSection preview={preview} note={t(preview.preview ? 'transactions.transferPreviewHint' : 'transactions.transferIncomplete')} title={t('transactions.transferSecuritiesTitle')} disabled={disabled} onConfirm={confirm} status={status} />
      </aside>
    </div>
  );
}

function PreviewLots({ lots }: { lots: NonNullable<Preview['lots']> }) {
  const { t } = useI18n();
  const [all, setAll] = useState(false);
  const shown = all ? lots : lots.slice(0, 3);
  return (
    <>
      <table className="transfer-lots">
        <thead>
          <tr>
            <th>{t('transactions.transferLot')}</th>
            <th>{t('transactions.transferLotUnits')}</th>
            <th>{t('transactions.transferCost')}</th>
          </tr>
        </thead>
        <tbody>
          {shown.map((lot) => (
            <tr key={lot.purchaseTransactionId}>
              <td>{lot.acquiredAt.slice(0, 10)}</td>
              <td>{lot.quantity}</td>
              <td>{lot.costBase}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {lots.length > 3 ? (
        <Button variant="link" onClick={() => setAll(!all)}>
          {all ? t('transactions.transferFewerLots') : t('transactions.transferMoreLots', { count: lots.length - 3 })}
        </Button>
      ) : null}
    </>
  );
}

function CashForm({ ws }: { ws: Workspace }) {
  const { t } = useI18n();
  const route = useRoute(ws);
  const [currency, setCurrency] = useState('');
  const [amount, setAmount] = useState('');
  const [fee, setFee] = useState('');
  const [rate, setRate] = useState<string | null>(null);
  const [setup, setSetup] = useState<{ value: CashSetup | null; loading: boolean; error: string | null }>({ value: null, loading: false, error: null });
  const { status, busy, touched, confirm: send } = useConfirmation(ws);
  const [round, setRound] = useState(0);
  const disabled = busy || ws.viewer;

  const shared = (route.source?.supportedCurrencies ?? []).filter((c) => (route.target?.supportedCurrencies ?? []).includes(c));
  const chosen = shared.includes(currency) ? currency : (shared[0] ?? '');
  const occurredAt = transferInstant(route.date);

  useEffect(() => {
    if (!route.source || !route.target || !chosen) return setSetup({ value: null, loading: false, error: null });
    let live = true;
    setSetup({ value: null, loading: true, error: null });
    const query = new URLSearchParams({ sourceAccountId: route.source.id, targetAccountId: route.target.id, currency: chosen, occurredAt });
    api<CashSetup>(`/position-transfers/cash/setup?${query}`, { headers: { 'X-Workspace-Id': ws.workspaceId } }, ws.token).then(
      (value) => {
        if (!live) return;
        setSetup({ value, loading: false, error: null });
        setRate(null);
      },
      (error) => live && setSetup({ value: null, loading: false, error: transferErrorText(error, t('transactions.transferCashFailed')) }),
    );
    return () => void (live = false);
  }, [route.source?.id, route.target?.id, chosen, occurredAt, round]); // eslint-disable-line react-hooks/exhaustive-deps

  const balance = setup.value?.sourceBalance ?? null;
  const valid = balance === null || cashTransferValid(balance, amount, fee);
  const amountValue = typedDecimal(amount);
  const feeValue = fee.trim() === '' ? '0' : typedDecimal(fee);
  const base = setup.value?.baseCurrency ?? ws.baseCurrency;
  const rateText = chosen === base ? '1' : (rate ?? setup.value?.fxRateToBase ?? '');
  const rateValue = typedDecimal(rateText);
  const allFunds = balance !== null ? allFundsAmount(balance, fee) : null;

  const request =
    setup.value && valid && route.target && positive(amountValue) && positive(rateValue) && feeValue !== null
      ? { sourceAccountId: route.source!.id, targetAccountId: route.target.id, currency: chosen, occurredAt, amount: amountValue!, fee: feeValue, fxRateToBase: rateValue! }
      : null;
  const preview = usePreview(request, (body) => api<Preview>('/position-transfers/cash/preview', { method: 'POST', headers: { 'X-Workspace-Id': ws.workspaceId, 'Content-Type': 'application/json' }, body: JSON.stringify(body) }, ws.token), t('transactions.transferCashFailed'));

  const confirm = () =>
    send(preview, '/position-transfers/cash', { recorded: t('transactions.transferCashRecorded'), failed: t('transactions.transferCashFailed') }, () => {
      setAmount('');
      setFee('');
      setRound((n) => n + 1);
    });

  const after = (value: string | undefined, ...changes: Array<string | null>) => {
    if (value === undefined) return '—';
    try {
      return changes.reduce<string>((s, c) => decimalMath.add(s, c ?? '0'), value);
    } catch {
      return '—';
    }
  };
  return (
    <div className="transaction-form">
      <div className="transaction-form-main">
      <RouteSection route={route} hint={t('transactions.transferCashHint')} disabled={disabled} onChange={touched} />
      <Card title={t('transactions.transferCash')}>
        {shared.length === 0 && route.target ? <Callout tone="warning">{t('transactions.transferNoSharedCurrency')}</Callout> : null}
        <Field label={t('transactions.transferCurrency')}>
          <select name="transferCurrency" disabled={disabled || shared.length === 0} value={chosen} onChange={(e) => (touched(), setCurrency(e.target.value))}>
            {shared.map((c) => (
              <option key={c}>{c}</option>
            ))}
          </select>
        </Field>
        <Field
          label={t('transactions.transferAmount')}
          hint={setup.loading ? t('transactions.transferLoading') : balance !== null ? t('transactions.transferBalance', { amount: `${balance} ${chosen}` }) : undefined}
          error={valid ? undefined : t('transactions.transferCashInvalid')}
        >
          <input name="transferAmount" inputMode="decimal" disabled={disabled} value={amount} onChange={(e) => (touched(), setAmount(clean(e.target.value)))} />
        </Field>
        {allFunds !== null ? (
          <Button variant="secondary" disabled={disabled} onClick={() => (touched(), setAmount(allFunds))}>
            {t('transactions.transferAllFunds')}
          </Button>
        ) : null}
        <Field label={`${t('transactions.transferFee')} (${chosen})`} hint={t('transactions.transferFeeHint')}>
          <input name="transferFee" inputMode="decimal" disabled={disabled} value={fee} onChange={(e) => (touched(), setFee(clean(e.target.value)))} />
        </Field>
        {chosen && chosen !== base ? (
          <Field label={t('transactions.transferRateTo', { currency: base })} hint={t('transactions.transferRateDate', { date: setup.value?.fxDate ?? '—' })}>
            <input name="transferRate" inputMode="decimal" disabled={disabled} value={rateText} onChange={(e) => (touched(), setRate(clean(e.target.value)))} />
          </Field>
        ) : null}
        {setup.error ? <Callout tone="danger">{setup.error}</Callout> : null}
      </Card>
      </div>
      <aside className="transaction-summary transfer-summary" data-testid="transfer-summary">
        <h2>{`${t('transactions.transferCashTitle')} · ${chosen}`}</h2>
        <dl>
          <dt>{t('transactions.transferAmount')}</dt>
          <dd>{amountValue ?? '—'}</dd>
          <dt>{t('transactions.transferFee')}</dt>
          <dd>{feeValue ?? '—'}</dd>
          <dt>{t('transactions.transferValueBase')}</dt>
          <dd>{amountValue && rateValue ? `${round2(decimalMath.multiply(amountValue, rateValue))} ${base}` : '—'}</dd>
        </dl>
        {setup.value && valid ? (
          <>
            <p>{route.source?.name}: {setup.value.sourceBalance} → {after(setup.value.sourceBalance, amountValue && decimalMath.negate(amountValue), feeValue && decimalMath.negate(feeValue))}</p>
            <p>{route.target?.name}: {setup.value.targetBalance} → {after(setup.value.targetBalance, amountValue)}</p>
          </>
        ) : null}
        <ConfirmSection preview={preview} note={t(preview.loading ? 'transactions.transferLoading' : 'transactions.transferCashHint')} title={t('transactions.transferCashTitle')} disabled={disabled} onConfirm={confirm} status={status} />
      </aside>
    </div>
  );
}
