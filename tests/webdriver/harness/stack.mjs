// The local stack that the run script (../run) started for the whole run, as the fault tests need
// it: stopping one of its pieces as if it went down, and starting the stack's missing pieces again
// (devstack/start starts only what does not run, from the state the stack keeps: the tenant's key
// and refresh grants, the blobs). A test that stops a piece puts it back in its `after`, even when
// it failed, since the files after it share the stack.
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { kSourceRoot } from "./paths.mjs";

const run = promisify(execFile);

// Where each piece's process id is kept, under the stack's build folder (devstack/start and
// devstack/update/start).
const kPidFiles = {
  identity: "devstack-run/identity.pid",
  backend: "devstack-run/backend.pid",
  design: "devstack-run/design.pid",
  telemetry: "devstack-run/telemetry.pid",
  storage: "devstack-run/azurite/azurite.pid",
  update: "dev-update/server.pid",
};

// The build folder the run script gave the stack; only a run of ../run has one.
export function stackBuildDir() {
  const tmp = process.env.CORVANEL_WEBDRIVER_TMP;
  if (!tmp) throw new Error("no stack of the run: start the tests through tests/webdriver/run");
  return path.join(tmp, "stack");
}

// Ends the piece's process group the way devstack/stop does, and waits until it is gone.
export async function stopPiece(piece) {
  const file = kPidFiles[piece];
  if (!file) throw new Error(`no such piece of the stack: ${piece}`);
  const pidFile = path.join(stackBuildDir(), file);
  if (!fs.existsSync(pidFile)) throw new Error(`${piece} does not run (no ${pidFile})`);
  await run("bash", ["-c", '. "$1" && stop_groups "$2"', "bash",
    path.join(kSourceRoot, "devstack/lib/stop-groups.sh"), pidFile], { timeout: 30_000 });
}

// Starts whatever piece of the stack does not run; resolves once each listens.
export async function restartStack() {
  await run(path.join(kSourceRoot, "devstack/start"), [], {
    env: { ...process.env, CORVANEL_BUILD_DIR: stackBuildDir() },
    timeout: 120_000,
  });
}
