// Asset classes of the set-up page: their colours and the order changes of dragging.

export const ASSET_CLASS_COLORS = ['blue', 'orange', 'emerald', 'violet', 'amber', 'cyan', 'rose', 'lime'] as const;
export type AssetClassColor = (typeof ASSET_CLASS_COLORS)[number];

export interface AssetClass {
  id: string;
  name: string;
  color?: string | null;
}

const isColor = (value: unknown): value is AssetClassColor => (ASSET_CLASS_COLORS as readonly unknown[]).includes(value);

/** Every class with a known colour: its own, else the palette's colour of its place. */
export function withColors(list: readonly AssetClass[]): Array<AssetClass & { color: AssetClassColor }> {
  return list.map((c, index) => ({ ...c, color: isColor(c.color) ? c.color : ASSET_CLASS_COLORS[index % ASSET_CLASS_COLORS.length] }));
}

export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  if (from < 0 || from >= next.length || to < 0 || to >= next.length) return next;
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

/** The index the dragged class takes when dropped before (or after) the target row. */
export function dropIndex(list: readonly AssetClass[], draggedId: string, targetId: string, after: boolean): number {
  const without = list.filter((c) => c.id !== draggedId);
  const target = without.findIndex((c) => c.id === targetId);
  if (target < 0) return list.findIndex((c) => c.id === draggedId);
  return after ? target + 1 : target;
}
