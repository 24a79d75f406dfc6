// The results of a comparison the real engine made, in the real application with the local
// stack: the workflow compares the fixture frame with the fixture page (harness/workflow.mjs,
// built like the frame with a few planted differences), then the viewer marks a matched element
// with differences on both images and the missing and extra elements on their own image, fix
// suggestions come back for the element and for a section, the PDF report is saved (without a
// dialog, into CORVANEL_DOWNLOAD_DIR) and holds the comparison's name, scores and differences,
// and the dashboard's details window opens the same comparison.
//
// The file signs in as a user of its own, so the design-tool connection, the libraries and the
// project list it meets are its own whatever other files ran on the stack before.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { By } from "selenium-webdriver";
import { realWindow } from "../harness/fixture.mjs";
import { assertLegibleInBothThemes, found, signIn } from "../harness/ui.mjs";
import { until } from "../harness/wait.mjs";
import { button, compareFixture, exportReport, servePage } from "../harness/workflow.mjs";

const run = promisify(execFile);
const kName = "Landing report";
const kUser = "katherine.johnson@corvanel.test";
// The fixture page sets the design's 36-px title layer ("Title") at 32 px.
const kTitle = "Design checks made simple";
const kTitleRow = /^#\d+ Title \d/;
const kMissingRow = /"Contact".*Not delivered/;
const kExtraRow = /Not expected.*"New"/;

// The sandbox copies this process's environment when it starts, so the application saves
// reports here without asking.
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "corvanel-results-downloads-"));
process.env.CORVANEL_DOWNLOAD_DIR = downloads;

// Both panes of the viewer inside `root` once their images have loaded: [natural, shown] widths.
function loadedPanes(session, root) {
  return until(() =>
    session.executeScript(
      `const root = document.querySelector(arguments[0]);
       const size = (side) => { const img = root?.querySelector('[data-pane="' + side + '"] img');
         return img && img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.clientWidth] : null; };
       const expected = size("expected"), delivered = size("delivered");
       return expected && delivered ? { expected, delivered } : null;`,
      root,
    ),
  );
}

// The marks each pane of the viewer inside `root` shows, their boxes in the image's own pixels;
// `moving` while a mark still slides from the last selection's place to the new one.
const marksShown = (session, root) =>
  session.executeScript(
    `const root = document.querySelector(arguments[0]);
     const out = { moving: [...root.querySelectorAll('[data-mark]')].some((m) => m.getAnimations().some((a) => a instanceof CSSTransition)) };
     for (const side of ["expected", "delivered"]) {
       const img = root.querySelector('[data-pane="' + side + '"] img');
       const frame = img.getBoundingClientRect();
       const scale = img.naturalWidth / frame.width;
       out[side] = [...root.querySelectorAll('[data-pane="' + side + '"] [data-mark]')].map((m) => {
         const r = m.getBoundingClientRect();
         return { mark: m.dataset.mark, x: (r.left - frame.left) * scale, y: (r.top - frame.top) * scale,
                  width: r.width * scale, height: r.height * scale, imageWidth: img.naturalWidth, imageHeight: img.naturalHeight };
       });
     }
     return out;`,
    root,
  );

const listRows = (session, root) =>
  session.executeScript(
    "return [...document.querySelector(arguments[0]).querySelectorAll('[data-row]')].map((b) => b.innerText.replace(/\\s+/g, ' ').trim())",
    root,
  );

// The line under the list's heading ("19 total · 16 matched · …" for the items).
const listSummary = (session, root) =>
  session.executeScript("return document.querySelector(arguments[0]).querySelector('[data-comparison-viewer] aside h3 + p')?.innerText.trim()", root);

// Clicks the list row of the viewer inside `root` whose text (spaces collapsed) matches
// `pattern`, scrolled into view first since the list is virtualised; the row's text. The row is
// found again on every try: the list re-renders as the selection changes.
async function selectRow(session, root, pattern) {
  const text = await until(async () => {
    const hit = await session.executeScript(
      `const rows = [...document.querySelector(arguments[0]).querySelectorAll('[data-row]')];
       const row = rows.find((r) => new RegExp(arguments[1]).test(r.innerText.replace(/\\s+/g, ' ').trim()));
       if (!row) return null;
       row.scrollIntoView({ block: 'center' });
       return { index: row.dataset.row, text: row.innerText.replace(/\\s+/g, ' ').trim() };`,
      root,
      pattern.source,
    );
    if (!hit) return null;
    const row = By.css(`${root} [data-row="${hit.index}"]`);
    await (await session.findElement(row)).click();
    // A click that lands while the list re-renders may miss: the row says when it is selected.
    const selected = await until(async () => ((await (await session.findElement(row)).getAttribute("aria-pressed")) === "true" ? true : null), {
      timeoutMs: 3_000,
    });
    return selected ? hit.text : null;
  });
  assert.ok(text, `a row of the list matches ${pattern}: ${JSON.stringify(await listRows(session, root), null, 1)}`);
  return text;
}

