// The results viewer in Chromium under the application's policy, over the results contract's
// example comparison kept in the page's memory behind a stand-in bridge: the lists, a selection,
// and the PDF report downloaded and read back with poppler. Screenshots go to CORVANEL_SHOTS_DIR
// or a temporary folder that the run names.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser, openPage } from "./chromium.mjs";

const kEmail = "ada@example.test";
const kId = "home-page";
const exampleDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../backend/contract/examples/results/ok");
const shotsDir = process.env.CORVANEL_SHOTS_DIR || fs.mkdtempSync(path.join(os.tmpdir(), "corvanel-results-shots-"));

function exampleBlobs() {
  const blobs = {};
  const walk = (dir) => {
    for (const name of fs.readdirSync(dir)) {
      const file = path.join(dir, name);
      if (fs.statSync(file).isDirectory()) walk(file);
      else blobs[`${kEmail}/${kId}/${path.relative(exampleDir, file)}`] = [...fs.readFileSync(file)];
    }
  };
  walk(exampleDir);
  return blobs;
}

function signedInWithComparison({ email, id, blobs }) {
  const token = JSON.stringify({
    body: { user_folder: email, containers: { "comparisons-done": { container_sas_token: "sv=1&sig=x" } } },
    headers: {},
    status: 200,
    statusText: "OK",
  });
  const text = (name) => new TextDecoder().decode(new Uint8Array(blobs[name]));
  let next = 1;
  sessionStorage.setItem("activeTab", "comparison-results");
  sessionStorage.setItem("compareItemsResponse", JSON.stringify({ status: "success", api_version: "v1", comparison_id: id, blob_prefix: `${email}/${id}/` }));
  const answers = {
    is_authenticated: () => true,
    get_ciam_access_token: () => "access-token",
    get_user_info: () => ({ email, name: "Ada", sub: "sub", oid: "oid" }),
    backend_api_request: () => token,
    "plugin:updater|check": () => null,
    fetch_azure_blob_content: ({ args }) => (blobs[args.blob_name] ? text(args.blob_name) : Promise.reject("HTTP 404 Not Found")),
    download_blob_bytes: ({ blobName }) => blobs[blobName],
    list_blobs_detailed: () => [],
  };
  window.__corvanelIpc = {
    async invoke(cmd, args) {
      if (cmd === "plugin:event|listen") return next++;
      if (cmd.startsWith("track_telemetry") || cmd === "plugin:event|unlisten") return null;
      const answer = answers[cmd];
      if (!answer) throw `unexpected command ${cmd}`;
      return answer(args);
    },
    registerCallback: () => next++,
    unregisterCallback() {},
    deliver() {},
  };
}

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  console.log(`results screenshots: ${shotsDir}`);
});

describe("the results viewer", () => {
  it("lists the example comparison, shows a selection's details and exports a PDF that reads back", async () => {
    const { page } = await openPage(browser, "/", async (p) => {
      await p.addInitScript(signedInWithComparison, { email: kEmail, id: kId, blobs: exampleBlobs() });
    });
    try {
      await page.setViewportSize({ width: 1400, height: 900 });
      await page.getByText("Matched Sections").waitFor();
      await page.locator('[data-row="0"]').click();
      await page.getByText(/^Section Wrapper Differences/).waitFor();
      await page.screenshot({ path: path.join(shotsDir, "results-section.png"), fullPage: true });
      await page.getByRole("button", { name: "Items" }).click();
      await page.locator('[data-row="2"]').click();
      await page.getByText(/^Property Differences/).waitFor();
      await page.screenshot({ path: path.join(shotsDir, "results-match.png"), fullPage: true });

      const download = page.waitForEvent("download");
      await page.getByRole("button", { name: "Generate PDF Report" }).click();
      const file = await download;
      assert.match(file.suggestedFilename(), new RegExp(`^comparison_${kId}_\\d+\\.pdf$`));
      const pdf = path.join(shotsDir, "report.pdf");
      await file.saveAs(pdf);
      const text = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
      for (const expected of ["Layout Comparison Report", `Comparison ID: ${kId}`, "Executive Summary", "Sections Overview", "Missing Elements (1)", "Extra Elements (1)", "Section 1: Hero", "Match Score: 99%", "Element is missing — no property comparison available.", "Selected: Start", "Visual Regression Analysis", "Property Mismatches", "Page 1 of"]) {
        assert.ok(text.includes(expected), `the report lacks "${expected}"`);
      }
      execFileSync("pdftoppm", ["-png", "-r", "50", pdf, path.join(shotsDir, "report")]);
    } finally {
      await page.close();
    }
  });
});
