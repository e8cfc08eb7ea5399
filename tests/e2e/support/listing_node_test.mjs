// What a test file sees of node:test while list_tests.mjs lists it: test()
// records its name, and nothing runs.
// A test given no name takes its function's, as node's runner names it.
const record = (name) => globalThis.listedTests.push(typeof name === 'string' ? name : name?.name ?? '');
export const test = (name) => record(name);
export const it = test;
export const describe = (name, fn) => fn?.();
export const suite = describe;
const hook = () => {};
export { hook as before, hook as after, hook as beforeEach, hook as afterEach };
export const mock = {};
export default test;
