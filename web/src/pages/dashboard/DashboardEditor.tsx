// "Customize dashboard": the layout editor with its Computer and Phone views,
// the tile catalogue, the tile settings, the notice line and undo. It works on
// its own copy of the layout until "Save" (or "Cancel").

import { useState, type ReactNode } from 'react';
import {
  addRow, applyEdit, changePreset, loadTemplate, movePhoneTile, moveRow, noticeText, phoneOrderAsComputer, placeTile, removeRow, removeTile,
  setResultSettings, setTileViews, startEditor, swapSlots, togglePhoneVisibility, toggleStacking, undoEdit, unplacedKinds,
  type EditResult, type EditorState,
} from '../../dashboard/editor';
import {
  CHART_VIEWS, MULTI_INSTANCE_KINDS, PREFERRED_WIDTH, PRESETS, PRESET_NAMES, RESULT_COLUMNS, STACKABLE_KINDS, TEMPLATE_NAMES, TILE_KINDS,
  normalizeResultSettings, phoneTileOrder, placedTiles, tileKindOf, tileViews, viewKindOf,
  type DashboardLayout, type Preset, type ResultColumn, type ResultTileKind, type TileKind,
} from '../../dashboard/layout';
import { openCookieSettings } from '../../platform/storage/consent';
import { useI18n } from '../../i18n/I18nProvider';
import { Button, Callout, Field, SegmentedControl } from '../../ui/basics';
import { Modal } from '../../ui/Modal';

/** The width label of each slot of a preset ("2/3" for the double slot of a row of three). */
export function slotLabels(preset: Preset): string[] {
  const weights: readonly number[] = PRESETS[preset];
  const total = weights.reduce((s, w) => s + w, 0);
  return weights.map((w) => (w === total ? '1/1' : `${w}/${total}`));
}
const presetLabel = (preset: Preset) => slotLabels(preset).join(' + ');

export interface SelectableItem {
  key: string;
  label: string;
}

export interface DashboardEditorProps {
  initial: DashboardLayout;
  available: ReadonlySet<TileKind>;
  accounts: readonly SelectableItem[];
  positions: readonly SelectableItem[];
  renderTile: (id: string, narrow: boolean) => ReactNode;
  saving: boolean;
  saveFailed: boolean;
  /** The layout could not be kept: preference storage is not allowed. */
  consentNeeded?: boolean;
  onCancel: () => void;
  onSave: (layout: DashboardLayout) => void;
}

type Dialog =
  | { kind: 'catalogue'; row: number; slot: number }
  | { kind: 'views'; id: string }
  | { kind: 'results'; id: ResultTileKind };

