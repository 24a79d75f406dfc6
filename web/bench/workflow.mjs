// Workflow benchmark: the capture and comparison steps' own time in the built page (Debian's
// Chromium), beside the time the page waited on native commands and on the backend in the same
// run.
//
// The page runs signed in against a stand-in bridge. The capture command, each upload and each
// deletion answer after --native-ms, the comparison request after --backend-ms, and the listings
// at once. Capture: from "Capture" pressed to the new capture selected in the library, less the
// step's 1000 ms settling wait and the native waits. Comparison: from "Compare Layouts" pressed to
// the results tab drawn, less the backend's answer.
//
// Usage: node bench/workflow.mjs [--native-ms N] [--backend-ms N] [--rounds R] [--shots DIR]
// (--shots: a screenshot of each step of the first round, to look at the steps as drawn)
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";
import { launchBrowser, outDir } from "../tests/browser/chromium.mjs";

const { values } = parseArgs({
  options: {
    "native-ms": { type: "string", default: "40" },
    "backend-ms": { type: "string", default: "80" },
    rounds: { type: "string", default: "7" },
    shots: { type: "string", default: "" },
  },
});
const rounds = Number(values.rounds);
const kSettleMs = 1000;
const kTargetMs = 200;
const kEmail = "bench@example.com";
// A 1×1 PNG: the library's images load without a server.
const kPixel = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

// Runs in the page before its scripts: the stand-in bridge, and the time spent waiting on it.
function instrument({ email, pixel, nativeMs, backendMs }) {
  const marks = { nativeWaitMs: 0, backendWaitMs: 0, captures: 0 };
  window.__bench = marks;
  const wait = (ms, value) => new Promise((resolve) => setTimeout(() => resolve(value), ms));
  const reply = (body) => JSON.stringify({ body, headers: {}, status: 200, statusText: "OK" });
  const entry = { container_sas_token: "sv=1&sig=x", sas_token: "sv=1&sig=x" };
  const tokens = reply({
    user_folder: email,
    containers: { "figma-extracts": entry, "web-extracts": entry, "comparisons-done": entry },
    expires_at: new Date(Date.now() + 3_600_000).toISOString(),
  });
  const item = (container, name, minute) => ({
    contentType: "image/png",
    etag: `"${name}"`,
    lastModified: new Date(Date.UTC(2026, 0, 1, 0, minute)).toUTCString(),
    name,
    size: 68,
    url: pixel,
  });
  const captures = () => Array.from({ length: marks.captures + 1 }, (_, i) => item("web-extracts", `${email}/capture-${i}.png`, i));
  const timed = (kind, ms, value) => async () => {
    const started = performance.now();
    const result = await wait(ms, value);
    marks[kind] += performance.now() - started;
    return result;
  };
  const answers = {
    is_authenticated: () => true,
    get_user_info: () => ({ email, name: "Bench", sub: "s", oid: "o" }),
    get_ciam_access_token: () => "access-token",
    backend_api_request: (args) =>
      String(args.url).includes("/compare_items")
        ? timed("backendWaitMs", backendMs, reply({ status: "success", comparison_id: "c1", blob_prefix: `${email}/c1/`, api_version: "v1" }))()
        : tokens,
    list_blobs_detailed: (args) =>
      args.args.container_name === "figma-extracts"
        ? [item("figma-extracts", `${email}/frame.png`, 0)]
        : args.args.container_name === "web-extracts"
          ? captures()
          : [],
    capture_with_chrome: async () => {
      const result = await timed("nativeWaitMs", nativeMs, {
        success: true,
        snapshot_path: "/tmp/c.png",
        properties_path: "/tmp/c.json",
        required_auth: false,
        error: null,
      })();
      marks.captures++;
      return result;
    },
    upload_screenshot_to_azure: timed("nativeWaitMs", nativeMs, "Successfully uploaded"),
    delete_local_file: timed("nativeWaitMs", nativeMs, "Deleted"),
  };
  let nextId = 1;
  window.__corvanelIpc = {
    async invoke(cmd, args) {
      const answer = answers[cmd];
      return answer ? answer(args) : cmd === "plugin:event|listen" ? nextId++ : null;
    },
    registerCallback: () => nextId++,
    unregisterCallback: () => {},
    deliver: () => {},
  };
  // The time of the first painted frame once `check` holds, after a click that starts the clock.
  window.__timeTo = (check) =>
    new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!check()) return;
        observer.disconnect();
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now());
          channel.port2.postMessage(null);
        });
      });
      observer.observe(document.body, { childList: true, subtree: true, attributes: true });
    });
}

