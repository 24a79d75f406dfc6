// The interface's diagnostic facade. Only errors reach the console, as one entry behind
// "[ERROR]"; everything else is dropped so that no diagnostic text leaks into a shipped page.
/* eslint-disable @typescript-eslint/no-unused-vars */
const noop = (..._args: unknown[]): void => {};

export const logger = {
  debug: noop,
  info: noop,
  warn: noop,
  error(...args: unknown[]): void {
    try {
      console.error("[ERROR]", ...args);
    } catch {
      // A console that throws must not take the caller down with it.
    }
  },
  prefixed: (_prefix: string, ..._args: unknown[]): void => {},
  group: (_label?: string): void => {},
  groupEnd: (): void => {},
  table: (_data?: unknown): void => {},
  isEnabled: (): boolean => false,
  getEnvironment: (): string => "production",
};
