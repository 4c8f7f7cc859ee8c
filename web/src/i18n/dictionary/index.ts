// The dictionary: one file per namespace, merged here. To add a namespace,
// create its file and add it to NAMESPACES (keep the list alphabetical).

import { accounts } from './accounts';
import { admin } from './admin';
import { adminEtfs, adminInstruments } from './adminInstruments';
import { adminExternal } from './adminExternal';
import { aiChat } from './aiChat';
import { activity } from './activity';
import { connect, settingsMcp } from './aiApps';
import { accountsOverview } from './accountsOverview';
import { allocation } from './allocation';
import { allocationPlan } from './allocationPlan';
import { appearance } from './appearance';
import { balances } from './balances';
import { benchmarks } from './benchmarks';
import { auth } from './auth';
import { charts } from './charts';
import { commands } from './commands';
import { common } from './common';
import { nativeUpdate, widgets } from './desktop';
import { corporateActions } from './corporateActions';
import { currencies } from './currencies';
import { dashboard } from './dashboard';
import { downloadMacos } from './downloadMacos';
import { errors } from './errors';
import { etf, etfPerformance } from './etf';
import { fire } from './fire';
import { fireQuality } from './fireQuality';
import { fireReasons } from './fireReasons';
import { help } from './help';
import { helpSearch } from './helpSearch';
import { history } from './history';
import { home } from './home';
import { household } from './household';
import { imports } from './imports';
import { instrumentValidation } from './instrumentValidation';
import { journal } from './journal';
import { legal } from './legal';
import { limits } from './limits';
import { layout } from './layout';
import { nav } from './nav';
import { netWorth } from './netWorth';
import { oki } from './oki';
import { papers } from './papers';
import { position } from './position';
import { privacy } from './privacy';
import { publicSite } from './publicSite';
import { publicView } from './publicView';
import { privateVaultLog, vaultWorker } from './privateVaultLog';
import { reports } from './reports';
import { retailBonds } from './retailBonds';
import { retirement } from './retirement';
import { settings } from './settings';
import { setup } from './setup';
import { support } from './support';
import { supportedMarkets } from './supportedMarkets';
import { transactions } from './transactions';
import { ui } from './ui';
import { wealth } from './wealth';
import { workspaces } from './workspaces';
import type { Entry, Namespace } from './types';

export type { Entry, Namespace } from './types';

const NAMESPACES = {
  accounts,
  admin,
  adminEtfs,
  adminInstruments,
  adminExternal,
  activity,
  aiChat,
  accountsOverview,
  allocation,
  allocationPlan,
  appearance,
  auth,
  balances,
  benchmarks,
  charts,
  commands,
  common,
  connect,
  corporateActions,
  currencies,
  dashboard,
  downloadMacos,
  errors,
  etf,
  etfPerformance,
  fire,
  fireQuality,
  fireReasons,
  help,
  helpSearch,
  history,
  home,
  household,
  imports,
  instrumentValidation,
  journal,
  layout,
  legal,
  limits,
  nav,
  netWorth,
  oki,
  papers,
  position,
  privacy,
  privateVaultLog,
  publicSite,
  publicView,
  reports,
  retailBonds,
  retirement,
  settings: { ...settings, ...settingsMcp },
  setup,
  support,
  supportedMarkets,
  transactions,
  ui,
  vaultWorker,
  wealth,
  workspaces,
  nativeUpdate,
  widgets,
} as const satisfies Record<string, Namespace>;

type Namespaces = typeof NAMESPACES;

/** Every key of the dictionary: namespace, a dot, and the name. */
export type TranslationKey = {
  [N in keyof Namespaces & string]: `${N}.${keyof Namespaces[N] & string}`;
}[keyof Namespaces & string];

function assemble(): ReadonlyMap<string, Entry> {
  const map = new Map<string, Entry>();
  for (const [namespace, entries] of Object.entries(NAMESPACES) as [string, Namespace][]) {
    for (const [name, entry] of Object.entries(entries)) map.set(`${namespace}.${name}`, entry);
  }
  return map;
}

export const dictionary: ReadonlyMap<string, Entry> = assemble();

export function isTranslationKey(key: string): key is TranslationKey {
  return dictionary.has(key);
}
