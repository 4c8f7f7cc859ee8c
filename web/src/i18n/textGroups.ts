// The dictionary is downloaded in parts: one language at a time, and within a
// language by group. "start" holds what the pages outside the signed-in
// application show (sign-in, registration, the public pages, the start-up
// gates); "console" the operators' console; "app" everything else. The build
// checks that the first script uses no namespace outside "start".

export const TEXT_GROUPS = ['start', 'app', 'console'] as const;
export type TextGroup = (typeof TEXT_GROUPS)[number];

const GROUP_OF_NAMESPACE: Readonly<Record<string, TextGroup>> = {
  ...Object.fromEntries(
    [
      'appearance',
      'auth',
      'common',
      'currencies',
      'desktop',
      'downloadMacos',
      'errors',
      'help',
      'home',
      'layout',
      'legal',
      'nativeUpdate',
      'privacy',
      'publicSite',
      'supportedMarkets',
      'ui',
    ].map((namespace) => [namespace, 'start' as const]),
  ),
  ...Object.fromEntries(['admin', 'adminEtfs', 'adminExternal', 'adminInstruments'].map((namespace) => [namespace, 'console' as const])),
};

/** The group a dictionary key's texts are downloaded with. */
export function textGroupOf(key: string): TextGroup {
  const dot = key.indexOf('.');
  return GROUP_OF_NAMESPACE[dot < 0 ? key : key.slice(0, dot)] ?? 'app';
}

/** The namespaces of a group (the "app" group is every namespace not named here). */
export function namespacesOf(group: Exclude<TextGroup, 'app'>): string[] {
  return Object.keys(GROUP_OF_NAMESPACE).filter((namespace) => GROUP_OF_NAMESPACE[namespace] === group);
}
