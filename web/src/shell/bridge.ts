// The interface's one client of the native side. The shell injects `window.__corvanelIpc` at
// document start into the main window's top frame while it shows the app's own pages; anywhere
// else (a plain browser, a frame) the bridge is absent and every call rejects.

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

export const kBridgeMissing = "Desktop bridge is not available";

function ipc(): CorvanelIpc | undefined {
  return (globalThis as { __corvanelIpc?: CorvanelIpc }).__corvanelIpc;
}

// Commands take byte data as arrays of numbers; typed arrays would otherwise serialise as
// objects keyed by index.
function toWire(value: unknown): unknown {
  if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
  if (ArrayBuffer.isView(value)) {
    if (value instanceof DataView) {
      return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    }
    return Array.from(value as unknown as ArrayLike<number | bigint>, (n) => Number(n));
  }
  if (Array.isArray(value)) return value.map(toWire);
  if (value !== null && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = toWire(v);
    return out;
  }
  return value;
}

/** Runs a native command; rejects with the command's error text. */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = ipc();
  if (!bridge) throw kBridgeMissing;
  return (await bridge.invoke(cmd, toWire(args) as object)) as T;
}

/** Listens for a native event until the returned function is called. */
export async function listen<T>(
  event: string,
  handler: (e: BridgeEvent<T>) => void,
): Promise<UnlistenFn> {
  const bridge = ipc();
  if (!bridge) throw kBridgeMissing;
  const callbackId = bridge.registerCallback((message) => handler(message as BridgeEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: callbackId,
    });
  } catch (err) {
    bridge.unregisterCallback(callbackId);
    throw err;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    try {
      await invoke("plugin:event|unlisten", { event, eventId });
    } finally {
      bridge.unregisterCallback(callbackId);
    }
  };
}

/**
 * A one-way message channel from a native command back to the page (progress reports). It is
 * passed as a command argument, where it travels as its callback id; the native side then sends
 * each message to that id. close() stops delivery.
 */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};

  constructor() {
    const bridge = ipc();
    if (!bridge) throw kBridgeMissing;
    this.id = bridge.registerCallback((message) => this.onmessage(message as T));
  }

  close(): void {
    ipc()?.unregisterCallback(this.id);
  }

  toJSON(): number {
    return this.id;
  }
}
