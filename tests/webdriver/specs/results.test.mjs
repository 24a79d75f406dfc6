// The results of a comparison the real engine made, in the real application with the local
// stack: the workflow compares the fixture frame with the fixture page, then the viewer marks a
// selected section on both images and a missing element on the design, a fix suggestion comes
// back for the section, the PDF report is saved (without a dialog, into CORVANEL_DOWNLOAD_DIR)
// and holds the comparison's name, scores and differences, and the dashboard's details window
// opens the same comparison.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By } from "selenium-webdriver";
import { realWindow } from "../harness/fixture.mjs";
import { found, signIn } from "../harness/ui.mjs";
import { until } from "../harness/wait.mjs";
import { button, compareFixture, servePage } from "../harness/workflow.mjs";

const run = promisify(execFile);
const kName = "Landing report";

// The sandbox copies this process's environment when it starts, so the application saves
// reports here without asking.
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "corvanel-results-downloads-"));
process.env.CORVANEL_DOWNLOAD_DIR = downloads;

// Both panes of `root`'s viewer once their images have loaded: {expected, delivered} sizes.
function loadedPanes(session, root) {
  return until(() =>
    session.executeScript(
      `const root = arguments[0] ? document.querySelector(arguments[0]) : document;
       const size = (side) => { const img = root?.querySelector('[data-pane="' + side + '"] img');
         return img && img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.clientWidth] : null; };
       const expected = size("expected"), delivered = size("delivered");
       return expected && delivered ? { expected, delivered } : null;`,
      root ?? "",
    ),
  );
}

// The marks each pane shows, with their boxes relative to the pane's image.
const marksShown = (session) =>
  session.executeScript(
    `const out = {};
     for (const side of ["expected", "delivered"]) {
       const img = document.querySelector('[data-pane="' + side + '"] img').getBoundingClientRect();
       out[side] = [...document.querySelectorAll('[data-pane="' + side + '"] [data-mark]')].map((m) => {
         const r = m.getBoundingClientRect();
         return { mark: m.dataset.mark, x: r.left - img.left, y: r.top - img.top, width: r.width, height: r.height, imageWidth: img.width, imageHeight: img.height };
       });
     }
     return out;`,
  );

const listRows = (session) =>
  session.executeScript("return [...document.querySelectorAll('[data-comparison-viewer] [data-row]')].map((b) => b.innerText.replace(/\\s+/g, ' ').trim())");

async function fixSuggestion(session) {
  await (await found(session, button("Generate Prompt Fix"))).click();
  const suggestion = await until(async () => {
    const shown = await session.findElements(By.css("[data-fix-prompt] pre"));
    const text = shown.length ? (await shown[0].getText()).trim() : "";
    return text || null;
  });
  assert.ok(suggestion, "a suggestion is shown");
  return suggestion;
}

