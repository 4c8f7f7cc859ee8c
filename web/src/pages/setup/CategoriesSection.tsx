// "Categories": asset classes (order by drag or keyboard, colours, cash class,
// add and remove) and property types.

import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent, type PointerEvent } from 'react';
import { isBuiltInAssetClass } from '../../allocation/builtInClasses';
import { useApiResource } from '../../api/useApiResource';
import { useI18n } from '../../i18n/I18nProvider';
import type { TranslationKey } from '../../i18n/dictionary';
import { Badge, Button, Card, Field } from '../../ui/basics';
import { showToast } from '../../ui/toast';
import { useWorkspaceAssetClasses, useWorkspacePropertyTypes } from '../../workspaces/hooks';
import { apiMessage, initialOf, workspaceCall } from '../accounts/shared';
import { ASSET_CLASS_COLORS, dropIndex, moveItem, withColors, type AssetClass } from './assetClasses';

export function CategoriesSection() {
  return (
    <div className="setup-categories">
      <AssetClassesCard />
      <PropertyTypesCard />
    </div>
  );
}

function AssetClassesCard() {
  const { t } = useI18n();
  const classes = useWorkspaceAssetClasses<AssetClass>();
  const settings = useApiResource<{ cashAssetClass?: string }>('/workspace-settings', {
    headers: classes.headers,
    token: classes.token,
    enabled: Boolean(classes.workspaceId && classes.token),
  });
  const [cashClass, setCashClass] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [dragging, setDragging] = useState<{ id: string; before: AssetClass[] } | null>(null);
  const [live, setLive] = useState<AssetClass[] | null>(null);
  const [name, setName] = useState('');
  const [adding, setAdding] = useState(false);
  const listRef = useRef<HTMLOListElement>(null);
  const workspaceId = classes.workspaceId;
  const shown = withColors(live ?? classes.list);
  const cash = cashClass ?? settings.data?.cashAssetClass ?? 'Cash';

  const saveConfiguration = async (next: AssetClass[], previous: AssetClass[]) => {
    if (!workspaceId) return;
    classes.setList?.(next);
    setSaving(true);
    try {
      const answer = await workspaceCall<AssetClass[]>(
        workspaceId,
        'PUT',
        '/asset-classes/configuration',
        { items: next.map((c) => ({ assetClassId: c.id, color: c.color })) },
        classes.token,
      );
      classes.setList?.(Array.isArray(answer) ? answer : next);
      showToast(t('setup.classesSaved'));
    } catch (failure) {
      classes.setList?.(previous);
      showToast(apiMessage(failure, t('setup.classesSaveFailed')), 'error');
    } finally {
      setSaving(false);
    }
  };

  const rowAt = (x: number, y: number): HTMLElement | null => {
    const element = document.elementFromPoint(x, y);
    const row = element instanceof Element ? element.closest<HTMLElement>('[data-class-id]') : null;
    return row && listRef.current?.contains(row) ? row : null;
  };

  // While dragging, the window follows the pointer: moving rows in the document drops any pointer capture.
  const liveRef = useRef<AssetClass[] | null>(null);
  liveRef.current = live;
  useEffect(() => {
    if (!dragging) return undefined;
    const onMove = (event: globalThis.PointerEvent) => {
      const current = liveRef.current;
      const row = current ? rowAt(event.clientX, event.clientY) : null;
      if (!current || !row) return;
      const target = row.dataset.classId!;
      if (target === dragging.id) return;
      const rect = row.getBoundingClientRect();
      const after = event.clientY > rect.top + rect.height / 2;
      const from = current.findIndex((c) => c.id === dragging.id);
      const to = dropIndex(current, dragging.id, target, after);
      if (from !== to) setLive(moveItem(current, from, to));
    };
    const onUp = (event: globalThis.PointerEvent) => {
      const next = liveRef.current;
      const dropped = rowAt(event.clientX, event.clientY) !== null;
      setDragging(null);
      setLive(null);
      if (!dropped || !next) return;
      if (next.map((c) => c.id).join() === dragging.before.map((c) => c.id).join()) return;
      void saveConfiguration(next, dragging.before);
    };
    const onCancel = () => {
      setDragging(null);
      setLive(null);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
    };
    // the handlers read the live order through the ref
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dragging]);

  const onPointerDown = (event: PointerEvent<HTMLButtonElement>, id: string) => {
    if (saving || event.button !== 0) return;
    event.preventDefault();
    const before = withColors(classes.list);
    setDragging({ id, before });
    setLive(before);
  };

  const onHandleKey = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    if (saving || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
    event.preventDefault();
    const to = event.key === 'ArrowUp' ? index - 1 : index + 1;
    if (to < 0 || to >= shown.length) return;
    const previous = withColors(classes.list);
    const next = moveItem(previous, index, to);
    const id = previous[index].id;
    void saveConfiguration(next, previous).then(() =>
      requestAnimationFrame(() => listRef.current?.querySelector<HTMLButtonElement>(`[data-class-id="${CSS.escape(id)}"] .setup-class-handle`)?.focus()),
    );
  };

  const setColor = (assetClass: AssetClass, color: string) => {
    if (assetClass.color === color) return;
    const previous = withColors(classes.list);
    void saveConfiguration(
      previous.map((c) => (c.id === assetClass.id ? { ...c, color } : c)),
      previous,
    );
  };

  const chooseCash = async (value: string) => {
    if (!workspaceId) return;
    setCashClass(value);
    try {
      await workspaceCall(workspaceId, 'PATCH', '/asset-classes/cash', { name: value }, classes.token);
    } catch {
      showToast(t('setup.cashClassFailed'), 'error');
    }
  };

  const add = async (event: FormEvent) => {
    event.preventDefault();
    if (!workspaceId || adding || name.trim() === '') return;
    setAdding(true);
    try {
      await workspaceCall(workspaceId, 'POST', '/asset-classes', { name: name.trim() }, classes.token);
      setName('');
      showToast(t('setup.classAdded'));
      classes.reload(true);
    } catch (failure) {
      showToast(apiMessage(failure, t('setup.classAddFailed')), 'error');
    } finally {
      setAdding(false);
    }
  };

  const remove = async (assetClass: AssetClass) => {
    if (!workspaceId) return;
    try {
      await workspaceCall(workspaceId, 'DELETE', `/asset-classes/${encodeURIComponent(assetClass.id)}`, undefined, classes.token);
      showToast(t('setup.classRemoved', { name: assetClass.name }));
      classes.reload(true);
    } catch {
      showToast(t('setup.classRemoveFailed'), 'error');
    }
  };

  return (
    <>
      <Card title={t('setup.assetClasses')} subtitle={t('setup.assetClassesCopy')} className="setup-classes">
        <ol className={`setup-class-list${dragging ? ' is-dragging' : ''}`} ref={listRef}>
          {shown.map((assetClass, index) => (
            <li key={assetClass.id} className={`setup-class${dragging?.id === assetClass.id ? ' is-dragged' : ''}`} data-class-id={assetClass.id}>
              <button
                type="button"
                className="setup-class-handle"
                aria-label={t('setup.moveClass', { name: assetClass.name, position: index + 1, total: shown.length })}
                disabled={saving}
                onPointerDown={(event) => onPointerDown(event, assetClass.id)}
                onKeyDown={(event) => onHandleKey(event, index)}
              >
                ⠿
              </button>
              <span className={`setup-class-dot dashboard-chart-color-${assetClass.color}`} aria-hidden="true" />
              <span className="setup-class-name">
                {assetClass.name}
                {assetClass.name === cash ? <Badge tone="info">{t('setup.cashClassBadge')}</Badge> : null}
              </span>
              <span className="setup-class-colors" role="group" aria-label={t('setup.colorFor', { name: assetClass.name })}>
                {ASSET_CLASS_COLORS.map((color) => (
                  <button
                    key={color}
                    type="button"
                    className={`setup-class-color dashboard-chart-color-${color}`}
                    aria-pressed={assetClass.color === color}
                    aria-label={`${t('setup.colorFor', { name: assetClass.name })}: ${t(`setup.color.${color}` as TranslationKey)}`}
                    title={t(`setup.color.${color}` as TranslationKey)}
                    disabled={saving}
                    onClick={() => setColor(assetClass, color)}
                  />
                ))}
              </span>
              {/* Built-in classes and the class that holds cash stay. */}
              {!isBuiltInAssetClass(assetClass) && assetClass.name !== cash ? (
                <Button variant="ghost" className="setup-class-remove" onClick={() => remove(assetClass)} aria-label={`${t('setup.remove')} ${assetClass.name}`}>
                  {t('setup.remove')}
                </Button>
              ) : null}
            </li>
          ))}
        </ol>
      </Card>
      <div className="setup-two-columns">
        <Card title={t('setup.cashClassTitle')} subtitle={t('setup.cashClassCopy')}>
          <Field label={t('setup.selectedCategory')}>
            <select name="cashAssetClass" value={cash} onChange={(e) => void chooseCash(e.target.value)}>
              {shown.some((c) => c.name === cash) ? null : <option value={cash}>{cash}</option>}
              {shown.map((c) => (
                <option key={c.id} value={c.name}>
                  {c.name}
                </option>
              ))}
            </select>
          </Field>
        </Card>
        <Card title={t('setup.addClassTitle')} subtitle={t('setup.addClassCopy')}>
          <form onSubmit={add} className="setup-inline-form">
            <Field label={t('setup.className')}>
              <input name="assetClassName" required maxLength={80} value={name} placeholder={t('setup.classNamePlaceholder')} onChange={(e) => setName(e.target.value)} />
            </Field>
            <Button type="submit" disabled={adding || name.trim() === ''}>
              {t('setup.addClassTitle')}
            </Button>
          </form>
        </Card>
      </div>
    </>
  );
}

