// A Vitest reporter for scripts/suites/vitest-suite.mjs: writes, to the file
// named by TALLOWMERE_VITEST_OUTCOME, the test files the run planned, what
// each file that ran ended with, and the run's errors outside any file.
import { writeFileSync } from 'node:fs';

export default class OutcomeReporter {
  planned = [];

  onTestRunStart(specifications) {
    this.planned = specifications.map((spec) => spec.moduleId);
  }

  onTestRunEnd(testModules, unhandledErrors, reason) {
    const files = testModules.map((module) => {
      const tests = [...module.children.allTests()].map((test) => test.result().state);
      return {
        file: module.moduleId,
        state: module.state(),
        passed: tests.filter((state) => state === 'passed').length,
        failed: tests.filter((state) => state === 'failed').length,
        errors: module.errors().map((error) => String(error.message ?? error)),
      };
    });
    const errors = unhandledErrors.map((error) => {
      const cause = error.cause && typeof error.cause === 'object' ? ` (${String(error.cause.message ?? '')})` : '';
      return `${String(error.message ?? error)}${cause}`;
    });
    const target = process.env.TALLOWMERE_VITEST_OUTCOME;
    if (target) writeFileSync(target, JSON.stringify({ planned: this.planned, files, errors, reason }));
  }
}
