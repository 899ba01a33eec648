// Reads a test report (GoogleTest JSON or Vitest JSON) and prints "passed failed skipped".
import { readFileSync } from 'node:fs';

const report = JSON.parse(readFileSync(process.argv[2], 'utf8'));
let passed = 0;
let failed = 0;
let skipped = 0;
if ('numPassedTests' in report) {
  passed = report.numPassedTests;
  failed = report.numFailedTests;
  skipped = report.numPendingTests + (report.numTodoTests ?? 0);
  // A file that failed to load has no tests but must still count as a failure.
  for (const file of report.testResults ?? []) {
    if (file.status === 'failed' && (file.assertionResults ?? []).length === 0) failed += 1;
  }
} else if ('testsuites' in report) {
  for (const suite of report.testsuites) {
    for (const test of suite.testsuite ?? []) {
      if (test.result === 'SKIPPED' || test.status === 'NOTRUN') skipped += 1;
      else if (test.failures?.length) failed += 1;
      else passed += 1;
    }
  }
} else {
  throw new Error('unknown report format');
}
console.log(`${passed} ${failed} ${skipped}`);
