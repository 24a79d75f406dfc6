// Calls on a session bus through gdbus (GLib's own client, installed with GLib's tools).
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

// The reply in GVariant text form, e.g. "(true,)". Rejects with gdbus's message.
export async function busCall(env, { dest, path, method, args = [] }) {
  const { stdout } = await run(
    "gdbus",
    ["call", "--session", "--dest", dest, "--object-path", path, "--method", method, ...args],
    { env, timeout: 30_000 },
  );
  return stdout.trim();
}

function busDaemon(env, method, name) {
  return busCall(env, {
    dest: "org.freedesktop.DBus",
    path: "/org/freedesktop/DBus",
    method: `org.freedesktop.DBus.${method}`,
    args: [name],
  });
}

export async function hasOwner(env, name) {
  return (await busDaemon(env, "NameHasOwner", name)) === "(true,)";
}

// The process that owns `name` on the bus, or null when nobody does.
export async function ownerPid(env, name) {
  if (!(await hasOwner(env, name))) return null;
  const reply = await busDaemon(env, "GetConnectionUnixProcessID", name).catch(() => "");
  const match = /uint32 (\d+)/.exec(reply);
  return match ? Number(match[1]) : null;
}