export function DashboardEditor({ initial, available, accounts, positions, renderTile, saving, saveFailed, consentNeeded = false, onCancel, onSave }: DashboardEditorProps) {
  const { t } = useI18n();
  const [state, setState] = useState<EditorState>(() => startEditor(initial));
  const [view, setView] = useState<'computer' | 'phone'>('computer');
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [dragged, setDragged] = useState<[number, number] | null>(null);
  const [phoneDragged, setPhoneDragged] = useState<number | null>(null);
  const layout = state.layout;
  const edit = (result: EditResult) => setState((current) => applyEdit(current, result));
  const name = (kind: TileKind) => t(`dashboard.tile.${kind}.name`);
  const width = (kind: TileKind) => t(`dashboard.width.${PREFERRED_WIDTH[kind]}`);
  const notice = state.notice ? noticeText(state.notice, name, { movedBelow: t('dashboard.editor.movedBelow'), movedFrom: t('dashboard.editor.movedFrom') }) : '';
  const left = unplacedKinds(layout, TILE_KINDS);

  const tileTools = (id: string) => {
    const kind = tileKindOf(id)!;
    const hidden = layout.mobileHidden.includes(id);
    const settingsKind = viewKindOf(id) ? 'views' : kind === 'accountResults' || kind === 'positionResults' ? 'results' : null;
    return (
      <>
        <Button variant="ghost" aria-pressed={!hidden} onClick={() => edit(togglePhoneVisibility(layout, id))}>
          {t(hidden ? 'dashboard.editor.notVisibleOnPhones' : 'dashboard.editor.visibleOnPhones')}
        </Button>
        {settingsKind ? (
          <Button variant="ghost" onClick={() => setDialog(settingsKind === 'views' ? { kind: 'views', id } : { kind: 'results', id: kind as ResultTileKind })}>
            {t('dashboard.editor.settings')}
          </Button>
        ) : null}
        {STACKABLE_KINDS.includes(kind) ? (
          <Button variant="ghost" aria-pressed={layout.stackedTiles.includes(id)} onClick={() => edit(toggleStacking(layout, id))}>
            {t(layout.stackedTiles.includes(id) ? 'dashboard.editor.stacked' : 'dashboard.editor.sideBySide')}
          </Button>
        ) : null}
      </>
    );
  };
  const preview = (id: string, narrow: boolean) => {
    const kind = tileKindOf(id)!;
    if (!available.has(kind)) return <p className="muted dash-editor-unavailable">{t('dashboard.editor.unavailable')}</p>;
    return (
      <div className="dash-editor-preview" inert aria-hidden="true">
        {renderTile(id, narrow)}
      </div>
    );
  };

  return (
    <section className="dash-editor" aria-label={t('dashboard.editor.title')}>
      <header className="dash-editor-bar">
        <SegmentedControl
          ariaLabel={t('dashboard.editor.title')}
          value={view}
          onChange={(v) => setView(v)}
          options={[{ value: 'computer', label: t('dashboard.editor.computer') }, { value: 'phone', label: t('dashboard.editor.phone') }]}
        />
        <div className="dash-editor-actions">
          <Field compact label={t('dashboard.editor.templates')}>
            <select value="" onChange={(event) => event.target.value && edit(loadTemplate(event.target.value as (typeof TEMPLATE_NAMES)[number]))}>
              <option value="">—</option>
              {TEMPLATE_NAMES.map((template) => <option key={template} value={template}>{t(`dashboard.template.${template}`)}</option>)}
            </select>
          </Field>
          <Button variant="secondary" onClick={() => edit(loadTemplate('default'))}>{t('dashboard.editor.restoreDefault')}</Button>
          <Button variant="secondary" disabled={state.undo.length === 0} onClick={() => setState(undoEdit)}>{t('dashboard.editor.undo')}</Button>
          <Button variant="ghost" onClick={onCancel}>{t('dashboard.editor.cancel')}</Button>
          <Button disabled={saving} onClick={() => onSave(layout)}>{t(saving ? 'dashboard.editor.saving' : 'dashboard.editor.save')}</Button>
        </div>
      </header>
      <p className="dash-editor-notice" role="status" data-testid="editor-notice">{notice}</p>
      {saveFailed ? <Callout tone="danger"><p data-testid="layout-save-failed">{t('dashboard.editor.saveFailed')}</p></Callout> : null}
      {consentNeeded ? (
        <Callout tone="warning">
          <p data-testid="layout-consent-needed">{t('dashboard.editor.consentNeeded')}</p>
          <Button variant="secondary" onClick={openCookieSettings}>{t('settings.cookieTitle')}</Button>
        </Callout>
      ) : null}

      {view === 'computer' ? (
        <>
          {layout.rows.map((row, r) => {
            const labels = slotLabels(row.preset);
            return (
              <div key={row.id} className="dash-editor-row" data-row={r + 1}>
                <div className="dash-editor-row-head">
                  <strong>{t('dashboard.editor.row')}{r + 1}</strong>
                  <div className="dash-editor-presets" role="group">
                    {PRESET_NAMES.map((preset) => (
                      <Button key={preset} variant={row.preset === preset ? 'primary' : 'ghost'} aria-pressed={row.preset === preset} data-preset={preset} onClick={() => edit(changePreset(layout, r, preset))}>
                        {presetLabel(preset)}
                      </Button>
                    ))}
                  </div>
                  <Button variant="ghost" aria-label={t('dashboard.editor.moveRowUp')} disabled={r === 0} onClick={() => edit(moveRow(layout, r, -1))}>↑</Button>
                  <Button variant="ghost" aria-label={t('dashboard.editor.moveRowDown')} disabled={r === layout.rows.length - 1} onClick={() => edit(moveRow(layout, r, 1))}>↓</Button>
                  <Button variant="ghost" aria-label={t('dashboard.editor.removeRow')} onClick={() => edit(removeRow(layout, r))}>✕</Button>
                </div>
                <div className="dash-editor-slots" style={{ gridTemplateColumns: PRESETS[row.preset].map((w) => `${w}fr`).join(' ') }}>
                  {row.tiles.map((id, s) => {
                    const onDrop = () => {
                      if (dragged) edit(swapSlots(layout, dragged, [r, s]));
                      setDragged(null);
                    };
                    if (id === null) {
                      return (
                        <div key={s} className="dash-editor-slot is-empty" onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
                          <Button variant="secondary" onClick={() => setDialog({ kind: 'catalogue', row: r, slot: s })}>+ {t('dashboard.editor.chooseTile')}</Button>
                          <span className="muted">{labels[s]}{t('dashboard.editor.slot')}</span>
                        </div>
                      );
                    }
                    const kind = tileKindOf(id)!;
                    const narrow = labels[s] === '1/3';
                    return (
                      <div key={s} className="dash-editor-slot" data-tile={id} onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
                        <div className="dash-editor-slot-head">
                          <span className="dash-handle" draggable onDragStart={() => setDragged([r, s])} aria-label={t('dashboard.editor.dragHandle')} title={t('dashboard.editor.dragHandle')}>⋮⋮</span>
                          <strong>{name(kind)}</strong>
                          <span className="muted">{t(narrow ? 'dashboard.editor.narrow' : 'dashboard.editor.wide')}</span>
                          <span className="dash-chip">{labels[s]}</span>
                        </div>
                        <div className="dash-editor-tools">
                          {tileTools(id)}
                          <Button variant="ghost" onClick={() => setDialog({ kind: 'catalogue', row: r, slot: s })}>{t('dashboard.editor.change')}</Button>
                          <Button variant="ghost" aria-label={t('dashboard.editor.removeTile')} onClick={() => edit(removeTile(layout, r, s))}>✕</Button>
                        </div>
                        {preview(id, narrow)}
                      </div>
                    );
                  })}
                </div>
              </div>
            );
          })}
          <div className="dash-editor-add">
            <strong>{t('dashboard.editor.addRow')}</strong>
            {PRESET_NAMES.map((preset) => (
              <Button key={preset} variant="secondary" data-add-preset={preset} disabled={layout.rows.length >= 40} onClick={() => edit(addRow(layout, preset))}>{presetLabel(preset)}</Button>
            ))}
          </div>
          <p className="muted">{left.length === 0 ? t('dashboard.editor.everyTile') : `${t('dashboard.editor.available')}${left.map(name).join(', ')}`}</p>
        </>
      ) : (
        <>
          <p className="muted">{t(layout.mobileOrder ? 'dashboard.editor.phoneOwnOrder' : 'dashboard.editor.phoneComputerOrder')}</p>
          {layout.mobileOrder ? <Button variant="secondary" onClick={() => edit(phoneOrderAsComputer(layout))}>{t('dashboard.editor.orderAsComputer')}</Button> : null}
          <ol className="dash-editor-phone">
            {phoneTileOrder(layout).map((id, i, order) => (
              <li
                key={id}
                data-tile={id}
                onDragOver={(e) => e.preventDefault()}
                onDrop={() => {
                  if (phoneDragged !== null) edit(movePhoneTile(layout, phoneDragged, i));
                  setPhoneDragged(null);
                }}
              >
                <div className="dash-editor-slot-head">
                  <span className="dash-handle" draggable onDragStart={() => setPhoneDragged(i)} aria-label={t('dashboard.editor.dragHandle')}>⋮⋮</span>
                  <strong>{name(tileKindOf(id)!)}</strong>
                  <Button variant="ghost" aria-label={t('dashboard.editor.moveUp')} disabled={i === 0} onClick={() => edit(movePhoneTile(layout, i, i - 1))}>↑</Button>
                  <Button variant="ghost" aria-label={t('dashboard.editor.moveDown')} disabled={i === order.length - 1} onClick={() => edit(movePhoneTile(layout, i, i + 1))}>↓</Button>
                  {tileTools(id)}
                </div>
                {layout.mobileHidden.includes(id) ? null : preview(id, false)}
              </li>
            ))}
          </ol>
        </>
      )}

      {dialog?.kind === 'catalogue' ? (
        <Catalogue
          layout={layout}
          row={dialog.row}
          slot={dialog.slot}
          available={available}
          onClose={() => setDialog(null)}
          onChoose={(kind) => {
            edit(placeTile(layout, dialog.row, dialog.slot, kind));
            setDialog(null);
          }}
        />
      ) : null}
      {dialog?.kind === 'views' ? (
        <ViewsDialog id={dialog.id} current={tileViews(layout, dialog.id)} onClose={() => setDialog(null)} onSave={(views) => { edit(setTileViews(layout, dialog.id, views)); setDialog(null); }} />
      ) : null}
      {dialog?.kind === 'results' ? (
        <ResultSettingsDialog
          kind={dialog.id}
          current={layout.resultSettings?.[dialog.id] ?? normalizeResultSettings(null)}
          items={dialog.id === 'accountResults' ? accounts : positions}
          onClose={() => setDialog(null)}
          onSave={(settings) => { edit(setResultSettings(layout, dialog.id, settings)); setDialog(null); }}
        />
      ) : null}
    </section>
  );
}

