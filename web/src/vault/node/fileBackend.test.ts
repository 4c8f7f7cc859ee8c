import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createHash } from 'node:crypto';
import { fileBackend } from './fileBackend';

let dir: string;
const doc = (id: string, updatedAt: string, extra: Record<string, unknown> = {}) => ({ workspace: { id }, updatedAt, ...extra });
const fileOf = (id: string) => join(dir, `${createHash('sha256').update(id, 'utf8').digest('hex')}.json`);

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), 'file-backend-'));
});
afterEach(() => {
  vi.restoreAllMocks();
  rmSync(dir, { recursive: true, force: true });
});

describe('file back end', () => {
  it('knows the revision of what it wrote without reading the file again', async () => {
    const backend = fileBackend(dir);
    await backend.write('w1', doc('w1', 'r1', { rows: [1, 2] }), undefined);
    const parse = vi.spyOn(JSON, 'parse');
    expect(await backend.has('w1')).toBe(true);
    expect(await backend.revision!('w1')).toEqual({ revision: 'r1' });
    await backend.writeText!('w1', JSON.stringify(doc('w1', 'r2', { rows: [3] })), 'r2', 'r1');
    expect(await backend.revision!('w1')).toEqual({ revision: 'r2' });
    expect(parse).not.toHaveBeenCalled();
    parse.mockRestore();
    expect((await backend.read('w1')).document).toEqual(doc('w1', 'r2', { rows: [3] }));
  });

  it('sees a file replaced by another writer, and checks a write against it', async () => {
    const mine = fileBackend(dir);
    const other = fileBackend(dir);
    await mine.write('w1', doc('w1', 'r1'), undefined);
    expect(await mine.revision!('w1')).toEqual({ revision: 'r1' });
    await other.write('w1', doc('w1', 'r2', { note: 'other' }), 'r1');
    expect(await mine.has('w1')).toBe(true);
    expect(await mine.revision!('w1')).toEqual({ revision: 'r2' });
    const read = await mine.read('w1');
    expect([read.revision, (read.document as { note?: string }).note]).toEqual(['r2', 'other']);
    await expect(mine.write('w1', doc('w1', 'r3'), 'r1')).rejects.toMatchObject({ code: 'PRIVATE_VAULT_WRITE_CONFLICT' });
    await expect(mine.write('w1', doc('w1', 'r3'), undefined)).rejects.toMatchObject({ code: 'PRIVATE_VAULT_WRITE_CONFLICT' });
    await mine.write('w1', doc('w1', 'r3'), 'r2');
    expect(JSON.parse(readFileSync(fileOf('w1'), 'utf8')).updatedAt).toBe('r3');
  });

  it('commits a text another thread wrote: checked and put in place by the owner, adopted by the writer, read by neither', async () => {
    const owner = fileBackend(dir);
    const writer = fileBackend(dir);
    await owner.write('w1', doc('w1', 'r1'), undefined);
    expect(await writer.revision!('w1')).toEqual({ revision: 'r1' });
    const parse = vi.spyOn(JSON, 'parse');
    const temporary = writer.temporaryFile('w1');
    writeFileSync(temporary, JSON.stringify(doc('w1', 'r2', { rows: [2] })));
    const identity = owner.commit('w1', temporary, 'r2', 'r1');
    writer.adopt('w1', identity!, 'r2');
    expect(await owner.revision!('w1')).toEqual({ revision: 'r2' });
    expect(await writer.revision!('w1')).toEqual({ revision: 'r2' });
    expect(parse).not.toHaveBeenCalled();
    parse.mockRestore();
    expect((await owner.read('w1')).document).toEqual(doc('w1', 'r2', { rows: [2] }));

    // A commit against an older revision fails and leaves only the stored file.
    const stale = writer.temporaryFile('w1');
    writeFileSync(stale, JSON.stringify(doc('w1', 'r3')));
    expect(() => owner.commit('w1', stale, 'r3', 'r1')).toThrow('PRIVATE_VAULT_WRITE_CONFLICT');
    expect(readdirSync(dir)).toEqual([fileOf('w1').slice(dir.length + 1)]);
    // Only a temporary file of the workspace's own may be committed.
    for (const path of [join(dir, 'elsewhere.tmp'), `${fileOf('w2')}.x.tmp`, `${fileOf('w1')}.x`]) {
      expect(() => owner.commit('w1', path, 'r3', 'r2')).toThrow('Not a temporary file');
    }
    // Removal takes temporary files left behind with it.
    writeFileSync(writer.temporaryFile('w1'), 'cut short');
    await owner.remove('w1');
    expect(readdirSync(dir)).toEqual([]);
  });

  it('takes an unreadable file or another workspace’s document as no document', async () => {
    const backend = fileBackend(dir);
    await backend.write('w1', doc('w1', 'r1'), undefined);
    await backend.write('w2', doc('w2', 'r1'), undefined);
    // w2's file copied under w1's name: it does not hold w1's document.
    copyFileSync(fileOf('w2'), fileOf('w1'));
    expect(await backend.has('w1')).toBe(false);
    await expect(backend.revision!('w1')).rejects.toThrow();
    await expect(backend.read('w1')).rejects.toThrow();
    writeFileSync(fileOf('w2'), '{"workspace":');
    expect(await backend.has('w2')).toBe(false);
    await expect(backend.read('w2')).rejects.toThrow();
    // Only a create may replace a file that holds no document.
    await expect(backend.write('w2', doc('w2', 'r9'), 'r1')).rejects.toMatchObject({ code: 'PRIVATE_VAULT_WRITE_CONFLICT' });
    await backend.write('w2', doc('w2', 'r9'), undefined);
    expect(await backend.revision!('w2')).toEqual({ revision: 'r9' });
    await backend.remove('w2');
    expect(await backend.has('w2')).toBe(false);
  });
});
