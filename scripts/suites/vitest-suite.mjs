// Runs one suite's Vitest files and prints, as its last line, the suite's
// "RESULT <passed> <failed>"; exits non-zero when anything failed.
//
//   node scripts/suites/vitest-suite.mjs [--option=value …] [file filter …]
//
// from the folder whose node_modules/vitest runs (options take the
// --name=value form; the other arguments are file filters).
//
// Vitest gives up on a test file whose worker has not started within its own
// fixed minute, which a loaded machine can exceed: such a file never runs and
// appears nowhere in Vitest's counts. Here every file the run planned is
// accounted for: one that did not run is run again on its own (twice at
// most), and one that still did not run counts as one failure naming the
// cause, never as passed or skipped. Errors outside any test count once each;
// so does a file that failed outside its tests (an import, a hook).
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const RUNS = 3;
const reporter = fileURLToPath(new URL('./vitest-outcome.mjs', import.meta.url));
const options = process.argv.slice(2).filter((arg) => arg.startsWith('-'));
const filters = process.argv.slice(2).filter((arg) => !arg.startsWith('-'));
const scratch = mkdtempSync(join(tmpdir(), 'tallowmere-vitest-'));
const shown = (file) => relative(process.cwd(), file) || file;

function runVitest(runFilters, outcome) {
  return new Promise((resolveRun) => {
    const child = spawn(
      process.execPath,
      ['node_modules/vitest/vitest.mjs', 'run', ...options, '--reporter=default', `--reporter=${reporter}`, ...runFilters],
      { stdio: 'inherit', env: { ...process.env, TALLOWMERE_VITEST_OUTCOME: outcome } },
    );
    child.on('exit', (code, signal) => resolveRun(code ?? (signal ? 128 : 1)));
    child.on('error', () => resolveRun(1));
  });
}

let passed = 0;
let failed = 0;
const notes = [];
const fail = (count, note) => {
  failed += count;
  notes.push(note);
};

let runFilters = filters;
let planned;
for (let run = 1; run <= RUNS; run += 1) {
  const outcomeFile = join(scratch, `outcome-${run}.json`);
  const status = await runVitest(runFilters, outcomeFile);
  if (!existsSync(outcomeFile)) {
    fail(1, `vitest ended with status ${status} before its run was over`);
    break;
  }
  const outcome = JSON.parse(readFileSync(outcomeFile, 'utf8'));
  planned ??= outcome.planned;
  const before = failed;
  const ran = new Set();
  for (const file of outcome.files) {
    if (file.state === 'queued' || file.state === 'pending') continue;
    ran.add(file.file);
    passed += file.passed;
    failed += file.failed;
    if (file.state === 'failed' && file.failed === 0) {
      fail(1, `${shown(file.file)} failed outside its tests: ${file.errors[0] ?? 'no error given'}`);
    }
  }
  // The pool's own errors (a worker that did not start, or ended unexpectedly)
  // stand for the files they kept from running, which are counted below.
  const poolErrors = outcome.errors.filter((error) => error.startsWith('[vitest-pool'));
  for (const error of outcome.errors.filter((error) => !poolErrors.includes(error))) fail(1, `error outside the tests: ${error}`);
  if (outcome.reason === 'interrupted') fail(1, 'the run was interrupted');
  const missing = (run === 1 ? planned : runFilters).filter((file) => !ran.has(file));
  if (missing.length === 0) {
    if (status !== 0 && failed === before && poolErrors.length === 0) fail(1, `vitest ended with status ${status}`);
    break;
  }
  const cause = poolErrors.join('; ') || 'no worker ran them';
  if (run < RUNS) {
    console.log(`\n${missing.length} test file(s) did not run (${cause}); running them again:\n  ${missing.map(shown).join('\n  ')}\n`);
    runFilters = missing;
  } else {
    for (const file of missing) fail(1, `${shown(file)} did not run after ${RUNS} attempts: ${cause}`);
  }
}
rmSync(scratch, { recursive: true, force: true });

for (const note of notes) console.log(`FAILED ${note}`);
console.log(`RESULT ${passed} ${failed}`);
process.exit(failed === 0 ? 0 : 1);