function Catalogue({ layout, row, slot, available, onClose, onChoose }: {
  layout: DashboardLayout; row: number; slot: number; available: ReadonlySet<TileKind>; onClose: () => void; onChoose: (kind: TileKind) => void;
}) {
  const { t } = useI18n();
  const label = slotLabels(layout.rows[row].preset)[slot];
  const current = layout.rows[row].tiles[slot];
  const placed = placedTiles(layout);
  const rowOf = (kind: TileKind) => layout.rows.findIndex((r) => r.tiles.includes(kind));
  return (
    <Modal
      onClose={onClose}
      title={t('dashboard.editor.chooseTile')}
      subtitle={`${t('dashboard.editor.row')}${row + 1}, ${label}${t('dashboard.editor.slot')}${current ? ` · ${t(`dashboard.tile.${tileKindOf(current)!}.name`)}` : ''}`}
    >
      <ul className="dash-catalogue">
        {TILE_KINDS.map((kind) => {
          const own = current === kind;
          const elsewhere = !MULTI_INSTANCE_KINDS.includes(kind) && placed.includes(kind);
          const where = elsewhere ? rowOf(kind) : -1;
          return (
            <li key={kind} data-kind={kind}>
              <div>
                <strong>{t(`dashboard.tile.${kind}.name`)}</strong>
                <p className="muted">{t(`dashboard.tile.${kind}.hint`)}</p>
                <span className="dash-chip">{t(`dashboard.width.${PREFERRED_WIDTH[kind]}`)}</span>
                {label === '1/3' && PREFERRED_WIDTH[kind] !== 'any' ? <span className="dash-chip">{t('dashboard.editor.narrowHere')}</span> : null}
                {!available.has(kind) ? <span className="dash-chip">{t('dashboard.editor.unavailable')}</span> : null}
                {elsewhere ? <span className="dash-chip">{where === row ? t('dashboard.editor.here') : `${t('dashboard.editor.row')}${where + 1}`}</span> : null}
              </div>
              {own ? null : <Button variant="secondary" onClick={() => onChoose(kind)}>{t(elsewhere ? 'dashboard.editor.moveHere' : 'dashboard.editor.insert')}</Button>}
            </li>
          );
        })}
      </ul>
    </Modal>
  );
}

