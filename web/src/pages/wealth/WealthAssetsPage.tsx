// "/wealth-assets": valuables outside investment accounts and real estate,
// in net worth (owned, financed) or cost only (leased, rented), with their
// valuations, sale, order and removal.

import { useCallback, useMemo, useState, type DragEvent, type KeyboardEvent } from 'react';
import { apiCached } from '../../api/readCache';
import type { Account } from '../accounts/model';
import { formatDate, formatNumber } from '../../money/formatters';
import { Button, Callout, Field, Kpi, PageHeading, SegmentedControl, SwitchRow } from '../../ui/basics';
import { DatePicker } from '../../ui/DatePicker';
import { Modal } from '../../ui/Modal';
import { showToast } from '../../ui/toast';
import {
  assetMonthlyCost,
  inNetWorth,
  isHistorical,
  monthlyTotalsByCurrency,
  remainingMonths,
  type CostFrequency,
  type WealthAsset,
} from '../../properties/wealth';
import { EditorDialog, FinancingRows, FrequencyField, RemoveDialog, WealthMenu, WealthPagePending, useSaving, useWealthLoad } from './parts';
import { apiMessage, todayUtc, useWealthScope, workspaceCall } from './shared';
import './wealth.css';

type Scope = ReturnType<typeof useWealthScope>;

interface AssetList {
  baseCurrency: string;
  assets: WealthAsset[];
}

const ASSET_TYPES = ['VEHICLE', 'ART', 'COLLECTIBLE', 'JEWELRY', 'PRECIOUS_METAL', 'PRIVATE_BUSINESS', 'OTHER'] as const;
const HOLDING_TYPES = ['OWNED', 'FINANCED', 'LEASED', 'RENTED'] as const;
const LIQUIDITIES = ['HIGH', 'MEDIUM', 'LOW'] as const;

const num = (value: unknown) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