// Clicks `button` and resolves with the page's time from the click to `check` painted, and the
// native and backend waits in between.
async function timedClick(page, button, check) {
  const before = await page.evaluate(() => ({ ...window.__bench }));
  const done = page.evaluate(
    ([source]) => {
      const start = new Promise((resolve) =>
        document.addEventListener("click", () => resolve(performance.now()), { capture: true, once: true }),
      );
      // eslint-disable-next-line no-new-func
      return Promise.all([start, window.__timeTo(new Function(`return (${source})`))]);
    },
    [check],
  );
  // A failed click must not leave the page's promise to reject after the browser is gone.
  done.catch(() => {});
  await page.waitForTimeout(50);
  await button.click();
  const [start, end] = await done;
  const after = await page.evaluate(() => ({ ...window.__bench }));
  return { total: end - start, native: after.nativeWaitMs - before.nativeWaitMs, backend: after.backendWaitMs - before.backendWaitMs };
}

async function round(context, url, shotsDir) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 900 });
  const shot = async (name) => {
    if (shotsDir) await page.screenshot({ path: path.join(shotsDir, `${name}.png`) });
  };
  await page.addInitScript(() => sessionStorage.setItem("activeTab", "figma"));
  await page.goto(url);
  await page.locator('[data-library="Figma frame"] button').first().click();
  await shot("1-import");
  await page.getByRole("button", { name: "Next step" }).click();
  await page.getByRole("textbox", { name: "Website URL" }).fill("https://example.com");
  await page.locator('[data-library="Web capture"] button').first().waitFor();
  const capture = await timedClick(
    page,
    page.locator('[data-step="web-capture"]').getByRole("button", { name: "Capture", exact: true }),
    "document.querySelector('[data-library] button[aria-pressed=true]')?.dataset.image?.endsWith('capture-1.png') && !document.querySelector('[aria-label=\"Latest Capture\"]')",
  );
  await shot("2-capture");
  await page.getByRole("button", { name: "Next step" }).click();
  await page.getByRole("textbox", { name: "Comparison name" }).fill("bench");
  await shot("3-compare");
  const compare = await timedClick(
    page,
    page.getByRole("button", { name: "Compare Layouts" }),
    "document.querySelector('main[data-tab=\"comparison-results\"] [data-viewer-slot]') !== null",
  );
  await page.close();
  return { capture, compare };
}

async function main() {
  if (!fs.existsSync(path.join(outDir, "index.html"))) throw new Error(`no export in ${outDir}: run scripts/build-web first`);
  const browser = await launchBrowser();
  const { context, server } = browser;
  try {
    await context.addInitScript(instrument, {
      email: kEmail,
      pixel: kPixel,
      nativeMs: Number(values["native-ms"]),
      backendMs: Number(values["backend-ms"]),
    });
    if (values.shots) fs.mkdirSync(values.shots, { recursive: true });
    const captureOwn = [];
    const captureNative = [];
    const compareOwn = [];
    const compareBackend = [];
    for (let r = 0; r < rounds; r++) {
      const { capture, compare } = await round(context, server.url + "/", r === 0 ? values.shots : "");
      captureOwn.push(capture.total - kSettleMs - capture.native);
      captureNative.push(capture.native);
      compareOwn.push(compare.total - compare.backend);
      compareBackend.push(compare.backend);
    }
    const cap = median(captureOwn);
    const cmp = median(compareOwn);
    console.log(`Workflow benchmark, medians of ${rounds} rounds:`);
    console.log(`  capture: the page's own time (Capture -> new capture selected)   ${cap.toFixed(1).padStart(8)} ms  (target <= ${kTargetMs})`);
    console.log(`  capture: native capture, uploads and deletions (this run)        ${median(captureNative).toFixed(1).padStart(8)} ms`);
    console.log(`  capture: the step's settling wait                                ${kSettleMs.toFixed(1).padStart(8)} ms`);
    console.log(`  comparison: the page's own time (Compare -> results drawn)       ${cmp.toFixed(1).padStart(8)} ms  (target <= ${kTargetMs})`);
    console.log(`  comparison: the backend's answer (this run)                      ${median(compareBackend).toFixed(1).padStart(8)} ms`);
    process.exitCode = cap <= kTargetMs && cmp <= kTargetMs ? 0 : 1;
  } finally {
    await browser.close();
  }
}

await main();
