import { describe, expect, it } from 'vitest';
import { decimalMath, parseDecimal, formatDecimal, roundDiv, DECIMAL_ERROR_CODE } from './decimalMath';
import generated from './decimalMath.cases.json';

type Case = { op: keyof typeof decimalMath; args: (string | number)[]; expected: string | number | { error: string } };

// Results computed independently with Python's decimal module (see gen_decimal_cases.py).
const cases = generated as unknown as Case[];

function run(c: Case): string | number | { error: string } {
  try {
    return (decimalMath[c.op] as (...a: unknown[]) => string | number)(...c.args);
  } catch (e) {
    return { error: (e as Error).message };
  }
}

describe('decimalMath against an independent implementation', () => {
  it('agrees on every generated case', () => {
    expect(cases.length).toBeGreaterThan(2000);
    const mismatches = cases.filter((c) => JSON.stringify(run(c)) !== JSON.stringify(c.expected));
    expect(mismatches.slice(0, 5).map((c) => ({ ...c, got: run(c) }))).toEqual([]);
  });
});

describe('decimalMath rules', () => {
  it.each([
    ['0', '0'], ['-0', '0'], ['+0', '0'], ['0.0000000000', '0'], ['0e40', '0'], ['-0.000', '0'],
    ['1.50', '1.5'], ['1e3', '1000'], ['2.5E-3', '0.0025'], ['+7', '7'], ['007.10', '7.1'],
    ['1e-11', '0'], ['5e-11', '0.0000000001'], ['-5e-11', '-0.0000000001'],
    ['0.000000000049', '0'], ['0.00000000005', '0.0000000001'], ['-0.00000000005', '-0.0000000001'],
    ['99999999999999999999.9999999999', '99999999999999999999.9999999999'],
    ['1e-40', '0'], ['12345e-40', '0'],
  ])('canonical form of %s is %s', (input, expected) => {
    expect(decimalMath.add(input, '0')).toBe(expected);
  });

  it.each([
    ['empty', ''], ['comma', '1,5'], ['leading blank', ' 1'], ['trailing blank', '1 '],
    ['leading point', '.5'], ['trailing point', '5.'], ['1e20', '1e20'], ['twenty zeros', '100000000000000000000'],
    ['rounds up to the limit', '99999999999999999999.99999999995'], ['exponent above 40', '1e41'],
    ['exponent below -40', '1e-41'], ['71 characters of zero', '0.' + '0'.repeat(69)], ['letters', '12a'],
    ['double sign', '--1'], ['bare exponent', 'e5'], ['empty exponent', '1e'], ['hex', '0x10'],
    ['infinity', 'Infinity'], ['NaN', 'NaN'], ['unicode minus', '\u22121'], ['full-width digit', '\uff11'],
  ])('rejects %s', (_label, input) => {
    expect(() => decimalMath.add(input, '0')).toThrow(DECIMAL_ERROR_CODE);
  });

  it('rejects values that are not strings', () => {
    for (const v of [1, null, undefined, 1n, {}, ['1']]) expect(() => parseDecimal(v)).toThrow(DECIMAL_ERROR_CODE);
  });

  it('accepts exactly 70 characters', () => {
    expect(decimalMath.add('0.' + '0'.repeat(68), '0')).toBe('0');
  });

  it.each([
    ['divide', '1', '3', '0.3333333333'], ['divide', '2', '3', '0.6666666667'], ['divide', '-2', '3', '-0.6666666667'],
    ['divide', '1', '0.0000000003', '3333333333.3333333333'], ['divide', '-1', '16', '-0.0625'],
    ['divide', '0.00000000015', '1', '0.0000000002'], ['divide', '-0.00000000015', '1', '-0.0000000002'],
    ['multiply', '0.00001', '0.00001', '0.0000000001'], ['multiply', '0.000001', '0.00001', '0'],
    ['multiply', '-0.00001', '0.000005', '-0.0000000001'], ['multiply', '0.00001', '-0.0000049', '0'],
    ['multiply', '99999999999999999999', '99999999999999999999', '9999999999999999999800000000000000000001'],
    ['add', '0.1', '0.2', '0.3'], ['subtract', '1', '1.0000000001', '-0.0000000001'],
  ])('%s(%s, %s) = %s', (op, a, b, expected) => {
    expect((decimalMath[op as 'add'])(a, b)).toBe(expected);
  });

  it('divide rejects a zero or negative divisor', () => {
    for (const b of ['0', '-2', '0.00000000001']) expect(() => decimalMath.divide('1', b)).toThrow(DECIMAL_ERROR_CODE);
  });

  it.each([
    ['2.345', 2, '2.35'], ['-2.345', 2, '-2.35'], ['2.344', 2, '2.34'], ['-0.005', 2, '-0.01'],
    ['-0.004', 2, '0'], ['1234.5', 0, '1235'], ['-1234.5', 0, '-1235'], ['1.23456789015', 10, '1.2345678902'],
  ])('round(%s, %i) = %s', (a, digits, expected) => {
    expect(decimalMath.round(a, digits)).toBe(expected);
  });

  it('round uses two digits by default and refuses digits outside 0..10', () => {
    expect(decimalMath.round('1.005')).toBe('1.01');
    for (const d of [-1, 11, 1.5, Number.NaN]) expect(() => decimalMath.round('1', d)).toThrow(DECIMAL_ERROR_CODE);
  });

  it('compare, negate and the low-level helpers', () => {
    expect(decimalMath.compare('1.0', '1')).toBe(0);
    expect(decimalMath.compare('-1', '1e-10')).toBe(-1);
    expect(decimalMath.compare('1e1', '9.9999999999')).toBe(1);
    expect(decimalMath.negate('0')).toBe('0');
    expect(decimalMath.negate('-1.50')).toBe('1.5');
    expect(roundDiv(-15n, 10n)).toBe(-2n);
    expect(roundDiv(14n, 10n)).toBe(1n);
    expect(() => roundDiv(1n, 0n)).toThrow(DECIMAL_ERROR_CODE);
    expect(formatDecimal(-1n)).toBe('-0.0000000001');
    expect(decimalMath.isValid('1.5')).toBe(true);
    expect(decimalMath.isValid('1.')).toBe(false);
  });
});