// Switches the list of the viewer inside `root` to "Items" or "Sections".
async function showList(session, root, view) {
  const toggle = By.xpath(`.//button[normalize-space()='${view}']`);
  const heading = view === "Items" ? "All Elements" : "Matched Sections";
  const shown = async () => {
    const viewer = await session.findElement(By.css(`${root} [data-comparison-viewer]`));
    return (await viewer.findElements(By.xpath(`.//h3[normalize-space()='${heading}']`))).length > 0;
  };
  const done = await until(async () => {
    if (await shown()) return true;
    await (await session.findElement(By.css(`${root} [data-comparison-viewer]`))).findElement(toggle).then((b) => b.click());
    return until(shown, { timeoutMs: 3_000 });
  });
  assert.ok(done, `the list shows ${view}`);
}

// Waits for the marks of the current selection to settle: `sides` lists the panes that must
// show a primary mark; the others must show none.
async function primaryMarks(session, root, sides) {
  const shown = await until(async () => {
    const marks = await marksShown(session, root);
    const ok = !marks.moving && ["expected", "delivered"].every((side) => marks[side].some((m) => m.mark === "primary") === sides.includes(side));
    return ok ? marks : null;
  });
  assert.ok(shown, `primary marks on ${sides.join(" and ")} only`);
  return Object.fromEntries(sides.map((side) => [side, shown[side].find((m) => m.mark === "primary")]));
}

// A mark's box starts within `slack` image pixels of (x, y).
function assertAt(box, x, y, slack) {
  assert.ok(Math.abs(box.x - x) <= slack && Math.abs(box.y - y) <= slack, `${JSON.stringify(box)} not at ${x},${y}`);
}

function assertInsideImage(box) {
  assert.ok(box.width > 0 && box.height > 0, JSON.stringify(box));
  assert.ok(box.x >= -1 && box.y >= -1 && box.x + box.width <= box.imageWidth + 1 && box.y + box.height <= box.imageHeight + 1, JSON.stringify(box));
}

// The fix suggestion the viewer shows after "Generate Prompt Fix".
async function fixSuggestion(session) {
  await (await found(session, button("Generate Prompt Fix"))).click();
  const suggestion = await until(async () => {
    const shown = await session.findElements(By.css("[data-fix-prompt] pre"));
    const text = shown.length ? (await shown[0].getText()).trim() : "";
    return text || null;
  });
  assert.ok(suggestion, "a suggestion is shown");
  await session.executeScript("document.querySelector('[data-fix-prompt]').scrollIntoView({ block: 'center' })");
  return suggestion;
}

// The property differences the detail panel lists: [property, expected, delivered] rows.
const diffRows = (session, root) =>
  session.executeScript(
    `return [...document.querySelector(arguments[0]).querySelectorAll('table tbody tr')]
       .map((tr) => [...tr.cells].map((td) => td.innerText.trim()))`,
    root,
  );

