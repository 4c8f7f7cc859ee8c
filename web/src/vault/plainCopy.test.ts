import { describe, expect, it } from 'vitest';
import { copyPlainData } from './plainCopy.ts';

describe('copyPlainData', () => {
  it('copies a document deeply: equal content, no shared objects, members named __proto__ kept as members', () => {
    const source = JSON.parse('{"a":[{"b":1,"c":null,"d":"x"},[2,[3]]],"e":{"f":true},"__proto__":{"g":1}}');
    const copied = copyPlainData(source);
    expect(copied).toEqual(source);
    expect(JSON.stringify(copied)).toBe(JSON.stringify(source));
    expect(Object.getPrototypeOf(copied)).toBe(Object.prototype);
    copied.a[0].b = 9;
    copied.a[1][1].push(4);
    copied.e.f = false;
    expect(source.a[0].b).toBe(1);
    expect(source.a[1][1]).toEqual([3]);
    expect(source.e.f).toBe(true);
  });

  it('copies values that are not plain data, and cycles, as structuredClone does', () => {
    const day = new Date('2026-03-10T00:00:00Z');
    const map = new Map([['k', { v: 1 }]]);
    const cyclic: Record<string, unknown> = { name: 'loop' };
    cyclic.self = cyclic;
    const copied = copyPlainData({ day, map, bytes: new Uint8Array([1, 2]), cyclic, missing: undefined });
    expect(copied.day).not.toBe(day);
    expect(copied.day.getTime()).toBe(day.getTime());
    expect(copied.map).not.toBe(map);
    expect(copied.map.get('k')).toEqual({ v: 1 });
    expect([...copied.bytes]).toEqual([1, 2]);
    expect('missing' in copied).toBe(true);
    let node = copied.cyclic as Record<string, unknown>;
    for (let i = 0; i < 300; i += 1) node = node.self as Record<string, unknown>;
    expect(node.name).toBe('loop');
    expect(copied.cyclic).not.toBe(cyclic);
  });
});