export function WealthAssetsPage() {
  const scope = useWealthScope();
  const { t, token, workspaceId, editor, money } = scope;
  const [list, setList] = useState<AssetList | null>(null);
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [historical, setHistorical] = useState(false);
  const [ordering, setOrdering] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [dragged, setDragged] = useState<string | null>(null);
  const [editing, setEditing] = useState<WealthAsset | 'new' | null>(null);
  const [selling, setSelling] = useState<WealthAsset | null>(null);
  const [valuing, setValuing] = useState<string | null>(null);
  const [removing, setRemoving] = useState<WealthAsset | null>(null);
  const today = todayUtc();

  const { error, load } = useWealthLoad(
    scope,
    t('wealth.assetsLoadFailed'),
    (options, token, force) =>
      Promise.all([
        apiCached<AssetList>('/wealth-assets', options, token, { force, maxAgeMs: 30_000 }),
        apiCached<Account[]>('/accounts', options, token, { force }).catch(() => []),
      ]),
    ([assets, accountList]) => {
      setList({ baseCurrency: assets?.baseCurrency || 'PLN', assets: Array.isArray(assets?.assets) ? assets.assets : [] });
      setAccounts(Array.isArray(accountList) ? accountList : []);
    },
  );

  const call = useCallback(
    <T,>(method: string, path: string, body?: unknown) => workspaceCall<T>(workspaceId ?? '', method, path, body, token),
    [workspaceId, token],
  );
  const accept = (answer: AssetList | undefined) => {
    if (answer && Array.isArray(answer.assets)) setList({ baseCurrency: answer.baseCurrency || list?.baseCurrency || 'PLN', assets: answer.assets });
    else load(true);
  };

  const base = list?.baseCurrency ?? 'PLN';
  const assets = list?.assets ?? [];
  const shown = assets.filter((a) => isHistorical(a, today) === historical);
  const owned = shown.filter(inNetWorth);
  const costOnly = shown.filter((a) => !inNetWorth(a));
  const liabilities = useMemo(
    () =>
      accounts.flatMap((account) =>
        (account.balancePositions ?? []).filter((p) => p.effect === 'LIABILITY').map((p) => ({ id: p.id, label: `${account.name} — ${p.name}` })),
      ),
    [accounts],
  );

  /** Moves an asset onto another's place in its section, shows it at once and sends the whole order. */
  const move = (id: string, targetId: string) => {
    if (!list || id === targetId) return;
    const previous = list.assets;
    const next = [...previous];
    const from = next.findIndex((a) => a.id === id);
    const to = next.findIndex((a) => a.id === targetId);
    if (from < 0 || to < 0) return;
    const [item] = next.splice(from, 1);
    next.splice(to, 0, item);
    setList({ ...list, assets: next });
    call<AssetList>('PUT', '/wealth-assets/order', { assetIds: next.map((a) => a.id) }).then(
      (answer) => {
        if (answer && Array.isArray(answer.assets)) setList((current) => (current ? { ...current, assets: answer.assets } : current));
      },
      (e) => {
        setList((current) => (current ? { ...current, assets: previous } : current));
        showToast(apiMessage(e, t('wealth.orderFailed')), 'error');
      },
    );
  };
  const neighbour = (section: WealthAsset[], id: string, step: number) => {
    const index = section.findIndex((a) => a.id === id);
    return section[index + step]?.id ?? null;
  };

  const heading = (
    <PageHeading
      title={t('wealth.assetsTitle')}
      subtitle={t('wealth.assetsSubtitle')}
      actions={
        editor && list ? (
          <div className="wealth-actions">
            <Button onClick={() => setEditing('new')}>{t('wealth.add')}</Button>
            {owned.length > 1 || costOnly.length > 1 ? (
              <WealthMenu variant="secondary" open={menuOpen} onToggle={() => setMenuOpen(!menuOpen)}>
                <Button
                  variant="ghost"
                  role="menuitem"
                  onClick={() => {
                    setOrdering(true);
                    setMenuOpen(false);
                  }}
                >
                  {t('wealth.changeOrder')}
                </Button>
              </WealthMenu>
            ) : null}
          </div>
        ) : null
      }
    />
  );
  if (!list) return <WealthPagePending heading={heading} error={error} onRetry={() => load(true)} />;

  const currentOwned = assets.filter((a) => !isHistorical(a, today) && inNetWorth(a));
  const currentCost = assets.filter((a) => !isHistorical(a, today) && !inNetWorth(a));
  const valueSum = currentOwned.reduce((s, a) => s + num(a.ownedValueBase), 0);
  const zero = currentOwned.filter((a) => num(a.ownedValueBase) === 0).length;
  const fire = currentOwned.filter((a) => a.includeInFire);
  const fireSum = fire.reduce((s, a) => s + num(a.ownedValueBase), 0);
  const monthlyText = (items: WealthAsset[]) => {
    const totals = monthlyTotalsByCurrency(items);
    return totals.length === 0 ? money(0, base) : totals.map((x) => money(x.amount, x.currency)).join(' + ');
  };

  const section = (title: string, items: WealthAsset[], sum: string) => (
    <section className="wealth-section" aria-label={title}>
      <div className="wealth-section-head">
        <h2>
          {title} ({items.length})
        </h2>
        <strong>{sum}</strong>
      </div>
      <div className="wealth-cards">
        {items.map((asset) => (
          <AssetCard
            key={asset.id}
            scope={scope}
            asset={asset}
            base={base}
            today={today}
            ordering={ordering}
            dragging={dragged === asset.id}
            onDragStart={() => setDragged(asset.id)}
            onDrop={() => {
              if (dragged && items.some((a) => a.id === dragged)) move(dragged, asset.id);
              setDragged(null);
            }}
            onKey={(event) => {
              if (!ordering || !event.altKey || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
              event.preventDefault();
              const target = neighbour(items, asset.id, event.key === 'ArrowLeft' ? -1 : 1);
              if (target) move(asset.id, target);
            }}
            onEdit={() => setEditing(asset)}
            onSell={() => setSelling(asset)}
            onValuations={() => setValuing(asset.id)}
            onRemove={() => setRemoving(asset)}
          />
        ))}
      </div>
    </section>
  );

  return (
    <div className="wealth-page">
      {heading}
      <div className="wealth-filters">
        <SegmentedControl
          ariaLabel={t('wealth.assetsTitle')}
          options={[
            { value: 'current', label: t('wealth.viewCurrent') },
            { value: 'historical', label: t('wealth.viewHistorical') },
          ]}
          value={historical ? 'historical' : 'current'}
          onChange={(value) => setHistorical(value === 'historical')}
        />
      </div>
      {ordering ? (
        <Callout tone="info">
          {t('wealth.orderHint')}{' '}
          <Button variant="secondary" onClick={() => setOrdering(false)}>
            {t('wealth.done')}
          </Button>
        </Callout>
      ) : null}
      {!historical ? (
        <div className="wealth-kpis">
          <Kpi label={t('wealth.valueInNetWorth')} value={money(valueSum, base)} meta={zero > 0 ? t('wealth.zeroValuations', { count: zero }) : undefined} />
          <Kpi label={t('wealth.includedInFire')} value={money(fireSum, base)} meta={t('wealth.assetsInFire', { included: fire.length, total: currentOwned.length })} />
          <Kpi label={t('wealth.recurringCosts')} value={monthlyText(currentCost)} meta={t('wealth.monthly')} />
          <Kpi
            label={t('wealth.positions')}
            value={`${t('wealth.countInNetWorth', { count: currentOwned.length })} · ${t('wealth.countCostOnly', { count: currentCost.length })}`}
          />
        </div>
      ) : null}
      {shown.length === 0 ? <p className="muted">{t('wealth.noAssets')}</p> : null}
      {owned.length > 0 ? section(t('wealth.inNetWorth'), owned, money(owned.reduce((s, a) => s + num(a.ownedValueBase), 0), base)) : null}
      {costOnly.length > 0 ? section(t('wealth.costOnly'), costOnly, `${monthlyText(costOnly)} ${t('wealth.perMonth')}`) : null}

      {editing ? (
        <AssetEditor
          scope={scope}
          asset={editing === 'new' ? null : editing}
          base={base}
          liabilities={liabilities}
          onClose={() => setEditing(null)}
          onSave={async (body) => {
            const answer = editing === 'new' ? await call<AssetList>('POST', '/wealth-assets', body) : await call<AssetList>('PATCH', `/wealth-assets/${editing.id}`, body);
            accept(answer);
            showToast(t(editing === 'new' ? 'wealth.assetAdded' : 'wealth.assetUpdated'));
            setEditing(null);
          }}
        />
      ) : null}
      {selling ? (
        <SellDialog
          scope={scope}
          onClose={() => setSelling(null)}
          onSell={async (soldAt) => {
            accept(await call<AssetList>('POST', `/wealth-assets/${selling.id}/sell`, { soldAt }));
            setSelling(null);
            setHistorical(true);
            showToast(t('wealth.assetSold'));
          }}
        />
      ) : null}
      {valuing ? (
        <ValuationHistory
          scope={scope}
          asset={assets.find((a) => a.id === valuing) ?? null}
          base={base}
          onClose={() => setValuing(null)}
          onAdd={async (body) => accept(await call<AssetList>('POST', `/wealth-assets/${valuing}/valuations`, body))}
          onRemove={async (valuationId) => accept(await call<AssetList>('DELETE', `/wealth-assets/${valuing}/valuations/${valuationId}`))}
        />
      ) : null}
      <RemoveDialog
        target={removing}
        title={t('wealth.removeAssetTitle')}
        text={t('wealth.removeAssetText')}
        onCancel={() => setRemoving(null)}
        onConfirm={(target) =>
          call('DELETE', `/wealth-assets/${target.id}`).then(
            () => load(true),
            (e) => showToast(apiMessage(e, t('wealth.assetSaveFailed')), 'error'),
          )
        }
      />
    </div>
  );
}

export default WealthAssetsPage;

interface CardProps {
  scope: Scope;
  asset: WealthAsset;
  base: string;
  today: string;
  ordering: boolean;
  dragging: boolean;
  onDragStart: () => void;
  onDrop: () => void;
  onKey: (event: KeyboardEvent<HTMLElement>) => void;
  onEdit: () => void;
  onSell: () => void;
  onValuations: () => void;
  onRemove: () => void;
}

function AssetCard({ scope, asset, base, today, ordering, dragging, onDragStart, onDrop, onKey, onEdit, onSell, onValuations, onRemove }: CardProps) {
  const { t, locale, editor, money } = scope;
  const owned = inNetWorth(asset);
  const typeLabel = asset.type === 'OTHER' && asset.customType ? asset.customType : t(`wealth.assetType.${asset.type as 'OTHER'}`);
  const months = asset.costEndDate ? remainingMonths(asset.costEndDate, today) : null;
  const liquidity = asset.liquidity && ['HIGH', 'MEDIUM', 'LOW'].includes(asset.liquidity) ? t(`wealth.liquidity.${asset.liquidity as 'HIGH'}`) : asset.liquidity;
  return (
    <article
      className={`wealth-card${ordering ? ' is-ordering' : ''}${dragging ? ' is-dragging' : ''}`}
      data-testid="asset-card"
      aria-label={asset.name}
      tabIndex={ordering ? 0 : undefined}
      draggable={ordering}
      onDragStart={(event: DragEvent) => {
        event.dataTransfer?.setData('text/plain', asset.id);
        onDragStart();
      }}
      onDragOver={(event) => ordering && event.preventDefault()}
      onDrop={(event) => {
        event.preventDefault();
        onDrop();
      }}
      onKeyDown={onKey}
    >
      <div className="wealth-section-head">
        <strong>{asset.name}</strong>
        <small className="muted">
          {typeLabel} · {t(`wealth.holding.${asset.holdingType}`)}
        </small>
      </div>
      {asset.ownerName ? <small className="muted">{asset.ownerName}</small> : null}
      {owned ? (
        <>
          <div className="wealth-card-value">{money(num(asset.ownedValueBase), base)}</div>
          {num(asset.ownedValueBase) === 0 && !asset.soldAt ? <Callout tone="warning" compact>{t('wealth.zeroValuation')}</Callout> : null}
          {asset.soldAt ? <small>{t('wealth.soldOn', { date: formatDate(asset.soldAt, locale) })}</small> : null}
          <dl>
            <dt>{t('wealth.factShare')}</dt>
            <dd>{formatNumber(num(asset.ownershipPercent ?? 100), locale, { maximumFractionDigits: 0 })}%</dd>
            <dt>{t('wealth.factValuation')}</dt>
            <dd>{asset.valuationDate ? formatDate(asset.valuationDate, locale) : '—'}</dd>
            <dt>{t('wealth.factLiquidity')}</dt>
            <dd>{liquidity}</dd>
            <dt>{t('wealth.factFire')}</dt>
            <dd>{asset.includeInFire ? t('wealth.yes') : t('wealth.no')}</dd>
            {asset.holdingType === 'FINANCED' ? (
              <>
                <dt>{t('wealth.linkedDebt')}</dt>
                <dd>{money(num(asset.outstandingLiabilityBase), base)}</dd>
                <dt>{t('wealth.estimatedEquity')}</dt>
                <dd>{money(num(asset.equityBase), base)}</dd>
              </>
            ) : null}
          </dl>
          <Button variant="link" onClick={onValuations}>
            {t('wealth.valuationHistory', { count: asset.valuations?.length ?? 0 })} →
          </Button>
        </>
      ) : (
        <>
          <div className="wealth-card-value" data-testid="monthly-cost">
            {money(assetMonthlyCost(asset), asset.currency)} {t('wealth.perMonth')}
          </div>
          <small>
            {asset.costEndDate
              ? `${t('wealth.until', { date: formatDate(asset.costEndDate, locale) })} · ${months === 0 ? t('wealth.contractEnded') : t('wealth.monthsRemaining', { count: months ?? 0 })}`
              : t('wealth.noEndDate')}
          </small>
          <small className="muted">{t('wealth.costOnlyNote')}</small>
        </>
      )}
      {editor && !ordering ? (
        <div className="wealth-actions">
          <Button variant="secondary" onClick={onEdit}>
            {t('wealth.edit')}
          </Button>
          {owned && !asset.soldAt ? (
            <Button variant="secondary" onClick={onSell}>
              {t('wealth.markSold')}
            </Button>
          ) : null}
          <Button variant="ghost" onClick={onRemove}>
            {t('wealth.remove')}
          </Button>
        </div>
      ) : null}
    </article>
  );
}

interface AssetForm {
  name: string;
  type: string;
  customType: string;
  holdingType: (typeof HOLDING_TYPES)[number];
  ownerName: string;
  ownershipPercent: string;
  liquidity: string;
  valuationMethod: 'MANUAL' | 'ANNUAL_RATE';
  annualChangeRate: string;
  currency: string;
  valuationDate: string;
  value: string;
  fxRateToBase: string;
  includeInFire: boolean;
  recurringCost: string;
  costFrequency: CostFrequency;
  costEndDate: string;
  notes: string;
  financing: Array<{ positionId: string; allocationPercent: string }>;
}

function formOf(asset: WealthAsset | null, base: string): AssetForm {
  return {
    name: asset?.name ?? '',
    type: asset?.type ?? 'VEHICLE',
    customType: asset?.customType ?? '',
    holdingType: asset?.holdingType ?? 'OWNED',
    ownerName: asset?.ownerName ?? '',
    ownershipPercent: String(asset?.ownershipPercent ?? '100'),
    liquidity: asset?.liquidity ?? 'LOW',
    valuationMethod: asset?.valuationMethod === 'ANNUAL_RATE' ? 'ANNUAL_RATE' : 'MANUAL',
    annualChangeRate: asset?.annualChangeRate ?? '0',
    currency: asset?.currency ?? base,
    valuationDate: todayUtc(),
    value: '',
    fxRateToBase: '',
    includeInFire: asset?.includeInFire === true,
    recurringCost: asset?.recurringCost ?? '',
    costFrequency: asset?.costFrequency ?? 'MONTHLY',
    costEndDate: asset?.costEndDate ?? '',
    notes: asset?.notes ?? '',
    financing: (asset?.financing ?? []).map((f) => ({ positionId: f.positionId, allocationPercent: String(f.allocationPercent) })),
  };
}

/** The request body of the form: creation carries the first valuation, cost-only items their payment. */
export function assetBody(form: AssetForm, creating: boolean, base: string): Record<string, unknown> {
  const owned = form.holdingType === 'OWNED' || form.holdingType === 'FINANCED';
  const trimmedOrNull = (value: string) => (value.trim() === '' ? null : value.trim());
  return {
    name: form.name.trim(),
    type: form.type,
    customType: form.type === 'OTHER' ? form.customType.trim() : null,
    holdingType: form.holdingType,
    ownerName: trimmedOrNull(form.ownerName),
    ownershipPercent: form.ownershipPercent,
    liquidity: form.liquidity,
    valuationMethod: form.valuationMethod,
    annualChangeRate: form.annualChangeRate,
    currency: form.currency.trim().toUpperCase(),
    includeInFire: owned && form.includeInFire,
    notes: trimmedOrNull(form.notes),
    valuationDate: owned && creating ? form.valuationDate : null,
    value: owned && creating ? form.value : null,
    ...(owned && creating && form.fxRateToBase.trim() !== '' && form.currency.toUpperCase() !== base ? { fxRateToBase: form.fxRateToBase.trim() } : {}),
    recurringCost: owned ? null : form.recurringCost,
    costFrequency: owned ? null : form.costFrequency,
    costEndDate: owned || form.costEndDate === '' ? null : form.costEndDate,
    financing: form.holdingType === 'FINANCED' || form.holdingType === 'LEASED' ? form.financing : [],
  };
}

function AssetEditor({
  scope,
  asset,
  base,
  liabilities,
  onClose,
  onSave,
}: {
  scope: Scope;
  asset: WealthAsset | null;
  base: string;
  liabilities: Array<{ id: string; label: string }>;
  onClose: () => void;
  onSave: (body: Record<string, unknown>) => Promise<void>;
}) {
  const { t } = scope;
  const [form, setForm] = useState<AssetForm>(() => formOf(asset, base));
  const { busy, failure, run } = useSaving(t('wealth.assetSaveFailed'));
  const creating = asset === null;
  const owned = form.holdingType === 'OWNED' || form.holdingType === 'FINANCED';
  const financed = form.holdingType === 'FINANCED' || form.holdingType === 'LEASED';
  const set = <K extends keyof AssetForm>(key: K, value: AssetForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const valid =
    form.name.trim() !== '' &&
    (owned ? !creating || (form.value.trim() !== '' && Number(form.value) >= 0 && form.valuationDate !== '' && form.valuationDate <= todayUtc()) : form.recurringCost.trim() !== '' && Number(form.recurringCost) >= 0);
  const submit = () => run(() => onSave(assetBody(form, creating, base)), { closes: true });
  return (
    <EditorDialog
      title={t(creating ? 'wealth.addAsset' : 'wealth.editAsset')}
      subtitle={t(creating ? 'wealth.addAssetHint' : 'wealth.editAssetHint')}
      busy={busy}
      valid={valid}
      failure={failure}
      onCancel={onClose}
      onSave={submit}
    >
      <Field label={t('wealth.name')}>
        <input value={form.name} maxLength={120} onChange={(e) => set('name', e.target.value)} />
      </Field>
      <div className="wealth-form-row">
        <Field label={t('wealth.type')}>
          <select value={form.type} onChange={(e) => set('type', e.target.value)}>
            {ASSET_TYPES.map((type) => (
              <option key={type} value={type}>
                {t(`wealth.assetType.${type}`)}
              </option>
            ))}
          </select>
        </Field>
        {form.type === 'OTHER' ? (
          <Field label={t('wealth.customType')}>
            <input value={form.customType} maxLength={80} onChange={(e) => set('customType', e.target.value)} />
          </Field>
        ) : null}
      </div>
      <Field label={t('wealth.holdingType')} hint={t(`wealth.holdingHelp.${form.holdingType}`)}>
        <select
          value={form.holdingType}
          onChange={(e) => {
            const holdingType = e.target.value as AssetForm['holdingType'];
            const costOnly = holdingType === 'LEASED' || holdingType === 'RENTED';
            setForm((f) => ({
              ...f,
              holdingType,
              includeInFire: costOnly ? false : f.includeInFire,
              financing: holdingType === 'FINANCED' || holdingType === 'LEASED' ? f.financing : [],
            }));
          }}
        >
          {HOLDING_TYPES.map((h) => (
            <option key={h} value={h}>
              {t(`wealth.holding.${h}`)}
            </option>
          ))}
        </select>
      </Field>
      <div className="wealth-form-row">
        <Field label={t('wealth.currency')}>
          <input value={form.currency} maxLength={3} onChange={(e) => set('currency', e.target.value.toUpperCase())} />
        </Field>
        {owned ? (
          <>
            <Field label={t('wealth.owner')}>
              <input value={form.ownerName} maxLength={120} onChange={(e) => set('ownerName', e.target.value)} />
            </Field>
            <Field label={t('wealth.ownershipShare')}>
              <input type="number" min={0.01} max={100} step={0.01} value={form.ownershipPercent} onChange={(e) => set('ownershipPercent', e.target.value)} />
            </Field>
            <Field label={t('wealth.colLiquidity')}>
              <select value={form.liquidity} onChange={(e) => set('liquidity', e.target.value)}>
                {LIQUIDITIES.map((l) => (
                  <option key={l} value={l}>
                    {t(`wealth.liquidity.${l}`)}
                  </option>
                ))}
              </select>
            </Field>
          </>
        ) : null}
      </div>
      {owned ? (
        <>
          <div className="wealth-form-row">
            <Field label={t('wealth.valuationMethod')}>
              <select value={form.valuationMethod} onChange={(e) => set('valuationMethod', e.target.value as AssetForm['valuationMethod'])}>
                <option value="MANUAL">{t('wealth.method.MANUAL')}</option>
                <option value="ANNUAL_RATE">{t('wealth.method.ANNUAL_RATE')}</option>
              </select>
            </Field>
            {form.valuationMethod === 'ANNUAL_RATE' ? (
              <Field label={t('wealth.annualChange')}>
                <input type="number" min={-100} max={100} step={0.1} value={form.annualChangeRate} onChange={(e) => set('annualChangeRate', e.target.value)} />
              </Field>
            ) : null}
          </div>
          {creating ? (
            <div className="wealth-form-row">
              <Field label={t('wealth.valuationDate')}>
                <DatePicker ariaLabel={t('wealth.valuationDate')} max={todayUtc()} value={form.valuationDate || null} onChange={(date) => set('valuationDate', date ?? '')} />
              </Field>
              <Field label={t('wealth.value')}>
                <input type="number" min={0} step="any" value={form.value} onChange={(e) => set('value', e.target.value)} />
              </Field>
              {form.currency !== base ? (
                <Field label={t('wealth.rateToBase')}>
                  <input type="number" min={0} step="any" value={form.fxRateToBase} onChange={(e) => set('fxRateToBase', e.target.value)} />
                </Field>
              ) : null}
            </div>
          ) : null}
          <SwitchRow title={t('wealth.includeInFire')} checked={form.includeInFire} onChange={(value: boolean) => set('includeInFire', value)} />
        </>
      ) : (
        <div className="wealth-form-row">
          <Field label={t('wealth.recurringPayment')}>
            <input type="number" min={0} step="any" value={form.recurringCost} onChange={(e) => set('recurringCost', e.target.value)} />
          </Field>
          <FrequencyField value={form.costFrequency} onChange={(frequency) => set('costFrequency', frequency)} />
          <Field label={t('wealth.endDateOptional')}>
            <DatePicker ariaLabel={t('wealth.endDateOptional')} value={form.costEndDate || null} onChange={(date) => set('costEndDate', date ?? '')} />
          </Field>
        </div>
      )}
      {financed ? (
        <div className="wealth-form">
          {liabilities.length === 0 ? <p className="muted">{t('wealth.noLiabilities')}</p> : null}
          <FinancingRows
            entries={form.financing}
            choices={liabilities}
            exclusive={false}
            labels={{ position: t('wealth.liability'), share: t('wealth.allocatedShare'), link: t('wealth.linkLiability') }}
            share={{ min: 0.001, max: 100, step: 0.001 }}
            onChange={(financing) => set('financing', financing)}
          />
        </div>
      ) : null}
      <Field label={t('wealth.notes')}>
        <textarea value={form.notes} maxLength={2000} onChange={(e) => set('notes', e.target.value)} />
      </Field>
    </EditorDialog>
  );
}

function SellDialog({ scope, onClose, onSell }: { scope: Scope; onClose: () => void; onSell: (soldAt: string) => Promise<void> }) {
  const { t } = scope;
  const [date, setDate] = useState(todayUtc());
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  return (
    <Modal
      title={t('wealth.markSold')}
      onClose={onClose}
      canClose={!busy}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t('wealth.cancel')}
          </Button>
          <Button
            disabled={busy || date === '' || date > todayUtc()}
            onClick={async () => {
              setBusy(true);
              try {
                await onSell(date);
              } catch (e) {
                setFailure(apiMessage(e, t('wealth.assetSaveFailed')));
              } finally {
                setBusy(false);
              }
            }}
          >
            {t('wealth.markSold')}
          </Button>
        </>
      }
    >
      {failure ? <Callout tone="danger">{failure}</Callout> : null}
      <Field label={t('wealth.saleDate')}>
        <DatePicker ariaLabel={t('wealth.saleDate')} max={todayUtc()} value={date || null} onChange={(next) => setDate(next ?? '')} />
      </Field>
      <p className="muted">{t('wealth.saleNote')}</p>
    </Modal>
  );
}

