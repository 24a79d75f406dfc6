import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke, kBridgeMissing, listen } from "../../src/shell/bridge";

// A stand-in for the object the shell injects, recording what the page sends.
function fakeIpc(answer: (cmd: string, payload: object) => Promise<unknown>) {
  const callbacks = new Map<number, (m: unknown) => void>();
  let next = 1;
  const ipc = {
    invoke: vi.fn(answer),
    registerCallback: vi.fn((fn: (m: unknown) => void) => {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    }),
    unregisterCallback: vi.fn((id: number) => void callbacks.delete(id)),
    deliver: (id: number, message: unknown) => callbacks.get(id)?.(message),
    callbacks,
  };
  vi.stubGlobal("__corvanelIpc", ipc);
  return ipc;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("invoke", () => {
  it("rejects with the plain text when the bridge is missing", async () => {
    await expect(invoke("anything")).rejects.toBe(kBridgeMissing);
    expect(kBridgeMissing).toBe("Desktop bridge is not available");
  });

  it("resolves with the command's value and passes an empty object by default", async () => {
    const ipc = fakeIpc(async () => ({ ok: 1 }));
    await expect(invoke("get_thing")).resolves.toEqual({ ok: 1 });
    expect(ipc.invoke).toHaveBeenCalledWith("get_thing", {});
  });

  it("rejects with the command's error text unchanged", async () => {
    fakeIpc(() => Promise.reject("Invalid file path"));
    await expect(invoke("delete_local_file", { path: "/x" })).rejects.toBe("Invalid file path");
  });

  it.each([
    ["Uint8Array", new Uint8Array([1, 2, 255]), [1, 2, 255]],
    ["ArrayBuffer", new Uint8Array([9, 8]).buffer, [9, 8]],
    ["DataView over part of a buffer", new DataView(new Uint8Array([0, 5, 6, 0]).buffer, 1, 2), [5, 6]],
    ["Uint8Array view with offset", new Uint8Array(new Uint8Array([7, 1, 2]).buffer, 1), [1, 2]],
    ["Int16Array", new Int16Array([-1, 300]), [-1, 300]],
    ["Float32Array", new Float32Array([0.5]), [0.5]],
  ])("sends a %s as a plain number array, however deep", async (_name, bytes, expected) => {
    const ipc = fakeIpc(async () => null);
    await invoke("upload", { data: bytes, nested: { list: [bytes, "x"], n: 3, none: null } });
    const sent = ipc.invoke.mock.calls[0][1] as Record<string, unknown>;
    expect(sent).toEqual({ data: expected, nested: { list: [expected, "x"], n: 3, none: null } });
    expect(Array.isArray(sent.data)).toBe(true);
  });
});

describe("listen", () => {
  it("registers a callback, asks the event plug-in and delivers events to the handler", async () => {
    const ipc = fakeIpc(async (cmd) => (cmd === "plugin:event|listen" ? 42 : null));
    const seen: unknown[] = [];
    const unlisten = await listen<string>("oauth-callback", (e) => seen.push(e));
    const callbackId = ipc.registerCallback.mock.results[0].value as number;
    expect(ipc.invoke).toHaveBeenCalledWith("plugin:event|listen", {
      event: "oauth-callback",
      target: { kind: "Any" },
      handler: callbackId,
    });
    ipc.deliver(callbackId, { event: "oauth-callback", id: 42, payload: "dovirovaziv://auth/callback?code=1" });
    expect(seen).toEqual([{ event: "oauth-callback", id: 42, payload: "dovirovaziv://auth/callback?code=1" }]);

    await unlisten();
    expect(ipc.invoke).toHaveBeenLastCalledWith("plugin:event|unlisten", { event: "oauth-callback", eventId: 42 });
    expect(ipc.unregisterCallback).toHaveBeenCalledWith(callbackId);
    expect(ipc.callbacks.size).toBe(0);
  });

  it("unregisters the callback when the listen command fails", async () => {
    const ipc = fakeIpc(() => Promise.reject("Command plugin:event|listen not allowed by ACL"));
    await expect(listen("x", () => {})).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    expect(ipc.unregisterCallback).toHaveBeenCalledTimes(1);
    expect(ipc.callbacks.size).toBe(0);
  });

  it("unregisters the callback even when unlisten fails, and only once", async () => {
    const ipc = fakeIpc(async (cmd) => {
      if (cmd === "plugin:event|unlisten") throw "gone";
      return 7;
    });
    const unlisten = await listen("x", () => {});
    await expect(unlisten()).rejects.toBe("gone");
    await unlisten();
    expect(ipc.unregisterCallback).toHaveBeenCalledTimes(1);
    expect(ipc.invoke.mock.calls.filter(([c]) => c === "plugin:event|unlisten")).toHaveLength(1);
  });

  it("rejects without a bridge", async () => {
    await expect(listen("x", () => {})).rejects.toBe(kBridgeMissing);
  });
});

describe("Channel", () => {
  it("travels as its callback id and hands the native side's messages to onmessage", async () => {
    const { Channel } = await import("../../src/shell/bridge");
    const ipc = fakeIpc(async () => null);
    const channel = new Channel<{ n: number }>();
    const got: number[] = [];
    channel.onmessage = (m) => got.push(m.n);
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":${channel.id}}`);
    await invoke("x", { onEvent: channel });
    expect(JSON.stringify(ipc.invoke.mock.calls[0][1])).toBe(`{"onEvent":${channel.id}}`);
    ipc.deliver(channel.id, { n: 1 });
    ipc.deliver(channel.id, { n: 2 });
    channel.close();
    ipc.deliver(channel.id, { n: 3 });
    expect(got).toEqual([1, 2]);
  });

  it("cannot be made without the bridge", async () => {
    const { Channel } = await import("../../src/shell/bridge");
    expect(() => new Channel()).toThrow(kBridgeMissing);
  });
});
