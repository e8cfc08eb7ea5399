// Fails when the commands the interface calls through its bridge
// (web/src/lib/bridge/commands.ts) and the native command table differ in a
// name or in the keys of a command's arguments.
//   node command_table_check.mjs <listing program> <web folder>
// The native side comes from the listing program, built from the table
// itself. The interface's side is read with the TypeScript compiler: every
// `call('name', { keys })` in the file, where an object spread into the
// arguments counts with every property of its declared type. Exits 77
// (skipped) when the interface's packages are not installed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [listing, web] = process.argv.slice(2);
if (!fs.existsSync(path.join(web, 'node_modules', 'typescript'))) {
  console.error('skipped: run npm ci in web/ first');
  process.exit(77);
}
const ts = createRequire(path.join(web, 'package.json'))('typescript');

const file = path.join(web, 'src', 'lib', 'bridge', 'commands.ts');
const program = ts.createProgram([file], {
  strict: true,
  noEmit: true,
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
});
const checker = program.getTypeChecker();
const source = program.getSourceFile(file);
const problems = [];

function where(node) {
  const { line } = source.getLineAndCharacterOfPosition(node.getStart(source));
  return `commands.ts:${line + 1}`;
}

// The argument keys of one call, or null when they cannot be told.
function argumentKeys(args) {
  if (!args) return [];
  if (!ts.isObjectLiteralExpression(args)) return null;
  const keys = [];
  for (const member of args.properties) {
    if (ts.isSpreadAssignment(member)) {
      const type = checker.getTypeAtLocation(member.expression);
      keys.push(...type.getProperties().map((property) => property.getName()));
    } else if (
      (ts.isPropertyAssignment(member) || ts.isShorthandPropertyAssignment(member)) &&
      (ts.isIdentifier(member.name) || ts.isStringLiteral(member.name))
    ) {
      keys.push(member.name.text);
    } else {
      return null;
    }
  }
  return keys;
}

const bridgeSide = new Map();
function visit(node) {
  if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === 'call') {
    const [name, args] = node.arguments;
    const keys = name && ts.isStringLiteralLike(name) ? argumentKeys(args) : null;
    if (keys === null) {
      problems.push(`${where(node)}: a call whose command name or argument keys are not written out`);
    } else if (bridgeSide.has(name.text) && bridgeSide.get(name.text).join() !== keys.join()) {
      problems.push(`${where(node)}: ${name.text} is called with two sets of keys`);
    } else {
      bridgeSide.set(name.text, keys);
    }
  }
  ts.forEachChild(node, visit);
}
visit(source);

const nativeSide = new Map(Object.entries(JSON.parse(execFileSync(listing, { encoding: 'utf8' }))));
const sorted = (keys) => [...keys].sort().join(', ');
for (const [name, keys] of nativeSide) {
  if (!bridgeSide.has(name)) {
    problems.push(`${name}: in the native table, never called by the bridge`);
  } else if (sorted(keys) !== sorted(bridgeSide.get(name))) {
    problems.push(`${name}: native keys [${sorted(keys)}], bridge keys [${sorted(bridgeSide.get(name))}]`);
  }
}
for (const name of bridgeSide.keys()) {
  if (!nativeSide.has(name)) problems.push(`${name}: called by the bridge, not in the native table`);
}

if (problems.length > 0 || nativeSide.size === 0) {
  for (const problem of problems) console.error(problem);
  if (nativeSide.size === 0) console.error('the native table is empty');
  process.exit(1);
}
console.log(`${nativeSide.size} commands match`);