function ValuationHistory({
  scope,
  asset,
  base,
  onClose,
  onAdd,
  onRemove,
}: {
  scope: Scope;
  asset: WealthAsset | null;
  base: string;
  onClose: () => void;
  onAdd: (body: Record<string, unknown>) => Promise<void>;
  onRemove: (valuationId: string) => Promise<void>;
}) {
  const { t, locale, editor, money } = scope;
  const [date, setDate] = useState(todayUtc());
  const [value, setValue] = useState('');
  const [rate, setRate] = useState('');
  const { busy, failure, run } = useSaving(t('wealth.assetSaveFailed'));
  if (!asset) return null;
  const valuations = asset.valuations ?? [];
  const canAdd = editor && !asset.soldAt && inNetWorth(asset);
  return (
    <Modal title={t('wealth.valuationHistory', { count: valuations.length })} subtitle={asset.name} onClose={onClose} canClose={!busy}>
      {failure ? <Callout tone="danger">{failure}</Callout> : null}
      <table className="wealth-table" data-testid="valuations">
        <tbody>
          {valuations.map((v) => {
            const only = valuations.length <= 1;
            const saleDay = Boolean(asset.soldAt) && v.effectiveDate === asset.soldAt;
            return (
              <tr key={v.id}>
                <td>{formatDate(v.effectiveDate, locale)}</td>
                <td className="num">{money(num(v.value), asset.currency)}</td>
                <td className="num">{money(num(v.valueBase), base)}</td>
                {editor ? (
                  <td>
                    <Button variant="ghost" disabled={busy || only || saleDay} title={only ? t('wealth.onlyValuation') : undefined} onClick={() => run(() => onRemove(v.id))}>
                      {t('wealth.remove')}
                    </Button>
                  </td>
                ) : null}
              </tr>
            );
          })}
        </tbody>
      </table>
      {editor && valuations.length <= 1 ? <p className="muted">{t('wealth.onlyValuation')}</p> : null}
      {canAdd ? (
        <div className="wealth-form">
          <div className="wealth-form-row">
            <Field label={t('wealth.valuationDate')}>
              <DatePicker ariaLabel={t('wealth.valuationDate')} max={todayUtc()} value={date || null} onChange={(next) => setDate(next ?? '')} />
            </Field>
            <Field label={t('wealth.value')}>
              <input type="number" min={0} step="any" value={value} onChange={(e) => setValue(e.target.value)} />
            </Field>
            {asset.currency !== base ? (
              <Field label={t('wealth.rateToBase')}>
                <input type="number" min={0} step="any" value={rate} onChange={(e) => setRate(e.target.value)} />
              </Field>
            ) : null}
          </div>
          <p className="muted">{t('wealth.sameDateNote')}</p>
          <Button
            disabled={busy || value.trim() === '' || Number(value) < 0 || date === '' || date > todayUtc()}
            onClick={() =>
              run(async () => {
                await onAdd({ valuationDate: date, value, ...(rate.trim() !== '' && asset.currency !== base ? { fxRateToBase: rate.trim() } : {}) });
                setValue('');
              })
            }
          >
            {t('wealth.addValuation')}
          </Button>
        </div>
      ) : null}
    </Modal>
  );
}