function PropertyTypesCard() {
  const { t } = useI18n();
  const types = useWorkspacePropertyTypes<{ id: string; name: string }>();
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<{ tone: 'success' | 'error'; text: string } | null>(null);
  const label = (value: string) => (value === 'APARTMENT' ? t('setup.apartment') : value === 'HOUSE' ? t('setup.house') : value);

  const add = async (event: FormEvent) => {
    event.preventDefault();
    if (!types.workspaceId || busy || name.trim() === '') return;
    setBusy(true);
    try {
      await workspaceCall(types.workspaceId, 'POST', '/properties/types', { name: name.trim() }, types.token);
      setName('');
      setStatus({ tone: 'success', text: t('setup.typeAdded') });
      types.reload(true);
    } catch (failure) {
      setStatus({ tone: 'error', text: apiMessage(failure, t('setup.typeAddFailed')) });
    } finally {
      setBusy(false);
    }
  };

  const remove = async (type: { id: string; name: string }) => {
    if (!types.workspaceId) return;
    try {
      await workspaceCall(types.workspaceId, 'DELETE', `/properties/types/${encodeURIComponent(type.id)}`, undefined, types.token);
      setStatus({ tone: 'success', text: t('setup.typeRemoved', { name: label(type.name) }) });
      types.reload(true);
    } catch (failure) {
      setStatus({ tone: 'error', text: apiMessage(failure, t('setup.typeRemoveFailed')) });
    }
  };

  return (
    <Card title={t('setup.propertyTypes')} subtitle={t('setup.propertyTypesCopy')} className="setup-property-types">
      <ul className="setup-type-list">
        {types.list.map((type) => (
          <li key={type.id} className="setup-type">
            <span className="setup-avatar" aria-hidden="true">
              {initialOf(label(type.name))}
            </span>
            <span className="setup-type-copy">
              <strong>{label(type.name)}</strong>
              <span className="muted">{t('setup.typeAvailable')}</span>
            </span>
            <Button variant="ghost" onClick={() => remove(type)} aria-label={`${t('setup.remove')} ${label(type.name)}`}>
              {t('setup.remove')}
            </Button>
          </li>
        ))}
        <li className="setup-type">
          <span className="setup-avatar" aria-hidden="true">
            {initialOf(t('setup.other'))}
          </span>
          <span className="setup-type-copy">
            <strong>{t('setup.other')}</strong>
            <span className="muted">{t('setup.otherCopy')}</span>
          </span>
          <Badge>{t('setup.fallback')}</Badge>
        </li>
      </ul>
      <form onSubmit={add} className="setup-inline-form">
        <div className="setup-form-copy">
          <strong>{t('setup.addTypeTitle')}</strong>
          <span className="muted">{t('setup.addTypeCopy')}</span>
        </div>
        <Field label={t('setup.typeName')}>
          <input name="propertyTypeName" required maxLength={80} value={name} placeholder={t('setup.typeNamePlaceholder')} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Button type="submit" disabled={busy || name.trim() === ''}>
          {t('setup.addTypeTitle')}
        </Button>
      </form>
      {status ? (
        <p className={`setup-status is-${status.tone}`} role={status.tone === 'error' ? 'alert' : 'status'}>
          {status.text}
        </p>
      ) : null}
    </Card>
  );
}
