// The whole road as a user walks it, in the real application with the local stack: sign in
// through the system browser, connect the design tool and import a frame, capture a page served
// on 127.0.0.2, compare, open the results, select a difference and see it marked, ask for a fix
// suggestion, save the PDF report, rename the project on the dashboard and open it again, sign
// out. Each step leaves a screenshot in the output folder. The user is the road's own, so the
// projects of the other specs never show in its list.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By } from "selenium-webdriver";
import { pageInvoke } from "../harness/app.mjs";
import { projectAction, untilShown } from "../harness/dashboard.mjs";
import { realWindow } from "../harness/fixture.mjs";
import { appConfig, deployment, runFolder, tenantArgs } from "../harness/paths.mjs";
import { blobNames, storageTokens } from "../harness/storage.mjs";
import { found, kMenuEmail, kSignIn, openUserMenu, signIn, signOut, typeInto } from "../harness/ui.mjs";
import { until } from "../harness/wait.mjs";
import {
  button,
  comparisonReply,
  exportReport,
  importFixtureFrame,
  pressCapture,
  pressCaptureInLoginWindow,
  pressedImage,
  selectedNewCapture,
} from "../harness/workflow.mjs";

const run = promisify(execFile);
const kUser = "road.walker@corvanel.test";
const kComparisonName = "Landing road";
const kRenamed = "Landing (reviewed)";
const kSecretSchema = { "xdg:schema": `${appConfig.identifier}.GenericPassword` };

// The built landing page as a developer might have made it from the "Landing" frame: the same
// header, hero and three cards, with the call to action worded and coloured differently and the
// third card's text changed, so the comparison finds both matches and differences.
const kPage = `<!doctype html><html><head><title>Corvo</title><style>
  body { margin: 0; width: 800px; font-family: sans-serif; color: #1f2937; }
  header { height: 64px; background: #f3f4f6; display: flex; align-items: center; padding: 0 32px; }
  header b { font-size: 20px; flex: 1; } header a { margin-left: 40px; color: #1f2937; text-decoration: none; }
  .hero { padding: 56px 64px 0; height: 224px; } h1 { margin: 0; font-size: 40px; }
  .hero p { color: #4b5563; font-size: 18px; margin: 16px 0 32px; }
  .cta { display: inline-block; width: 180px; height: 48px; line-height: 48px; text-align: center;
    border-radius: 6px; background: #16a34a; color: white; font-weight: bold; }
  .cards { display: flex; gap: 24px; padding: 32px 64px; }
  .card { width: 176px; height: 144px; padding: 16px; border: 1px solid #e5e7eb; border-radius: 8px; }
  .card h2 { margin: 0 0 12px; font-size: 20px; } .card p { margin: 0; font-size: 14px; color: #4b5563; }
</style></head><body>
<header><b>Corvo</b><a href="#">Pricing</a><a href="#">Contact</a></header>
<section class="hero"><h1>Design checks made simple</h1><p>Compare every page with its design</p>
<span class="cta">Start now</span></section>
<section class="cards"><div class="card"><h2>Fast</h2><p>Results in seconds</p></div>
<div class="card"><h2>Exact</h2><p>Pixel level checks</p></div>
<div class="card"><h2>Clear</h2><p>Fixes you can copy</p></div></section>
</body></html>`;

function servePage() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(kPage);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.2", () => resolve(server)));
}

// The run's folder, so that the saved report is among the files the secret scan reads. The
// sandbox copies this process's environment when it starts, so the application saves reports
// here without asking.
const downloads = fs.mkdtempSync(path.join(runFolder(), "road-downloads-"));
process.env.CORVANEL_DOWNLOAD_DIR = downloads;

// The marks each pane of the viewer shows, with their boxes relative to the pane's image.
const marksShown = (session) =>
  session.executeScript(
    `const out = {};
     for (const side of ["expected", "delivered"]) {
       const img = document.querySelector('[data-pane="' + side + '"] img')?.getBoundingClientRect();
       out[side] = img ? [...document.querySelectorAll('[data-pane="' + side + '"] [data-mark]')].map((m) => {
         const r = m.getBoundingClientRect();
         return { mark: m.dataset.mark, x: r.left - img.left, y: r.top - img.top, width: r.width, height: r.height, imageWidth: img.width, imageHeight: img.height };
       }) : [];
     }
     return out;`,
  );

