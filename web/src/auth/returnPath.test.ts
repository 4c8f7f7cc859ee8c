import { describe, expect, it } from 'vitest';
import { carriedQuery, returnTargetFromQuery, safeReturnPath } from './returnPath';

describe('safe return paths', () => {
  it.each([
    ['/dashboard', '/dashboard'],
    ['/fire?tab=plan#top', '/fire?tab=plan#top'],
    ['/help/getting-started', '/help/getting-started'],
    ['//evil.example/x', '/app'],
    ['/\\evil.example', '/app'],
    ['/a b', '/app'],
    ['/a\tb', '/app'],
    ['/a\u0000', '/app'],
    ['/x\u007f', '/app'],
    ['https://evil.example/', '/app'],
    ['javascript:alert(1)', '/app'],
    ['dashboard', '/app'],
    ['', '/app'],
    [null, '/app'],
    ['/a/../b', '/b'],
  ])('%j becomes %j', (value, expected) => {
    expect(safeReturnPath(value)).toBe(expected);
  });
});

describe('return target from the query', () => {
  it.each([
    ['?invite=abc123', '/invitations/abc123', '?invite=abc123'],
    ['?invite=a/../b', '/invitations/a%2F..%2Fb', '?invite=a%2F..%2Fb'],
    [`?connect=${'a'.repeat(20)}`, `/connect/authorize?request=${'a'.repeat(20)}`, `?connect=${'a'.repeat(20)}`],
    [`?connect=${'a'.repeat(19)}`, '/app', ''],
    [`?connect=${'a'.repeat(101)}`, '/app', ''],
    ['?connect=aaaaaaaaaaaaaaaaaaaa%2F', '/app', ''],
    ['', '/app', ''],
  ])('%s opens %s', (search, target, carried) => {
    expect(returnTargetFromQuery(search)).toBe(target);
    expect(carriedQuery(search)).toBe(carried);
  });
});
