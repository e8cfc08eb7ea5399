// Module hooks of list_tests.mjs: node:test is served by its recorder.
export async function resolve(specifier, context, next) {
  if (specifier === 'node:test') {
    return { url: new URL('./listing_node_test.mjs', import.meta.url).href, shortCircuit: true };
  }
  return next(specifier, context);
}
