// The server's environment switches, loaded once when the application mounts.
// Until the first answer every switch is off; a failed load counts as an empty
// list, so every switch stays off.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { api } from '../api/client';

import { ENVIRONMENT_FEATURE_KEYS, type EnvironmentFeatureKey } from '../platform/environmentFeatureKeys.ts';

export { ENVIRONMENT_FEATURE_KEYS, type EnvironmentFeatureKey };

export interface EnvironmentFeature {
  key: string;
  enabled: boolean;
  /** The server's group, label and description, shown on the administrators' features page. */
  group?: string;
  label?: string;
  description?: string;
}

export interface EnvironmentFeaturesValue {
  ready: boolean;
  features: EnvironmentFeature[];
  isEnabled: (key: string) => boolean;
  refresh: () => Promise<void>;
}

export const ENVIRONMENT_FEATURES_MISSING = 'EnvironmentFeaturesProvider is missing.';

const Context = createContext<EnvironmentFeaturesValue | null>(null);

/** Keeps the well-formed records of an answer; anything else is dropped. */
export function parseEnvironmentFeatures(answer: unknown): EnvironmentFeature[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (item): item is EnvironmentFeature =>
      typeof item === 'object' && item !== null && typeof item.key === 'string' && typeof item.enabled === 'boolean',
  );
}

export function EnvironmentFeaturesProvider({ children }: { children?: ReactNode }) {
  const [ready, setReady] = useState(false);
  const [features, setFeatures] = useState<EnvironmentFeature[]>([]);
  const generation = useRef(0);

  const refresh = useCallback(async () => {
    const mine = ++generation.current;
    let list: EnvironmentFeature[] = [];
    try {
      list = parseEnvironmentFeatures(await api('/environment-features'));
    } catch {
      list = [];
    }
    if (mine !== generation.current) return;
    setFeatures(list);
    setReady(true);
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const value = useMemo<EnvironmentFeaturesValue>(() => {
    const enabled = new Map(features.map((feature) => [feature.key, feature.enabled]));
    return { ready, features, isEnabled: (key) => enabled.get(key) === true, refresh };
  }, [ready, features, refresh]);

  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useEnvironmentFeatures(): EnvironmentFeaturesValue {
  const value = useContext(Context);
  if (!value) throw new Error(ENVIRONMENT_FEATURES_MISSING);
  return value;
}

/** For tests and component galleries: a fixed set of switches. */
export function StaticEnvironmentFeatures({ enabled, children }: { enabled: readonly string[]; children?: ReactNode }) {
  const value = useMemo<EnvironmentFeaturesValue>(
    () => ({
      ready: true,
      features: enabled.map((key) => ({ key, enabled: true })),
      isEnabled: (key) => enabled.includes(key),
      refresh: async () => {},
    }),
    [enabled],
  );
  return <Context.Provider value={value}>{children}</Context.Provider>;
}
