// The local stack across a restart, as a user of scripts/run meets it: signed in at the identity
// tenant, a capture and a comparison stored, the design tool connected; then devstack/stop and
// devstack/start. Afterwards one refresh with the old refresh token succeeds, both blobs are still
// listed, and the design tool still serves an import with the old connection. devstack/stop
// returns within 3 s with every piece gone, and --wipe starts afresh.
//
// It starts the stack on its fixed ports, so it must run in a network namespace of its own
// (tests/CMakeLists.txt runs it under `unshare --net`), and it keeps the stack's state in a
// folder of its own: CORVANEL_BUILD_DIR points at a scratch build folder whose built pieces are
// links to the real build's.
//
//   node --test tests/devstack/restart.test.mjs   (env CORVANEL_REAL_BUILD_DIR=<build>)
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const realBuild = process.env.CORVANEL_REAL_BUILD_DIR || path.join(root, "build");
const deploy = JSON.parse(fs.readFileSync(path.join(root, "config/deploy/local.json"), "utf8"));
const tenantId = deploy.identity.tenantId;
const clientId = deploy.identity.clientId;
const tenant = `http://127.0.0.1:47120/${tenantId}`;
const backend = "http://127.0.0.1:47110";
const storage = `http://127.0.0.1:10000/${deploy.storage.accountName}`;
const email = "ada@corvanel.localhost"; // the tenant's default user
const designLink = "https://design.localhost/design/Lp7fixtureLanding/Landing?node-id=1-2";

let scratch;
let build;

function stack(command, ...args) {
  return execFileSync(path.join(root, "devstack", command), args, {
    env: { ...process.env, CORVANEL_BUILD_DIR: build },
    encoding: "utf8",
    stdio: ["ignore", "pipe", "pipe"],
  });
}

// The pids devstack/start wrote, by piece.
function piecePids() {
  const run = path.join(build, "devstack-run");
  const files = {
    backend: path.join(run, "backend.pid"),
    design: path.join(run, "design.pid"),
    telemetry: path.join(run, "telemetry.pid"),
    identity: path.join(run, "identity.pid"),
    storage: path.join(run, "azurite", "azurite.pid"),
    update: path.join(build, "dev-update", "server.pid"),
  };
  const pids = {};
  for (const [name, file] of Object.entries(files)) {
    if (fs.existsSync(file)) pids[name] = Number(fs.readFileSync(file, "utf8").trim());
  }
  return pids;
}

// Whether a process of the group still runs; a zombie has ended (it only waits to be reaped by
// whoever adopted it, which an init process may do seconds later).
function groupAlive(pgid) {
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let line;
    try {
      line = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue;  // ended while we looked
    }
    const [state, , pgrp] = line.slice(line.lastIndexOf(")") + 2).split(" ");
    if (Number(pgrp) === pgid && state !== "Z") return true;
  }
  return false;
}

// Every request on a connection of its own, closed after the answer, as a quitting application
// leaves none open: the stop is measured against the pieces, not against this test's idle
// keep-alive connections.
function request(url, init = {}) {
  return fetch(url, { ...init, headers: { ...(init.headers ?? {}), Connection: "close" } });
}

const b64url = (bytes) => Buffer.from(bytes).toString("base64url");

// The authorization-code flow with PKCE, as the application runs it; gives the token answer.
async function signIn() {
  const verifier = b64url(randomBytes(32));
  const challenge = b64url(createHash("sha256").update(verifier).digest());
  const redirectUri = "dovirovaziv://auth/callback";
  const query = new URLSearchParams({
    client_id: clientId,
    response_type: "code",
    redirect_uri: redirectUri,
    scope: `openid profile offline_access api://${deploy.backend.clientId}/access_as_user`,
    state: "restart-test",
    code_challenge: challenge,
    code_challenge_method: "S256",
  });
  const authorize = await request(`${tenant}/oauth2/v2.0/authorize?${query}`, { redirect: "manual" });
  assert.equal(authorize.status, 302);
  const code = new URL(authorize.headers.get("location")).searchParams.get("code");
  return tokenRequest({
    client_id: clientId,
    grant_type: "authorization_code",
    code,
    redirect_uri: redirectUri,
    code_verifier: verifier,
  });
}

async function tokenRequest(form) {
  const res = await request(`${tenant}/oauth2/v2.0/token`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams(form),
  });
  return { status: res.status, body: await res.json() };
}

function refresh(refreshToken) {
  return tokenRequest({ client_id: clientId, grant_type: "refresh_token", refresh_token: refreshToken });
}