const VIEW_LABELS: Record<string, string> = {
  value: 'accountsOverview.chartValue', profitLossBase: 'accountsOverview.chartResult', xirr: 'dashboard.view.xirr', twr: 'accountsOverview.twr',
  drawdownPercent: 'accountsOverview.drawdown', accounts: 'dashboard.structure.accounts', portfolios: 'dashboard.structure.portfolios', classes: 'dashboard.structure.classes',
};

function ViewsDialog({ id, current, onClose, onSave }: { id: string; current: string[]; onClose: () => void; onSave: (views: string[]) => void }) {
  const { t } = useI18n();
  const kind = viewKindOf(id)!;
  const [chosen, setChosen] = useState<string[]>(current);
  const all = CHART_VIEWS[kind] as readonly string[];
  const title = kind === 'performanceChart' ? 'dashboard.editor.configureChart' : kind === 'structure' ? 'dashboard.editor.configureStructure' : 'dashboard.editor.configurePeriods';
  const label = (view: string) => (kind === 'periodResults' ? t(`dashboard.period.${view}` as never) : t(VIEW_LABELS[view] as never));
  return (
    <Modal
      onClose={onClose}
      title={t(title)}
      footer={<><Button variant="ghost" onClick={onClose}>{t('dashboard.editor.cancel')}</Button><Button disabled={chosen.length === 0} onClick={() => onSave(all.filter((v) => chosen.includes(v)))}>{t('dashboard.editor.save')}</Button></>}
    >
      <p className="muted">{t(kind === 'periodResults' ? 'dashboard.editor.periodsHint' : 'dashboard.editor.viewsHint')}</p>
      {all.map((view) => (
        <label key={view} className="checkbox-field">
          <input type="checkbox" checked={chosen.includes(view)} onChange={() => setChosen((c) => (c.includes(view) ? c.filter((v) => v !== view) : [...c, view]))} />
          <span>{label(view)}</span>
        </label>
      ))}
    </Modal>
  );
}

