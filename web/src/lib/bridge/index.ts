export * from './shell_bridge';
export * from './commands';
export type * from './types';
