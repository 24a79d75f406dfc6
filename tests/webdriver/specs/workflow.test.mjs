// The workflow in the real application with the local stack: signed in, the user connects the
// local design tool (the fake system browser follows its authorisation page back to the
// backend), imports a fixture frame, captures a fixture page served on 127.0.0.2 (pressing
// "✓ Capture" in the login window for the image and again for the properties), and compares;
// the results tab then holds a reply whose eight files are in "comparisons-done".
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { realWindow } from "../harness/fixture.mjs";
import { kTestUser } from "../harness/sandbox.mjs";
import { blobNames, storageTokens } from "../harness/storage.mjs";
import { assertLegibleInBothThemes, found, signIn, typeInto } from "../harness/ui.mjs";
import { readJsonLines, until } from "../harness/wait.mjs";
import {
  button,
  chooseFirst,
  comparisonReply,
  kFrameLink,
  localCaptureFiles,
  pressCaptureInLoginWindow,
  pressedImage,
  servePage,
} from "../harness/workflow.mjs";

describe("the workflow from design import to results", () => {
  let session;
  let tokens;
  let server;
  let captured;
  // Registered before the shared set-up's hooks, so the window closes before its sandbox ends.
  after(async () => {
    if (session) assert.ok(await app.driver.close(session));
    server?.close();
  });
  const app = realWindow("workflow");

  before(async () => {
    server = await servePage();
    session = await app.driver.open();
    await signIn(session);
    tokens = await storageTokens(session);
  });

  it("connects the design tool through the system browser and imports the fixture frame", async () => {
    await (await found(session, button("New project"))).click();
    const field = await found(session, By.css('input[aria-label="Figma frame link"]'));
    await until(async () => ((await session.findElements(By.xpath("//*[normalize-space()='Authenticating...']"))).length === 0 ? true : null));
    await typeInto(session, field, kFrameLink, "Enter");
    const chosen = await chooseFirst(session, By.css('[data-library="Figma frame"] button'), { timeoutMs: 90_000 });
    assert.ok(chosen, "the imported frame is listed and chosen");
    const opened = readJsonLines(app.sandbox.env.CORVANEL_FAKE_BROWSER_LOG).filter((e) => e.step === "open");
    assert.ok(opened.some((e) => e.url.startsWith("http://127.0.0.1:47150/oauth?")), JSON.stringify(opened));
    await app.shots.take(session, "import-frame-chosen");
    await assertLegibleInBothThemes(session, app.shots, "import-frame-chosen");
    const frames = await blobNames(session, "figma-extracts", tokens.containers["figma-extracts"].container_sas_token);
    assert.ok(frames.some((n) => n.startsWith(`${tokens.user_folder}/`)), JSON.stringify(frames));
    await (await found(session, button("Next step"))).click();
  });

  it("captures the fixture page, stores PNG and JSON in the user's folder, removes the local files and selects it", async () => {
    const field = await found(session, By.css('input[aria-label="Website URL"]'));
    const url = `http://127.0.0.2:${server.address().port}/landing`;
    await typeInto(session, field, url);
    await (await found(session, By.xpath("//div[@data-step='web-capture']//button[normalize-space()='Capture']"))).click();
    await new Promise((resolve) => setTimeout(resolve, 3000));
    await app.shots.take(session, "capture-started");
    await pressCaptureInLoginWindow(app.sandbox.env);
    await app.shots.take(session, "capture-running");
    await pressCaptureInLoginWindow(app.sandbox.env);
    captured = await until(
      async () => {
        const name = await pressedImage(session);
        const panel = await session.findElements(By.css('[aria-label="Latest Capture"]'));
        return name && panel.length === 0 ? name : null;
      },
      { timeoutMs: 120_000 },
    );
    assert.match(captured, new RegExp(`^${tokens.user_folder}/.*\\.png$`));
    await app.shots.take(session, "capture-selected");
    await assertLegibleInBothThemes(session, app.shots, "capture-selected");
    const stored = await blobNames(session, "web-extracts", tokens.containers["web-extracts"].container_sas_token);
    assert.ok(stored.includes(captured), JSON.stringify(stored));
    assert.ok(stored.includes(captured.replace(/\.png$/, ".json")), JSON.stringify(stored));
    assert.deepEqual(localCaptureFiles(app.sandbox.root), []);
    await (await found(session, button("Next step"))).click();
  });

  it("compares and lands on the results tab with the reply whose eight files exist", async () => {
    const name = await found(session, By.css('input[aria-label="Comparison name"]'));
    await typeInto(session, name, "Landing check");
    await app.shots.take(session, "compare-ready");
    await assertLegibleInBothThemes(session, app.shots, "compare-ready");
    await (await found(session, button("Compare Layouts"))).click();
    const reply = await comparisonReply(session);
    assert.equal(reply.status, "success");
    await app.shots.take(session, "results-tab");
    const results = await blobNames(session, "comparisons-done", tokens.containers["comparisons-done"].container_sas_token);
    const prefix = reply.blob_prefix.endsWith("/") ? reply.blob_prefix : `${reply.blob_prefix}/`;
    assert.equal(results.filter((n) => n.startsWith(prefix)).length, 8, JSON.stringify({ prefix, results }));
    assert.ok(prefix.startsWith(`${kTestUser}/`));
  });
});
