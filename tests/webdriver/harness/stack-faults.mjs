// Failures of the local stack's peers on demand, for the tests of what a user meets when they
// fail: the storage emulator stopped and started again (its blobs kept), and a gate in front of
// the backend that hands it a spoiled bearer token on the paths a test names.
//
// Whatever a test stops or gates it must put back in its `after` hook, even when it failed: the
// next test file runs against the same stack.
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import { promisify } from "node:util";
import { deployment, kSourceRoot, runFolder } from "./paths.mjs";
import { until } from "./wait.mjs";

const run = promisify(execFile);
const kBackendPort = Number(new URL(deployment.backend.baseUrl).port);
// The application has the backend's address built in, so the gate takes that port and the
// backend moves to the one beside it while the gate stands.
const kMovedBackendPort = kBackendPort + 1;
const kStoragePort = Number(new URL(deployment.storage.blobHostPattern.replace("{account}", "")).port);

// The stack's run-time folder of this run (tests/webdriver/run gives each run its own).
const stackState = () => path.join(runFolder(), "stack/devstack-run");

export function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

async function untilPortFree(port) {
  if (!(await until(async () => !(await listening(port))))) throw new Error(`port ${port} stayed taken`);
}

// The stack's storage emulator. It persists its blobs in the run's stack folder, so a stop and a
// start keep every user's files.
export const stackStorage = {
  folder: () => path.join(stackState(), "azurite"),
  async stop() {
    await run(path.join(kSourceRoot, "devstack/azurite/stop"), [this.folder()]);
    await untilPortFree(kStoragePort);
  },
  // Starts it unless it runs (so an `after` hook may call it whatever happened before).
  async start() {
    if (await listening(kStoragePort)) return;
    const key = fs.readFileSync(path.join(stackState(), "storage-key"), "utf8").trim();
    await run(path.join(kSourceRoot, "devstack/azurite/start"), [String(kStoragePort), this.folder(), "--persist"], {
      env: { ...process.env, AZURITE_ACCOUNTS: `${deployment.storage.accountName}:${key}` },
    });
  },
};

// The program and environment the running process `pid` was started with.
function processLaunch(pid) {
  const program = fs.readlinkSync(`/proc/${pid}/exe`);
  const env = {};
  for (const entry of fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0")) {
    const at = entry.indexOf("=");
    if (at > 0) env[entry.slice(0, at)] = entry.slice(at + 1);
  }
  return { program, env };
}

// Ends the process group that `pid` leads (the stack starts each piece in one of its own).
async function endGroup(pid, port) {
  try {
    process.kill(-pid, "SIGTERM");
  } catch {
    process.kill(pid, "SIGTERM");
  }
  await untilPortFree(port);
}

// Starts the backend as devstack/start does (a process group of its own, output to its log) on
// `port`; its process id.
async function startBackend({ program, env }, port) {
  const log = fs.openSync(path.join(stackState(), "backend.log"), "a");
  const child = spawn(program, [], {
    env: { ...env, CORVANEL_BACKEND_PORT: String(port) },
    detached: true,
    stdio: ["ignore", log, log],
  });
  fs.closeSync(log);
  child.unref();
  if (!(await until(() => listening(port)))) throw new Error(`the backend does not answer on port ${port}`);
  return child.pid;
}

// A token whose signature no longer matches: what a backend sees from a client holding a token
// it does not accept.
function spoiled(authorization) {
  const match = /^Bearer (\S+)$/.exec(authorization ?? "");
  if (!match) return authorization;
  const parts = match[1].split(".");
  const last = parts.length - 1;
  parts[last] = parts[last].startsWith("A") ? `B${parts[last].slice(1)}` : `A${parts[last].slice(1)}`;
  return `Bearer ${parts.join(".")}`;
}

export class BackendGate {
  // Moves the stack's backend aside and stands in its place, passing every request through.
  static async start() {
    const pidFile = path.join(stackState(), "backend.pid");
    const pid = Number(fs.readFileSync(pidFile, "utf8").trim());
    const gate = new BackendGate(processLaunch(pid), pidFile);
    await endGroup(pid, kBackendPort);
    try {
      gate.backendPid = await startBackend(gate.launch, kMovedBackendPort);
      await new Promise((resolve, reject) => gate.server.listen(kBackendPort, "127.0.0.1", resolve).once("error", reject));
    } catch (error) {
      await gate.restore();
      throw error;
    }
    return gate;
  }

  constructor(launch, pidFile) {
    this.launch = launch;
    this.pidFile = pidFile;
    this.spoiling = new Set();
    // The requests whose token the gate spoiled: {method, url, authorization (as sent)}.
    this.spoiled = [];
    this.server = http.createServer((req, res) => this.pass(req, res));
  }

  // Requests to `pathname` reach the backend with a spoiled bearer token until restore().
  spoilToken(pathname) {
    this.spoiling.add(pathname);
  }

  pass(req, res) {
    const headers = { ...req.headers };
    if (this.spoiling.has(new URL(req.url, "http://gate").pathname)) {
      this.spoiled.push({ method: req.method, url: req.url, authorization: headers.authorization });
      headers.authorization = spoiled(headers.authorization);
    }
    const upstream = http.request(
      { host: "127.0.0.1", port: kMovedBackendPort, method: req.method, path: req.url, headers },
      (reply) => {
        res.writeHead(reply.statusCode, reply.headers);
        reply.pipe(res);
      },
    );
    upstream.once("error", () => {
      res.writeHead(502);
      res.end();
    });
    req.pipe(upstream);
  }

  // The backend back on its own port, its process id where devstack/stop reads it.
  async restore() {
    if (this.server.listening) {
      await new Promise((resolve) => {
        this.server.close(resolve);
        this.server.closeAllConnections();
      });
    }
    if (this.backendPid) {
      await endGroup(this.backendPid, kMovedBackendPort);
      this.backendPid = null;
    }
    if (await listening(kBackendPort)) return;
    const pid = await startBackend(this.launch, kBackendPort);
    fs.writeFileSync(this.pidFile, `${pid}\n`);
  }
}
