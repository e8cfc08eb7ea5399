// Checks that the CTest entries which split an end-to-end file by test name
// pattern together select each of its tests, and that each pattern selects
// one: node's runner passes an entry whose pattern matches nothing, so a
// renamed test would go unrun without this.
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
const problems = [];
for (const file of new Set(entries.map((e) => e.file))) {
  globalThis.listedTests = [];
  await import(pathToFileURL(file).href);
  const names = globalThis.listedTests;
  const patterns = entries.filter((e) => e.file === file).map((e) => e.pattern);
  for (const pattern of patterns) {
    if (!names.some((name) => new RegExp(pattern).test(name))) {
      problems.push(`${path.basename(file)}: the pattern ${pattern} selects none of its tests`);
    }
  }
  for (const name of names) {
    if (!patterns.some((pattern) => new RegExp(pattern).test(name))) {
      problems.push(`${path.basename(file)}: no entry selects the test "${name}"`);
    }
  }
  console.log(`${path.basename(file)}: ${names.length} tests, ${patterns.length} entries`);
}
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
