// Changes to the scenario settings made on the scenarios view (and by other
// writers): the listed scenarios and their order, adding, duplicating,
// deleting, relabelling, grouping into composites and taking apart.

import {
  catalogueValue, compositeOptions, cutLabel, compositeScenarioId, customScenarioId, findCompositeScenario, findCustomScenario, FIRE_SCENARIO_CATALOGUE,
  isCatalogueScenario, newScenarioId, resolveSales,
  type FireCompositeScenario, type FireCustomScenario, type FireScenarioContext, type FireScenarioSettings, type FireScenarioType,
} from './scenarios';

/** Listing options: `withUnsaleable` keeps sale scenarios that have no sale left (readers that report them as unavailable). */
export interface ListingOptions { withUnsaleable?: boolean }

/** Every scenario that can be listed, in the default order: catalogue, custom, then computable composites. */
export function listedScenarioIds(settings: FireScenarioSettings, context: FireScenarioContext = {}, listing: ListingOptions = {}): string[] {
  const ids: string[] = FIRE_SCENARIO_CATALOGUE.filter((id) => !settings.hiddenDefaultScenarioIds.includes(id));
  for (const custom of settings.customIncomeScenarios) {
    if (!listing.withUnsaleable && custom.scenarioType === 'property-sale' && resolveSales(custom.propertySales ?? settings.propertySales, context).length === 0) continue;
    ids.push(customScenarioId(custom.id));
  }
  for (const composite of settings.compositeScenarios) ids.push(compositeScenarioId(composite.id));
  return ids;
}

/** The composite a scenario belongs to, if any. */
export function compositeOf(settings: FireScenarioSettings, scenarioId: string): FireCompositeScenario | undefined {
  return settings.compositeScenarios.find((c) => c.scenarioIds.includes(scenarioId));
}

/** The main list in display order: the user's order first, the rest after; composite members are left out (shown inside). */
export function displayOrder(settings: FireScenarioSettings, context: FireScenarioContext = {}, listing: ListingOptions = {}): string[] {
  const listed = listedScenarioIds(settings, context, listing).filter((id) => !compositeOf(settings, id));
  const ordered = settings.scenarioOrder.filter((id) => listed.includes(id));
  return [...ordered, ...listed.filter((id) => !ordered.includes(id))];
}

function withOrder(settings: FireScenarioSettings, order: string[]): FireScenarioSettings {
  return { ...settings, scenarioOrder: order };
}

function cleanLabel(label: string, fallback: string): string {
  return cutLabel(label.trim()) || fallback;
}

/** Relabels a scenario: catalogue labels go to `scenarioLabels`, others to their own label. An empty label restores the default. */
export function renameScenario(settings: FireScenarioSettings, scenarioId: string, label: string): FireScenarioSettings {
  const text = cutLabel(label.trim());
  if (isCatalogueScenario(scenarioId)) {
    const labels = { ...settings.scenarioLabels };
    if (text) labels[scenarioId] = text;
    else delete labels[scenarioId];
    return { ...settings, scenarioLabels: labels };
  }
  if (!text) return settings;
  const custom = findCustomScenario(settings, scenarioId);
  if (custom) return { ...settings, customIncomeScenarios: settings.customIncomeScenarios.map((c) => (c === custom ? { ...c, label: text } : c)) };
  const composite = findCompositeScenario(settings, scenarioId);
  if (composite) return { ...settings, compositeScenarios: settings.compositeScenarios.map((c) => (c === composite ? { ...c, label: text } : c)) };
  return settings;
}

