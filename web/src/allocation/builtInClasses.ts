// The asset classes every workspace comes with: "Cash" and "Other" (whatever
// their ids) and any class whose id is its own name. They are never removed.

const BUILT_IN_NAMES: readonly string[] = ['Cash', 'Other'];

export function isBuiltInAssetClass(assetClass: { id?: unknown; name?: unknown }): boolean {
  const name = typeof assetClass.name === 'string' ? assetClass.name : '';
  return (name !== '' && assetClass.id === name) || BUILT_IN_NAMES.includes(name);
}