async function backendCall(accessToken, method, route, body) {
  const res = await request(`${backend}${route}`, {
    method,
    headers: { Authorization: `Bearer ${accessToken}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    redirect: "manual",
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    // pages and empty answers stay text
  }
  return { status: res.status, json, text };
}

async function storageTokens(accessToken) {
  const res = await backendCall(accessToken, "GET", `/sas-issuer-backend/generate_sas?email=${encodeURIComponent(email)}`);
  assert.equal(res.status, 200, res.text);
  return res.json.containers;
}

async function putBlob(containers, container, name, bytes) {
  const res = await request(`${storage}/${container}/${name}?${containers[container].sas_token}`, {
    method: "PUT",
    headers: { "x-ms-blob-type": "BlockBlob", "Content-Type": "application/octet-stream" },
    body: bytes,
  });
  assert.equal(res.status, 201, await res.text());
}

async function listedNames(containers, container) {
  const res = await request(containers[container].list_url);
  assert.equal(res.status, 200);
  return [...(await res.text()).matchAll(/<Name>([^<]*)<\/Name>/g)].map((m) => m[1]);
}

// Connects the design tool account the way a browser would: the import asks for a connection,
// the tool's page approves at once and sends the browser to the service's callback.
async function connectDesignTool(accessToken) {
  const first = await backendCall(accessToken, "POST", "/extract_figma", { appUser: email, file_url: designLink });
  assert.equal(first.status, 428, first.text);
  const approve = await request(first.json.auth_url, { redirect: "manual" });
  assert.equal(approve.status, 302);
  const callback = await request(approve.headers.get("location"), { redirect: "manual" });
  assert.equal(callback.status, 200, await callback.text());
}

async function stopTimed(...args) {
  const pids = Object.values(piecePids());
  const started = process.hrtime.bigint();
  stack("stop", ...args);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  return { seconds, pids, alive: pids.filter(groupAlive) };
}

before(() => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "devstack-restart-"));
  build = path.join(scratch, "build");
  fs.mkdirSync(path.join(build, "devstack"), { recursive: true });
  // The built pieces come from the real build; everything the stack writes stays in scratch.
  fs.symlinkSync(path.join(realBuild, "backend"), path.join(build, "backend"));
  for (const piece of ["identity", "telemetry", "update"]) {
    fs.symlinkSync(path.join(realBuild, "devstack", piece), path.join(build, "devstack", piece));
  }
});

after(() => {
  try {
    stack("stop");
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});

test("state survives a restart of the stack; stop is quick and complete; --wipe starts afresh", async () => {
  stack("start");
  assert.deepEqual(Object.keys(piecePids()).sort(), ["backend", "design", "identity", "storage", "telemetry", "update"]);

  // First run: signed in, a capture and a comparison stored, the design tool connected.
  const signedIn = await signIn();
  assert.equal(signedIn.status, 200, JSON.stringify(signedIn.body));
  const refreshToken = signedIn.body.refresh_token;
  assert.ok(refreshToken);
  let containers = await storageTokens(signedIn.body.access_token);
  const capture = `${email}/capture-1/screenshot.png`;
  const comparison = `${email}/Landing (v2)/result.json`;
  await putBlob(containers, "web-extracts", capture, Buffer.from("png bytes"));
  await putBlob(containers, "comparisons-done", comparison, Buffer.from("{}"));
  await connectDesignTool(signedIn.body.access_token);

  const stopped = await stopTimed();
  assert.ok(stopped.seconds < 3, `devstack/stop took ${stopped.seconds.toFixed(2)} s`);
  assert.equal(stopped.pids.length, 6);
  assert.deepEqual(stopped.alive, [], "pieces still running after devstack/stop");
  console.log(`devstack/stop: ${stopped.seconds.toFixed(2)} s, ${stopped.pids.length} pieces gone`);

  // Second run.
  stack("start");
  const renewed = await refresh(refreshToken);
  assert.equal(renewed.status, 200, JSON.stringify(renewed.body));
  containers = await storageTokens(renewed.body.access_token);
  assert.deepEqual(await listedNames(containers, "web-extracts"), [capture]);
  assert.deepEqual(await listedNames(containers, "comparisons-done"), [comparison]);
  const status = await backendCall(renewed.body.access_token, "GET", `/oauth/status/${encodeURIComponent(email)}`);
  assert.deepEqual(status.json, { status: "connected" });
  // The design tool still honours the connection's token: the import goes through.
  const imported = await backendCall(renewed.body.access_token, "POST", "/extract_figma", { appUser: email, file_url: designLink });
  assert.equal(imported.status, 200, imported.text);

  // Afresh: nobody signed in, no blobs, no connection.
  const wiped = await stopTimed("--wipe");
  assert.deepEqual(wiped.alive, []);
  assert.equal(fs.existsSync(path.join(build, "devstack-run")), false);
  stack("start");
  const refused = await refresh(refreshToken);
  assert.equal(refused.status, 400);
  assert.equal(refused.body.error, "invalid_grant");
  const again = await signIn();
  containers = await storageTokens(again.body.access_token);
  assert.deepEqual(await listedNames(containers, "web-extracts"), []);
  const fresh = await backendCall(again.body.access_token, "GET", `/oauth/status/${encodeURIComponent(email)}`);
  assert.deepEqual(fresh.json, { status: "not_connected" });
});
