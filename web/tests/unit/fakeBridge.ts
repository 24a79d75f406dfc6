// A stand-in for the object the desktop shell injects (`window.__corvanelIpc`), under the real
// bridge module. Commands answer from a script, one answer per call; a command without an answer
// is recorded as unexpected, and `assertNothingUnexpected()` (run it after each test) fails the
// test. Events reach the page through the callbacks that `plugin:event|listen` registered.
import { vi } from "vitest";

export type Answer = { value?: unknown; error?: unknown; wait?: Promise<void> } | ((args: Record<string, unknown>) => unknown);

export interface FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  unexpected: string[];
  answer(cmd: string, ...answers: Answer[]): void;
  /** Answers every call of `cmd` with `value` (telemetry, plug-in bookkeeping). */
  always(cmd: string, value?: unknown): void;
  emit(event: string, payload: unknown): void;
  /** Callbacks registered for events and still live. */
  listenerCount(event: string): number;
  commands(): string[];
  assertNothingUnexpected(): void;
}

export function installFakeBridge(): FakeBridge {
  const script = new Map<string, Answer[]>();
  const standing = new Map<string, unknown>();
  const callbacks = new Map<number, (m: unknown) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextCallback = 1;
  let nextEvent = 100;

  const bridge: FakeBridge = {
    calls: [],
    unexpected: [],
    answer(cmd, ...answers) {
      script.set(cmd, [...(script.get(cmd) ?? []), ...answers]);
    },
    always(cmd, value = null) {
      standing.set(cmd, value);
    },
    emit(event, payload) {
      for (const [id, l] of listeners) {
        if (l.event === event) callbacks.get(l.handler)?.({ event, id, payload });
      }
    },
    listenerCount(event) {
      return [...listeners.values()].filter((l) => l.event === event && callbacks.has(l.handler)).length;
    },
    commands() {
      return bridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith("plugin:event|") && !c.startsWith("track_telemetry"));
    },
    assertNothingUnexpected() {
      if (bridge.unexpected.length > 0) throw new Error(`unexpected commands: ${bridge.unexpected.join(", ")}`);
    },
  };

  async function invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    bridge.calls.push({ cmd, args });
    if (cmd === "plugin:event|listen") {
      const id = nextEvent++;
      listeners.set(id, { event: String(args.event), handler: Number(args.handler) });
      return id;
    }
    if (cmd === "plugin:event|unlisten") {
      listeners.delete(Number(args.eventId));
      return null;
    }
    const queued = script.get(cmd)?.shift();
    if (queued === undefined) {
      if (standing.has(cmd)) return standing.get(cmd);
      bridge.unexpected.push(cmd);
      throw `unexpected command ${cmd}`;
    }
    if (typeof queued === "function") return queued(args);
    if (queued.wait) await queued.wait;
    if ("error" in queued) throw queued.error;
    return queued.value;
  }

  vi.stubGlobal("__corvanelIpc", {
    invoke: vi.fn(invoke),
    registerCallback: (fn: (m: unknown) => void) => {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id: number) => void callbacks.delete(id),
    deliver: (id: number, message: unknown) => callbacks.get(id)?.(message),
  });
  return bridge;
}

export function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
