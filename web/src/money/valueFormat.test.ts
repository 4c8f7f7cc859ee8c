import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_VALUE_FORMAT,
  getValueFormatState,
  normalizeValueFormat,
  resetValueFormat,
  setValueFormat,
  subscribeValueFormat,
} from './valueFormat';
import { selectWorkspace } from '../platform/selectedWorkspace';

describe('normalizeValueFormat', () => {
  it.each([
    [null, DEFAULT_VALUE_FORMAT],
    [undefined, DEFAULT_VALUE_FORMAT],
    [{}, DEFAULT_VALUE_FORMAT],
    [{ numberStyle: 'SPACE_DOT' }, { ...DEFAULT_VALUE_FORMAT, numberStyle: 'SPACE_DOT' }],
    [
      { numberStyle: 'PLAIN_COMMA', currencyDisplay: 'SYMBOL', currencyPosition: 'BEFORE' },
      { numberStyle: 'PLAIN_COMMA', currencyDisplay: 'SYMBOL', currencyPosition: 'BEFORE' },
    ],
  ])('accepts %j', (input, expected) => {
    expect(normalizeValueFormat(input)).toEqual(expected);
  });

  it.each([
    ['an array', []],
    ['a string', 'LANGUAGE'],
    ['a number', 1],
    ['a date', new Date()],
    ['an unknown key', { numberStyle: 'LANGUAGE', grouping: true }],
    ['an unknown value', { numberStyle: 'SPACE' }],
    ['a lower-case value', { currencyDisplay: 'code' }],
    ['a missing value', { currencyPosition: undefined }],
    ['a null value', { currencyPosition: null }],
  ])('rejects %s', (_label, input) => {
    expect(() => normalizeValueFormat(input)).toThrow('Invalid value format settings.');
  });
});

describe('valueFormatStore', () => {
  afterEach(() => resetValueFormat());

  it('stores and announces only real changes', () => {
    const listener = vi.fn();
    const unsubscribe = subscribeValueFormat(listener);
    const start = getValueFormatState().version;
    setValueFormat('w1', { numberStyle: 'DOT_COMMA' });
    setValueFormat('w1', { numberStyle: 'DOT_COMMA', currencyDisplay: 'CODE' });
    expect(listener).toHaveBeenCalledTimes(1);
    setValueFormat('w2', { numberStyle: 'DOT_COMMA' });
    expect(listener).toHaveBeenCalledTimes(2);
    expect(getValueFormatState()).toMatchObject({ workspaceId: 'w2', version: start + 2 });
    unsubscribe();
  });

  it('keeps the current format when new settings are invalid', () => {
    setValueFormat('w1', { numberStyle: 'SPACE_COMMA' });
    expect(() => setValueFormat('w1', { numberStyle: 'NOPE' })).toThrow('Invalid value format settings.');
    expect(getValueFormatState().settings.numberStyle).toBe('SPACE_COMMA');
  });

  it('goes back to the defaults when another workspace is selected', () => {
    setValueFormat('w1', { currencyPosition: 'BEFORE' });
    selectWorkspace('w2', 'Second');
    expect(getValueFormatState()).toMatchObject({ workspaceId: null, settings: DEFAULT_VALUE_FORMAT });
  });
});
