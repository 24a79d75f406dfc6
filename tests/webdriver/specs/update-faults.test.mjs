// The update download cut short, in the real window. A copy of the application in a folder of the
// test's own is the installed one. The update server (the stack's one is stopped meanwhile, and
// one of the test's own takes its address) offers a newer version signed with the local build's
// development key, and closes the connection halfway through the package. After "Update Now" the
// card shows the download's error and offers the buttons again; the installed executable is
// byte for byte what it was, and nothing was left beside it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { realWindow } from "../harness/fixture.mjs";
import { automatedApp, buildDir, deployment, kSourceRoot, runFolder } from "../harness/paths.mjs";
import { restartStack, stopPiece } from "../harness/stack.mjs";
import { found } from "../harness/ui.mjs";
import { until } from "../harness/wait.mjs";
import { button } from "../harness/workflow.mjs";

const kVersion = "0.9.0";
const kPackageBytes = 4 << 20;
const kCard = By.css("[role='dialog']");
const kCardError = By.css("[role='dialog'] [role='alert']");

const sha256 = (file) => crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");

// Signs `pkg` as `kVersion` with the local build's development key into `dir`, as the stack's
// offer script does, for the update server's address.
function publish(pkg, dir) {
  const endpoint = new URL(deployment.updater.endpoint);
  execFileSync(process.execPath, [
    path.join(kSourceRoot, "devstack/update/publish.mjs"),
    "--key", path.join(buildDir(), "dev-update-key/update.key"),
    "--package", pkg, "--version", kVersion, "--out", dir,
    "--base-url", `${endpoint.origin}${path.posix.dirname(endpoint.pathname)}`,
    "--notes", "An update whose download is cut short.",
  ], { stdio: ["ignore", "ignore", "inherit"] });
}

// The update server's address, serving `dir`'s manifest whole and any package only halfway: the
// connection closes after half of the announced length. Requests are counted by path.
async function cuttingServer(dir) {
  const endpoint = new URL(deployment.updater.endpoint);
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const name = path.posix.basename(req.url);
    const file = path.join(dir, name);
    if (!/^[\w.-]+$/.test(name) || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const bytes = fs.readFileSync(file);
    if (name.endsWith(".json")) {
      res.writeHead(200, { "Content-Type": "application/json" }).end(bytes);
      return;
    }
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": bytes.length });
    res.write(bytes.subarray(0, bytes.length / 2), () => setTimeout(() => res.destroy(), 100));
  });
  await new Promise((resolve, reject) => server.listen(Number(endpoint.port), endpoint.hostname, resolve).once("error", reject));
  return { server, requests };
}

describe("the update download cut short", () => {
  let session;
  let served;
  let folder;
  let installed;
  let original;
  // Registered before the shared set-up's hooks, so the window closes before its sandbox ends;
  // the stack's own update server is back for the files after this one, whatever failed.
  after(async () => {
    if (session) await app.driver.close(session);
    if (served) {
      served.server.closeAllConnections();
      await new Promise((resolve) => served.server.close(resolve));
    }
    await restartStack();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });
  const app = realWindow("update-faults");

  before(async () => {
    folder = fs.mkdtempSync(path.join(runFolder(), "update-faults-"));
    const bin = path.join(folder, "bin");
    fs.mkdirSync(bin);
    installed = path.join(bin, path.basename(automatedApp()));
    fs.copyFileSync(automatedApp(), installed);
    fs.chmodSync(installed, 0o755);
    original = sha256(automatedApp());

    const pkg = path.join(folder, "package");
    fs.writeFileSync(pkg, crypto.randomBytes(kPackageBytes));
    const updates = path.join(folder, "updates");
    publish(pkg, updates);
    await stopPiece("update");
    served = await cuttingServer(updates);
    session = await app.driver.open({ binary: installed });
  });

  it("shows the download's error on the card and leaves the installed executable as it was", async () => {
    // The notice checks 3 s after the page loaded.
    const card = await found(session, kCard);
    assert.match(await card.getText(), new RegExp(`Version ${kVersion.replaceAll(".", "\\.")}`));
    await app.shots.take(session, "update-offered");
    await (await found(session, button("Update Now"))).click();

    const error = await until(async () => (await session.findElements(kCardError))[0] ?? null);
    assert.ok(error, "the card shows an error");
    // The facility's own words: the HTTP client's account of the body that ended early.
    const text = await error.getText();
    assert.match(text, /partial file/i);
    assert.doesNotMatch(text, /127\.0\.0\.1|\?/, "no address in the text");
    // The buttons are back for another try, and the application did not restart.
    await found(session, button("Update Now"));
    await found(session, button("Later"));
    assert.ok(served.requests.some((r) => r.endsWith(`corvanel-${kVersion}`)), JSON.stringify(served.requests));
    await app.shots.take(session, "download-cut-short");

    assert.equal(sha256(installed), original, "the installed executable is unchanged");
    assert.deepEqual(fs.readdirSync(path.dirname(installed)), [path.basename(installed)], "no staging file is left");
    assert.equal(fs.statSync(installed).mode & 0o777, 0o755);
  });
});
