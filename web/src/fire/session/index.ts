export * from './session';
export * from './registry';
export * from './sharedInputs';
export * from './projections';
export * from './resilienceRunner';
export * from './entryProgress';
export { useFireSessionValue } from './useSessionValue';
