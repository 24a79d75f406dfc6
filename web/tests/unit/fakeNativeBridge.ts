// A stand-in for the shell's bridge object: each command the test names gets its handler; any
// other command fails the test, so a call the code should not make cannot pass unnoticed.
import { expect, vi } from "vitest";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export function installFakeBridge(handlers: Record<string, CommandHandler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) {
      expect.fail(`unexpected native command: ${cmd}`);
    }
    return handler(args);
  });
  vi.stubGlobal("__corvanelIpc", {
    invoke,
    registerCallback: vi.fn(() => 1),
    unregisterCallback: vi.fn(),
    deliver: vi.fn(),
  });
  const count = (cmd: string) => calls.filter((c) => c.cmd === cmd).length;
  return { invoke, calls, count };
}

/** The BackendResponse text that backend_api_request resolves with. */
export function backendAnswer(status: number, body: unknown): string {
  return JSON.stringify({ body, headers: {}, status, statusText: "" });
}

/** A storage-token reply for `email` with the three containers. */
export function tokenReply(email: string, extra: Record<string, unknown> = {}) {
  const entry = (c: string) => ({
    container_sas_token: `sv=1&sr=c&sig=${c}`,
    sas_token: `sv=1&sr=c&sig=${c}-general`,
    list_url: `http://127.0.0.1:10000/acct/${c}?restype=container&comp=list&prefix=${encodeURIComponent(email)}/&sig=${c}`,
  });
  return {
    user_folder: email,
    containers: {
      "figma-extracts": entry("figma-extracts"),
      "web-extracts": entry("web-extracts"),
      "comparisons-done": entry("comparisons-done"),
    },
    ...extra,
  };
}
