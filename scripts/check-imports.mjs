#!/usr/bin/env node
// Reads the imports of web/src and server/src and reports two kinds of
// structural fault:
//   - circles: groups of files that reach each other through imports
//     (`import type` and `export ... from` count as much as plain imports);
//   - layer breaks: a file under web/src outside app/ and pages/, or any file
//     of the stand-in (server/src), that imports from web/src/app/ or
//     web/src/pages/ (the frame and the pages sit on top; nothing below them
//     may reach up, and the stand-in uses only what lies below them). The
//     entry point main.tsx mounts the frame and is exempt.
// Only static imports count: a dynamic `import()` loads a module on demand and
// does not tie the two files together at load time.
//
// The faults that are still known are listed in scripts/import-check-known.json,
// one stable key each. The check fails on any fault missing from that list
// (a new circle or break) and on any listed key that is gone (so the list
// shrinks as the faults are mended).
//
//   node scripts/check-imports.mjs           check against the list
//   node scripts/check-imports.mjs --write   drop the listed faults that are gone;
//                                            refuses (and writes nothing) while
//                                            a fault is not in the list
import { readFileSync, writeFileSync, readdirSync, statSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const knownPath = path.join(repo, 'scripts/import-check-known.json');
const roots = ['web/src', 'server/src'];
const sourceExt = /\.(ts|tsx|mts|cts)$/;

const ts = createRequire(path.join(repo, 'web/package.json'))('typescript');

function listFiles(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    if (name === 'node_modules') continue;
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) out.push(...listFiles(full));
    else if (sourceExt.test(name) && !name.endsWith('.d.ts')) out.push(full);
  }
  return out;
}

/** Module specifiers of the static imports and re-exports in one file. */
function specifiersOf(file) {
  const text = readFileSync(file, 'utf8');
  const kind = file.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, kind);
  const specs = [];
  const visit = (node) => {
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier
        && ts.isStringLiteral(node.moduleSpecifier)) {
      specs.push(node.moduleSpecifier.text);
    } else if (ts.isImportEqualsDeclaration(node) && ts.isExternalModuleReference(node.moduleReference)
        && ts.isStringLiteral(node.moduleReference.expression)) {
      specs.push(node.moduleReference.expression.text);
    } else if (ts.isModuleDeclaration(node) && node.body && ts.isModuleBlock(node.body)) {
      node.body.statements.forEach(visit);
    }
  };
  source.statements.forEach(visit);
  return specs;
}

/** The repository file a relative specifier names, or null for packages and assets. */
function resolve(fromFile, spec) {
  if (!spec.startsWith('.')) return null;
  const base = path.resolve(path.dirname(fromFile), spec.replace(/\?.*$/, ''));
  const stem = base.replace(/\.(m?js|cjs|jsx)$/, '');
  const candidates = [base, `${stem}.ts`, `${stem}.tsx`, `${stem}.mts`,
    path.join(base, 'index.ts'), path.join(base, 'index.tsx')];
  for (const c of candidates) {
    if (sourceExt.test(c) && existsSync(c) && statSync(c).isFile()) return c;
  }
  return null;
}

const rel = (file) => path.relative(repo, file).split(path.sep).join('/');

const files = roots.flatMap((r) => listFiles(path.join(repo, r))).map(rel).sort();
const inTree = new Set(files);
const edges = new Map();
for (const file of files) {
  const targets = new Set();
  for (const spec of specifiersOf(path.join(repo, file))) {
    const target = resolve(path.join(repo, file), spec);
    if (target && inTree.has(rel(target)) && rel(target) !== file) targets.add(rel(target));
  }
  edges.set(file, [...targets].sort());
}

