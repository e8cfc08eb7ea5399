// Checks that the CTest entries which split an end-to-end file by test name
// pattern together select each of its tests once, and that each pattern
// selects one: node's runner passes an entry whose pattern matches nothing, so
// a renamed test would go unrun without this, and a test run by two entries
// lengthens both.
//   node list_tests.mjs <file> <pattern> [<file> <pattern>...]
// The files are imported with node:test standing in for a recorder of test
// names, so no test, hook or browser runs.
import fs from 'node:fs';
import { register } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// The files import the harness, which needs the interface's packages.
if (!fs.existsSync(path.join(process.env.VORN_SOURCE_DIR ?? '', 'web/node_modules/playwright-core'))) {
  console.error('skipped: run npm ci in web/ first');
  process.exit(77);
}
register('./listing_hooks.mjs', import.meta.url);

const entries = [];
for (let i = 2; i + 1 < process.argv.length; i += 2) {
  entries.push({ file: path.resolve(process.argv[i]), pattern: process.argv[i + 1] });
}
// Node 20's runner runs a test when the pattern matches its name or any of its
// ancestors' names, and the root test of every file is named <root>: a pattern
// that matches that name (a negative lookahead, say) runs the whole file.
const rootName = '<root>';
const selects = (pattern, name) => new RegExp(pattern).test(name) || new RegExp(pattern).test(rootName);
const problems = [];
for (const file of new Set(entries.map((e) => e.file))) {
  globalThis.listedTests = [];
  await import(pathToFileURL(file).href);
  const names = globalThis.listedTests;
  const patterns = entries.filter((e) => e.file === file).map((e) => e.pattern);
  for (const pattern of patterns) {
    if (new RegExp(pattern).test(rootName)) {
      problems.push(`${path.basename(file)}: the pattern ${pattern} matches the runner's root test ${rootName}, so it runs every test of the file`);
    } else if (!names.some((name) => selects(pattern, name))) {
      problems.push(`${path.basename(file)}: the pattern ${pattern} selects none of its tests`);
    }
  }
  for (const name of names) {
    const selecting = patterns.filter((pattern) => selects(pattern, name));
    if (selecting.length === 0) {
      problems.push(`${path.basename(file)}: no entry selects the test "${name}"`);
    } else if (selecting.length > 1) {
      problems.push(`${path.basename(file)}: the test "${name}" is selected by ${selecting.length} entries: ${selecting.join(', ')}`);
    }
  }
  console.log(`${path.basename(file)}: ${names.length} tests, ${patterns.length} entries`);
}
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