/** A new custom scenario of a type, with the catalogue's current value (into a composite when given). */
export function addCustomScenario(
  settings: FireScenarioSettings,
  request: { type: FireScenarioType; label: string; amount?: number; compositeId?: string | null; defaultLabel: string },
): { settings: FireScenarioSettings; scenarioId: string } {
  const id = newScenarioId('income');
  const scenario: FireCustomScenario = {
    id,
    label: cleanLabel(request.label, request.defaultLabel),
    requiredMonthlyIncome: request.type === 'custom-income' ? Math.max(0, request.amount ?? 0) : 0,
    scenarioType: request.type,
  };
  if (request.type !== 'custom-income') {
    scenario.scenarioValue = catalogueValue(request.type, settings);
    if (request.type === 'additional-contributions') {
      scenario.additionalContributions = settings.additionalContributions.map((p) => ({ ...p, id: newScenarioId('contribution') }));
    }
    if (request.type === 'contribution-pause') scenario.pauseStartMonth = settings.pauseStartMonth;
    if (request.type === 'property-sale') scenario.propertySales = settings.propertySales.map((s) => ({ ...s, id: newScenarioId('sale') }));
  }
  const scenarioId = customScenarioId(id);
  let next: FireScenarioSettings = { ...settings, customIncomeScenarios: [...settings.customIncomeScenarios, scenario] };
  if (request.compositeId) {
    next = { ...next, compositeScenarios: next.compositeScenarios.map((c) => (compositeScenarioId(c.id) === request.compositeId ? { ...c, scenarioIds: [...c.scenarioIds, scenarioId] } : c)) };
  }
  return { settings: next, scenarioId };
}

function copyCustom(scenario: FireCustomScenario, label?: string): FireCustomScenario {
  const { createdBy: _author, ...rest } = scenario;
  return {
    ...rest,
    id: newScenarioId('income'),
    label: label ?? scenario.label,
    ...(scenario.additionalContributions ? { additionalContributions: scenario.additionalContributions.map((p) => ({ ...p, id: newScenarioId('contribution') })) } : {}),
    ...(scenario.propertySales ? { propertySales: scenario.propertySales.map((s) => ({ ...s, id: newScenarioId('sale') })) } : {}),
  };
}

/** A catalogue scenario as a custom one of its type, with its current value and label. */
function customOfCatalogue(settings: FireScenarioSettings, scenarioId: string, label: string): FireCustomScenario {
  const type = scenarioId as FireScenarioType;
  const base: FireCustomScenario = { id: newScenarioId('income'), label, requiredMonthlyIncome: 0, scenarioType: type };
  if (isCatalogueScenario(scenarioId)) base.scenarioValue = catalogueValue(scenarioId, settings);
  if (type === 'additional-contributions') base.additionalContributions = settings.additionalContributions.map((p) => ({ ...p, id: newScenarioId('contribution') }));
  if (type === 'contribution-pause') base.pauseStartMonth = settings.pauseStartMonth;
  if (type === 'property-sale') base.propertySales = settings.propertySales.map((s) => ({ ...s, id: newScenarioId('sale') }));
  return base;
}

/** Copies a scenario as a new custom one right after it (a composite with copies of its members). */
export function duplicateScenario(settings: FireScenarioSettings, scenarioId: string, labelOf: (id: string) => string, context: FireScenarioContext = {}): { settings: FireScenarioSettings; scenarioId: string } {
  const order = displayOrder(settings, context);
  const composite = findCompositeScenario(settings, scenarioId);
  const copyOne = (id: string, into: FireCustomScenario[]): string => {
    const custom = findCustomScenario(settings, id);
    const copy = custom ? copyCustom(custom, labelOf(id)) : customOfCatalogue(settings, id, labelOf(id));
    into.push(copy);
    return customScenarioId(copy.id);
  };
  const added: FireCustomScenario[] = [];
  if (composite) {
    const members = composite.scenarioIds.map((id) => copyOne(id, added));
    const disabled = (composite.disabledScenarioIds ?? []).map((id) => members[composite.scenarioIds.indexOf(id)]);
    const copy: FireCompositeScenario = { id: newScenarioId('income'), label: labelOf(scenarioId), scenarioIds: members };
    if (disabled.length > 0) copy.disabledScenarioIds = disabled;
    const newId = compositeScenarioId(copy.id);
    const index = order.indexOf(scenarioId);
    order.splice(index < 0 ? order.length : index + 1, 0, newId);
    return {
      settings: withOrder({ ...settings, customIncomeScenarios: [...settings.customIncomeScenarios, ...added], compositeScenarios: [...settings.compositeScenarios, copy] }, order),
      scenarioId: newId,
    };
  }
  const newId = copyOne(scenarioId, added);
  let next: FireScenarioSettings = { ...settings, customIncomeScenarios: [...settings.customIncomeScenarios, ...added] };
  const parent = compositeOf(settings, scenarioId);
  if (parent) {
    next = { ...next, compositeScenarios: next.compositeScenarios.map((c) => {
      if (c !== parent) return c;
      const ids = [...c.scenarioIds];
      ids.splice(ids.indexOf(scenarioId) + 1, 0, newId);
      return { ...c, scenarioIds: ids };
    }) };
    return { settings: next, scenarioId: newId };
  }
  const index = order.indexOf(scenarioId);
  order.splice(index < 0 ? order.length : index + 1, 0, newId);
  return { settings: withOrder(next, order), scenarioId: newId };
}