describe("the results of a comparison", () => {
  let session;
  let server;
  let reply;
  after(async () => {
    if (session) assert.ok(await app.driver.close(session));
    server?.close();
    fs.rmSync(downloads, { recursive: true, force: true });
  });
  const app = realWindow("results", { user: kUser });
  const main = "[data-comparison-viewer]";

  before(async () => {
    server = await servePage();
    session = await app.driver.open();
    await signIn(session);
    reply = await compareFixture(session, app.sandbox.env, `http://127.0.0.2:${server.address().port}/landing`, kName);
    assert.equal(reply?.status, "success");
    assert.ok(reply.blob_prefix.startsWith(`${kUser}/`), reply.blob_prefix);
  });

  it("marks a matched element with differences on both images, the missing one on the design and the extra one on the page", async () => {
    await found(session, By.css(main));
    assert.ok(await loadedPanes(session, "body"), "both images load");
    await showList(session, "body", "Items");
    const rows = await listRows(session, "body");
    // The page lacks the "Contact" link and adds a "New" badge.
    assert.ok(rows.some((row) => kMissingRow.test(row)), JSON.stringify(rows, null, 1));
    assert.ok(rows.some((row) => kExtraRow.test(row)), JSON.stringify(rows, null, 1));

    const title = await selectRow(session, "body", kTitleRow);
    const marks = await primaryMarks(session, "body", ["expected", "delivered"]);
    for (const box of Object.values(marks)) assertInsideImage(box);
    // The design's title layer sits at (64, 120) in the 800-px frame; the page's at the same place.
    assertAt(marks.expected, 64, 120, 4);
    assertAt(marks.delivered, 64, 120, 8);
    const diffs = await diffRows(session, main);
    assert.ok(diffs.some(([property, expected, delivered]) => property.includes("font-size") && expected === "36px" && delivered === "32px"), `${title}: ${JSON.stringify(diffs)}`);
    await session.executeScript("document.querySelector('[data-pane=expected]').scrollIntoView({ block: 'start' })");
    await app.shots.take(session, "matched-element-marked");

    await selectRow(session, "body", kMissingRow);
    // The design's "Contact" at (660, 22); the page's "New" badge at (640, 128).
    const missing = (await primaryMarks(session, "body", ["expected"])).expected;
    assertInsideImage(missing);
    assertAt(missing, 660, 22, 4);
    await app.shots.take(session, "missing-element-marked");
    await selectRow(session, "body", kExtraRow);
    const extra = (await primaryMarks(session, "body", ["delivered"])).delivered;
    assertInsideImage(extra);
    assertAt(extra, 640, 128, 8);
    await app.shots.take(session, "extra-element-marked");
  });

  it("gives a fix suggestion for the selected element", async () => {
    await selectRow(session, "body", kTitleRow);
    const suggestion = await fixSuggestion(session);
    assert.match(suggestion, /font-size: 32px → should be 36px/, suggestion);
    assert.ok(suggestion.includes(kTitle), suggestion);
    await app.shots.take(session, "element-fix");
  });

  it("gives a fix suggestion for a section, and marks the section on both images", async () => {
    await showList(session, "body", "Sections");
    // The hero holds the title's and the button's differences and the extra badge.
    await selectRow(session, "body", /^Hero /);
    for (const box of Object.values(await primaryMarks(session, "body", ["expected", "delivered"]))) assertInsideImage(box);
    const suggestion = await fixSuggestion(session);
    assert.match(suggestion, /^Bring the section "Hero" in line with the design\./, suggestion);
    assert.match(suggestion, /font-size: 32px → should be 36px/, suggestion);
    assert.match(suggestion, /background-color: rgb\(29, 78, 216\) → should be rgb\(37, 99, 235\)/, suggestion);
    assert.match(suggestion, /Remove or justify the extra element .*"New"/, suggestion);
    await app.shots.take(session, "section-fix");
  });

  it("saves the PDF report, which holds the comparison's name, scores and differences", async () => {
    const sections = await listRows(session, "body");
    const saved = await exportReport(session, main);
    assert.ok(saved, "the page reports the saved file");
    await app.shots.take(session, "report-saved");
    assert.equal(path.dirname(saved), downloads);
    assert.deepEqual(fs.readdirSync(downloads), [path.basename(saved)], "the file alone, no partial file left");
    assert.equal(fs.readFileSync(saved).subarray(0, 5).toString(), "%PDF-");
    fs.copyFileSync(saved, path.join(app.out, "report.pdf"));
    // Named after the header's name field, which shows the comparison id until it is renamed.
    assert.match(path.basename(saved), new RegExp(`^comparison_${reply.comparison_id}_\\d+\\.pdf$`));
    const text = (await run("pdftotext", ["-layout", saved, "-"])).stdout;
    assert.ok(text.includes(`Comparison ID: ${reply.comparison_id}`), text);
    assert.ok(text.includes("Executive Summary") && /Critical Differences \(layout, text, color\): [1-9]\d*/.test(text), text);
    assert.match(text, /Other Differences \(style, spacing, misc\): \d+/, text);
    assert.match(text, /SECTIONS\s+MATCHED\s+MISSING\s+EXTRA\s+TOTAL DIFFS/, text);
    assert.match(text, /SECTION\s+SCORE\s+MATCHED\s+MISSING\s+EXTRA\s+DIFFS/, text);
    for (const row of sections) {
      const score = /\d+(\.\d+)?%/.exec(row)?.[0];
      assert.ok(score && text.includes(score), `${score} of "${row}" in:\n${text}`);
    }
    assert.match(text, /PROPERTY\s+EXPECTED\s+DELIVERED/, text);
    assert.match(text, /Font Size\s+36px\s+32px/i, text);
    assert.match(text, /Missing Elements \([1-9]\d*\)[\s\S]*1\. \S+ - "Contact"\s+pos: \(\d+, \d+\)\s+size: \d+x\d+\)/, text);
    assert.match(text, /Extra Elements \([1-9]\d*\)[\s\S]*"New"/, text);
    const pages = text.split("\f").filter((page) => page.trim());
    pages.forEach((page, i) => {
      assert.ok(page.includes(`Page ${i + 1} of ${pages.length}`), page);
      assert.ok(page.includes(reply.comparison_id), page);
    });
    // The section selected in the viewer (the hero) gets a page after the sections': its crops,
    // the legend and the difference image, then its wrapper's and members' tables. It is titled
    // by its wrapper's HTML name, else its cluster id; the hero's wrapper has only a layer name.
    const selectedAt = pages.findIndex((page) => /Selected: section-\d+/.test(page));
    assert.ok(selectedAt > 0, text);
    const selected = pages.slice(selectedAt).join("\n");
    assert.match(selected, /Visual Regression Analysis/, selected);
    assert.match(selected, /Missing from delivered\s+Added in delivered\s+Changed\s+Identical \(faded\)/, selected);
    assert.match(selected, /Title \(matched\)\s+PROPERTY\s+EXPECTED\s+DELIVERED\s+Font Size\s+36px\s+32px/, selected);
    assert.match(selected, /\(extra\)\s+No property differences found\./, selected);
    // The pictures are made in the report's worker: the two whole pages and the two crops of
    // every section page and of the selection arrive as JPEG; the difference image as pixels.
    const images = (await run("pdfimages", ["-list", saved])).stdout.split("\n").slice(2).filter((line) => line.trim());
    const jpegs = images.filter((line) => line.trim().split(/\s+/)[8] === "jpeg");
    const sectionPages = (text.match(/^\s*Section \d+: /gm) ?? []).length;
    assert.ok(sectionPages > 0, text);
    assert.equal(jpegs.length, 2 + 2 * sectionPages + 2, images.join("\n"));
    const onSelected = images.filter((line) => Number(line.trim().split(/\s+/)[0]) === selectedAt + 1);
    assert.deepEqual(onSelected.map((line) => line.trim().split(/\s+/)[8]).sort(), ["image", "jpeg", "jpeg"], images.join("\n"));
    await run("pdftoppm", ["-png", "-r", "60", "-f", String(selectedAt + 1), "-l", String(selectedAt + 1), saved, path.join(app.out, "report-selected")]);
    await run("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", saved, path.join(app.out, "report-page")]);
    assert.ok(fs.readdirSync(app.out).some((f) => f.startsWith("report-page") && f.endsWith(".png")));
  });

  it("opens the same comparison from the dashboard's details window, with the same marks", async () => {
    await showList(session, "body", "Items");
    const items = await listRows(session, "body");
    const summary = await listSummary(session, "body");
    assert.match(summary, /^\d+ total · \d+ matched · 1 missing · 1 extra$/);
    await (await found(session, By.xpath("//*[@data-comparison-viewer]//button[normalize-space()='Home']"))).click();
    const details = '[role=dialog][aria-label="Comparison Details"] [data-viewer-slot]';
    const dialogOpen = async () => (await session.findElements(By.css(details))).length > 0;
    // The project list may re-render as it loads: the row is found again until the window opens.
    const opened = await until(async () => {
      if (await dialogOpen()) return true;
      const row = (await session.findElements(By.css(`li[data-project="${reply.comparison_id}"]`)))[0];
      if (!row) return null;
      await (await row.findElement(By.xpath(".//button[normalize-space()='Details']"))).click();
      return until(dialogOpen, { timeoutMs: 5_000 });
    });
    assert.ok(opened, "the details window opens");
    assert.ok(await loadedPanes(session, details), "both images load in the details window");
    await showList(session, details, "Items");
    // The list is virtualised: the window shows the rows its height holds, the same as the tab's.
    const shown = await until(async () => ((await listRows(session, details)).length >= 3 ? listRows(session, details) : null));
    assert.deepEqual(shown, items.slice(0, shown?.length), JSON.stringify({ shown, items }));
    assert.equal(await listSummary(session, details), summary);
    await selectRow(session, details, kTitleRow);
    const marks = await primaryMarks(session, details, ["expected", "delivered"]);
    assertAt(marks.expected, 64, 120, 4);
    assertAt(marks.delivered, 64, 120, 8);
    const diffs = await diffRows(session, details);
    assert.ok(diffs.some(([property, expected, delivered]) => property.includes("font-size") && expected === "36px" && delivered === "32px"), JSON.stringify(diffs));
    await app.shots.take(session, "details-window");
  });

  it("stays legible in either theme: every text of the viewer stands out from what is behind it", async () => {
    const details = '[role=dialog][aria-label="Comparison Details"] [data-viewer-slot]';
    await assertLegibleInBothThemes(session, app.shots, "details-window", details, "[data-comparison-viewer]");
  });



});
