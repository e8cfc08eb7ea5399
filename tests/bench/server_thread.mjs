// Runs a bench's scripted server on a thread of its own, so that the bench's
// own work (the browser's protocol, reading what the page answers) never
// delays what the server sends. The module that makes the server calls
// `serveOnThread` at its top level; the bench calls `startServerThread`,
// whose answer has the server's port and a method for each name given.
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';

export async function startServerThread(moduleUrl, options, methods) {
  const worker = new Worker(moduleUrl, { workerData: { benchServer: { module: String(moduleUrl), options } } });
  const pending = new Map();
  let next = 0;
  const port = await new Promise((resolve, reject) => {
    worker.once('error', reject);
    worker.once('message', resolve);
  });
  worker.on('message', ({ id, result, error }) => {
    const { resolve, reject } = pending.get(id);
    pending.delete(id);
    if (error === undefined) resolve(result);
    else reject(new Error(error));
  });
  // A thread that fails fails every call still waiting on it.
  worker.on('error', (error) => {
    for (const { reject } of pending.values()) reject(error);
    pending.clear();
  });
  const call = (method, ...args) =>
    new Promise((resolve, reject) => {
      pending.set(next, { resolve, reject });
      worker.postMessage({ id: next++, method, args });
    });
  return {
    port,
    ...Object.fromEntries(methods.map((method) => [method, (...args) => call(method, ...args)])),
    close: () => call('close').then(() => worker.terminate()),
  };
}

/** On the server's thread, starts the server with `start(options)` and answers the bench's calls. */
export async function serveOnThread(moduleUrl, start) {
  // Only the module the thread was started with serves: it may import another server's module.
  if (isMainThread || workerData?.benchServer?.module !== String(moduleUrl)) return;
  const server = await start(workerData.benchServer.options);
  parentPort.on('message', async ({ id, method, args }) => {
    try {
      parentPort.postMessage({ id, result: await server[method](...args) });
    } catch (error) {
      parentPort.postMessage({ id, error: error?.message ?? String(error) });
    }
  });
  parentPort.postMessage(server.port);
}
