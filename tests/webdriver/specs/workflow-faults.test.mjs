// What a user meets on the workflow when the local stack's peers fail, in the real application:
// the storage emulator stopped while a capture is uploaded (the failure line, the capture's files
// kept on disk, and a capture after the restart stored), the backend refusing the comparison's
// token (the authentication text, no retry offered), and the comparison asked while the storage
// is down (the backend's 500 naming 503: the unavailable text with "Retry Comparison", which
// lands on the results once the storage is back). The file signs in as a user of its own, so its
// libraries hold only what it made.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { realWindow } from "../harness/fixture.mjs";
import { BackendGate, stackStorage } from "../harness/stack-faults.mjs";
import { blobNames, storageTokens } from "../harness/storage.mjs";
import { found, signIn, typeInto } from "../harness/ui.mjs";
import { until } from "../harness/wait.mjs";
import {
  button,
  comparisonReply,
  importFixtureFrame,
  localCaptureFiles,
  pressCapture,
  pressCaptureInLoginWindow,
  pressedImage,
  selectedNewCapture,
  servePage,
} from "../harness/workflow.mjs";

const kUser = "margaret.hamilton@corvanel.test";
const kComparePath = "/corvanel-backend-v1/v1/compare_items";
const kUnavailable =
  "The analysis service is temporarily unavailable. This can happen when the service is starting up (cold start) or is experiencing high load.\n\n" +
  "Please wait 30-60 seconds and try again. If the problem persists, the backend service may need attention.";
const kRefused =
  "Authentication failed.\n\nYour session may have expired. Please log out and log in again. (Status: 401, Message: No details)";

// The capture step's status text, once it holds `text`.
function captureStatusWith(session, text) {
  return until(
    async () => {
      const [status] = await session.findElements(By.css("[data-capture-status]"));
      const shown = status ? await status.getText() : "";
      return shown.includes(text) ? shown : null;
    },
    { timeoutMs: 120_000 },
  );
}

// The comparison step's error text once it shows one and the request has ended.
function comparisonError(session) {
  return until(async () => {
    if ((await session.findElements(button("Comparing..."))).length) return null;
    if ((await session.findElements(button("Retrying..."))).length) return null;
    const [error] = await session.findElements(By.css("[data-comparison-error]"));
    return error ? error.getText() : null;
  });
}

const activeTab = (session) => session.executeScript("return sessionStorage.getItem('activeTab')");