/** Deletes a scenario: a catalogue one is hidden, a custom one removed; a composite takes its members with it. */
export function deleteScenario(settings: FireScenarioSettings, scenarioId: string): FireScenarioSettings {
  const composite = findCompositeScenario(settings, scenarioId);
  const doomed = new Set(composite ? [scenarioId, ...composite.scenarioIds] : [scenarioId]);
  const hidden = [...settings.hiddenDefaultScenarioIds];
  for (const id of doomed) if (isCatalogueScenario(id) && !hidden.includes(id)) hidden.push(id);
  return {
    ...settings,
    hiddenDefaultScenarioIds: hidden,
    customIncomeScenarios: settings.customIncomeScenarios.filter((c) => !doomed.has(customScenarioId(c.id))),
    compositeScenarios: settings.compositeScenarios
      .filter((c) => !doomed.has(compositeScenarioId(c.id)))
      .map((c) => detachIds(c, doomed)),
    scenarioOrder: settings.scenarioOrder.filter((id) => !doomed.has(id)),
  };
}

function detachIds(composite: FireCompositeScenario, ids: Set<string>): FireCompositeScenario {
  if (!composite.scenarioIds.some((id) => ids.has(id))) return composite;
  const scenarioIds = composite.scenarioIds.filter((id) => !ids.has(id));
  const disabled = (composite.disabledScenarioIds ?? []).filter((id) => scenarioIds.includes(id));
  const next: FireCompositeScenario = { ...composite, scenarioIds };
  if (disabled.length > 0) next.disabledScenarioIds = disabled;
  else delete next.disabledScenarioIds;
  return next;
}

/** Shows the hidden catalogue scenarios again. */
export function restoreDefaultScenarios(settings: FireScenarioSettings): FireScenarioSettings {
  return { ...settings, hiddenDefaultScenarioIds: [] };
}

/** Switches a composite member on or off. */
export function setMemberIncluded(settings: FireScenarioSettings, compositeId: string, memberId: string, included: boolean): FireScenarioSettings {
  return {
    ...settings,
    compositeScenarios: settings.compositeScenarios.map((c) => {
      if (compositeScenarioId(c.id) !== compositeId || !c.scenarioIds.includes(memberId)) return c;
      const disabled = new Set(c.disabledScenarioIds ?? []);
      if (included) disabled.delete(memberId);
      else disabled.add(memberId);
      const next: FireCompositeScenario = { ...c };
      const list = c.scenarioIds.filter((id) => disabled.has(id));
      if (list.length > 0) next.disabledScenarioIds = list;
      else delete next.disabledScenarioIds;
      return next;
    }),
  };
}

