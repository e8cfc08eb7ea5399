// Parses every golden text a test run left in the folder given as the first
// argument with the JavaScript engine's own JSON parser, and fails when one
// does not parse, when a text does not write back identically, or when there
// are none at all.
'use strict';
const fs = require('fs');
const path = require('path');

const folder = process.argv[2];
const names = fs.existsSync(folder) ? fs.readdirSync(folder).filter((n) => n.endsWith('.json')) : [];
if (names.length === 0) {
  console.error(`no golden texts in ${folder}`);
  process.exit(1);
}
let failures = 0;
for (const name of names.sort()) {
  const text = fs.readFileSync(path.join(folder, name), 'utf8');
  try {
    const value = JSON.parse(text);
    // Compact text with members in the written order, as JSON.stringify writes
    // it, except that 0x7F and non-ASCII stay raw in both.
    if (JSON.stringify(value) !== text) {
      console.error(`${name}: does not write back identically`);
      failures += 1;
    }
  } catch (error) {
    console.error(`${name}: ${error.message}`);
    failures += 1;
  }
}
console.log(`${names.length} golden texts checked, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