// The rows of the viewer inside `root` once listed (each row's text).
const viewerRows = (session, root) =>
  until(async () => {
    const rows = await session.executeScript(
      "return [...document.querySelectorAll(arguments[0] + ' [data-comparison-viewer] [data-row]')].map((b) => b.innerText.replace(/\\s+/g, ' ').trim())",
      root,
    );
    return rows.length ? rows : null;
  });

// Both images of the viewer inside `root` have loaded.
const panesLoaded = (session, root) =>
  until(() =>
    session.executeScript(
      `const loaded = (side) => { const img = document.querySelector(arguments[0] + ' [data-pane="' + side + '"] img');
         return Boolean(img && img.complete && img.naturalWidth > 0); };
       return loaded("expected") && loaded("delivered");`,
      root,
    ),
  );

const opened = (app) => app.sandbox.browserLog().filter((e) => e.step === "open").map((e) => e.url);

describe("the whole road, from sign-in to sign-out", () => {
  let session;
  let server;
  let reply;
  // Registered before the shared set-up's hooks, so the window closes before its sandbox ends.
  after(async () => {
    if (session) assert.ok(await app.driver.close(session));
    server?.close();
    // Kept for the secret scan when the run keeps the specs' homes.
    if (!process.env.CORVANEL_WEBDRIVER_KEEP) fs.rmSync(downloads, { recursive: true, force: true });
  });
  const app = realWindow("road", { user: kUser });

  before(async () => {
    server = await servePage();
    session = await app.driver.open();
  });

  it("signs in through the system browser on the tenant's sign-in page", async () => {
    await found(session, kSignIn);
    await app.shots.take(session, "signed-out");
    await signIn(session);
    const menu = await openUserMenu(session);
    // Read as text content: the menu cuts long addresses off with an ellipsis.
    assert.equal((await (await found(session, kMenuEmail)).getProperty("textContent")).trim(), kUser);
    await app.shots.take(session, "signed-in");
    await menu.click();
    const authorize = `${deployment.identity.hostPattern}/${deployment.identity.tenantId}/oauth2/v2.0/authorize?`;
    assert.ok(opened(app).some((u) => u.startsWith(authorize)), "the tenant's sign-in page opened in the system browser");
    assert.ok((await app.sandbox.secretItems(kSecretSchema)).length > 0, "the session is kept in the keyring");
  });

  it("connects the design tool, imports the frame, captures the page and compares", async () => {
    const url = `http://127.0.0.2:${server.address().port}/landing`;
    await importFixtureFrame(session);
    assert.ok(await until(async () => (await pressedImage(session)) ?? null), "the imported frame is chosen");
    await app.shots.take(session, "frame-imported");
    await (await found(session, button("Next step"))).click();
    await pressCapture(session, url);
    await pressCaptureInLoginWindow(app.sandbox.env);
    await pressCaptureInLoginWindow(app.sandbox.env);
    assert.ok(await selectedNewCapture(session), "the capture is stored and chosen");
    await app.shots.take(session, "capture-selected");
    await (await found(session, button("Next step"))).click();
    await typeInto(session, await found(session, By.css('input[aria-label="Comparison name"]')), kComparisonName);
    await app.shots.take(session, "compare-ready");
    await (await found(session, button("Compare Layouts"))).click();
    reply = await comparisonReply(session);
    assert.ok(opened(app).some((u) => u.startsWith("http://127.0.0.1:47150/oauth?")), "the design tool's consent page opened");
    assert.equal(reply?.status, "success", JSON.stringify(reply));
    await found(session, By.css("[data-comparison-viewer]"));
    assert.ok(await panesLoaded(session, ""), "the design and the page show side by side");
    assert.ok(await viewerRows(session, ""), "the differences are listed");
    await app.shots.take(session, "results");
  });

  it("selects a difference and sees it marked on the design and on the page", async () => {
    await (await found(session, By.css('[data-comparison-viewer] [data-row="0"]'))).click();
    const marks = await until(async () => {
      const shown = await marksShown(session);
      return shown.expected.some((m) => m.mark === "primary") && shown.delivered.some((m) => m.mark === "primary") ? shown : null;
    });
    assert.ok(marks, "the selected section is marked on both images");
    for (const side of ["expected", "delivered"]) {
      const box = marks[side].find((m) => m.mark === "primary");
      assert.ok(box.width > 0 && box.height > 0, JSON.stringify(box));
      assert.ok(box.x >= -1 && box.y >= -1 && box.x + box.width <= box.imageWidth + 1 && box.y + box.height <= box.imageHeight + 1, JSON.stringify(box));
    }
    await app.shots.take(session, "difference-marked");
  });

  it("asks for a fix suggestion for the selected difference", async () => {
    await (await found(session, button("Generate Prompt Fix"))).click();
    const suggestion = await until(async () => {
      const shown = await session.findElements(By.css("[data-fix-prompt] pre"));
      return shown.length ? (await shown[0].getText()).trim() || null : null;
    });
    assert.ok(suggestion && suggestion.length > 20, `a suggestion is shown: ${suggestion}`);
    await session.executeScript("document.querySelector('[data-fix-prompt]').scrollIntoView({ block: 'center' })");
    await app.shots.take(session, "fix-suggestion");
  });

  it("saves the PDF report with the comparison's name and differences", async () => {
    const saved = await exportReport(session, "[data-comparison-viewer]");
    assert.ok(saved, "the report is saved");
    await app.shots.take(session, "report-saved");
    assert.equal(path.dirname(saved), downloads);
    assert.equal(fs.readFileSync(saved).subarray(0, 5).toString(), "%PDF-");
    const text = (await run("pdftotext", ["-layout", saved, "-"])).stdout;
    assert.ok(text.includes(`Comparison ID: ${reply.comparison_id}`), text);
    assert.ok(/Critical Differences \(layout, text, color\): \d+/.test(text), text);
    await run("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", saved, path.join(app.out, "report-page")]);
  });

  it("renames the project on the dashboard, and opens it again under its new name", async () => {
    const rows = await viewerRows(session, "");
    await (await found(session, By.xpath("//*[@data-comparison-viewer]//button[normalize-space()='Home']"))).click();
    const project = reply.comparison_id;
    assert.ok(await untilShown(session, (shown) => shown.includes(project)), `${project} is listed`);
    await app.shots.take(session, "dashboard");
    const row = await projectAction(session, project, "Rename");
    await typeInto(session, await row.findElement(By.css("input")), kRenamed, "Enter");
    const shown = await untilShown(session, (names) => names.includes(kRenamed) && !names.includes(project));
    assert.ok(shown, "the project is listed under its new name only");
    await app.shots.take(session, "renamed");
    const tokens = await storageTokens(session, kUser);
    const results = await blobNames(session, "comparisons-done", tokens.containers["comparisons-done"].container_sas_token);
    assert.equal(results.filter((n) => n.startsWith(`${kUser}/${kRenamed}/`)).length, 8, JSON.stringify(results));
    assert.equal(results.filter((n) => n.startsWith(`${kUser}/${project}/`)).length, 0, JSON.stringify(results));

    const renamed = await session.findElement(By.css(`li[data-project="${kRenamed}"]`));
    await (await renamed.findElement(By.xpath(".//button[normalize-space()='Details']"))).click();
    await found(session, By.css("[data-viewer-slot] [data-comparison-viewer]"));
    assert.ok(await panesLoaded(session, "[data-viewer-slot]"), "both images load from the renamed project");
    assert.deepEqual(await viewerRows(session, "[data-viewer-slot]"), rows);
    await app.shots.take(session, "renamed-project-opened");
    await (await found(session, By.css('button[aria-label="Close details"]'))).click();
  });

  it("signs out, and the session leaves the keyring", async () => {
    await signOut(session);
    await app.shots.take(session, "signed-out-again");
    assert.deepEqual(await app.sandbox.secretItems(kSecretSchema), []);
    const token = await pageInvoke(session, "get_ciam_access_token", tenantArgs);
    assert.ok(!token.value, "no access token after signing out");
  });
});