/** Turns a plain scenario into a composite of its own, in its place; answers the composite's id. */
export function wrapInComposite(settings: FireScenarioSettings, scenarioId: string, label: string, context: FireScenarioContext = {}): { settings: FireScenarioSettings; compositeId: string } {
  const existing = findCompositeScenario(settings, scenarioId) ?? compositeOf(settings, scenarioId);
  if (existing) return { settings, compositeId: compositeScenarioId(existing.id) };
  const order = displayOrder(settings, context);
  const composite: FireCompositeScenario = { id: newScenarioId('income'), label: cleanLabel(label, label), scenarioIds: [scenarioId] };
  const compositeId = compositeScenarioId(composite.id);
  const index = order.indexOf(scenarioId);
  if (index >= 0) order.splice(index, 1, compositeId);
  else order.push(compositeId);
  return { settings: withOrder({ ...settings, compositeScenarios: [...settings.compositeScenarios, composite] }, order), compositeId };
}

/** Drops `draggedId` on a scenario's group area: into that composite, or a new composite named after the target. */
export function groupScenarios(settings: FireScenarioSettings, draggedId: string, targetId: string, targetLabel: string, context: FireScenarioContext = {}): FireScenarioSettings {
  if (draggedId === targetId || findCompositeScenario(settings, draggedId)) return settings;
  const target = findCompositeScenario(settings, targetId) ?? compositeOf(settings, targetId);
  const released = releaseFromComposites(settings, draggedId);
  if (target) {
    return withOrder({
      ...released,
      compositeScenarios: released.compositeScenarios.map((c) => (c.id === target.id ? { ...c, scenarioIds: [...c.scenarioIds.filter((id) => id !== draggedId), draggedId] } : c)),
    }, displayOrder(released, context).filter((id) => id !== draggedId));
  }
  const wrapped = wrapInComposite(released, targetId, targetLabel, context);
  const composite = findCompositeScenario(wrapped.settings, wrapped.compositeId)!;
  return withOrder({
    ...wrapped.settings,
    compositeScenarios: wrapped.settings.compositeScenarios.map((c) => (c === composite ? { ...c, scenarioIds: [...c.scenarioIds, draggedId] } : c)),
  }, wrapped.settings.scenarioOrder.filter((id) => id !== draggedId));
}

function releaseFromComposites(settings: FireScenarioSettings, scenarioId: string): FireScenarioSettings {
  return { ...settings, compositeScenarios: settings.compositeScenarios.map((c) => detachIds(c, new Set([scenarioId]))) };
}

/** Places `draggedId` before or after a scenario (inside its composite when it is a member), or at the list's start or end. */
export function placeScenario(
  settings: FireScenarioSettings, draggedId: string, target: { id: string; after: boolean } | 'start' | 'end', context: FireScenarioContext = {},
): FireScenarioSettings {
  if (typeof target === 'object' && target.id === draggedId) return settings;
  const released = findCompositeScenario(settings, draggedId) ? settings : releaseFromComposites(settings, draggedId);
  const order = displayOrder(settings, context).filter((id) => id !== draggedId);
  if (target === 'start' || target === 'end') {
    if (target === 'start') order.unshift(draggedId);
    else order.push(draggedId);
    return withOrder(released, order);
  }
  const parent = compositeOf(released, target.id);
  if (parent && !findCompositeScenario(settings, draggedId)) {
    return withOrder({
      ...released,
      compositeScenarios: released.compositeScenarios.map((c) => {
        if (c.id !== parent.id) return c;
        const ids = c.scenarioIds.filter((id) => id !== draggedId);
        ids.splice(ids.indexOf(target.id) + (target.after ? 1 : 0), 0, draggedId);
        return { ...c, scenarioIds: ids };
      }),
    }, order);
  }
  const anchor = parent ? compositeScenarioId(parent.id) : target.id;
  const index = order.indexOf(anchor);
  order.splice(index < 0 ? order.length : index + (target.after ? 1 : 0), 0, draggedId);
  return withOrder(released, order);
}

