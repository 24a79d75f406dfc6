// The signed-in dashboard in Chromium under the application's policy, with a stand-in bridge that
// keeps "comparisons-done" in the page's memory: the project list, rename and delete through the
// real storage facade, the theme's events, and screenshots in light and dark theme (written to
// CORVANEL_SHOTS_DIR, or a temporary folder that the run names).
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage } from "./chromium.mjs";

const kEmail = "ada@example.test";
const shotsDir = process.env.CORVANEL_SHOTS_DIR || fs.mkdtempSync(path.join(os.tmpdir(), "corvanel-dashboard-shots-"));

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  console.log(`dashboard screenshots: ${shotsDir}`);
});

// Seven projects of three blobs, project-6 the newest, plus another user's blob.
function seed() {
  const blobs = {};
  for (let p = 0; p < 7; p++) {
    for (let f = 0; f < 3; f++) {
      blobs[`${kEmail}/project-${p}/file-${f}.json`] = new Date(Date.UTC(2026, 2, 5, 15, p, f)).toUTCString();
    }
  }
  blobs["bob@example.test/secret/file.json"] = new Date(Date.UTC(2026, 5, 1)).toUTCString();
  return blobs;
}

function signedInWithStore({ email, blobs }) {
  const store = new Map(Object.entries(blobs));
  const token = JSON.stringify({
    body: { user_folder: email, containers: { "comparisons-done": { container_sas_token: "sv=1&sig=x" } } },
    headers: {},
    status: 200,
    statusText: "OK",
  });
  let next = 1;
  window.__calls = [];
  window.__store = store;
  const answers = {
    is_authenticated: () => true,
    get_ciam_access_token: () => "access-token",
    get_user_info: () => ({ email, name: "Ada", sub: "sub", oid: "oid" }),
    backend_api_request: () => token,
    "plugin:updater|check": () => null,
    list_blobs_detailed: () =>
      [...store.keys()].sort().map((name) => ({
        contentType: "application/json",
        etag: "e",
        lastModified: store.get(name),
        name,
        size: 2,
        url: "",
      })),
    copy_blob: ({ sourceBlob, destBlob }) => {
      store.set(destBlob, store.get(sourceBlob));
      return "Successfully copied blob";
    },
    get_blob_metadata: ({ blobName }) => ({ blobType: "BlockBlob", contentLength: store.has(blobName) ? 2 : 0 }),
    delete_blob: ({ blobName }) => (store.delete(blobName) ? `Successfully deleted blob: ${blobName}` : Promise.reject("HTTP 404")),
  };
  window.__corvanelIpc = {
    async invoke(cmd, args) {
      window.__calls.push(cmd);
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

async function openDashboard(theme) {
  const opened = await openPage(browser, "/", async (page) => {
    await page.addInitScript(signedInWithStore, { email: kEmail, blobs: seed() });
    if (theme) await page.addInitScript((t) => localStorage.setItem("theme", t), theme);
  });
  await opened.page.setViewportSize({ width: 1400, height: 900 });
  await opened.page.locator("li[data-project]").first().waitFor();
  return opened;
}

const projectRows = (page) => page.locator("li[data-project]").evaluateAll((rows) => rows.map((r) => r.dataset.project));

describe("the dashboard with its projects", () => {
  it("lists the user's projects five at a time and nobody else's", async () => {
    const { page, problems } = await openDashboard("light");
    try {
      assert.deepEqual(await projectRows(page), ["project-6", "project-5", "project-4", "project-3", "project-2"]);
      assert.equal(await page.locator("[data-project-count]").innerText(), "7");
      const dated = page.locator('li[data-project="project-6"]').getByText(/Mar 5, 2026 \d{1,2}:06 (AM|PM)/);
      assert.equal(await dated.count(), 1);
      await page.screenshot({ path: path.join(shotsDir, "dashboard-light.png") });
      await page.getByRole("button", { name: "Load more (2 remaining)" }).click();
      assert.equal((await projectRows(page)).length, 7);
      assert.equal(await page.getByText("secret").count(), 0);
      assert.deepEqual(problems, []);
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
    } finally {
      await page.close();
    }
  });

  it("renames through the facade: the blobs move, a name of dots is refused", async () => {
    const { page } = await openDashboard("light");
    try {
      const row = page.locator('li[data-project="project-6"]');
      await row.getByRole("button", { name: "Project actions" }).click();
      await row.getByRole("menuitem", { name: "Rename" }).click();
      await row.getByRole("textbox").fill("..");
      await row.getByRole("textbox").press("Enter");
      await row.getByRole("alert").waitFor();

      await row.getByRole("textbox").fill("A&B (v2)");
      await row.getByRole("textbox").press("Enter");
      await page.locator('li[data-project="AB (v2)"]').waitFor();
      const names = await page.evaluate(() => [...window.__store.keys()].filter((n) => n.includes("/AB (v2)/") || n.includes("/project-6/")));
      assert.deepEqual(names.sort(), [0, 1, 2].map((f) => `${kEmail}/AB (v2)/file-${f}.json`));
    } finally {
      await page.close();
    }
  });

  it("deletes after the confirmation; the dark theme follows the system and the profile's event", async () => {
    const { page } = await openDashboard("system");
    try {
      await page.emulateMedia({ colorScheme: "dark" });
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
      await page.screenshot({ path: path.join(shotsDir, "dashboard-dark.png") });

      const row = page.locator('li[data-project="project-6"]');
      await row.getByRole("button", { name: "Project actions" }).click();
      await row.getByRole("menuitem", { name: "Delete" }).click();
      await page.getByRole("dialog", { name: "Delete Project" }).waitFor();
      await page.screenshot({ path: path.join(shotsDir, "dashboard-dark-delete.png") });
      await page.getByRole("button", { name: "Delete", exact: true }).click();
      await row.waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => [...window.__store.keys()].some((n) => n.includes("/project-6/"))), false);
      assert.equal(await page.locator("[data-project-count]").innerText(), "6");

      await page.evaluate(() => {
        localStorage.setItem("theme", "light");
        window.dispatchEvent(new CustomEvent("themechange", { detail: "light" }));
      });
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), false);
      await page.getByRole("button", { name: "Help" }).click();
      await page.getByRole("dialog", { name: "Help & Support" }).waitFor();
      await page.screenshot({ path: path.join(shotsDir, "dashboard-help.png") });
    } finally {
      await page.close();
    }
  });
});