describe("the results of a comparison", () => {
  let session;
  let server;
  let reply;
  after(async () => {
    if (session) assert.ok(await app.driver.close(session));
    server?.close();
    fs.rmSync(downloads, { recursive: true, force: true });
  });
  const app = realWindow("results");

  before(async () => {
    server = await servePage();
    session = await app.driver.open();
    await signIn(session);
    reply = await compareFixture(session, app.sandbox.env, `http://127.0.0.2:${server.address().port}/landing`, kName);
    assert.equal(reply?.status, "success");
  });

  it("marks a selected section on both images and a missing element on the design", async () => {
    await found(session, By.css("[data-comparison-viewer]"));
    assert.ok(await loadedPanes(session), "both images load");
    await (await found(session, By.css('[data-comparison-viewer] [data-row="0"]'))).click();
    const section = await until(async () => {
      const shown = await marksShown(session);
      return shown.expected.some((m) => m.mark === "primary") && shown.delivered.some((m) => m.mark === "primary") ? shown : null;
    });
    assert.ok(section, "the section is marked on both images");
    for (const side of ["expected", "delivered"]) {
      const box = section[side].find((m) => m.mark === "primary");
      assert.ok(box.width > 0 && box.height > 0, JSON.stringify(box));
      assert.ok(box.x >= -1 && box.y >= -1 && box.x + box.width <= box.imageWidth + 1 && box.y + box.height <= box.imageHeight + 1, JSON.stringify(box));
    }
    await app.shots.take(session, "section-marked");
    await (await found(session, button("Items"))).click();
    const missing = await found(session, By.xpath("//*[@data-comparison-viewer]//button[@data-row and contains(., 'Not delivered')]"));
    await missing.click();
    const item = await until(async () => {
      const shown = await marksShown(session);
      return shown.expected.some((m) => m.mark === "primary") ? shown : null;
    });
    assert.ok(item, "the missing element is marked on the design");
    assert.deepEqual(item.delivered, [], "and nothing on the page, which lacks it");
    await app.shots.take(session, "missing-item-marked");
    await (await found(session, button("Sections"))).click();
    await (await found(session, By.css('[data-comparison-viewer] [data-row="0"]'))).click();
  });

  it("gives a fix suggestion for the selected section", async () => {
    const suggestion = await fixSuggestion(session);
    assert.ok(suggestion.length > 20, suggestion);
    await session.executeScript("document.querySelector('[data-fix-prompt]').scrollIntoView({ block: 'center' })");
    await app.shots.take(session, "section-fix");
  });

  it("saves the PDF report, which holds the comparison's name, scores and differences", async () => {
    const sections = await listRows(session);
    await (await found(session, button("Generate PDF Report"))).click();
    const status = await until(async () => {
      const shown = await session.findElements(By.css("[data-comparison-viewer] [role=status]"));
      const text = shown.length ? await shown[0].getText() : "";
      return text.startsWith("Report saved to ") ? text : null;
    }, { timeoutMs: 120_000 });
    await app.shots.take(session, "report-saved");
    const saved = status.slice("Report saved to ".length).trim();
    assert.equal(path.dirname(saved), downloads);
    assert.deepEqual(fs.readdirSync(downloads), [path.basename(saved)], "the file alone, no partial file left");
    assert.equal(fs.readFileSync(saved).subarray(0, 5).toString(), "%PDF-");
    const text = (await run("pdftotext", ["-layout", saved, "-"])).stdout;
    assert.ok(text.includes(`Comparison ID: ${reply.comparison_id}`), text);
    assert.ok(text.includes("Executive Summary") && /Critical Differences \(layout, text, color\): \d+/.test(text), text);
    for (const row of sections) {
      const score = /\d+(\.\d+)?%/.exec(row)?.[0];
      assert.ok(score && text.includes(score), `${score} of "${row}" in:\n${text}`);
    }
    await run("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", saved, path.join(app.out, "report-page")]);
    assert.ok(fs.readdirSync(app.out).some((f) => f.startsWith("report-page") && f.endsWith(".png")));
  });

  it("opens the same comparison from the dashboard's details window", async () => {
    const summary = await listRows(session);
    await (await found(session, By.xpath("//*[@data-comparison-viewer]//button[normalize-space()='Home']"))).click();
    const row = await found(session, By.css(`li[data-project="${reply.comparison_id}"]`));
    await (await row.findElement(By.xpath(".//button[normalize-space()='Details']"))).click();
    await found(session, By.css("[data-viewer-slot] [data-comparison-viewer]"));
    assert.ok(await loadedPanes(session, "[data-viewer-slot]"), "both images load in the details window");
    const shown = await until(async () => {
      const listed = await session.executeScript(
        "return [...document.querySelectorAll('[data-viewer-slot] [data-row]')].map((b) => b.innerText.replace(/\\s+/g, ' ').trim())",
      );
      return listed.length ? listed : null;
    });
    assert.deepEqual(shown, summary);
    await app.shots.take(session, "details-window");
  });
});