/** Whether a composite can be calculated (for the list) and why not. */
export function compositeReady(settings: FireScenarioSettings, scenarioId: string, context: FireScenarioContext = {}) {
  const composite = findCompositeScenario(settings, scenarioId);
  return composite ? compositeOptions(composite, settings, context) : null;
}

// ---------------------------------------------------------------- re-basing

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * A list of records with ids: what `mine` changed against `base` laid over `theirs`, kept in `mine`'s order with `theirs`' additions after.
 * A record `theirs` deleted stays deleted, even when `mine` changed it.
 */
function mergeById<T extends { id: string }>(base: readonly T[], mine: readonly T[], theirs: readonly T[]): T[] {
  const byId = (list: readonly T[]) => new Map(list.map((item) => [item.id, item]));
  const b = byId(base);
  const m = byId(mine);
  const th = byId(theirs);
  const out: T[] = [];
  for (const item of mine) {
    const original = b.get(item.id);
    const other = th.get(item.id);
    if (!original) out.push(item);
    else if (other) out.push(same(original, item) ? other : item);
  }
  for (const item of theirs) if (!m.has(item.id) && !b.has(item.id)) out.push(item);
  return out;
}

/** A list of ids: `mine`'s list with the ids `theirs` added appended and the ids it removed left out. */
function mergeIds(base: readonly string[], mine: readonly string[], theirs: readonly string[]): string[] {
  if (same(base, mine)) return [...theirs];
  const removed = new Set(base.filter((id) => !theirs.includes(id)));
  const out = mine.filter((id) => !removed.has(id));
  for (const id of theirs) if (!base.includes(id) && !out.includes(id)) out.push(id);
  return out;
}

/**
 * Carries the edits made to a draft (`mine`, read from `base`) over to settings another writer stored
 * meanwhile (`theirs`): every value the draft changed wins, everything else comes from `theirs`, and
 * scenarios, labels and lists merge entry by entry, so that both writers' scenarios are kept.
 */
export function rebaseScenarioSettings(base: FireScenarioSettings, mine: FireScenarioSettings, theirs: FireScenarioSettings): FireScenarioSettings {
  const out: Record<string, unknown> = { ...theirs };
  for (const key of Object.keys(mine) as Array<keyof FireScenarioSettings>) {
    const b = base[key];
    const m = mine[key];
    if (same(b, m)) continue;
    if (key === 'customIncomeScenarios' || key === 'compositeScenarios') {
      out[key] = mergeById(b as Array<{ id: string }>, m as Array<{ id: string }>, theirs[key] as Array<{ id: string }>);
    } else if (key === 'scenarioOrder' || key === 'hiddenDefaultScenarioIds') {
      out[key] = mergeIds(b as string[], m as string[], theirs[key] as string[]);
    } else if (key === 'scenarioLabels') {
      const labels: Record<string, string> = { ...theirs.scenarioLabels };
      const baseLabels = base.scenarioLabels;
      const mineLabels = mine.scenarioLabels;
      for (const id of new Set([...Object.keys(baseLabels), ...Object.keys(mineLabels)])) {
        if (baseLabels[id] === mineLabels[id]) continue;
        if (mineLabels[id] === undefined) delete labels[id];
        else labels[id] = mineLabels[id];
      }
      out[key] = labels;
    } else {
      out[key] = m;
    }
  }
  const merged = out as unknown as FireScenarioSettings;
  // A composite keeps only members that still exist.
  const known = new Set<string>([...FIRE_SCENARIO_CATALOGUE, ...merged.customIncomeScenarios.map((c) => c.id)]);
  return {
    ...merged,
    compositeScenarios: merged.compositeScenarios.map((c) => ({
      ...c,
      scenarioIds: c.scenarioIds.filter((id) => known.has(id)),
      ...(c.disabledScenarioIds ? { disabledScenarioIds: c.disabledScenarioIds.filter((id) => known.has(id)) } : {}),
    })),
  };
}