// Strongly connected components (Tarjan, iterative so deep chains cannot
// overflow the stack).
function components() {
  let counter = 0;
  const index = new Map(), low = new Map(), onStack = new Set(), stack = [], out = [];
  for (const root of files) {
    if (index.has(root)) continue;
    const work = [[root, 0]];
    index.set(root, counter); low.set(root, counter); counter++;
    stack.push(root); onStack.add(root);
    while (work.length) {
      const frame = work[work.length - 1];
      const [node, i] = frame;
      const next = edges.get(node);
      if (i < next.length) {
        frame[1]++;
        const to = next[i];
        if (!index.has(to)) {
          index.set(to, counter); low.set(to, counter); counter++;
          stack.push(to); onStack.add(to);
          work.push([to, 0]);
        } else if (onStack.has(to)) {
          low.set(node, Math.min(low.get(node), index.get(to)));
        }
        continue;
      }
      work.pop();
      if (work.length) {
        const parent = work[work.length - 1][0];
        low.set(parent, Math.min(low.get(parent), low.get(node)));
      }
      if (low.get(node) === index.get(node)) {
        const members = [];
        let m;
        do { m = stack.pop(); onStack.delete(m); members.push(m); } while (m !== node);
        if (members.length > 1) out.push(members.sort());
      }
    }
  }
  return out;
}

/** Shortest chain from `start` back to itself inside one component. */
function shortestCycle(start, members) {
  const prev = new Map([[start, null]]);
  const queue = [start];
  while (queue.length) {
    const node = queue.shift();
    for (const to of edges.get(node)) {
      if (!members.has(to)) continue;
      if (to === start) {
        const chain = [start];
        for (let n = node; n !== start; n = prev.get(n)) chain.splice(1, 0, n);
        return [...chain, start];
      }
      if (!prev.has(to)) { prev.set(to, node); queue.push(to); }
    }
  }
  return [start];
}

/** Chains that together pass through every file of the component. */
function chainsOf(members) {
  const set = new Set(members);
  const covered = new Set();
  const chains = [];
  for (const m of members) {
    if (covered.has(m)) continue;
    const chain = shortestCycle(m, set);
    chain.forEach((n) => covered.add(n));
    chains.push(chain);
  }
  return chains;
}

const found = new Map();
for (const members of components()) {
  found.set(`circle: ${members.join(' ')}`, [`circle of ${members.length} files:`,
    ...chainsOf(members).map((c) => `    ${c.join(' -> ')}`)].join('\n'));
}
const upper = /^web\/src\/(app|pages)\//;
// The entry point mounts the frame; it stands above everything.
const entry = 'web/src/main.tsx';
for (const file of files) {
  // The stand-in shares the rules below the pages, never the frame or a page.
  if (upper.test(file) || file === entry) continue;
  for (const to of edges.get(file)) {
    if (upper.test(to)) found.set(`layer: ${file} -> ${to}`, `layer break: ${file} imports ${to}`);
  }
}

const known = new Set(existsSync(knownPath) ? JSON.parse(readFileSync(knownPath, 'utf8')) : []);
const fresh = [...found.keys()].filter((k) => !known.has(k)).sort();
const gone = [...known].filter((k) => !found.has(k)).sort();

if (process.argv.includes('--write')) {
  // The list only shrinks: a fault that is new is mended, never written in.
  if (fresh.length) {
    for (const key of fresh) console.log(`FAIL new, mend it (--write only drops mended faults): ${key}`);
    process.exit(1);
  }
  writeFileSync(knownPath, `${JSON.stringify([...known].filter((k) => found.has(k)).sort(), null, 2)}\n`);
  console.log(`dropped ${gone.length} mended faults; ${known.size - gone.length} known faults left in ${rel(knownPath)}`);
  process.exit(0);
}
const count = (prefix) => [...found.keys()].filter((k) => k.startsWith(prefix)).length;

console.log(`${files.length} files; ${count('circle:')} circles, ${count('layer:')} layer breaks `
  + `(${known.size} known)`);
for (const key of [...found.keys()].sort()) {
  console.log(`${known.has(key) ? 'known' : 'NEW  '} ${found.get(key)}`);
}
for (const key of fresh) console.log(`FAIL new, not in ${rel(knownPath)}: ${key}`);
for (const key of gone) console.log(`FAIL gone, remove it from ${rel(knownPath)}: ${key}`);
if (fresh.length || gone.length) process.exit(1);
console.log('import check passed');