function ResultSettingsDialog({ kind, current, items, onClose, onSave }: {
  kind: ResultTileKind; current: ReturnType<typeof normalizeResultSettings>; items: readonly SelectableItem[]; onClose: () => void; onSave: (settings: ReturnType<typeof normalizeResultSettings>) => void;
}) {
  const { t } = useI18n();
  const [columns, setColumns] = useState<ResultColumn[]>(current.columns);
  const hiddenField = kind === 'accountResults' ? 'hiddenAccountIds' : 'hiddenPositionKeys';
  const [hidden, setHidden] = useState<string[]>(current[hiddenField]);
  const save = () => onSave({ ...current, columns: RESULT_COLUMNS.filter((c) => columns.includes(c)), [hiddenField]: hidden });
  return (
    <Modal
      onClose={onClose}
      title={t('dashboard.editor.widgetSettings')}
      subtitle={t(`dashboard.tile.${kind}.name`)}
      footer={<><Button variant="ghost" onClick={onClose}>{t('dashboard.editor.cancel')}</Button><Button disabled={columns.length === 0} onClick={save}>{t('dashboard.editor.save')}</Button></>}
    >
      <fieldset>
        <legend>{t('dashboard.editor.visibleColumns')}</legend>
        {RESULT_COLUMNS.map((column) => (
          <label key={column} className="checkbox-field">
            <input type="checkbox" checked={columns.includes(column)} onChange={() => setColumns((c) => (c.includes(column) ? c.filter((x) => x !== column) : [...c, column]))} />
            <span>{t(`dashboard.column.${column}`)}</span>
          </label>
        ))}
        {columns.length === 0 ? <p className="field-error">{t('dashboard.editor.chooseColumn')}</p> : null}
        <p className="muted">{t('dashboard.editor.yearMonthNote')}</p>
      </fieldset>
      <fieldset>
        <legend>{t(kind === 'accountResults' ? 'dashboard.editor.visibleAccounts' : 'dashboard.editor.visibleSecurities')}</legend>
        {items.map((item) => (
          <label key={item.key} className="checkbox-field">
            <input type="checkbox" checked={!hidden.includes(item.key)} onChange={() => setHidden((h) => (h.includes(item.key) ? h.filter((x) => x !== item.key) : [...h, item.key]))} />
            <span>{item.label}</span>
          </label>
        ))}
      </fieldset>
    </Modal>
  );
}