describe("the workflow when the storage and the backend fail", () => {
  let session;
  let tokens;
  let server;
  let gate;
  let captured;
  // Registered before the shared set-up's hooks, so the window closes before its sandbox ends;
  // whatever a case stopped is put back for the files that run after this one.
  after(async () => {
    try {
      await gate?.restore();
      await stackStorage.start();
    } finally {
      if (session) await app.driver.close(session);
      server?.close();
    }
  });
  const app = realWindow("workflow-faults", { user: kUser });

  before(async () => {
    server = await servePage();
    session = await app.driver.open();
    await signIn(session);
    tokens = await storageTokens(session, kUser);
    await importFixtureFrame(session);
    await (await found(session, button("Next step"))).click();
  });

  it("keeps a capture's files and says why when the storage stops during its upload; after the restart a capture is stored", async () => {
    const url = `http://127.0.0.2:${server.address().port}/landing`;
    await pressCapture(session, url);
    // The first press takes the image; the storage goes before the second ends the capture.
    await pressCaptureInLoginWindow(app.sandbox.env);
    await stackStorage.stop();
    await pressCaptureInLoginWindow(app.sandbox.env);
    const status = await captureStatusWith(session, "⚠️ Upload failed:");
    assert.ok(status, "the upload's failure is shown");
    await app.shots.take(session, "capture-upload-failed");
    const lines = status.split("\n");
    assert.match(lines.at(-1), /^⚠️ Upload failed: \S/, status);
    assert.ok(!status.includes("🧹"), `nothing was removed: ${status}`);
    const png = /📸 Snapshot saved to: (.+)/.exec(status)?.[1];
    const json = /Properties saved to: (.+)/.exec(status)?.[1];
    const kept = localCaptureFiles(app.sandbox.root).sort();
    assert.deepEqual(kept, [path.basename(json), path.basename(png)].sort());
    for (const file of [png, json]) assert.ok(fs.statSync(file).size > 0, file);
    assert.equal(await pressedImage(session), null, "nothing unstored is selected");
    // The report is longer than its box: the box shows its end, the failure.
    assert.ok(
      await session.executeScript(
        "const box = document.querySelector('[data-capture-status]'); return box.scrollTop + box.clientHeight >= box.scrollHeight - 1;",
      ),
      "the failure line is in view",
    );

    await stackStorage.start();
    await pressCapture(session, url);
    await pressCaptureInLoginWindow(app.sandbox.env);
    await pressCaptureInLoginWindow(app.sandbox.env);
    captured = await selectedNewCapture(session);
    assert.match(captured ?? "", new RegExp(`^${tokens.user_folder}/.*\\.png$`));
    await app.shots.take(session, "capture-after-restart");
    const stored = await blobNames(session, "web-extracts", tokens.containers["web-extracts"].container_sas_token);
    const mine = stored.filter((n) => n.startsWith(`${tokens.user_folder}/`));
    assert.deepEqual(mine.sort(), [captured, captured.replace(/\.png$/, ".json")].sort());
    // The stored capture's files are removed; the failed one's stay for the user.
    assert.deepEqual(localCaptureFiles(app.sandbox.root).sort(), kept);
    await (await found(session, button("Next step"))).click();
  });

  it("shows the authentication text, with no retry, when the backend refuses the comparison's token", async () => {
    await typeInto(session, await found(session, By.css('input[aria-label="Comparison name"]')), "Faults check");
    gate = await BackendGate.start();
    try {
      gate.spoilToken(kComparePath);
      await (await found(session, button("Compare Layouts"))).click();
      assert.equal(await comparisonError(session), kRefused);
      await app.shots.take(session, "compare-refused");
    } finally {
      await gate.restore();
    }
    assert.equal(gate.spoiled.length, 1);
    assert.match(gate.spoiled[0].authorization, /^Bearer \S+$/);
    assert.ok(gate.spoiled[0].url.includes(encodeURIComponent(captured)), gate.spoiled[0].url);
    assert.equal((await session.findElements(button("Retry Comparison"))).length, 0);
    assert.notEqual(await activeTab(session), "comparison-results");
    assert.equal(await session.executeScript("return sessionStorage.getItem('compareItemsResponse')"), null);
  });

  it("offers a retry when the storage is down during the comparison, and the retry lands on the results", async () => {
    await stackStorage.stop();
    await (await found(session, button("Compare Layouts"))).click();
    assert.equal(await comparisonError(session), kUnavailable);
    const retry = await found(session, button("Retry Comparison"));
    // The error box sits below the two images: in view, as the user scrolls to it.
    await session.executeScript("arguments[0].scrollIntoView({ block: 'center' })", retry);
    await app.shots.take(session, "compare-unavailable");
    assert.notEqual(await activeTab(session), "comparison-results");

    await stackStorage.start();
    await retry.click();
    const reply = await comparisonReply(session);
    assert.equal(reply?.status, "success");
    await app.shots.take(session, "results-after-retry");
    const results = await blobNames(session, "comparisons-done", tokens.containers["comparisons-done"].container_sas_token);
    const prefix = reply.blob_prefix.endsWith("/") ? reply.blob_prefix : `${reply.blob_prefix}/`;
    assert.ok(prefix.startsWith(`${tokens.user_folder}/`), prefix);
    assert.equal(results.filter((n) => n.startsWith(prefix)).length, 8, JSON.stringify({ prefix, results }));
  });
});
